#include "vcdiff_decoder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "embedded_fixtures.h"
#include "fixture_data.h"

namespace {

// The callbacks record what the decoder asked for and fail where a test says so. A range outside
// the source, or a read past the delta's end, fails the test: the decoder promises neither.
struct Io {
    std::string delta;
    std::string source;
    std::string target;
    size_t deltaAt = 0;
    int deltaReads = 0, sourceReads = 0, targetWrites = 0, allocations = 0, held = 0;
    int failingDeltaRead = -1, failingSourceRead = -1, failingTargetWrite = -1;
    int failingAllocation = -1;
    std::vector<size_t> windowEnds;  // the target's length after each write
    std::vector<std::pair<uint32_t, uint32_t>> sourceRanges;  // position and count of each read
    uint32_t formulaSourceSize = 0;  // when not 0, the source is this long and FormulaByte's
    uint32_t targetLimit = UINT32_MAX;
};

// A source too large to hold: each byte is a function of its position.
char FormulaByte(uint32_t position) {
    return static_cast<char>(position * 7 + position / 251);
}

bool ReadDelta(void* context, void* buffer, uint32_t count) {
    Io& io = *static_cast<Io*>(context);
    EXPECT_GT(count, 0u);
    if (count > io.delta.size() - io.deltaAt) {
        ADD_FAILURE() << "read of " << count << " bytes at " << io.deltaAt << " past the delta";
        return false;
    }
    if (io.deltaReads++ == io.failingDeltaRead) return false;
    memcpy(buffer, io.delta.data() + io.deltaAt, count);
    io.deltaAt += count;
    return true;
}

bool ReadSource(void* context, uint32_t position, void* buffer, uint32_t count) {
    Io& io = *static_cast<Io*>(context);
    const uint64_t size = io.formulaSourceSize != 0 ? io.formulaSourceSize : io.source.size();
    if (position > size || count > size - position || count == 0) {
        ADD_FAILURE() << "source read of " << count << " bytes at " << position
                      << " outside a source of " << size;
        return false;
    }
    if (io.sourceReads++ == io.failingSourceRead) return false;
    io.sourceRanges.emplace_back(position, count);
    if (io.formulaSourceSize != 0) {
        for (uint32_t i = 0; i < count; ++i)
            static_cast<char*>(buffer)[i] = FormulaByte(position + i);
    } else {
        memcpy(buffer, io.source.data() + position, count);
    }
    return true;
}

bool WriteTarget(void* context, const void* data, uint32_t count) {
    Io& io = *static_cast<Io*>(context);
    EXPECT_GT(count, 0u);
    if (io.targetWrites++ == io.failingTargetWrite) return false;
    io.target.append(static_cast<const char*>(data), count);
    io.windowEnds.push_back(io.target.size());
    return true;
}

void* Allocate(void* context, uint32_t size) {
    Io& io = *static_cast<Io*>(context);
    if (io.allocations++ == io.failingAllocation) return nullptr;
    void* block = malloc(size);
    io.held += block != nullptr;
    return block;
}

void Release(void* context, void* block) {
    static_cast<Io*>(context)->held -= block != nullptr;
    free(block);
}

VcdiffResult Decode(Io& io, bool skipWindowChecksums = false) {
    const VcdiffStreams streams = {
        &io,
        static_cast<uint32_t>(io.delta.size()),
        ReadDelta,
        io.formulaSourceSize != 0 ? io.formulaSourceSize : static_cast<uint32_t>(io.source.size()),
        ReadSource,
        WriteTarget,
        io.targetLimit,
        skipWindowChecksums,
        Allocate,
        Release};
    uint32_t written = 0xDEADBEEF;
    const VcdiffResult result = DecodeVcdiff(streams, &written);
    EXPECT_EQ(written, io.target.size()) << "the count reported is not what was written";
    EXPECT_EQ(io.held, 0) << "buffers not given back";
    return result;
}

// Base-128 digits, most significant first, as the format writes every integer.
std::string Integer(uint32_t value) {
    std::string digits(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) != 0) digits.insert(0, 1, static_cast<char>(0x80 | (value & 0x7F)));
    return digits;
}

std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) text += static_cast<char>(b);
    return text;
}

std::string Header(uint8_t indicator = 0) {
    return std::string("\xD6\xC3\xC4\x00", 4) + char(indicator);
}

const uint8_t SOURCE = 0x01, TARGET = 0x02, ADLER32 = 0x04;

