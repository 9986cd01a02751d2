// The Zstandard decoder against frames of the real encoder (libzstd, through its public header),
// and against frames built by hand that break one rule each.
#include "zstd_decoder.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zstd.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// The callbacks count what the decoder asks for and fail where a test says so. A read past the
// frame's end, or of no bytes, fails the test: the decoder promises neither.
struct Io {
    std::string frame;
    size_t at = 0;
    int reads = 0, allocations = 0, held = 0;
    int failingRead = -1, failingAllocation = -1;
    uint32_t largestAllocation = 0;
};

bool Read(void* context, void* buffer, uint32_t count) {
    Io& io = *static_cast<Io*>(context);
    EXPECT_GT(count, 0u);
    if (count > io.frame.size() - io.at) {
        ADD_FAILURE() << "read of " << count << " bytes at " << io.at << " past the frame";
        return false;
    }
    if (io.reads++ == io.failingRead) return false;
    memcpy(buffer, io.frame.data() + io.at, count);
    io.at += count;
    return true;
}

void* Allocate(void* context, uint32_t size) {
    Io& io = *static_cast<Io*>(context);
    if (io.allocations++ == io.failingAllocation) return nullptr;
    io.largestAllocation = std::max(io.largestAllocation, size);
    void* block = malloc(size);
    io.held += block != nullptr;
    return block;
}

void Release(void* context, void* block) {
    static_cast<Io*>(context)->held -= block != nullptr;
    free(block);
}

const char* ResultName(ZstdResult result) {
    static const char* const names[] = {"OK",       "END",         "TRUNCATED",
                                        "DAMAGED",  "UNSUPPORTED", "OVER_LIMIT",
                                        "TOO_LONG", "READ_FAILED", "OUT_OF_MEMORY"};
    return static_cast<size_t>(result) < sizeof names / sizeof *names ? names[result] : "?";
}

struct Decoded {
    ZstdResult result;
    std::string bytes;  // every span given, also before a failure
    uint32_t largestSpan = 0;
};

// Opens the frame and takes its spans until the end or a failure, checking what every call owes:
// a span of at least a byte, an outcome that stays once given, nothing held after the close, and
// at the end the frame read exactly to its last byte.
Decoded Decode(Io& io, uint32_t contentLimit = UINT32_MAX) {
    const ZstdInput input = {&io, static_cast<uint32_t>(io.frame.size()), Read, Allocate, Release};
    ZstdDecoder* decoder = reinterpret_cast<ZstdDecoder*>(&io);
    Decoded d;
    d.result = OpenZstdFrame(input, contentLimit, &decoder);
    if (d.result != ZSTD_OK) {
        EXPECT_EQ(decoder, nullptr);
        EXPECT_EQ(io.held, 0);
        return d;
    }
    const uint8_t* bytes;
    uint32_t count;
    while ((d.result = NextZstdBytes(decoder, &bytes, &count)) == ZSTD_OK) {
        EXPECT_GT(count, 0u);
        d.bytes.append(reinterpret_cast<const char*>(bytes), count);
        d.largestSpan = std::max(d.largestSpan, count);
    }
    EXPECT_STREQ(ResultName(NextZstdBytes(decoder, &bytes, &count)), ResultName(d.result));
    EXPECT_EQ(count, 0u);
    CloseZstdFrame(decoder);
    EXPECT_EQ(io.held, 0) << "memory not given back";
    if (d.result == ZSTD_END) {
        EXPECT_EQ(io.at, io.frame.size());
    }
    return d;
}

