#include "zstd_decoder.h"

#include <stddef.h>
#include <string.h>

#if defined(__i386__)
#include <cpuid.h>
#endif

namespace {

const uint32_t FRAME_MAGIC = 0xFD2FB528;
const uint32_t SKIPPABLE_MAGIC = 0x184D2A50;  // its low 4 bits are free
const uint32_t MAX_BLOCK_SIZE = 0x20000;

// Literals and matches are copied in chunks of COPY_CHUNK bytes, which may write up to
// COPY_CHUNK - 1 bytes past their end into room not used yet, and read as far past the history
// buffer's end into its padding.
const uint32_t COPY_CHUNK = 16;

const uint32_t HUFFMAN_MAX_BITS = 11;
const uint32_t WEIGHTS_MAX_LOG = 6;

// The three kinds of sequence codes, in the order of their modes and tables.
enum Kind { LITERALS_LENGTH, OFFSET, MATCH_LENGTH };
const uint32_t MAX_CODE[3] = {35, 31, 52};
const uint32_t MAX_LOG[3] = {9, 8, 9};
const uint32_t DEFAULT_LOG[3] = {6, 5, 6};

// The default distributions; -1 is a probability below 1.
const int8_t DEFAULT_LITERALS_LENGTH[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2,  2,  2,  2,
                                            2, 1, 1, 1, 2, 2, 2, 2, 2,  2,  2,  2,
                                            2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
const int8_t DEFAULT_OFFSET[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1,  1,  1,  1,  1, 1,
                                   1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};
const int8_t DEFAULT_MATCH_LENGTH[53] = {1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1,  1,  1,  1,  1,  1,  1, 1,
                                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1, 1,
                                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
const int8_t* const DEFAULT_DISTRIBUTION[3] = {DEFAULT_LITERALS_LENGTH, DEFAULT_OFFSET,
                                               DEFAULT_MATCH_LENGTH};
const uint8_t DEFAULT_SYMBOLS[3] = {36, 29, 53};

// The extra bits of literals length codes from 16 and of match length codes from 32; the codes
// below those stand for their own length. Each baseline is the one before plus the lengths its
// extra bits reach, so the baselines are summed up at open time instead of stored.
const uint8_t LITERALS_LENGTH_EXTRA[20] = {1, 1, 1, 1,  2,  2,  3,  3,  4,  6,
                                           7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t MATCH_LENGTH_EXTRA[21] = {1, 1, 1, 1,  2,  2,  3,  3,  4,  4, 5,
                                        7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A row of a decoding table: the value its symbol stands for (a baseline, or the symbol itself)
// with the extra bits read after it, and how the next state is reached.
struct Row {
    uint32_t base;
    uint8_t extra;
    uint8_t bits;
    uint16_t next;
};

struct Code {
    uint32_t base;
    uint8_t extra;
};

uint32_t HighBit(uint32_t value) {
    return 31 - static_cast<uint32_t>(__builtin_clz(value));
}

uint32_t Min(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

uint32_t Little(const uint8_t* p, uint32_t count) {
    uint32_t value = 0;
    while (count-- != 0) value = value << 8 | p[count];
    return value;
}

// Bit streams are read from their last byte back to their first. The container holds the word
// that starts at ptr, and consumed counts the bits taken from its top. It never loads outside the
// stream: once ptr reaches the start, a hostile stream reads on into bits that are not there,
// which gives wrong values but no access, and the stream's end check refuses it. Shifts take the
// count modulo the word's width, as the processor does, so that no count is undefined.
typedef size_t Word;
const uint32_t WORD_BITS = sizeof(Word) * 8;

struct BitReader {
    const uint8_t* start;
    const uint8_t* ptr;
    Word container;
    uint32_t consumed;
};

bool OpenStream(BitReader& r, const uint8_t* start, uint32_t size) {
    if (size == 0 || start[size - 1] == 0) return false;  // no end mark
    r.start = start;
    if (size >= sizeof(Word)) {
        r.ptr = start + size - sizeof(Word);
        memcpy(&r.container, r.ptr, sizeof(Word));
        r.consumed = 0;
    } else {
        // A stream shorter than a word: its bytes at the bottom, the rest counted as consumed.
        r.ptr = start;
        r.container = 0;
        for (uint32_t i = 0; i < size; ++i) r.container |= static_cast<Word>(start[i]) << (8 * i);
        r.consumed = (sizeof(Word) - size) * 8;
    }
    r.consumed += 8 - HighBit(start[size - 1]);  // the zeros above the end mark, and the mark
    return true;
}

// The updater's code is built for size, which would make calls of the small functions of the
// inner loops: inlined they cost about 1 KB and save a fifth of the i686 decoder's time.
#define HOT inline __attribute__((always_inline))

// After a reload at least WORD_BITS - 7 bits can be read, unless the stream's start is near.
HOT void Reload(BitReader& r) {
    size_t back = r.ptr - r.start;
    if (back == 0) return;
    if (back > (r.consumed >> 3)) back = r.consumed >> 3;
    r.ptr -= back;
    r.consumed -= static_cast<uint32_t>(back) * 8;
    memcpy(&r.container, r.ptr, sizeof(Word));
}

// count < WORD_BITS; 0 gives 0.
HOT uint32_t ReadBits(BitReader& r, uint32_t count) {
    const Word top = r.container << (r.consumed & (WORD_BITS - 1));
    r.consumed += count;
    return static_cast<uint32_t>((top >> 1) >> (WORD_BITS - 1 - count));
}

// Every bit read, and no more: after a Reload.
bool StreamEnded(const BitReader& r) {
    return r.ptr == r.start && r.consumed == WORD_BITS;
}

bool StreamOverrun(const BitReader& r) {
    return r.ptr == r.start && r.consumed > WORD_BITS;
}

}  // namespace

struct ZstdDecoder {
    ZstdInput input;
    uint32_t inputLeft;
    ZstdResult status;  // ZSTD_OK while the frame goes on, then its end or its failure, for good
    bool lastBlock;
    bool haveSse;  // the processor can be asked to fetch a match's start ahead
    uint32_t contentSize, produced;
    uint32_t window, blockMax;
    // The history buffer: the whole content when that is at most the window and a block, else a
    // ring of the window and a block. Each block is decoded into the room after the history, its
    // literals first placed at the end of that room.
    uint8_t* history;
    uint32_t historySize, at;  // at: where the next block starts
    uint8_t* block;            // one compressed block's bytes
    // The second part of a block that wrapped around the ring's end, not given yet.
    const uint8_t* pending;
    uint32_t pendingCount;

    uint32_t repeat[3];
    bool haveHuffman;
    uint32_t huffmanBits;
    bool haveTable[3];
    uint32_t tableLog[3];
    Code codes[3][53];
    uint16_t huffman[1 << HUFFMAN_MAX_BITS];  // the symbol, and its length in the high byte
    Row literalsLengths[1 << 9], offsets[1 << 8], matchLengths[1 << 9];
};

namespace {

Row* TableOf(ZstdDecoder& d, uint32_t kind) {
    return kind == LITERALS_LENGTH ? d.literalsLengths
           : kind == OFFSET        ? d.offsets
                                   : d.matchLengths;
}

ZstdResult Read(const ZstdInput& input, uint32_t* left, void* buffer, uint32_t count) {
    if (count > *left) return ZSTD_TRUNCATED;
    *left -= count;
    if (count != 0 && !input.read(input.context, buffer, count)) return ZSTD_READ_FAILED;
    return ZSTD_OK;
}

ZstdResult Read(ZstdDecoder& d, void* buffer, uint32_t count) {
    return Read(d.input, &d.inputLeft, buffer, count);
}

// Reads a distribution from the front of [p, p + size): the accuracy log, then each symbol's
// probability in as few bits as the points left allow, a run of zeros after each zero.
bool ReadDistribution(const uint8_t* p, uint32_t size, uint32_t maxLog, uint32_t maxSymbol,
                      int16_t* probabilities, uint32_t* symbols, uint32_t* log, uint32_t* used) {
    uint32_t bit = 0;
    auto peek = [&](uint32_t count) {
        const uint32_t at = bit >> 3;
        uint32_t value = 0;
        for (uint32_t i = 0; i < 3 && at + i < size; ++i) value |= uint32_t(p[at + i]) << (8 * i);
        return (value >> (bit & 7)) & ((1u << count) - 1);
    };
    *log = peek(4) + 5;
    bit = 4;
    if (*log > maxLog) return false;
    uint32_t left = 1u << *log, symbol = 0;
    while (left != 0) {
        if (symbol > maxSymbol) return false;
        // Values from 0 to left + 1; the lowest ones, as many as the widest field leaves
        // unused, take a bit less.
        const uint32_t most = left + 1, width = HighBit(most) + 1, half = 1u << (width - 1);
        const uint32_t shortOnes = (1u << width) - 1 - most;
        uint32_t value = peek(width);
        if ((value & (half - 1)) < shortOnes) {
            value &= half - 1;
            bit += width - 1;
        } else {
            if (value >= half) value -= shortOnes;
            bit += width;
        }
        const int32_t probability = static_cast<int32_t>(value) - 1;
        probabilities[symbol++] = static_cast<int16_t>(probability);
        left -= probability < 0 ? 1 : probability;
        if (probability == 0) {
            for (;;) {
                const uint32_t zeros = peek(2);
                bit += 2;
                if (symbol + zeros > maxSymbol + 1) return false;
                for (uint32_t i = 0; i < zeros; ++i) probabilities[symbol++] = 0;
                if (zeros != 3) break;
            }
        }
    }
    *symbols = symbol;
    *used = (bit + 7) >> 3;
    return *used <= size;
}

// Spreads the symbols over the table, those below 1 at its end, and gives each of a symbol's
// rows, in the order of their states, its share of the next states. codes is null for the
// weights of a Huffman tree, whose rows stand for the symbol itself.
void BuildTable(Row* table, const int16_t* probabilities, uint32_t symbols, uint32_t log,
                const Code* codes) {
    const uint32_t size = 1u << log, mask = size - 1;
    uint8_t symbolAt[1 << 9];
    uint16_t next[53];
    uint32_t high = size;
    for (uint32_t s = 0; s < symbols; ++s) {
        if (probabilities[s] == -1) {
            symbolAt[--high] = static_cast<uint8_t>(s);
            next[s] = 1;
        } else {
            next[s] = static_cast<uint16_t>(probabilities[s]);
        }
    }
    const uint32_t step = (size >> 1) + (size >> 3) + 3;
    uint32_t position = 0;
    for (uint32_t s = 0; s < symbols; ++s) {
        for (int32_t i = 0; i < probabilities[s]; ++i) {
            symbolAt[position] = static_cast<uint8_t>(s);
            do position = (position + step) & mask;
            while (position >= high);
        }
    }
    for (uint32_t state = 0; state < size; ++state) {
        const uint32_t s = symbolAt[state], x = next[s]++, bits = log - HighBit(x);
        Row& row = table[state];
        row.base = codes != nullptr ? codes[s].base : s;
        row.extra = codes != nullptr ? codes[s].extra : 0;
        row.bits = static_cast<uint8_t>(bits);
        row.next = static_cast<uint16_t>((x << bits) - size);
    }
}

// The Huffman tree: its weights, given directly or compressed with two interleaved states, then
// the last symbol's weight, which completes the sum to a power of 2. Codes go in ascending order
// from the lowest weight, so each symbol's rows follow those of all lighter symbols.
bool ReadHuffmanTree(ZstdDecoder& d, const uint8_t*& p, const uint8_t* end) {
    if (p == end) return false;
    const uint32_t header = *p++;
    uint8_t weights[256 + 2];
    uint32_t count = 0;
    if (header >= 128) {
        count = header - 127;
        if (static_cast<uint32_t>(end - p) < (count + 1) / 2) return false;
        for (uint32_t i = 0; i < count; ++i) weights[i] = (p[i / 2] >> (i & 1 ? 0 : 4)) & 15;
        p += (count + 1) / 2;
    } else {
        if (static_cast<uint32_t>(end - p) < header) return false;
        int16_t probabilities[HUFFMAN_MAX_BITS + 1];
        uint32_t symbols, log, used;
        if (!ReadDistribution(p, header, WEIGHTS_MAX_LOG, HUFFMAN_MAX_BITS, probabilities, &symbols,
                              &log, &used)) {
            return false;
        }
        Row table[1 << WEIGHTS_MAX_LOG];
        BuildTable(table, probabilities, symbols, log, nullptr);
        BitReader r;
        if (!OpenStream(r, p + used, header - used)) return false;
        p += header;
        uint32_t state[2];
        state[0] = ReadBits(r, log);
        state[1] = ReadBits(r, log);
        Reload(r);
        if (StreamOverrun(r)) return false;
        // The states take turns until an update reads past the stream's start; the other state
        // then gives the last weight.
        for (uint32_t turn = 0;; turn ^= 1) {
            if (count > 254) return false;
            const Row& row = table[state[turn]];
            weights[count++] = static_cast<uint8_t>(row.base);
            state[turn] = row.next + ReadBits(r, row.bits);
            Reload(r);
            if (StreamOverrun(r)) {
                weights[count++] = static_cast<uint8_t>(table[state[turn ^ 1]].base);
                break;
            }
        }
        if (count > 255) return false;
    }
    uint32_t sum = 0, perWeight[HUFFMAN_MAX_BITS + 1] = {};
    for (uint32_t i = 0; i < count; ++i) {
        if (weights[i] > HUFFMAN_MAX_BITS) return false;
        if (weights[i] != 0) sum += 1u << (weights[i] - 1);
    }
    if (sum == 0) return false;
    const uint32_t bits = HighBit(sum) + 1, rest = (1u << bits) - sum;
    if (bits > HUFFMAN_MAX_BITS || (rest & (rest - 1)) != 0) return false;
    weights[count++] = static_cast<uint8_t>(HighBit(rest) + 1);
    for (uint32_t i = 0; i < count; ++i) ++perWeight[weights[i]];
    if (perWeight[1] == 0) return false;
    uint32_t rowOf[HUFFMAN_MAX_BITS + 1], row = 0;
    for (uint32_t w = 1; w <= HUFFMAN_MAX_BITS; ++w) {
        rowOf[w] = row;
        row += perWeight[w] << (w - 1);
    }
    for (uint32_t symbol = 0; symbol < count; ++symbol) {
        const uint32_t w = weights[symbol];
        if (w == 0) continue;
        const uint16_t entry = static_cast<uint16_t>((bits + 1 - w) << 8 | symbol);
        for (uint32_t i = 0; i < 1u << (w - 1); ++i) d.huffman[rowOf[w]++] = entry;
    }
    d.huffmanBits = bits;
    d.haveHuffman = true;
    return true;
}

// Symbols a stream gives between reloads: each takes at most HUFFMAN_MAX_BITS.
const uint32_t SYMBOLS_PER_RELOAD = (WORD_BITS - 7) / HUFFMAN_MAX_BITS;

HOT uint8_t HuffmanSymbol(BitReader& r, const uint16_t* table, uint32_t shift) {
    const uint32_t entry = table[(r.container << (r.consumed & (WORD_BITS - 1))) >> shift];
    r.consumed += entry >> 8;
    return static_cast<uint8_t>(entry);
}

void DecodeSymbols(BitReader& r, const uint16_t* table, uint32_t shift, uint8_t* out,
                   uint32_t count) {
    while (count != 0) {
        Reload(r);
        uint32_t n = Min(count, SYMBOLS_PER_RELOAD);
        count -= n;
        do *out++ = HuffmanSymbol(r, table, shift);
        while (--n != 0);
    }
}

// The literals, regenerated bytes from the streams in [p, p + size), into the history buffer
// from position `at` on, around the ring's end if they reach it.
bool DecodeHuffmanLiterals(ZstdDecoder& d, const uint8_t* p, uint32_t size, bool fourStreams,
                           uint32_t regenerated, uint32_t at) {
    BitReader r[4];
    uint32_t counts[4] = {regenerated, 0, 0, 0}, streams = 1;
    if (!fourStreams) {
        if (!OpenStream(r[0], p, size)) return false;
    } else {
        if (size < 6) return false;
        const uint32_t sizes = size - 6;
        uint32_t start = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t length = i < 3 ? Little(p + 2 * i, 2) : sizes - start;
            if (length > sizes - start || !OpenStream(r[i], p + 6 + start, length)) return false;
            start += length;
        }
        const uint32_t segment = (regenerated + 3) / 4;
        if (3 * segment > regenerated) return false;
        counts[0] = counts[1] = counts[2] = segment;
        counts[3] = regenerated - 3 * segment;
        streams = 4;
    }
    const uint32_t shift = WORD_BITS - d.huffmanBits;
    const uint16_t* table = d.huffman;
    uint32_t done = 0;
    if (streams == 4 && at + regenerated <= d.historySize) {
        // The four streams in step, while the shortest lasts: their reads and lookups overlap.
        uint8_t* out = d.history + at;
        const uint32_t segment = counts[0];
        for (uint32_t rounds = counts[3] / SYMBOLS_PER_RELOAD; rounds != 0; --rounds) {
            Reload(r[0]);
            Reload(r[1]);
            Reload(r[2]);
            Reload(r[3]);
            for (uint32_t k = 0; k < SYMBOLS_PER_RELOAD; ++k) {
                out[done] = HuffmanSymbol(r[0], table, shift);
                out[segment + done] = HuffmanSymbol(r[1], table, shift);
                out[2 * segment + done] = HuffmanSymbol(r[2], table, shift);
                out[3 * segment + done] = HuffmanSymbol(r[3], table, shift);
                ++done;
            }
        }
    }
    for (uint32_t i = 0; i < streams; ++i) {
        uint32_t position = at + i * counts[0] + done, count = counts[i] - done;
        if (position >= d.historySize) position -= d.historySize;
        const uint32_t first = Min(count, d.historySize - position);
        DecodeSymbols(r[i], table, shift, d.history + position, first);
        DecodeSymbols(r[i], table, shift, d.history, count - first);
        Reload(r[i]);
        if (!StreamEnded(r[i])) return false;
    }
    return true;
}

// Reads one table of the sequences section in the given mode, or keeps the last one.
bool ReadTable(ZstdDecoder& d, uint32_t kind, uint32_t mode, const uint8_t*& p,
               const uint8_t* end) {
    Row* table = TableOf(d, kind);
    const Code* codes = d.codes[kind];
    int16_t probabilities[53];
    uint32_t symbols, log, used;
    switch (mode) {
        case 0:  // predefined
            symbols = DEFAULT_SYMBOLS[kind];
            for (uint32_t s = 0; s < symbols; ++s) {
                probabilities[s] = DEFAULT_DISTRIBUTION[kind][s];
            }
            log = DEFAULT_LOG[kind];
            break;
        case 1: {  // one symbol for every sequence
            if (p == end || *p > MAX_CODE[kind]) return false;
            const Code& code = codes[*p++];
            table[0] = Row{code.base, code.extra, 0, 0};
            d.tableLog[kind] = 0;
            d.haveTable[kind] = true;
            return true;
        }
        case 2:
            if (!ReadDistribution(p, static_cast<uint32_t>(end - p), MAX_LOG[kind], MAX_CODE[kind],
                                  probabilities, &symbols, &log, &used)) {
                return false;
            }
            p += used;
            break;
        default:  // the table of the last block with sequences
            return d.haveTable[kind];
    }
    BuildTable(table, probabilities, symbols, log, codes);
    d.tableLog[kind] = log;
    d.haveTable[kind] = true;
    return true;
}

// Copies count bytes one at a time, each index going round the ring's end: for the copies that
// cross it, and those too close to the unread literals for the chunks. An index goes round before
// its byte rather than after, so that one left at the end stays there.
void CopyAround(uint8_t* history, uint32_t size, uint32_t* to, uint32_t* from, uint32_t count) {
    uint32_t t = *to, f = *from;
    for (; count != 0; --count) {
        if (t == size) t = 0;
        if (f == size) f = 0;
        history[t++] = history[f++];
    }
    *to = t;
    *from = f;
}

// Asks for the cache line of p. The i686 build may not assume SSE, whose instruction it is (the
// updater runs where Windows XP does), so it asks only where the processor said it has SSE.
HOT void Prefetch(const uint8_t* p, bool haveSse) {
#if defined(__i386__)
    if (haveSse) __asm__ __volatile__("prefetcht0 %0" : : "m"(*p));
#else
    (void)haveSse;
    __builtin_prefetch(p);
#endif
}

bool HaveSse() {
#if defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE) != 0;
#else
    return true;
#endif
}

// Copies of 8 and 16 bytes as moves of 4 bytes: built for size, a memcpy of them becomes a string
// instruction, whose start costs more than the copy (the i686 decoder took twice as long).
HOT void Copy8(uint8_t* to, const uint8_t* from) {
    uint32_t a, b;
    memcpy(&a, from, 4);
    memcpy(&b, from + 4, 4);
    memcpy(to, &a, 4);
    memcpy(to + 4, &b, 4);
}

HOT void Copy16(uint8_t* to, const uint8_t* from) {
    Copy8(to, from);
    Copy8(to + 8, from + 8);
}

// Copies at least count bytes in chunks of COPY_CHUNK, each read before it is written: right for
// a source at least COPY_CHUNK bytes before or after the destination.
HOT void CopyChunks(uint8_t* to, const uint8_t* from, uint32_t count) {
    uint8_t* const end = to + count;
    do {
        Copy16(to, from);
        to += COPY_CHUNK;
        from += COPY_CHUNK;
    } while (to < end);
}

struct Sequence {
    uint32_t literalsLength, matchLength, offset;
};
const uint32_t SEQUENCES_AHEAD = 8;

// A compressed block of `size` bytes in d.block, into the room of `room` bytes at d.at.
ZstdResult DecodeCompressedBlock(ZstdDecoder& d, uint32_t size, uint32_t room, uint32_t* out) {
    const uint8_t* p = d.block;
    const uint8_t* const end = p + size;
    if (size < 1) return ZSTD_DAMAGED;
    // The literals section's header.
    const uint32_t literalsType = p[0] & 3, sizeFormat = p[0] >> 2 & 3;
    uint32_t regenerated, compressed = 0, headerSize;
    if (literalsType < 2) {
        headerSize = sizeFormat == 1 ? 2 : sizeFormat == 3 ? 3 : 1;
        if (size < headerSize) return ZSTD_DAMAGED;
        regenerated = Little(p, headerSize) >> (headerSize == 1 ? 3 : 4);
        compressed = literalsType == 0 ? regenerated : 1;
    } else {
        headerSize = sizeFormat < 2 ? 3 : sizeFormat + 2;
        if (size < headerSize) return ZSTD_DAMAGED;
        const uint32_t fieldBits = sizeFormat < 2 ? 10 : sizeFormat == 2 ? 14 : 18;
        const uint32_t fields = Little(p, Min(headerSize, 4)) >> 4;
        regenerated = fields & ((1u << fieldBits) - 1);
        compressed = (fields >> fieldBits) | (headerSize == 5 ? uint32_t(p[4]) << 10 : 0);
    }
    p += headerSize;
    if (regenerated > room || compressed > static_cast<uint32_t>(end - p)) return ZSTD_DAMAGED;
    const uint8_t* const literals = p;
    p += compressed;
    // The count of sequences comes first, since the literals' place depends on it.
    if (p == end) return ZSTD_DAMAGED;
    uint32_t count = *p++;
    if (count >= 128) {
        if (count < 255) {
            if (p == end) return ZSTD_DAMAGED;
            count = ((count - 128) << 8) + *p++;
        } else {
            if (end - p < 2) return ZSTD_DAMAGED;
            count = Little(p, 2) + 0x7F00;
            p += 2;
        }
    }
    const uint8_t* const sequences = p;

    // The literals go to the end of the room, where the block's output only reaches them once
    // they are copied; without sequences they go straight to their place.
    const uint32_t literalsStart = count == 0 ? 0 : room - regenerated;
    uint32_t at = d.at + literalsStart;
    // Once no literal is left, their place stays at the buffer's end rather than at its start,
    // where the chunk a sequence copies of them would overlap the output.
    if (at >= d.historySize && regenerated != 0) at -= d.historySize;
    const uint32_t first = Min(regenerated, d.historySize - at);
    p = literals;
    if (literalsType == 0) {
        memcpy(d.history + at, p, first);
        memcpy(d.history, p + first, regenerated - first);
    } else if (literalsType == 1) {
        memset(d.history + at, *p, first);
        memset(d.history, *p, regenerated - first);
    } else {
        if (literalsType == 2 && !ReadHuffmanTree(d, p, literals + compressed)) {
            return ZSTD_DAMAGED;
        }
        if (!d.haveHuffman ||
            !DecodeHuffmanLiterals(d, p, static_cast<uint32_t>(literals + compressed - p),
                                   sizeFormat != 0, regenerated, at)) {
            return ZSTD_DAMAGED;
        }
    }

    // The sequences section's tables.
    p = sequences;
    if (count == 0) {
        *out = regenerated;
        return p == end ? ZSTD_OK : ZSTD_DAMAGED;
    }
    if (p == end || (*p & 3) != 0) return ZSTD_DAMAGED;
    const uint32_t modes = *p++;
    for (uint32_t kind = 0; kind < 3; ++kind) {
        if (!ReadTable(d, kind, modes >> (6 - 2 * kind) & 3, p, end)) return ZSTD_DAMAGED;
    }

    BitReader r;
    if (!OpenStream(r, p, static_cast<uint32_t>(end - p))) return ZSTD_DAMAGED;
    const Row* const literalsLengths = d.literalsLengths;
    const Row* const offsets = d.offsets;
    const Row* const matchLengths = d.matchLengths;
    uint32_t literalsLengthState = ReadBits(r, d.tableLog[LITERALS_LENGTH]);
    Reload(r);
    uint32_t offsetState = ReadBits(r, d.tableLog[OFFSET]);
    uint32_t matchLengthState = ReadBits(r, d.tableLog[MATCH_LENGTH]);

    uint8_t* const history = d.history;
    const uint32_t historySize = d.historySize, window = d.window, before = d.produced;
    const bool haveSse = d.haveSse;
    uint32_t repeat0 = d.repeat[0], repeat1 = d.repeat[1], repeat2 = d.repeat[2];
    // Sequences are decoded SEQUENCES_AHEAD before they are carried out, and the start of each
    // match fetched into the cache meanwhile: with a window of megabytes most matches come from
    // far back, and waiting for them would take half of the time.
    Sequence ahead[SEQUENCES_AHEAD];
    uint32_t decoded = 0, done = 0, decodeAt = d.at;
    // Positions in the block, and where they are in the history buffer.
    uint32_t written = 0, writeAt = d.at;
    uint32_t literal = literalsStart, literalAt = at;
    const uint32_t literalsEnd = literalsStart + regenerated;
    while (done < count) {
        for (; decoded < count && decoded - done < SEQUENCES_AHEAD; ++decoded) {
            Reload(r);
            const Row& o = offsets[offsetState];
            const Row& m = matchLengths[matchLengthState];
            const Row& l = literalsLengths[literalsLengthState];
            uint32_t offset = o.base + ReadBits(r, o.extra);
            if (WORD_BITS < 64) Reload(r);
            const uint32_t matchLength = m.base + ReadBits(r, m.extra);
            if (WORD_BITS < 64) Reload(r);
            const uint32_t literalsLength = l.base + ReadBits(r, l.extra);
            if (decoded + 1 != count) {
                Reload(r);
                literalsLengthState = l.next + ReadBits(r, l.bits);
                matchLengthState = m.next + ReadBits(r, m.bits);
                if (WORD_BITS < 64) Reload(r);
                offsetState = o.next + ReadBits(r, o.bits);
            }
            if (offset > 3) {
                offset -= 3;
                repeat2 = repeat1;
                repeat1 = repeat0;
                repeat0 = offset;
            } else {
                // 1 to 3 name the recent offsets, one further on after no literals; the fourth
                // is the most recent less one.
                const uint32_t which = offset - 1 + (literalsLength == 0);
                if (which != 0) {
                    offset = which == 1 ? repeat1 : which == 2 ? repeat2 : repeat0 - 1;
                    if (which != 1) repeat2 = repeat1;
                    repeat1 = repeat0;
                    repeat0 = offset;
                } else {
                    offset = repeat0;
                }
            }
            ahead[decoded % SEQUENCES_AHEAD] = Sequence{literalsLength, matchLength, offset};
            // Only a fetch of a place in the buffer; the sequence is checked when carried out.
            decodeAt += literalsLength;
            if (decodeAt >= historySize) decodeAt -= historySize;
            const uint32_t from =
                decodeAt >= offset ? decodeAt - offset : decodeAt + historySize - offset;
            if (from < historySize) Prefetch(history + from, haveSse);
            decodeAt += matchLength;
            if (decodeAt >= historySize) decodeAt -= historySize;
        }
        const Sequence& sequence = ahead[done++ % SEQUENCES_AHEAD];
        const uint32_t literalsLength = sequence.literalsLength;
        const uint32_t matchLength = sequence.matchLength, offset = sequence.offset;

        // The literals must be there; the match must end before the unread literals, which also
        // keeps it in the room; the offset must reach neither before the frame's start nor
        // beyond the window.
        if (literalsLength > literalsEnd - literal || matchLength > literal - written) {
            return ZSTD_DAMAGED;
        }
        const uint32_t matchAt0 = written + literalsLength;
        if (offset - 1 >= Min(window, before + matchAt0)) return ZSTD_DAMAGED;
        uint32_t matchAt = writeAt + literalsLength;
        if (matchAt >= historySize) matchAt -= historySize;
        uint32_t from = matchAt >= offset ? matchAt - offset : matchAt + historySize - offset;
        if (literal - written - matchLength >= COPY_CHUNK &&
            writeAt + literalsLength + matchLength <= historySize &&
            literalAt + literalsLength <= historySize &&
            (from < matchAt || from + matchLength <= historySize)) {
            // Nothing crosses the ring's end and the chunks' overrun stays in the room.
            uint8_t* to = history + writeAt;
            const uint8_t* source = history + literalAt;
            Copy16(to, source);
            if (literalsLength > COPY_CHUNK) {
                CopyChunks(to + COPY_CHUNK, source + COPY_CHUNK, literalsLength - COPY_CHUNK);
            }
            to += literalsLength;
            const uint8_t* match = history + from;
            if (offset >= COPY_CHUNK || from > matchAt) {
                CopyChunks(to, match, matchLength);
            } else if (offset >= 8) {
                uint8_t* const matchEnd = to + matchLength;
                do {
                    Copy8(to, match);
                    to += 8;
                    match += 8;
                } while (to < matchEnd);
            } else {
                for (uint32_t i = 0; i < matchLength; ++i) to[i] = match[i];
            }
            writeAt = matchAt + matchLength;
            literalAt += literalsLength;
        } else {
            CopyAround(history, historySize, &writeAt, &literalAt, literalsLength);
            CopyAround(history, historySize, &writeAt, &from, matchLength);
        }
        written = matchAt0 + matchLength;
        literal += literalsLength;
        if (literalAt >= historySize && literal != literalsEnd) literalAt -= historySize;
        if (writeAt >= historySize) writeAt -= historySize;
    }
    Reload(r);
    if (!StreamEnded(r)) return ZSTD_DAMAGED;
    // The literals left after the last sequence.
    const uint32_t left = literalsEnd - literal;
    if (writeAt + left <= historySize && literalAt + left <= historySize) {
        memmove(history + writeAt, history + literalAt, left);
    } else {
        CopyAround(history, historySize, &writeAt, &literalAt, left);
    }
    d.repeat[0] = repeat0;
    d.repeat[1] = repeat1;
    d.repeat[2] = repeat2;
    *out = written + left;
    return ZSTD_OK;
}

// Decodes the next block into the history buffer; *out is the count of its bytes.
ZstdResult DecodeBlock(ZstdDecoder& d, uint32_t* out) {
    uint8_t header[3];
    ZstdResult result = Read(d, header, 3);
    if (result != ZSTD_OK) return result;
    const uint32_t fields = Little(header, 3), type = fields >> 1 & 3, size = fields >> 3;
    d.lastBlock = (fields & 1) != 0;
    // A block gives at most the block size, and never more than the content size left.
    const uint32_t room = Min(d.blockMax, d.contentSize - d.produced);
    if (type == 3 || size > d.blockMax) return ZSTD_DAMAGED;
    if (type == 2) {
        result = Read(d, d.block, size);
        if (result != ZSTD_OK) return result;
        return DecodeCompressedBlock(d, size, room, out);
    }
    if (size > room) return ZSTD_DAMAGED;
    const uint32_t first = Min(size, d.historySize - d.at);
    if (type == 0) {
        result = Read(d, d.history + d.at, first);
        if (result == ZSTD_OK) result = Read(d, d.history, size - first);
    } else {
        uint8_t byte;
        result = Read(d, &byte, 1);
        if (result != ZSTD_OK) return result;
        memset(d.history + d.at, byte, first);
        memset(d.history, byte, size - first);
    }
    *out = size;
    return result;
}

}  // namespace

ZstdResult OpenZstdFrame(const ZstdInput& input, uint32_t contentLimit, ZstdDecoder** decoder) {
    *decoder = nullptr;
    // Nothing is allocated before the header's limits are checked.
    uint32_t left = input.size;
    uint8_t header[18];
    ZstdResult result = Read(input, &left, header, 5);
    if (result != ZSTD_OK) return result;
    const uint32_t magic = Little(header, 4);
    if ((magic & 0xFFFFFFF0) == SKIPPABLE_MAGIC) return ZSTD_UNSUPPORTED;
    if (magic != FRAME_MAGIC) return ZSTD_DAMAGED;
    const uint32_t descriptor = header[4];
    const bool singleSegment = (descriptor & 0x20) != 0;
    const uint32_t sizeFlag = descriptor >> 6;
    if ((descriptor & 0x08) != 0) return ZSTD_DAMAGED;  // the reserved bit
    if ((descriptor & 0x04) != 0 || (sizeFlag == 0 && !singleSegment)) return ZSTD_UNSUPPORTED;
    const uint32_t idSize = (1u << (descriptor & 3)) >> 1;  // 0, 1, 2 or 4
    const uint32_t contentSizeSize = sizeFlag == 0 ? 1 : 1u << sizeFlag;
    const uint32_t windowSize = singleSegment ? 0 : 1;
    result = Read(input, &left, header + 5, windowSize + idSize + contentSizeSize);
    if (result != ZSTD_OK) return result;
    const uint8_t* field = header + 5 + windowSize;
    if (Little(field, idSize) != 0) return ZSTD_UNSUPPORTED;
    field += idSize;
    // Above 32 bits a content size is over any limit.
    if (contentSizeSize == 8 && Little(field + 4, 4) != 0) return ZSTD_TOO_LONG;
    const uint32_t contentSize = Little(field, Min(contentSizeSize, 4)) + (sizeFlag == 1 ? 256 : 0);
    uint32_t window = contentSize;
    if (!singleSegment) {
        const uint32_t exponent = header[5] >> 3, mantissa = header[5] & 7;
        if (exponent > 13) return ZSTD_OVER_LIMIT;
        const uint32_t base = 1u << (10 + exponent);
        window = base + (base >> 3) * mantissa;
    }
    if (window > ZSTD_MAX_WINDOW_SIZE) return ZSTD_OVER_LIMIT;
    if (contentSize > contentLimit) return ZSTD_TOO_LONG;

    const uint32_t blockMax = Min(window, MAX_BLOCK_SIZE);
    // The whole content when it fits the window and a block; a compressed block is never
    // longer than the input left.
    const uint32_t historySize = Min(contentSize, window + blockMax);
    const uint32_t blockBuffer = Min(blockMax, left);
    const uint32_t headerBytes = (sizeof(ZstdDecoder) + 15) & ~15u;
    const uint32_t historyBytes = (historySize + COPY_CHUNK + 15) & ~15u;
    ZstdDecoder* d = static_cast<ZstdDecoder*>(
        input.allocate(input.context, headerBytes + historyBytes + blockBuffer));
    if (d == nullptr) return ZSTD_OUT_OF_MEMORY;
    memset(d, 0, sizeof *d);
    d->input = input;
    d->inputLeft = left;
    d->status = ZSTD_OK;
    d->contentSize = contentSize;
    d->window = window;
    d->blockMax = blockMax;
    d->history = reinterpret_cast<uint8_t*>(d) + headerBytes;
    d->historySize = historySize;
    d->block = d->history + historyBytes;
    d->haveSse = HaveSse();
    d->repeat[0] = 1;
    d->repeat[1] = 4;
    d->repeat[2] = 8;
    for (uint32_t kind = 0; kind < 3; ++kind) {
        Code* codes = d->codes[kind];
        const uint8_t* extra = kind == LITERALS_LENGTH ? LITERALS_LENGTH_EXTRA : MATCH_LENGTH_EXTRA;
        const uint32_t plain = kind == LITERALS_LENGTH ? 16 : 32;
        uint32_t base = kind == LITERALS_LENGTH ? 0 : 3;
        for (uint32_t code = 0; code <= MAX_CODE[kind]; ++code) {
            if (kind == OFFSET) {
                codes[code] = Code{1u << code, static_cast<uint8_t>(code)};
                continue;
            }
            const uint8_t bits = code < plain ? 0 : extra[code - plain];
            codes[code] = Code{base, bits};
            base += 1u << bits;
        }
    }
    *decoder = d;
    return ZSTD_OK;
}

ZstdResult NextZstdBytes(ZstdDecoder* d, const uint8_t** bytes, uint32_t* count) {
    *bytes = nullptr;
    *count = 0;
    if (d->pendingCount != 0) {
        *bytes = d->pending;
        *count = d->pendingCount;
        d->pendingCount = 0;
        return ZSTD_OK;
    }
    while (d->status == ZSTD_OK) {
        if (d->lastBlock) {
            d->status = ZSTD_END;
            break;
        }
        uint32_t produced = 0;
        ZstdResult result = DecodeBlock(*d, &produced);
        if (result == ZSTD_OK && d->lastBlock &&
            (d->produced + produced != d->contentSize || d->inputLeft != 0)) {
            result = ZSTD_DAMAGED;  // content short of its size, or bytes after the frame
        }
        if (result != ZSTD_OK) {
            d->status = result;
            break;
        }
        if (produced == 0) continue;
        const uint32_t start = d->at, first = Min(produced, d->historySize - start);
        d->produced += produced;
        d->at = start + produced;
        if (d->at >= d->historySize) d->at -= d->historySize;
        *bytes = d->history + start;
        *count = first;
        d->pending = d->history;
        d->pendingCount = produced - first;
        return ZSTD_OK;
    }
    return d->status;
}

void CloseZstdFrame(ZstdDecoder* d) {
    if (d != nullptr) d->input.release(d->input.context, d);
}