uint32_t ReferenceAdler32(const std::string& bytes) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : bytes) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

std::string BigEndian(uint32_t value) {
    return Bytes(
        {int(value >> 24), int(value >> 16 & 0xFF), int(value >> 8 & 0xFF), int(value & 0xFF)});
}

struct Window {
    uint8_t indicator;
    uint32_t sourceLength, sourcePosition;
    uint32_t targetLength;
    std::string data, instructions, addresses;
    std::string checksum = "";  // 4 bytes, written where indicator has ADLER32
    uint8_t deltaIndicator = 0;
    int lengthError = 0;  // added to the encoding's true length

    std::string Encode() const {
        std::string fields = Integer(targetLength) + char(deltaIndicator) + Integer(data.size()) +
                             Integer(instructions.size()) + Integer(addresses.size()) + checksum;
        const std::string encoding = fields + data + instructions + addresses;
        std::string window(1, char(indicator));
        if (indicator & (SOURCE | TARGET))
            window += Integer(sourceLength) + Integer(sourcePosition);
        return window + Integer(encoding.size() + lengthError) + encoding;
    }
};

// A window's fields alone, with lengths of its sections that the stream does not hold.
std::string DeclaredWindow(uint32_t targetLength, uint32_t dataLength, uint32_t instructionsLength,
                           uint32_t addressesLength) {
    const std::string fields = Integer(targetLength) + '\0' + Integer(dataLength) +
                               Integer(instructionsLength) + Integer(addressesLength);
    return '\0' + Integer(fields.size() + dataLength + instructionsLength + addressesLength) +
           fields;
}

// Opcodes of the default code table.
int AddOf(int size) {
    return 1 + size;
}  // 0: the size follows
int CopyOf(int size, int mode) {
    return 19 + 16 * mode + (size ? size - 3 : 0);
}
const int RUN_SIZED = 0;