// One frame of the real encoder, made through its advanced interface as the publisher's tool does:
// the content size written, no checksum. flushEvery ends a block every so many bytes, so that
// blocks of any length come, and with them histories that wrap at any place.
std::string Compress(const std::string& input, int level, int windowLog, size_t flushEvery = 0) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 1);
    ZSTD_CCtx_setPledgedSrcSize(context, input.size());
    std::string frame(ZSTD_compressBound(input.size()) + 1024, '\0');
    ZSTD_outBuffer out = {&frame[0], frame.size(), 0};
    size_t at = 0;
    do {
        const size_t piece =
            flushEvery != 0 ? std::min(flushEvery, input.size() - at) : input.size() - at;
        ZSTD_inBuffer in = {input.data() + at, piece, 0};
        const bool last = at + piece == input.size();
        size_t left;
        do {
            left = ZSTD_compressStream2(context, &out, &in, last ? ZSTD_e_end : ZSTD_e_flush);
            EXPECT_FALSE(ZSTD_isError(left)) << ZSTD_getErrorName(left);
        } while (left != 0 && !ZSTD_isError(left));
        at += piece;
    } while (at < input.size());
    ZSTD_freeCCtx(context);
    frame.resize(out.pos);
    return frame;
}

uint32_t Next(uint32_t& seed) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
}

std::string RandomBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(Next(seed));
    return bytes;
}

// Sentences of a small vocabulary: literals worth a Huffman tree, matches near and far.
std::string Text(size_t size) {
    static const char* const words[] = {
        "the",     "updater", "writes",  "each",   "file",   "of",       "game",    "into",
        "its",     "folder",  "player",  "answer", "window", "history",  "block",   "frame",
        "literal", "match",   "offset",  "table",  "stream", "Lantern",  "Waltz",   "release",
        "version", "delta",   "carried", "name",   "uninst", "registry", "install", "finds"};
    std::string text;
    uint32_t seed = 7;
    while (text.size() < size) {
        const uint32_t length = 4 + Next(seed) % 12;
        for (uint32_t i = 0; i < length; ++i) {
            text += words[Next(seed) % (sizeof words / sizeof *words)];
            text += i + 1 < length ? " " : ".\n";
        }
    }
    text.resize(size);
    return text;
}

