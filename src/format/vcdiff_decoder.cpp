#include "vcdiff_decoder.h"

#include <string.h>

namespace {

// Hdr_Indicator
const uint8_t VCD_APPHEADER = 0x04;
// Win_Indicator; VCD_ADLER32 is the encoder's extension: a big-endian Adler-32 of the target
// window follows the length of the addresses section.
const uint8_t VCD_SOURCE = 0x01;
const uint8_t VCD_TARGET = 0x02;
const uint8_t VCD_ADLER32 = 0x04;

enum InstructionType : uint8_t { NOOP, ADD, RUN, COPY };

// The default code table has 4 near and 3 same cache slots (modes 2 to 5 and 6 to 8).
const uint32_t NEAR_SLOTS = 4;
const uint32_t SAME_SLOTS = 3 * 256;
const uint32_t FIRST_SAME_MODE = 2 + NEAR_SLOTS;

struct Instruction {
    uint8_t type;
    uint8_t size;  // 0: the size follows in the instructions section
    uint8_t mode;
};

// One half of an entry of the default code table, computed from the rows that define it rather
// than stored in the image.
Instruction DefaultCode(uint32_t index, bool second) {
    const Instruction none = {NOOP, 0, 0};
    if (index == 0) return second ? none : Instruction{RUN, 0, 0};
    if (index < 19) return second ? none : Instruction{ADD, uint8_t(index - 1), 0};
    if (index < 163) {
        const uint32_t k = index - 19, size = k % 16;
        return second ? none : Instruction{COPY, uint8_t(size ? size + 3 : 0), uint8_t(k / 16)};
    }
    if (index < 235) {
        const uint32_t k = index - 163, sizes = k % 12;
        return second ? Instruction{COPY, uint8_t(sizes % 3 + 4), uint8_t(k / 12)}
                      : Instruction{ADD, uint8_t(sizes / 3 + 1), 0};
    }
    if (index < 247) {
        const uint32_t k = index - 235;
        return second ? Instruction{COPY, 4, uint8_t(FIRST_SAME_MODE + k / 4)}
                      : Instruction{ADD, uint8_t(k % 4 + 1), 0};
    }
    return second ? Instruction{ADD, 1, 0} : Instruction{COPY, 4, uint8_t(index - 247)};
}

// A copy waiting: `size` bytes to target window position `to` from source position `from`, or
// from target window position `from`.
struct CopyRecord {
    uint32_t to, from, size;
};

// A block's state is one of these or the slot that holds it.
const uint16_t NOT_WANTED = 0xFFFF, WANTED = 0xFFFE;

const uint32_t CACHE_BLOCKS = VCDIFF_SOURCE_CACHE_SIZE / VCDIFF_SOURCE_BLOCK_SIZE;
static_assert(VCDIFF_SOURCE_CACHE_SIZE % VCDIFF_SOURCE_BLOCK_SIZE == 0, "whole blocks");
static_assert(VCDIFF_DIRECT_READ_SIZE <= VCDIFF_SOURCE_CACHE_SIZE, "a short copy fits the cache");
static_assert(CACHE_BLOCKS < WANTED, "a slot is told from the other states");
// A short copy, below VCDIFF_DIRECT_READ_SIZE, lies in at most this many blocks.
const uint32_t BLOCKS_A_COPY_WANTS = (VCDIFF_DIRECT_READ_SIZE - 2) / VCDIFF_SOURCE_BLOCK_SIZE + 2;

struct Decoder {
    const VcdiffStreams* io;
    uint32_t deltaLeft;  // bytes of the delta not yet read
    uint32_t written;

    uint8_t* window;  // the target window, then its three sections
    uint32_t windowCapacity;