std::string HandSource() {
    std::string bytes(140000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

struct StreamCase {
    const char* name;
    std::string delta;
    VcdiffResult result;
    std::string target;  // all that is written, also before a failure
};

std::vector<StreamCase> StreamCases() {
    const std::string s = HandSource();
    const uint32_t MAX = VCDIFF_MAX_WINDOW_SIZE;
    const Window addRunCopy = {
        SOURCE, 100, 10, 28, "abcz", Bytes({AddOf(3), RUN_SIZED, 5, CopyOf(0, 0), 20}), Integer(7)};
    const std::string addRunCopyTarget = "abczzzzz" + s.substr(17, 20);
    const Window period = {0, 0, 0, 15, "xyz", Bytes({AddOf(3), CopyOf(0, 1), 12}), Integer(3)};
    Window checked = addRunCopy;
    checked.indicator |= ADLER32;
    checked.checksum = BigEndian(ReferenceAdler32(addRunCopyTarget));
    Window badChecksum = checked;
    badChecksum.checksum[3] ^= 1;
    const std::string straddle = s.substr(104, 4) + "ab";
    const std::string limitRun(MAX, '\xFF');
    const Window atLimit = {ADLER32, 0,
                            0,       MAX,
                            "\xFF",  Bytes({RUN_SIZED}) + Integer(MAX),
                            "",      BigEndian(ReferenceAdler32(limitRun))};
    Window overLimit = {0, 0, 0, MAX + 1, "\xFF", Bytes({RUN_SIZED}) + Integer(MAX + 1), ""};
    auto withDeltaIndicator = [&](uint8_t bits) {
        Window w = period;
        w.deltaIndicator = bits;
        return w.Encode();
    };
    auto withLengthError = [&](int error) {
        Window w = period;
        w.lengthError = error;
        return w.Encode();
    };
    const std::string abc = "abc";
    return {
        // Valid streams, decoded exactly.
        {"add, run and copy from the source segment", Header() + addRunCopy.Encode(), VCDIFF_OK,
         addRunCopyTarget},
        {"a copy from just behind itself repeats the period", Header() + period.Encode(), VCDIFF_OK,
         "xyzxyzxyzxyzxyz"},
        {"a copy runs from the end of the source segment on into the target window",
         Header() +
             Window{SOURCE, 8, 100, 14, "ab", Bytes({AddOf(2), CopyOf(0, 0), 12}), Integer(4)}
                 .Encode(),
         VCDIFF_OK, "ab" + straddle + straddle},
        {"addresses from the near and the same cache",
         Header() +
             Window{0, 0, 0, 24, "01234567",
                    Bytes({AddOf(8), CopyOf(4, 0), CopyOf(4, 2), CopyOf(4, 6), CopyOf(4, 3)}),
                    Integer(2) + Integer(1) + Bytes({2}) + Integer(0)}
                 .Encode(),
         VCDIFF_OK, "012345672345345623453456"},
        {"paired entries: add then copy, copy then add, the last same cache slots",
         Header() + Window{SOURCE, 1000, 0, 20, "qrst", Bytes({163, 255, 235, 247}),
                           Integer(600) + Bytes({88, 88}) + Integer(1)}
                        .Encode(),
         VCDIFF_OK,
         "q" + s.substr(600, 4) + s.substr(600, 4) + "rs" + s.substr(0, 4) + s.substr(1, 4) + "t"},
        {"a long source copy and a short one across a block's edge",
         Header() +
             Window{SOURCE, 140000, 0, 70008, "",
                    Bytes({CopyOf(0, 0)}) + Integer(70000) + Bytes({CopyOf(4, 0), CopyOf(4, 0)}),
                    Integer(0) + Integer(65534) + Integer(65536)}
                 .Encode(),
         VCDIFF_OK, s.substr(0, 70000) + s.substr(65534, 4) + s.substr(65536, 4)},
        {"each window starts with empty address caches",
         Header() +
             Window{0, 0, 0, 12, "abcdefgh", Bytes({AddOf(8), CopyOf(4, 0)}), Integer(2)}.Encode() +
             Window{0, 0, 0, 8, "wxyz", Bytes({AddOf(4), CopyOf(4, 6)}), Bytes({2})}.Encode(),
         VCDIFF_OK, "abcdefghcdefwxyzwxyz"},
        {"the application's header is skipped",
         Header(0x04) + Integer(5) + "hello" + period.Encode(), VCDIFF_OK, "xyzxyzxyzxyzxyz"},
        {"a matching checksum", Header() + checked.Encode(), VCDIFF_OK, addRunCopyTarget},
        {"a window as long as the limit", Header() + atLimit.Encode(), VCDIFF_OK, limitRun},
        {"no windows: an empty target", Header(), VCDIFF_OK, ""},
        {"an empty window", Header() + Window{0, 0, 0, 0, "", "", ""}.Encode(), VCDIFF_OK, ""},
        {"copies of no bytes, from the source's start and from the target",
         Header() + Window{SOURCE, 10, 0, 3, abc,
                           Bytes({CopyOf(0, 0), 0, AddOf(3), CopyOf(0, 0), 0}),
                           Integer(0) + Integer(11)}
                        .Encode(),
         VCDIFF_OK, abc},

        // The header.
        {"nothing at all", "", VCDIFF_TRUNCATED, ""},
        {"cut in the magic", "\xD6\xC3", VCDIFF_TRUNCATED, ""},
        {"a wrong magic", std::string("\xD6\xC3\xC5\x00\x00", 5), VCDIFF_DAMAGED, ""},
        {"a later version", std::string("\xD6\xC3\xC4\x01\x00", 5), VCDIFF_UNSUPPORTED, ""},
        {"a secondary compressor", Header(0x01) + '\x02' + period.Encode(), VCDIFF_UNSUPPORTED, ""},
        {"a code table of the application's", Header(0x02) + Integer(2) + "\x04\x03",
         VCDIFF_UNSUPPORTED, ""},
        {"an unknown header bit", Header(0x08) + period.Encode(), VCDIFF_UNSUPPORTED, ""},
        {"the application's header past the end", Header(0x04) + Integer(100) + "abc",
         VCDIFF_TRUNCATED, ""},

        // The window's fields.
        {"a window copying from the target",
         Header() + Window{TARGET, 3, 0, 3, "", Bytes({CopyOf(0, 0), 3}), Integer(0)}.Encode(),
         VCDIFF_UNSUPPORTED, ""},
        {"a window from source and target at once",
         Header() +
             Window{SOURCE | TARGET, 3, 0, 3, "", Bytes({CopyOf(0, 0), 3}), Integer(0)}.Encode(),
         VCDIFF_DAMAGED, ""},
        {"an unknown window bit",
         Header() + Window{0x08, 0, 0, 3, abc, Bytes({AddOf(3)}), ""}.Encode(), VCDIFF_UNSUPPORTED,
         ""},
        {"a compressed data section", Header() + withDeltaIndicator(1), VCDIFF_UNSUPPORTED, ""},
        {"a compressed instructions section", Header() + withDeltaIndicator(2), VCDIFF_UNSUPPORTED,
         ""},
        {"a compressed addresses section", Header() + withDeltaIndicator(4), VCDIFF_UNSUPPORTED,
         ""},
        {"a source segment past the source's end",
         Header() + Window{SOURCE, 10, 139991, 3, abc, Bytes({AddOf(3)}), ""}.Encode(),
         VCDIFF_DAMAGED, ""},
        {"a source segment that starts past the source's end",
         Header() + Window{SOURCE, 0, 140001, 3, abc, Bytes({AddOf(3)}), ""}.Encode(),
         VCDIFF_DAMAGED, ""},
        {"a source segment that ends at the source's end",
         Header() + Window{SOURCE, 4, 139996, 4, "", Bytes({CopyOf(4, 0)}), Integer(0)}.Encode(),
         VCDIFF_OK, s.substr(139996)},
        {"a target window one over the limit", Header() + overLimit.Encode(), VCDIFF_OVER_LIMIT,
         ""},
        {"a data section over the limit", Header() + DeclaredWindow(1, MAX + 1, 0, 0),
         VCDIFF_OVER_LIMIT, ""},
        {"an instructions section over the limit", Header() + DeclaredWindow(1, 0, MAX + 1, 0),
         VCDIFF_OVER_LIMIT, ""},
        {"an addresses section over the limit", Header() + DeclaredWindow(1, 0, 0, MAX + 1),
         VCDIFF_OVER_LIMIT, ""},
        {"the largest window in a stream that ends after its fields",
         Header() + DeclaredWindow(MAX, MAX, MAX, MAX), VCDIFF_TRUNCATED, ""},
        {"a window length past 32 bits",
         Header() + '\0' + Integer(10) + Bytes({0x90, 0x80, 0x80, 0x80, 0x00}), VCDIFF_DAMAGED, ""},
        {"an encoding length one too long", Header() + withLengthError(1), VCDIFF_DAMAGED, ""},
        {"an encoding length one too short", Header() + withLengthError(-1), VCDIFF_DAMAGED, ""},
        {"a window cut in its sections", Header() + period.Encode().substr(0, 12), VCDIFF_TRUNCATED,
         ""},
        {"a byte after the last window", Header() + period.Encode() + '\0', VCDIFF_TRUNCATED,
         "xyzxyzxyzxyzxyz"},

        // The instructions.
        {"a size that runs past the instructions section",
         Header() + Window{0, 0, 0, 5, "abcde", Bytes({AddOf(0), 0x85}), ""}.Encode(),
         VCDIFF_DAMAGED, ""},
        {"a size past 32 bits",
         Header() + Window{0, 0, 0, 5, "abcde", Bytes({AddOf(0), 0x90, 0x80, 0x80, 0x80, 0x05}), ""}
                        .Encode(),
         VCDIFF_DAMAGED, ""},
        {"an address that runs past the addresses section",
         Header() + Window{SOURCE, 10, 0, 4, "", Bytes({CopyOf(4, 0)}), Bytes({0x81})}.Encode(),
         VCDIFF_DAMAGED, ""},
        {"an address at HERE",
         Header() + Window{0, 0, 0, 7, abc, Bytes({AddOf(3), CopyOf(4, 0)}), Integer(3)}.Encode(),
         VCDIFF_DAMAGED, ""},
        {"a distance of 0 back from HERE",
         Header() + Window{0, 0, 0, 7, abc, Bytes({AddOf(3), CopyOf(4, 1)}), Integer(0)}.Encode(),
         VCDIFF_DAMAGED, ""},
        {"a distance back from HERE past the start",
         Header() + Window{0, 0, 0, 7, abc, Bytes({AddOf(3), CopyOf(4, 1)}), Integer(4)}.Encode(),
         VCDIFF_DAMAGED, ""},
        {"a near address that reaches HERE",
         Header() + Window{0, 0, 0, 7, abc, Bytes({AddOf(3), CopyOf(4, 2)}), Integer(3)}.Encode(),
         VCDIFF_DAMAGED, ""},
        {"a near address past 32 bits from its base",
         Header() + Window{SOURCE, 1000, 0, 8, "", Bytes({CopyOf(4, 0), CopyOf(4, 2)}),
                           Integer(990) + Integer(0xFFFFFFF0)}
                        .Encode(),
         VCDIFF_DAMAGED, ""},
        {"a same cache address without its byte",
         Header() + Window{0, 0, 0, 7, abc, Bytes({AddOf(3), CopyOf(4, 6)}), ""}.Encode(),
         VCDIFF_DAMAGED, ""},
        {"a copy before there is anything to copy",
         Header() + Window{0, 0, 0, 4, "", Bytes({CopyOf(4, 6)}), Bytes({0})}.Encode(),
         VCDIFF_DAMAGED, ""},
        {"a copy past the target window",
         Header() + Window{0, 0, 0, 6, abc, Bytes({AddOf(3), CopyOf(4, 0)}), Integer(0)}.Encode(),
         VCDIFF_DAMAGED, ""},
        {"a run past the target window",
         Header() + Window{0, 0, 0, 4, "z", Bytes({RUN_SIZED, 5}), ""}.Encode(), VCDIFF_DAMAGED,
         ""},
        {"an add past the target window",
         Header() + Window{0, 0, 0, 2, abc, Bytes({AddOf(3)}), ""}.Encode(), VCDIFF_DAMAGED, ""},
        {"an add past the data section",
         Header() + Window{0, 0, 0, 5, "ab", Bytes({AddOf(5)}), ""}.Encode(), VCDIFF_DAMAGED, ""},
        {"a run without its byte",
         Header() + Window{0, 0, 0, 3, "", Bytes({RUN_SIZED, 3}), ""}.Encode(), VCDIFF_DAMAGED, ""},
        {"a window that decodes shorter than it says",
         Header() + Window{0, 0, 0, 5, abc, Bytes({AddOf(3)}), ""}.Encode(), VCDIFF_DAMAGED, ""},
        {"a spare data byte", Header() + Window{0, 0, 0, 3, "abcd", Bytes({AddOf(3)}), ""}.Encode(),
         VCDIFF_DAMAGED, ""},
        {"a spare address byte",
         Header() +
             Window{0, 0, 0, 15, "xyz", Bytes({AddOf(3), CopyOf(0, 1), 12}), Integer(3) + '\0'}
                 .Encode(),
         VCDIFF_DAMAGED, ""},
        {"a checksum that does not match", Header() + badChecksum.Encode(), VCDIFF_DAMAGED, ""},
    };
}

const char* ResultName(VcdiffResult result) {
    static const char* const names[] = {"OK",
                                        "TRUNCATED",
                                        "DAMAGED",
                                        "UNSUPPORTED",
                                        "OVER_LIMIT",
                                        "DELTA_READ_FAILED",
                                        "SOURCE_READ_FAILED",
                                        "TARGET_WRITE_FAILED",
                                        "OUT_OF_MEMORY"};
    return result < sizeof names / sizeof *names ? names[result] : "?";
}

TEST(VcdiffDecoder, HandBuiltStreamsGiveTheirExactOutcomeAndBytes) {
    const std::string source = HandSource();
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        Io io;
        io.delta = c.delta;
        io.source = source;
        const VcdiffResult result = Decode(io);
        EXPECT_STREQ(ResultName(result), ResultName(c.result));
        EXPECT_TRUE(io.target == c.target)
            << "wrote " << io.target.size() << " bytes, expected " << c.target.size();
    }
}

struct FixtureCase {
    const char* name;
    bool small;
};

const FixtureCase FIXTURES[] = {
    {"level0-source", false},
    {"level1-source", false},
    {"level3-source", false},
    {"level6-source", false},
    {"level9-source", false},
    {"level3-W16384-source", false},
    {"level9-W16384-source", false},
    {"level3-W16384-nosource", false},
    {"level9-source-nochecksum", false},
    {"level9-source-noappheader", false},
    {"small-level9-source", true},
};

std::string Fixture(const char* name) {
    for (size_t i = 0; i < EMBEDDED_FIXTURE_COUNT; ++i) {
        if (strcmp(EMBEDDED_FIXTURES[i].name, name) == 0) {
            return std::string(reinterpret_cast<const char*>(EMBEDDED_FIXTURES[i].bytes),
                               EMBEDDED_FIXTURES[i].size);
        }
    }
    ADD_FAILURE() << "no fixture " << name;
    return "";
}

Io FixtureIo(const FixtureCase& fixture) {
    Io io;
    io.delta = Fixture(fixture.name);
    io.source = fixture.small ? vcdiff_fixture::SmallSource() : vcdiff_fixture::Source();
    return io;
}

TEST(VcdiffDecoder, DecodesWhatTheEncoderMadeAtEveryLevelAndWindowSize) {
    const std::string target = vcdiff_fixture::Target();
    const std::string smallTarget = vcdiff_fixture::SmallTarget();
    for (const FixtureCase& fixture : FIXTURES) {
        SCOPED_TRACE(fixture.name);
        Io io = FixtureIo(fixture);
        EXPECT_EQ(Decode(io), VCDIFF_OK);
        EXPECT_TRUE(io.target == (fixture.small ? smallTarget : target));
        if (strstr(fixture.name, "nosource") != nullptr) {
            EXPECT_EQ(io.sourceReads, 0);
        }
    }
}

// A source other than the one the delta was made from shows in the windows' checksums, unless
// the caller proves the target by a checksum of its own and asks for them to be skipped.
TEST(VcdiffDecoder, WindowChecksumsAreComputedUnlessSkipped) {
    const FixtureCase& fixture = FIXTURES[4];  // level 9, with the encoder's window checksums
    ASSERT_STREQ(fixture.name, "level9-source");
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "skipped" : "computed");
        Io io = FixtureIo(fixture);
        for (size_t at = 0; at < io.source.size(); at += 4096) io.source[at] ^= 0x01;
        EXPECT_EQ(Decode(io, skip), skip ? VCDIFF_OK : VCDIFF_DAMAGED);
        if (skip) {
            EXPECT_NE(io.target, vcdiff_fixture::Target());
        }
    }
}