// A real program: the test's own, as far as it goes.
std::string Program(size_t size) {
    std::string bytes;
    FILE* file = fopen("/proc/self/exe", "rb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return bytes;
    bytes.resize(size);
    bytes.resize(fread(&bytes[0], 1, size, file));
    fclose(file);
    EXPECT_EQ(bytes.size(), size);
    return bytes;
}

// Runs of one byte, long and short: RLE blocks and RLE literals.
std::string Runs(size_t size) {
    std::string bytes;
    uint32_t seed = 99;
    while (bytes.size() < size) {
        const uint32_t r = Next(seed);
        bytes.append(r % 7 == 0 ? 140000 : 1 + r % 3000, static_cast<char>('a' + r % 3));
    }
    bytes.resize(size);
    return bytes;
}

struct Content {
    const char* name;
    std::string bytes;
};

std::vector<Content> Contents() {
    const std::string text = Text(400000);
    return {
        {"empty", ""},
        {"one byte", "x"},
        {"text", text},
        {"a program", Program(700000)},
        {"random bytes", RandomBytes(300000, 5)},
        {"runs", Runs(600000)},
        {"a block less a byte", text.substr(0, 131071)},
        {"a block", text.substr(0, 131072)},
        {"a block and a byte", text.substr(0, 131073)},
        {"two blocks", text.substr(0, 262144)},
        {"random bytes, then text and a program",
         RandomBytes(150000, 6) + Text(120000) + Program(200000) + Runs(150000)},
    };
}

// Memory, whatever the frame: the history of min(window, content size) and a block, a block's
// compressed bytes, and the tables.
uint32_t MemoryBound(uint32_t window, size_t contentSize) {
    const uint32_t block = std::min(window, 131072u);
    return static_cast<uint32_t>(std::min<size_t>(window, contentSize)) + 2 * block + 20480;
}

TEST(ZstdDecoder, DecodesWhatTheEncoderMakesAtEveryLevelAndWindow) {
    for (const Content& content : Contents()) {
        for (int level : {-5, 1, 3, 9, 19, 22}) {
            for (int windowLog : {10, 12, 23}) {
                SCOPED_TRACE(std::string(content.name) + ", level " + std::to_string(level) +
                             ", window log " + std::to_string(windowLog));
                Io io;
                io.frame = Compress(content.bytes, level, windowLog);
                const Decoded d = Decode(io);
                EXPECT_STREQ(ResultName(d.result), "END");
                EXPECT_TRUE(d.bytes == content.bytes)
                    << "gave " << d.bytes.size() << " bytes of " << content.bytes.size();
                EXPECT_LE(d.largestSpan, 131072u);
                EXPECT_LE(io.largestAllocation, MemoryBound(1u << windowLog, content.bytes.size()));
            }
        }
    }
}

// Blocks ended at every kind of place: each block then starts anywhere in the history, so that
// blocks, their literals, their matches and the spans given wrap around the ring's end.
TEST(ZstdDecoder, BlocksOfAnyLengthWrapAroundTheHistory) {
    const std::string content = Text(90000) + Program(90000) + Runs(30000) + Text(30000);
    for (size_t flushEvery : {333, 1000, 4097, 70001}) {
        for (int windowLog : {10, 11, 13}) {
            for (int level : {1, 19}) {
                SCOPED_TRACE("a block every " + std::to_string(flushEvery) + " bytes, level " +
                             std::to_string(level) + ", window log " + std::to_string(windowLog));
                Io io;
                io.frame = Compress(content, level, windowLog, flushEvery);
                const Decoded d = Decode(io);
                EXPECT_STREQ(ResultName(d.result), "END");
                EXPECT_TRUE(d.bytes == content);
                EXPECT_LE(io.largestAllocation, MemoryBound(1u << windowLog, content.size()));
            }
        }
    }
}

// Three frames decoded side by side, a span of each in turn: no state is shared.
TEST(ZstdDecoder, FramesDecodeSideBySide) {
    const std::string contents[3] = {Text(300000), Program(300000), RandomBytes(200000, 3)};
    Io io[3];
    ZstdDecoder* decoders[3];
    std::string out[3];
    for (int i = 0; i < 3; ++i) {
        io[i].frame = Compress(contents[i], 3 + 8 * i, 11 + 6 * i);
        const ZstdInput input = {&io[i], static_cast<uint32_t>(io[i].frame.size()), Read, Allocate,
                                 Release};
        ASSERT_EQ(OpenZstdFrame(input, UINT32_MAX, &decoders[i]), ZSTD_OK);
    }
    for (int ended = 0; ended < 3;) {
        ended = 0;
        for (int i = 0; i < 3; ++i) {
            const uint8_t* bytes;
            uint32_t count;
            const ZstdResult result = NextZstdBytes(decoders[i], &bytes, &count);
            if (result == ZSTD_OK) out[i].append(reinterpret_cast<const char*>(bytes), count);
            ASSERT_TRUE(result == ZSTD_OK || result == ZSTD_END) << ResultName(result);
            ended += result == ZSTD_END;
        }
    }
    for (int i = 0; i < 3; ++i) {
        CloseZstdFrame(decoders[i]);
        EXPECT_TRUE(out[i] == contents[i]) << "frame " << i;
        EXPECT_EQ(io[i].held, 0);
    }
}

// Hand-built frames.

std::string Little(uint64_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>(value >> (8 * i));
    return text;
}

const std::string MAGIC = Little(0xFD2FB528, 4);

// A single-segment header whose content size takes one byte.
std::string SingleSegment(uint8_t contentSize) {
    return MAGIC + '\x20' + static_cast<char>(contentSize);
}

// A windowed header: the window is (8 + mantissa) << (exponent + 7).
std::string Windowed(uint32_t contentSize, int exponent = 0, int mantissa = 0,
                     uint8_t descriptor = 0x80) {
    return MAGIC + static_cast<char>(descriptor) + static_cast<char>(exponent << 3 | mantissa) +
           Little(contentSize, 4);
}

const int RAW = 0, RLE = 1, COMPRESSED = 2;

std::string Block(int type, uint32_t size, const std::string& content, bool last) {
    return Little(size << 3 | type << 1 | (last ? 1 : 0), 3) + content;
}

std::string Raw(const std::string& bytes, bool last = true) {
    return Block(RAW, static_cast<uint32_t>(bytes.size()), bytes, last);
}

std::string Rle(char byte, uint32_t count, bool last = true) {
    return Block(RLE, count, std::string(1, byte), last);
}

std::string Compressed(const std::string& content, bool last = true) {
    return Block(COMPRESSED, static_cast<uint32_t>(content.size()), content, last);
}

// A bit stream read backwards: the fields in the order they are read, each value in its bits.
std::string BackwardStream(std::initializer_list<std::pair<uint32_t, int>> fields) {
    uint64_t bits = 1;  // the end mark, above everything
    for (const auto& field : fields) bits = bits << field.second | field.first;
    std::string bytes;
    for (; bits != 0; bits >>= 8) bytes += static_cast<char>(bits);
    return bytes;
}

// The content of a compressed block: raw literals, then `count` sequences whose three codes come
// in RLE mode (modes 0x54), so that only the offsets' extra bits are in the stream. Literals
// length codes below 16 and match length codes below 32 stand for their length (+3 for matches).
struct Sequences {
    std::string literals;
    int count;
    int literalsLength, matchLengthCode, offsetCode;
    uint32_t offsetExtra;  // of each sequence, in offsetCode bits
    uint8_t modes = 0x54;
    std::string streamAfter = "";  // bytes put after the stream
    int literalsType = 0;          // 0 raw, 1 RLE (the first literal repeated)

    std::string Encode() const {
        std::string block(1, static_cast<char>(literals.size() << 3 | literalsType));
        block += literalsType == 1 ? literals.substr(0, 1) : literals;
        block += static_cast<char>(count);
        if (count == 0) return block + streamAfter;
        block += static_cast<char>(modes);
        if (modes == 0x54) {
            block += static_cast<char>(literalsLength);
            block += static_cast<char>(offsetCode);
            block += static_cast<char>(matchLengthCode);
        }
        uint64_t stream = 1;
        for (int i = 0; i < count; ++i) stream = stream << offsetCode | offsetExtra;
        for (; stream != 0; stream >>= 8) block += static_cast<char>(stream);
        return block + streamAfter;
    }
};

// Offset values: 4 and more are the offset + 3; 1 to 3 the recent offsets.
Sequences OneMatch(const std::string& literals, int literalsLength, uint32_t offsetValue,
                   int matchLength) {
    const int code = 31 - __builtin_clz(offsetValue);
    return Sequences{literals,        1,    literalsLength,
                     matchLength - 3, code, offsetValue - (1u << code)};
}

struct FrameCase {
    const char* name;
    std::string frame;
    ZstdResult result;
    std::string bytes;  // all that is given, also before a failure
    uint32_t contentLimit = UINT32_MAX;
};

std::vector<FrameCase> FrameCases() {
    const uint32_t MAX = ZSTD_MAX_WINDOW_SIZE;
    const std::string abcd = "abcd";
    const std::string k1(1024, 'k');
    Sequences rleLiterals = OneMatch("qqqq", 4, 4, 5);
    rleLiterals.literalsType = 1;
    Sequences reservedModes = OneMatch(abcd, 4, 7, 3);
    reservedModes.modes = 0x55;
    Sequences repeated = OneMatch(abcd, 4, 7, 3);
    repeated.modes = 0xFC;
    Sequences spareByte = OneMatch(abcd, 4, 7, 3);
    spareByte.streamAfter = "\x01";
    Sequences literalsOnly = {"literals only", 0, 0, 0, 0, 0};
    Sequences countThenBytes = literalsOnly;
    countThenBytes.streamAfter = "\x54";
    Sequences twice = OneMatch("", 0, 4, 4);  // offset 1 (value 4), with no literals: a run
    twice.count = 2;
    // Literals of "ab" coded by a tree given directly: weights of symbols 0 to 'a', 'a' the only
    // one of them present, so that 'b', the last, completes it; each takes a bit, 'a' 0, 'b' 1.
    std::string weights(49, '\0');
    weights[48] = 0x01;  // 'a' (97), the second weight of the 49th byte
    const std::string tree = static_cast<char>(127 + 98) + weights;
    auto huffmanBlock = [](int type, const std::string& tree, const std::string& stream,
                           uint32_t regenerated) {
        const uint32_t compressed = static_cast<uint32_t>(tree.size() + stream.size());
        return Compressed(
            Little(type | regenerated << 4 | compressed << 14, 3) + tree + stream + '\0',
            type == 3);
    };
    // "abba" and "baab", the first symbol read first, from the top.
    const std::string abba = BackwardStream({{0, 1}, {1, 1}, {1, 1}, {0, 1}});
    const std::string baab = BackwardStream({{1, 1}, {0, 1}, {0, 1}, {1, 1}});
    // 0x7F00 sequences of no literals and 3 bytes of match, the offset value 1: after no literals
    // that is the second recent offset, which trades places with the first, so 4 and 1 alternate.
    std::string alternating = "abcd";
    for (int i = 0; i < 0x7F00; ++i) {
        for (int k = 0; k < 3; ++k) alternating += alternating[alternating.size() - 4 + i % 2 * 3];
    }
    std::string badWeights = weights;
    badWeights[47] = 0x22;  // '^' and '_' weigh 2: with 'a', 2 + 2 + 1 = 5 misses any 2^n
    return {
        // The header.
        {"a raw and an RLE block", SingleSegment(7) + Raw("abc", false) + Rle('z', 4), ZSTD_END,
         "abczzzz"},
        {"an empty frame", SingleSegment(0) + Raw(""), ZSTD_END, ""},
        {"empty blocks between others",
         SingleSegment(2) + Raw("", false) + Raw("a", false) + Rle('b', 0, false) + Raw("b"),
         ZSTD_END, "ab"},
        {"a content size in 2 bytes counts from 256",
         MAGIC + '\x60' + Little(300 - 256, 2) + Rle('r', 300), ZSTD_END, std::string(300, 'r')},
        {"a content size in 8 bytes", MAGIC + '\xE0' + Little(3, 8) + Raw("xyz"), ZSTD_END, "xyz"},
        {"a windowed frame", Windowed(3) + Raw("xyz"), ZSTD_END, "xyz"},
        {"the unused bit is not read", MAGIC + '\x30' + '\x03' + Raw("xyz"), ZSTD_END, "xyz"},
        {"a dictionary id of 0 names no dictionary", MAGIC + '\x21' + '\0' + '\x03' + Raw("xyz"),
         ZSTD_END, "xyz"},
        {"nothing at all", "", ZSTD_TRUNCATED, ""},
        {"a header cut short", Windowed(3).substr(0, 7), ZSTD_TRUNCATED, ""},
        {"a wrong magic", Little(0xFD2FB529, 4) + '\x20' + '\x03' + Raw("xyz"), ZSTD_DAMAGED, ""},
        {"a skippable frame", Little(0x184D2A5B, 4) + Little(3, 4) + "xyz", ZSTD_UNSUPPORTED, ""},
        {"the reserved bit", MAGIC + '\x28' + '\x03' + Raw("xyz"), ZSTD_DAMAGED, ""},
        {"a content checksum", MAGIC + '\x24' + '\x03' + Raw("xyz") + "\0\0\0\0", ZSTD_UNSUPPORTED,
         ""},
        {"a dictionary id in 1 byte", MAGIC + '\x21' + '\x07' + '\x03' + Raw("xyz"),
         ZSTD_UNSUPPORTED, ""},
        {"a dictionary id in 4 bytes", MAGIC + '\x23' + Little(1u << 31, 4) + '\x03' + Raw("xyz"),
         ZSTD_UNSUPPORTED, ""},
        {"no content size", MAGIC + '\x00' + '\x00' + Raw("xyz"), ZSTD_UNSUPPORTED, ""},
        {"a window of the limit", Windowed(3, 13, 0) + Raw("xyz"), ZSTD_END, "xyz"},
        {"a window one step above the limit", Windowed(3, 13, 1) + Raw("xyz"), ZSTD_OVER_LIMIT, ""},
        {"the largest window", Windowed(3, 31, 7) + Raw("xyz"), ZSTD_OVER_LIMIT, ""},
        {"a single segment above the window limit", MAGIC + '\xA0' + Little(MAX + 1, 4),
         ZSTD_OVER_LIMIT, ""},
        {"a content size of the limit", Windowed(3) + Raw("xyz"), ZSTD_END, "xyz", 3},
        {"a content size above the limit", Windowed(4) + Raw("xyzw"), ZSTD_TOO_LONG, "", 3},
        {"a content size beyond 32 bits", MAGIC + '\xE0' + Little(1ull << 32, 8) + Raw("xyz"),
         ZSTD_TOO_LONG, ""},

        // The blocks.
        {"a byte after the frame", SingleSegment(3) + Raw("xyz") + '\0', ZSTD_DAMAGED, ""},
        {"blocks that give less than the content size", SingleSegment(4) + Raw("xyz"), ZSTD_DAMAGED,
         ""},
        {"a block that gives more than the content size",
         SingleSegment(4) + Raw("xy", false) + Raw("zwv"), ZSTD_DAMAGED, "xy"},
        {"no last block", SingleSegment(3) + Raw("xyz", false), ZSTD_TRUNCATED, "xyz"},
        {"the reserved block type", SingleSegment(3) + Block(3, 3, "xyz", true), ZSTD_DAMAGED, ""},
        {"a raw block as long as the window", Windowed(1024) + Raw(k1), ZSTD_END, k1},
        {"a raw block longer than the window", Windowed(1025) + Raw(k1 + 'k'), ZSTD_DAMAGED, ""},
        {"an RLE block longer than the window", Windowed(1025) + Rle('k', 1025), ZSTD_DAMAGED, ""},
        {"a compressed block longer than the window",
         Windowed(1028) + Compressed(std::string(1025, '\0')), ZSTD_DAMAGED, ""},
        {"a block longer than 128 KiB", Windowed(131073, 8) + Rle('k', 131073), ZSTD_DAMAGED, ""},
        {"a block cut short", SingleSegment(3) + Raw("xyz").substr(0, 5), ZSTD_TRUNCATED, ""},

        // Compressed blocks.
        {"a match of what the literals wrote",
         Windowed(7) + Compressed(OneMatch(abcd, 4, 7, 3).Encode()), ZSTD_END, "abcdabc"},
        {"a match that overlaps what it writes",
         Windowed(10) + Compressed(OneMatch(abcd, 4, 5, 6).Encode()), ZSTD_END, "abcdcdcdcd"},
        {"the literals left after the last sequence",
         Windowed(7) + Compressed(OneMatch(abcd, 2, 5, 3).Encode()), ZSTD_END, "ababacd"},
        {"literals without sequences", Windowed(13) + Compressed(literalsOnly.Encode()), ZSTD_END,
         "literals only"},
        {"RLE literals", Windowed(9) + Compressed(rleLiterals.Encode()), ZSTD_END, "qqqqqqqqq"},
        {"the recent offsets start as 1, 4 and 8: the second",
         Windowed(7) + Compressed(OneMatch(abcd, 4, 2, 3).Encode()), ZSTD_END, "abcdabc"},
        {"after no literals the first recent offset names the second",
         Windowed(9) + Raw("efgh", false) + Compressed(OneMatch("", 0, 1, 5).Encode()), ZSTD_END,
         "efghefghe"},
        {"offsets go on to the next block; after no literals the third is the first less one",
         Windowed(10) + Compressed(OneMatch(abcd, 4, 7, 3).Encode(), false) +
             Compressed(OneMatch("", 0, 3, 3).Encode()),
         ZSTD_END, "abcdabcabc"},
        {"a run: the same offset twice, after no literals",
         Windowed(9) + Raw("a", false) + Compressed(twice.Encode()), ZSTD_END, "aaaaaaaaa"},
        {"a count of sequences in 3 bytes",
         Windowed(4 + 3 * 0x7F00, 7) + Raw("abcd", false) +
             Compressed(std::string("\0\xFF\0\0\x54\0\0\0\x01", 9)),
         ZSTD_END, alternating},
        {"an offset to the frame's first byte",
         Windowed(12) + Raw("xy", false) + Compressed(OneMatch(abcd, 4, 9, 6).Encode()), ZSTD_END,
         "xyabcdxyabcd"},
        {"an offset before the frame's first byte",
         Windowed(12) + Raw("xy", false) + Compressed(OneMatch(abcd, 4, 10, 6).Encode()),
         ZSTD_DAMAGED, "xy"},
        {"an offset of the window",
         Windowed(2051) + Raw(k1, false) + Raw(k1, false) +
             Compressed(OneMatch("", 0, 1024 + 3, 3).Encode()),
         ZSTD_END, k1 + k1 + "kkk"},
        {"an offset beyond the window",
         Windowed(2051) + Raw(k1, false) + Raw(k1, false) +
             Compressed(OneMatch("", 0, 1025 + 3, 3).Encode()),
         ZSTD_DAMAGED, k1 + k1},
        {"the first recent offset less one is 0",
         Windowed(4) + Raw("a", false) + Compressed(OneMatch("", 0, 3, 3).Encode()), ZSTD_DAMAGED,
         "a"},
        {"a literals length beyond the literals",
         Windowed(8) + Compressed(OneMatch(abcd, 5, 7, 3).Encode()), ZSTD_DAMAGED, ""},
        {"a match beyond the content size",
         Windowed(7) + Compressed(OneMatch(abcd, 4, 7, 4).Encode()), ZSTD_DAMAGED, ""},
        {"a bit stream with a byte to spare", Windowed(7) + Compressed(spareByte.Encode()),
         ZSTD_DAMAGED, ""},
        {"bytes after a count of no sequences", Windowed(13) + Compressed(countThenBytes.Encode()),
         ZSTD_DAMAGED, ""},
        {"the modes' reserved bits", Windowed(7) + Compressed(reservedModes.Encode()), ZSTD_DAMAGED,
         ""},
        {"repeated tables before any", Windowed(7) + Compressed(repeated.Encode()), ZSTD_DAMAGED,
         ""},
        {"repeated tables of the block before",
         Windowed(14) + Compressed(OneMatch(abcd, 4, 7, 3).Encode(), false) +
             Compressed(repeated.Encode()),
         ZSTD_END, "abcdabcabcdabc"},
        {"a Huffman tree given directly, then repeated",
         Windowed(8) + huffmanBlock(2, tree, abba, 4) + huffmanBlock(3, "", baab, 4), ZSTD_END,
         "abbabaab"},
        {"a Huffman tree repeated before any", Windowed(4) + huffmanBlock(3, "", baab, 4),
         ZSTD_DAMAGED, ""},
        {"a Huffman tree that no last weight completes",
         Windowed(4) + huffmanBlock(2, static_cast<char>(127 + 98) + badWeights, abba, 4),
         ZSTD_DAMAGED, ""},
        {"a Huffman stream with a bit to spare",
         Windowed(4) + huffmanBlock(2, tree, BackwardStream({{0, 4}, {0, 1}}), 4), ZSTD_DAMAGED,
         ""},
        {"an empty compressed block", Windowed(0) + Compressed(""), ZSTD_DAMAGED, ""},
    };
}

TEST(ZstdDecoder, HandBuiltFramesGiveTheirOutcomeAndBytes) {
    for (const FrameCase& c : FrameCases()) {
        SCOPED_TRACE(c.name);
        Io io;
        io.frame = c.frame;
        const Decoded d = Decode(io, c.contentLimit);
        EXPECT_STREQ(ResultName(d.result), ResultName(c.result));
        EXPECT_EQ(d.bytes, c.bytes);
        // The frames built to decode are what the real decoder makes of them too, so that the
        // expectations are not this decoder's reading alone.
        if (c.result == ZSTD_END) {
            std::string out(c.bytes.size() + 1, '\0');
            const size_t n = ZSTD_decompress(&out[0], out.size(), c.frame.data(), c.frame.size());
            EXPECT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
            EXPECT_EQ(out.substr(0, ZSTD_isError(n) ? 0 : n), c.bytes);
        }
        // A frame refused for its header costs no memory.
        if (c.result == ZSTD_OVER_LIMIT || c.result == ZSTD_TOO_LONG ||
            c.result == ZSTD_UNSUPPORTED) {
            EXPECT_EQ(io.allocations, 0);
        }
    }
}

// Small real frames: several compressed blocks of text at a high level (Huffman trees, tables of
// every mode), a program at a low level, and raw and RLE blocks.
std::vector<std::string> SmallFrames() {
    return {Compress(Text(3000), 19, 10), Compress(Program(2500), 3, 10),
            Compress(RandomBytes(300, 1) + std::string(2000, 'r') + Text(500), 1, 10)};
}

// The frame states every length, so a cut anywhere is seen for what it is; the bytes given before
// are the content's start.
TEST(ZstdDecoder, AFrameCutAnywhereIsTruncated) {
    for (const std::string& frame : SmallFrames()) {
        Io whole;
        whole.frame = frame;
        const Decoded full = Decode(whole);
        ASSERT_EQ(full.result, ZSTD_END);
        for (size_t cut = 0; cut < frame.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(frame.size()));
            Io io;
            io.frame = frame.substr(0, cut);
            const Decoded d = Decode(io);
            EXPECT_STREQ(ResultName(d.result), "TRUNCATED");
            EXPECT_EQ(d.bytes, full.bytes.substr(0, d.bytes.size()));
        }
    }
}

