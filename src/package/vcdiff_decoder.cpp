#include "vcdiff_decoder.h"

#include <stdlib.h>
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
// than stored: the updater image has no room for 1.5 KiB of table.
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

struct Decoder {
    const VcdiffStreams* io;
    uint32_t deltaLeft;  // bytes of the delta not yet read
    uint32_t written;

    uint8_t* window;  // the target window, then its three sections
    uint32_t windowCapacity;

    uint8_t* block;  // the cached source block
    uint32_t blockStart;
    uint32_t blockLength;  // 0: nothing cached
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

// Copies source bytes [position, position + count), which the window's checks keep inside the
// source. Long ranges are read directly; short ones come from the cached block that holds them.
VcdiffResult ReadSource(Decoder& d, uint32_t position, uint8_t* out, uint32_t count) {
    while (count != 0) {
        uint32_t n;
        if (count >= VCDIFF_SOURCE_BLOCK_SIZE) {
            n = count;
            if (!d.io->readSource(d.io->context, position, out, n)) {
                return VCDIFF_SOURCE_READ_FAILED;
            }
        } else {
            if (position - d.blockStart >= d.blockLength) {
                if (d.block == nullptr) {
                    d.block = static_cast<uint8_t*>(malloc(VCDIFF_SOURCE_BLOCK_SIZE));
                    if (d.block == nullptr) return VCDIFF_OUT_OF_MEMORY;
                }
                d.blockStart = position & ~(VCDIFF_SOURCE_BLOCK_SIZE - 1);
                const uint32_t left = d.io->sourceSize - d.blockStart;
                d.blockLength = 0;  // until the read succeeds
                const uint32_t length =
                    left < VCDIFF_SOURCE_BLOCK_SIZE ? left : VCDIFF_SOURCE_BLOCK_SIZE;
                if (!d.io->readSource(d.io->context, d.blockStart, d.block, length)) {
                    return VCDIFF_SOURCE_READ_FAILED;
                }
                d.blockLength = length;
            }
            const uint32_t offset = position - d.blockStart, inBlock = d.blockLength - offset;
            n = count < inBlock ? count : inBlock;
            memcpy(out, d.block + offset, n);
        }
        position += n;
        out += n;
        count -= n;
    }
    return VCDIFF_OK;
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
    w.sameCache[value % SAME_SLOTS] = value;
    *address = value;
    return true;
}

VcdiffResult Copy(Decoder& d, Window& w, uint32_t address, uint32_t position, uint32_t size) {
    uint8_t* out = w.target + position;
    while (size != 0) {
        uint32_t n;
        if (address < w.sourceLength) {
            // A copy may run from the end of the source segment on into the target window.
            const uint32_t left = w.sourceLength - address;
            n = size < left ? size : left;
            const VcdiffResult r = ReadSource(d, w.sourcePosition + address, out, n);
            if (r != VCDIFF_OK) return r;
        } else {
            // From earlier target bytes, which may be the ones this copy writes: chunks no longer
            // than the distance never overlap and repeat the period as the format means.
            const uint8_t* from = w.target + (address - w.sourceLength);
            const uint32_t distance = static_cast<uint32_t>(out - from);
            n = size < distance ? size : distance;
            memcpy(out, from, n);
        }
        address += n;
        out += n;
        size -= n;
    }
    return VCDIFF_OK;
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
    return VCDIFF_OK;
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
    if (w.sourceLength > UINT32_MAX - w.targetLength || w.targetLength > UINT32_MAX - d.written) {
        return VCDIFF_OVER_LIMIT;  // addresses or the target past 32 bits
    }

    const uint32_t needed = w.targetLength + sectionsLength;
    if (needed > d.windowCapacity) {
        free(d.window);
        d.window = static_cast<uint8_t*>(malloc(needed));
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
    free(d.window);
    free(d.block);
    *targetSize = d.written;
    return result;
}