// Without an end marker, a stream cut between windows is a shorter valid stream: the caller sees
// it in the count written. Cut anywhere else, it must say so.
TEST(VcdiffDecoder, AStreamCutAnywhereIsTruncatedOrEndsBetweenWindows) {
    for (const FixtureCase& fixture : {FIXTURES[6], FIXTURES[10]}) {
        const Io fresh = FixtureIo(fixture);
        Io whole = fresh;
        ASSERT_EQ(Decode(whole), VCDIFF_OK);
        ASSERT_GT(whole.windowEnds.size(), fixture.small ? 0u : 2u);
        int between = 0;
        for (size_t cut = 0; cut < whole.delta.size(); ++cut) {
            SCOPED_TRACE(std::string(fixture.name) + " cut at " + std::to_string(cut));
            Io io = fresh;
            io.delta.resize(cut);
            const VcdiffResult result = Decode(io);
            if (result == VCDIFF_OK) {
                // The first such cut is after the header, each later one after a window.
                ++between;
                ASSERT_LE(between, static_cast<int>(whole.windowEnds.size()));
                const size_t expected = between == 1 ? 0 : whole.windowEnds[between - 2];
                EXPECT_TRUE(io.target == whole.target.substr(0, expected));
            } else {
                EXPECT_STREQ(ResultName(result), "TRUNCATED");
            }
        }
        // After the header, and after every window but the last.
        EXPECT_EQ(between, static_cast<int>(whole.windowEnds.size()));
    }
}