// Without a checksum a changed byte may give other bytes; but never a crash, never a read or write
// outside the buffers (AddressSanitizer watches), and never an end with a length other than the
// content size the frame states.
TEST(ZstdDecoder, NoChangedByteEndsWithAnotherLengthThanTheContentSize) {
    for (const std::string& frame : SmallFrames()) {
        int refused = 0, changes = 0;
        for (size_t at = 0; at < frame.size(); ++at) {
            for (int flip : {0x01, 0x04, 0x20, 0x80, 0xFF}) {
                SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(flip));
                Io io;
                io.frame = frame;
                io.frame[at] = static_cast<char>(io.frame[at] ^ flip);
                const Decoded d = Decode(io);
                ++changes;
                if (d.result == ZSTD_END) {
                    EXPECT_EQ(d.bytes.size(),
                              ZSTD_getFrameContentSize(io.frame.data(), io.frame.size()));
                } else {
                    ++refused;
                }
            }
        }
        // Many changes break a table, a stream or a length, even where raw and RLE blocks make
        // up much of the frame (a fourth of them for the third frame).
        EXPECT_GT(refused, changes / 5);
    }
}

TEST(ZstdDecoder, ACallbackThatFailsStopsTheDecodingWithItsOwnResult) {
    for (const std::string& frame : SmallFrames()) {
        Io whole;
        whole.frame = frame;
        const Decoded full = Decode(whole);
        ASSERT_EQ(full.result, ZSTD_END);
        ASSERT_GT(whole.reads, 2);
        ASSERT_GT(whole.allocations, 0);
        for (int call = 0; call < whole.reads; ++call) {
            SCOPED_TRACE("read " + std::to_string(call) + " fails");
            Io io;
            io.frame = frame;
            io.failingRead = call;
            const Decoded d = Decode(io);
            EXPECT_STREQ(ResultName(d.result), "READ_FAILED");
            EXPECT_EQ(io.reads, call + 1) << "read again after it failed";
            EXPECT_EQ(d.bytes, full.bytes.substr(0, d.bytes.size()));
        }
        for (int call = 0; call < whole.allocations; ++call) {
            SCOPED_TRACE("allocation " + std::to_string(call) + " fails");
            Io io;
            io.frame = frame;
            io.failingAllocation = call;
            EXPECT_STREQ(ResultName(Decode(io).result), "OUT_OF_MEMORY");
            EXPECT_EQ(io.allocations, call + 1);
        }
    }
}

}  // namespace