    // For each source block: NOT_WANTED, WANTED by a waiting copy, or its cache slot.
    uint16_t* blocks;
    // The blocks wanted, each once, sorted before the first filling of the cache; the fillings
    // take them from nextWanted on.
    uint32_t* wanted;
    uint32_t wantedCount, nextWanted;
    // The cache, and the block in each slot that is used, in ascending order.
    uint8_t* cache;
    uint32_t cachedBlocks;
    uint32_t cacheBlock[CACHE_BLOCKS];
    // The copies waiting for the cache: short source copies from the front, in any order, and
    // copies from the target window from the back, newest lowest.
    CopyRecord* copies;
    uint32_t sourceCopies, targetCopies;
};

VcdiffResult ReadDelta(Decoder& d, void* buffer, uint32_t count) {
    if (count > d.deltaLeft) return VCDIFF_TRUNCATED;
    d.deltaLeft -= count;
    if (count != 0 && !d.io->readDelta(d.io->context, buffer, count)) {
        return VCDIFF_DELTA_READ_FAILED;
    }
    return VCDIFF_OK;
}

// Base-128 digits, most significant first; a value past 32 bits is refused before it is shifted.
VcdiffResult ReadDeltaInteger(Decoder& d, uint32_t* value) {
    uint32_t result = 0;
    for (;;) {
        uint8_t byte;
        const VcdiffResult r = ReadDelta(d, &byte, 1);
        if (r != VCDIFF_OK) return r;
        if (result > (UINT32_MAX >> 7)) return VCDIFF_DAMAGED;
        result = (result << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) break;
    }
    *value = result;
    return VCDIFF_OK;
}

// The same for a section held in memory; running past the section's end is damage, since its
// length was stated.
bool ParseInteger(const uint8_t*& at, const uint8_t* end, uint32_t* value) {
    uint32_t result = 0;
    for (;;) {
        if (at == end || result > (UINT32_MAX >> 7)) return false;
        const uint8_t byte = *at++;
        result = (result << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) break;
    }
    *value = result;
    return true;
}

// Skips the application's header data, which the decoder has no use for.
VcdiffResult SkipDelta(Decoder& d, uint32_t count) {
    uint8_t scratch[256];
    while (count != 0) {
        const uint32_t n = count < sizeof scratch ? count : sizeof scratch;
        const VcdiffResult r = ReadDelta(d, scratch, n);
        if (r != VCDIFF_OK) return r;
        count -= n;
    }
    return VCDIFF_OK;
}

// Wants the blocks of source bytes [position, position + count) in the cache.
VcdiffResult Want(Decoder& d, uint32_t position, uint32_t count) {
    if (d.blocks == nullptr) {
        const uint32_t blocks = d.io->sourceSize / VCDIFF_SOURCE_BLOCK_SIZE + 1;
        d.blocks = static_cast<uint16_t*>(d.io->allocate(d.io->context, blocks * sizeof *d.blocks));
        if (d.blocks == nullptr) return VCDIFF_OUT_OF_MEMORY;
        memset(d.blocks, 0xFF, blocks * sizeof *d.blocks);  // NOT_WANTED
    }
    const uint32_t last = (position + count - 1) / VCDIFF_SOURCE_BLOCK_SIZE;
    for (uint32_t block = position / VCDIFF_SOURCE_BLOCK_SIZE; block <= last; ++block) {
        if (d.blocks[block] != NOT_WANTED) continue;
        d.blocks[block] = WANTED;
        d.wanted[d.wantedCount++] = block;
    }
    return VCDIFF_OK;
}

// Shell's sort, with Knuth's gaps: a few dozen bytes of code, and no worse than n^1.5 steps.
void SortBlocks(uint32_t* blocks, uint32_t count) {
    uint32_t gap = 1;
    while (gap < count / 3) gap = gap * 3 + 1;
    for (; gap != 0; gap /= 3) {
        for (uint32_t i = gap; i < count; ++i) {
            const uint32_t block = blocks[i];
            uint32_t j = i;
            for (; j >= gap && blocks[j - gap] > block; j -= gap) blocks[j] = blocks[j - gap];
            blocks[j] = block;
        }
    }
}

// Gives the cache to the lowest blocks wanted, as many as it holds, reading runs of neighbours in
// one call; d.cachedBlocks is 0 when none is wanted. The blocks cached before are wanted no more.
// The time goes with the blocks wanted, never with the size of the source.
VcdiffResult FillCache(Decoder& d) {
    if (d.cache == nullptr) {
        d.cache = static_cast<uint8_t*>(d.io->allocate(d.io->context, VCDIFF_SOURCE_CACHE_SIZE));
        if (d.cache == nullptr) return VCDIFF_OUT_OF_MEMORY;
    }
    for (uint32_t slot = 0; slot < d.cachedBlocks; ++slot) {
        d.blocks[d.cacheBlock[slot]] = NOT_WANTED;
    }
    d.cachedBlocks = 0;
    while (d.cachedBlocks < CACHE_BLOCKS && d.nextWanted < d.wantedCount) {
        const uint32_t first = d.wanted[d.nextWanted], slot = d.cachedBlocks;
        uint32_t block = first;
        do {
            d.blocks[block] = static_cast<uint16_t>(d.cachedBlocks);
            d.cacheBlock[d.cachedBlocks++] = block++;
        } while (++d.nextWanted < d.wantedCount && d.wanted[d.nextWanted] == block &&
                 d.cachedBlocks < CACHE_BLOCKS);
        const uint32_t position = first * VCDIFF_SOURCE_BLOCK_SIZE;
        const uint32_t left = d.io->sourceSize - position;
        const uint32_t length = (block - first) * VCDIFF_SOURCE_BLOCK_SIZE;
        if (!d.io->readSource(d.io->context, position, d.cache + slot * VCDIFF_SOURCE_BLOCK_SIZE,
                              length < left ? length : left)) {
            return VCDIFF_SOURCE_READ_FAILED;
        }
    }
    return VCDIFF_OK;
}

// Copies the part of source bytes [position, position + count) that the cache holds now.
void CopyCached(const Decoder& d, uint32_t position, uint8_t* out, uint32_t count) {
    while (count != 0) {
        const uint32_t offset = position % VCDIFF_SOURCE_BLOCK_SIZE;
        const uint32_t inBlock = VCDIFF_SOURCE_BLOCK_SIZE - offset;
        const uint32_t n = count < inBlock ? count : inBlock;
        const uint32_t slot = d.blocks[position / VCDIFF_SOURCE_BLOCK_SIZE];
        if (slot < CACHE_BLOCKS) memcpy(out, d.cache + slot * VCDIFF_SOURCE_BLOCK_SIZE + offset, n);
        position += n;
        out += n;
        count -= n;
    }
}

uint32_t Adler32(const uint8_t* data, uint32_t size) {
    uint32_t a = 1, b = 0;
    while (size != 0) {
        // The largest run whose sums cannot pass 32 bits before they are reduced.
        uint32_t n = size < 5552 ? size : 5552;
        size -= n;
        while (n-- != 0) {
            a += *data++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

struct Window {
    uint32_t sourcePosition;  // of the source segment in the source
    uint32_t sourceLength;    // s: addresses below it are in the source segment
    uint32_t targetLength;
    uint8_t* target;
    const uint8_t* data;
    const uint8_t* dataEnd;
    const uint8_t* instructions;
    const uint8_t* instructionsEnd;
    const uint8_t* addresses;
    const uint8_t* addressesEnd;
    uint32_t nearCache[NEAR_SLOTS];
    uint32_t nextNear;
    uint32_t sameCache[SAME_SLOTS];
};

// value % SAME_SLOTS, for every copy: as a division (which the updater's size-optimized build
// makes of the modulo) it was a sixth of the decoding time of a recompiled program's delta.
inline uint32_t SameSlot(uint32_t value) {
    static_assert(SAME_SLOTS == 3 * 256, "a slot is value - value / 768 * 768");
    const uint32_t third = static_cast<uint32_t>(uint64_t{value >> 8} * 0xAAAAAAABu >> 33);
    return value - third * SAME_SLOTS;
}

// Decodes a COPY's address against here, the position being written in the source segment and
// target window taken as one string; on success the caches hold it.
bool DecodeAddress(Window& w, uint32_t mode, uint32_t here, uint32_t* address) {
    uint32_t value;
    if (mode >= FIRST_SAME_MODE) {
        if (w.addresses == w.addressesEnd) return false;
        value = w.sameCache[(mode - FIRST_SAME_MODE) * 256 + *w.addresses++];
    } else {
        if (!ParseInteger(w.addresses, w.addressesEnd, &value)) return false;
        if (mode == 1) {  // VCD_HERE: a distance back from here
            if (value > here) return false;
            value = here - value;
        } else if (mode >= 2) {  // a distance forward from a recent address, which is below here
            const uint32_t base = w.nearCache[mode - 2];
            if (value >= here - base) return false;
            value += base;
        }
    }
    if (value >= here) return false;
    w.nearCache[w.nextNear] = value;
    w.nextNear = (w.nextNear + 1) % NEAR_SLOTS;
    w.sameCache[SameSlot(value)] = value;
    *address = value;
    return true;
}

// Makes the copies waiting: the short source copies from the cached blocks, as many times as the
// wanted blocks fill the cache, and then the copies from the target window in their order, which
// may read what any earlier copy wrote.
VcdiffResult MakeWaitingCopies(Decoder& d, Window& w) {
    SortBlocks(d.wanted, d.wantedCount);
    for (;;) {
        const VcdiffResult r = FillCache(d);
        if (r != VCDIFF_OK) return r;
        if (d.cachedBlocks == 0) break;
        // A copy whose last block is cached now is done and leaves the queue.
        const uint32_t lastCached = d.cacheBlock[d.cachedBlocks - 1];
        for (uint32_t i = 0; i < d.sourceCopies;) {
            const CopyRecord& c = d.copies[i];
            if (c.from / VCDIFF_SOURCE_BLOCK_SIZE > lastCached) {  // for a later filling
                ++i;
                continue;
            }
            CopyCached(d, c.from, w.target + c.to, c.size);
            if ((c.from + c.size - 1) / VCDIFF_SOURCE_BLOCK_SIZE <= lastCached) {
                d.copies[i] = d.copies[--d.sourceCopies];
            } else {
                ++i;
            }
        }
    }
    for (uint32_t i = VCDIFF_COPY_RECORDS; i-- > VCDIFF_COPY_RECORDS - d.targetCopies;) {
        const CopyRecord& c = d.copies[i];
        // Chunks no longer than the distance never overlap, and a copy that reads the bytes it
        // writes repeats their period, as the format means.
        for (uint32_t done = 0; done < c.size;) {
            const uint32_t distance = c.to - c.from, left = c.size - done;
            const uint32_t n = left < distance ? left : distance;
            memcpy(w.target + c.to + done, w.target + c.from + done, n);
            done += n;
        }
    }
    d.sourceCopies = d.targetCopies = d.wantedCount = d.nextWanted = 0;
    return VCDIFF_OK;
}

// Queues a copy; when the queue is full, the copies waiting are made first.
VcdiffResult QueueCopy(Decoder& d, Window& w, bool fromSource, uint32_t to, uint32_t from,
                       uint32_t size) {
    if (d.copies == nullptr) {
        // The queue, and the list of the blocks its copies want: each wants at most
        // BLOCKS_A_COPY_WANTS.
        d.copies = static_cast<CopyRecord*>(d.io->allocate(
            d.io->context, VCDIFF_COPY_RECORDS * (sizeof(CopyRecord) + sizeof(uint32_t))));
        if (d.copies == nullptr) return VCDIFF_OUT_OF_MEMORY;
        d.wanted = reinterpret_cast<uint32_t*>(d.copies + VCDIFF_COPY_RECORDS);
    }
    if (d.sourceCopies + d.targetCopies == VCDIFF_COPY_RECORDS ||
        d.wantedCount > VCDIFF_COPY_RECORDS - BLOCKS_A_COPY_WANTS) {
        const VcdiffResult r = MakeWaitingCopies(d, w);
        if (r != VCDIFF_OK) return r;
    }
    if (fromSource) {
        const VcdiffResult r = Want(d, from, size);
        if (r != VCDIFF_OK) return r;
        d.copies[d.sourceCopies++] = CopyRecord{to, from, size};
    } else {
        d.copies[VCDIFF_COPY_RECORDS - ++d.targetCopies] = CopyRecord{to, from, size};
    }
    return VCDIFF_OK;
}

// A copy of size bytes to target window position `position` from `address` in the source segment
// and target window taken as one string. Long source copies are read at once; the others wait.
VcdiffResult Copy(Decoder& d, Window& w, uint32_t address, uint32_t position, uint32_t size) {
    if (size == 0) return VCDIFF_OK;
    if (address < w.sourceLength) {
        // A copy may run from the end of the source segment on into the target window.
        const uint32_t left = w.sourceLength - address;
        const uint32_t n = size < left ? size : left;
        const uint32_t from = w.sourcePosition + address;
        if (n >= VCDIFF_DIRECT_READ_SIZE) {
            if (!d.io->readSource(d.io->context, from, w.target + position, n)) {
                return VCDIFF_SOURCE_READ_FAILED;
            }
        } else {
            const VcdiffResult r = QueueCopy(d, w, true, position, from, n);
            if (r != VCDIFF_OK) return r;
        }
        address += n;
        position += n;
        size -= n;
        if (size == 0) return VCDIFF_OK;
    }
    return QueueCopy(d, w, false, position, address - w.sourceLength, size);
}

VcdiffResult DecodeInstructions(Decoder& d, Window& w) {
    uint32_t position = 0;
    while (w.instructions != w.instructionsEnd) {
        const uint32_t index = *w.instructions++;
        for (int half = 0; half < 2; ++half) {
            const Instruction instruction = DefaultCode(index, half != 0);
            if (instruction.type == NOOP) continue;
            uint32_t size = instruction.size;
            if (size == 0 && !ParseInteger(w.instructions, w.instructionsEnd, &size)) {
                return VCDIFF_DAMAGED;
            }
            if (size > w.targetLength - position) return VCDIFF_DAMAGED;
            uint8_t* out = w.target + position;
            if (instruction.type == ADD) {
                if (size > static_cast<uint32_t>(w.dataEnd - w.data)) return VCDIFF_DAMAGED;
                memcpy(out, w.data, size);
                w.data += size;
            } else if (instruction.type == RUN) {
                if (w.data == w.dataEnd) return VCDIFF_DAMAGED;
                memset(out, *w.data++, size);
            } else {
                uint32_t address;
                if (!DecodeAddress(w, instruction.mode, w.sourceLength + position, &address)) {
                    return VCDIFF_DAMAGED;
                }
                const VcdiffResult r = Copy(d, w, address, position, size);
                if (r != VCDIFF_OK) return r;
            }
            position += size;
        }
    }
    // Every section used up and the window filled exactly.
    if (w.data != w.dataEnd || w.addresses != w.addressesEnd || position != w.targetLength) {
        return VCDIFF_DAMAGED;
    }
    return MakeWaitingCopies(d, w);
}

#define TRY(expression)                            \
    do {                                           \
        const VcdiffResult result_ = (expression); \
        if (result_ != VCDIFF_OK) return result_;  \
    } while (0)

VcdiffResult DecodeWindow(Decoder& d) {
    uint8_t indicator;
    TRY(ReadDelta(d, &indicator, 1));
    if ((indicator & (VCD_SOURCE | VCD_TARGET)) == (VCD_SOURCE | VCD_TARGET)) return VCDIFF_DAMAGED;
    // The target is only written, never read back, so a window cannot copy from it.
    if (indicator & ~(VCD_SOURCE | VCD_ADLER32)) return VCDIFF_UNSUPPORTED;

    Window w;
    w.sourcePosition = 0;
    w.sourceLength = 0;
    if (indicator & VCD_SOURCE) {
        TRY(ReadDeltaInteger(d, &w.sourceLength));
        TRY(ReadDeltaInteger(d, &w.sourcePosition));
        if (w.sourcePosition > d.io->sourceSize ||
            w.sourceLength > d.io->sourceSize - w.sourcePosition) {
            return VCDIFF_DAMAGED;
        }
    }

    uint32_t encodingLength;
    TRY(ReadDeltaInteger(d, &encodingLength));
    const uint32_t encodingStart = d.deltaLeft;
    TRY(ReadDeltaInteger(d, &w.targetLength));
    if (w.targetLength > VCDIFF_MAX_WINDOW_SIZE) return VCDIFF_OVER_LIMIT;
    uint8_t deltaIndicator;
    TRY(ReadDelta(d, &deltaIndicator, 1));
    if (deltaIndicator != 0) return VCDIFF_UNSUPPORTED;  // compressed sections
    uint32_t lengths[3];                                 // data, instructions, addresses
    for (uint32_t& length : lengths) {
        TRY(ReadDeltaInteger(d, &length));
        if (length > VCDIFF_MAX_WINDOW_SIZE) return VCDIFF_OVER_LIMIT;
    }
    uint8_t checksum[4] = {};
    if (indicator & VCD_ADLER32) TRY(ReadDelta(d, checksum, sizeof checksum));

    // The fields read so far and the sections must make up the encoding's length exactly.
    const uint32_t fieldsLength = encodingStart - d.deltaLeft;
    const uint32_t sectionsLength = lengths[0] + lengths[1] + lengths[2];
    if (encodingLength < fieldsLength || encodingLength - fieldsLength != sectionsLength) {
        return VCDIFF_DAMAGED;
    }
    if (sectionsLength > d.deltaLeft) return VCDIFF_TRUNCATED;  // before anything is allocated
    if (w.sourceLength > UINT32_MAX - w.targetLength ||
        w.targetLength > d.io->targetLimit - d.written) {
        return VCDIFF_OVER_LIMIT;  // addresses past 32 bits, or more target than the caller takes
    }

    const uint32_t needed = w.targetLength + sectionsLength;
    if (needed > d.windowCapacity) {
        d.io->release(d.io->context, d.window);
        d.window = static_cast<uint8_t*>(d.io->allocate(d.io->context, needed));
        d.windowCapacity = d.window ? needed : 0;
        if (d.window == nullptr) return VCDIFF_OUT_OF_MEMORY;
    }
    w.target = d.window;
    uint8_t* sections = d.window + w.targetLength;
    TRY(ReadDelta(d, sections, sectionsLength));
    w.data = sections;
    w.dataEnd = w.instructions = w.data + lengths[0];
    w.instructionsEnd = w.addresses = w.instructions + lengths[1];
    w.addressesEnd = w.addresses + lengths[2];
    memset(w.nearCache, 0, sizeof w.nearCache);
    memset(w.sameCache, 0, sizeof w.sameCache);
    w.nextNear = 0;

    TRY(DecodeInstructions(d, w));
    if ((indicator & VCD_ADLER32) && !d.io->skipWindowChecksums) {
        const uint32_t expected = uint32_t(checksum[0]) << 24 | uint32_t(checksum[1]) << 16 |
                                  uint32_t(checksum[2]) << 8 | checksum[3];
        if (Adler32(w.target, w.targetLength) != expected) return VCDIFF_DAMAGED;
    }
    if (w.targetLength != 0 && !d.io->writeTarget(d.io->context, w.target, w.targetLength)) {
        return VCDIFF_TARGET_WRITE_FAILED;
    }
    d.written += w.targetLength;
    return VCDIFF_OK;
}

VcdiffResult DecodeStream(Decoder& d) {
    uint8_t header[5];
    TRY(ReadDelta(d, header, sizeof header));
    if (header[0] != 0xD6 || header[1] != 0xC3 || header[2] != 0xC4) return VCDIFF_DAMAGED;
    if (header[3] != 0) return VCDIFF_UNSUPPORTED;  // a later version of the format
    // Secondary compression (VCD_DECOMPRESS), a custom code table (VCD_CODETABLE) or bits that
    // this decoder does not know.
    if (header[4] & ~VCD_APPHEADER) return VCDIFF_UNSUPPORTED;
    if (header[4] & VCD_APPHEADER) {
        uint32_t length;
        TRY(ReadDeltaInteger(d, &length));
        TRY(SkipDelta(d, length));
    }
    while (d.deltaLeft != 0) TRY(DecodeWindow(d));
    return VCDIFF_OK;
}

}  // namespace

VcdiffResult DecodeVcdiff(const VcdiffStreams& streams, uint32_t* targetSize) {
    Decoder d = {};
    d.io = &streams;
    d.deltaLeft = streams.deltaSize;
    const VcdiffResult result = DecodeStream(d);
    streams.release(streams.context, d.window);
    streams.release(streams.context, d.blocks);
    streams.release(streams.context, d.cache);
    streams.release(streams.context, d.copies);
    *targetSize = d.written;
    return result;
}