// The checksum of each window catches what the structure cannot: no changed byte gives a wrong
// target as a success.
TEST(VcdiffDecoder, NoChangedByteOfAChecksummedStreamDecodesToAWrongTarget) {
    const FixtureCase& fixture = FIXTURES[10];
    const std::string target = vcdiff_fixture::SmallTarget();
    const Io fresh = FixtureIo(fixture);
    const std::string& delta = fresh.delta;
    int refused = 0;
    for (size_t at = 0; at < delta.size(); ++at) {
        for (int flip : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(flip));
            Io io = fresh;
            io.delta[at] = static_cast<char>(io.delta[at] ^ flip);
            if (Decode(io) == VCDIFF_OK) {
                EXPECT_TRUE(io.target == target);
            } else {
                ++refused;
            }
        }
    }
    // Only the application's header may change without notice.
    EXPECT_GT(refused, static_cast<int>(3 * (delta.size() - 40)));
}

TEST(VcdiffDecoder, ACallbackThatFailsStopsTheDecodingWithItsOwnResult) {
    const FixtureCase& fixture = FIXTURES[6];  // several windows, copies from the source
    const Io fresh = FixtureIo(fixture);
    Io whole = fresh;
    ASSERT_EQ(Decode(whole), VCDIFF_OK);
    struct Kind {
        const char* name;
        int Io::*failing;
        int Io::*calls;
        VcdiffResult result;
    };
    const Kind kinds[] = {
        {"delta read", &Io::failingDeltaRead, &Io::deltaReads, VCDIFF_DELTA_READ_FAILED},
        {"source read", &Io::failingSourceRead, &Io::sourceReads, VCDIFF_SOURCE_READ_FAILED},
        {"target write", &Io::failingTargetWrite, &Io::targetWrites, VCDIFF_TARGET_WRITE_FAILED},
        {"allocation", &Io::failingAllocation, &Io::allocations, VCDIFF_OUT_OF_MEMORY}};
    for (const Kind& kind : kinds) {
        ASSERT_GT(whole.*kind.calls, 0) << kind.name;
        for (int call = 0; call < whole.*kind.calls; ++call) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(call) + " fails");
            Io io = fresh;
            io.*kind.failing = call;
            EXPECT_STREQ(ResultName(Decode(io)), ResultName(kind.result));
            EXPECT_EQ(io.*kind.calls, call + 1) << "called again after it failed";
            EXPECT_EQ(io.target, whole.target.substr(0, io.target.size()));
        }
    }
}

// A recompiled program's copies are short and jump across the whole source. A window of them, from
// a source several times the cache, in an order that jumps back and forth; with copies across
// block edges, a long copy, and copies from the target window that read what source copies wrote.
struct ScatteredWindow {
    std::string source, delta, target;
};

ScatteredWindow ScatteredCopies(uint32_t copies, uint32_t longestCopy) {
    ScatteredWindow w;
    w.source.resize(5 * VCDIFF_SOURCE_CACHE_SIZE + 1234);
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 8; };
    for (char& c : w.source) c = static_cast<char>(next());
    const uint32_t sourceSize = static_cast<uint32_t>(w.source.size());
    std::string data, instructions, addresses;
    auto copy = [&](uint32_t address, uint32_t size) {
        instructions += Bytes({CopyOf(0, 0)}) + Integer(size);
        addresses += Integer(address);
        w.target += address < sourceSize ? w.source.substr(address, size)
                                         : w.target.substr(address - sourceSize, size);
    };
    for (uint32_t i = 0; i < copies; ++i) {
        const uint32_t size = 1 + next() % longestCopy;
        switch (i % 8) {
            case 0:  // across the edge of a block
                copy((next() % (sourceSize / VCDIFF_SOURCE_BLOCK_SIZE - 1) + 1) *
                             VCDIFF_SOURCE_BLOCK_SIZE -
                         size / 2,
                     size);
                break;
            case 1:  // from what this window made already
                if (!w.target.empty()) {
                    const uint32_t back = 1 + next() % w.target.size();
                    const uint32_t from = static_cast<uint32_t>(w.target.size()) - back;
                    copy(sourceSize + from, back < size ? back : size);
                }
                break;
            case 2:  // a few new bytes
                instructions += Bytes({AddOf(3)});
                data += "new";
                w.target += "new";
                break;
            case 3:  // the source's last bytes, in its short last block
                copy(sourceSize - size, size);
                break;
            default:
                copy(next() % (sourceSize - size), size);
        }
    }
    copy(VCDIFF_SOURCE_CACHE_SIZE + 77, VCDIFF_DIRECT_READ_SIZE + 5);  // read at once
    copy(3 * VCDIFF_SOURCE_CACHE_SIZE, 40);
    w.delta =
        Header() + Window{SOURCE, sourceSize,   0,        static_cast<uint32_t>(w.target.size()),
                          data,   instructions, addresses}
                       .Encode();
    return w;
}

// Decodes the window, which must give its target exactly.
Io DecodeScattered(const ScatteredWindow& w) {
    EXPECT_LT(w.target.size(), VCDIFF_MAX_WINDOW_SIZE);
    Io io;
    io.delta = w.delta;
    io.source = w.source;
    EXPECT_EQ(Decode(io), VCDIFF_OK);
    EXPECT_TRUE(io.target == w.target);
    return io;
}

TEST(VcdiffDecoder, ShortCopiesAcrossASourceLargerThanTheCacheReadEachBlockOnce) {
    const ScatteredWindow w = ScatteredCopies(4000, 200);
    const Io io = DecodeScattered(w);
    // The cache was filled several times over, each source block read at most once, and the
    // neighbours read together: far fewer reads than copies.
    std::vector<int> reads(w.source.size() / VCDIFF_SOURCE_BLOCK_SIZE + 1);
    uint64_t bytes = 0;
    for (const auto& range : io.sourceRanges) {
        bytes += range.second;
        if (range.second >= VCDIFF_DIRECT_READ_SIZE) continue;
        for (uint32_t block = range.first / VCDIFF_SOURCE_BLOCK_SIZE;
             block <= (range.first + range.second - 1) / VCDIFF_SOURCE_BLOCK_SIZE; ++block) {
            EXPECT_EQ(++reads[block], 1) << "block " << block << " read again";
        }
    }
    EXPECT_GT(bytes, 3u * VCDIFF_SOURCE_CACHE_SIZE);
    EXPECT_LT(io.sourceReads, 3000);
}

// More copies than the decoder queues at once: the window is made in several rounds, and a copy
// from the target after a round's end still reads what the rounds before made.
TEST(VcdiffDecoder, AWindowWithMoreCopiesThanTheQueueHolds) {
    DecodeScattered(ScatteredCopies(VCDIFF_COPY_RECORDS + VCDIFF_COPY_RECORDS / 2, 100));
}

// Copies at the far ends of a source of 4 GiB less a byte, where a block's number and a copy's
// end come closest to overflowing; and many windows that each want blocks at both ends, which must
// cost what their copies cost, not what the source's size would. A window's source segment and
// target together stay within 32 bits of addresses, so the segment starts at `segment`.
TEST(VcdiffDecoder, CopiesAtTheEndsOfTheLargestSource) {
    const uint32_t SIZE = 0xFFFFFFFF;
    const uint32_t LAST_BLOCK = SIZE / VCDIFF_SOURCE_BLOCK_SIZE * VCDIFF_SOURCE_BLOCK_SIZE;
    struct Copy {
        uint32_t from, size;  // in the source
    };
    struct Case {
        const char* name;
        uint32_t segment;  // the source segment is the source from here on, or its first block
        std::vector<Copy> copies;
        int windows;
    } cases[] = {
        {"the first block", 0, {{0, 10}}, 1},
        {"across the last two blocks", LAST_BLOCK - 4096, {{LAST_BLOCK - 6, 12}}, 1},
        {"the last byte, and the last bytes", SIZE - 4096, {{SIZE - 1, 1}, {SIZE - 300, 300}}, 1},
        {"no bytes at the end", SIZE - 4096, {{SIZE - 1, 0}, {SIZE - 4, 4}}, 1},
        {"a long copy that ends at the last byte", SIZE - 70000, {{SIZE - 70000, 70000}}, 1},
        {"both ends, window after window", 8, {{8, 4}, {SIZE - 4, 4}}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string instructions, addresses, target;
        for (const Copy& copy : c.copies) {
            instructions += Bytes({CopyOf(0, 0)}) + Integer(copy.size);
            addresses += Integer(copy.from - c.segment);
            for (uint32_t i = 0; i < copy.size; ++i) target += FormulaByte(copy.from + i);
        }
        const std::string window =
            Window{SOURCE,    c.segment == 0 ? VCDIFF_SOURCE_BLOCK_SIZE : SIZE - c.segment,
                   c.segment, static_cast<uint32_t>(target.size()),
                   "",        instructions,
                   addresses}
                .Encode();
        Io io;
        io.formulaSourceSize = SIZE;
        io.delta = Header();
        std::string expected;
        for (int i = 0; i < c.windows; ++i) {
            io.delta += window;
            expected += target;
        }
        EXPECT_EQ(Decode(io), VCDIFF_OK);
        EXPECT_TRUE(io.target == expected) << io.target.size() << " bytes";
    }
}

// The caller knows how long the target must be: a delta that would make more is refused window by
// window, before the window is decoded, so that a few bytes of runs cannot fill a disk.
TEST(VcdiffDecoder, NoWindowTakesTheTargetPastItsLimit) {
    const std::string run =
        Window{0, 0, 0, 1000, "x", Bytes({RUN_SIZED}) + Integer(1000), ""}.Encode();
    for (uint32_t limit : {2999u, 3000u}) {
        SCOPED_TRACE(limit);
        Io io;
        io.delta = Header() + run + run + run;
        io.targetLimit = limit;
        EXPECT_EQ(Decode(io), limit == 3000 ? VCDIFF_OK : VCDIFF_OVER_LIMIT);
        EXPECT_EQ(io.target, std::string(limit == 3000 ? 3000 : 2000, 'x'));
    }
}

}  // namespace
