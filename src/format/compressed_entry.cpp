#include "compressed_entry.h"

#include <string.h>

#include "zstd_decoder.h"

namespace {

// One frame, read front to back from its place in the package, and the bytes it gave that are
// not yet taken.
struct Frame {
    const CompressedStreams* streams;
    uint32_t position;
    ZstdDecoder* decoder;
    const uint8_t* bytes;
    uint32_t count;
};

bool ReadFrame(void* context, void* buffer, uint32_t count) {
    Frame* frame = static_cast<Frame*>(context);
    const CompressedStreams& s = *frame->streams;
    if (!s.readPackage(s.context, frame->position, buffer, count)) return false;
    frame->position += count;
    return true;
}

void* AllocateForFrame(void* context, uint32_t size) {
    const CompressedStreams& s = *static_cast<Frame*>(context)->streams;
    return s.allocate(s.context, size);
}

void ReleaseForFrame(void* context, void* block) {
    const CompressedStreams& s = *static_cast<Frame*>(context)->streams;
    s.release(s.context, block);
}

// What a frame's failure means for the entry; ZSTD_OK and ZSTD_END are failures only where the
// caller wanted the other, and never reach here otherwise.
CompressedResult ResultOf(ZstdResult result) {
    switch (result) {
        case ZSTD_OVER_LIMIT:
            return COMPRESSED_OVER_LIMIT;
        case ZSTD_READ_FAILED:
            return COMPRESSED_PACKAGE_READ_FAILED;
        case ZSTD_OUT_OF_MEMORY:
            return COMPRESSED_OUT_OF_MEMORY;
        // A frame ending early, malformed, of a kind the tool never writes, or stating more bytes
        // than the header allows it: none of them is what the tool wrote.
        default:
            return COMPRESSED_DAMAGED;
    }
}

CompressedResult OpenFrame(Frame& frame, const ZstdInput& input, uint32_t contentLimit) {
    const ZstdResult result = OpenZstdFrame(input, contentLimit, &frame.decoder);
    return result == ZSTD_OK ? COMPRESSED_OK : ResultOf(result);
}

// Makes frame.count non-zero; ZSTD_END when the frame has given everything.
ZstdResult FillFrame(Frame& frame) {
    while (frame.count == 0) {
        const ZstdResult result = NextZstdBytes(frame.decoder, &frame.bytes, &frame.count);
        if (result != ZSTD_OK) return result;
    }
    return ZSTD_OK;
}

// A frame that is to give more bytes: its end is a fault of the entry.
CompressedResult FillNeeded(Frame& frame) {
    const ZstdResult result = FillFrame(frame);
    return result == ZSTD_OK ? COMPRESSED_OK : ResultOf(result);
}

// A frame that is to give nothing more.
CompressedResult CheckEnded(Frame& frame) {
    const ZstdResult result = FillFrame(frame);
    return result == ZSTD_END ? COMPRESSED_OK : ResultOf(result);
}

// Reads a LEB128 number of at most 32 bits. *atEnd (when not null) is set when the frame ended
// before its first byte, which only a record's first number may do.
CompressedResult ReadNumber(Frame& control, uint32_t* value, bool* atEnd) {
    uint32_t result = 0;
    for (uint32_t shift = 0;; shift += 7) {
        const ZstdResult filled = FillFrame(control);
        if (filled == ZSTD_END && shift == 0 && atEnd != nullptr) {
            *atEnd = true;
            return COMPRESSED_OK;
        }
        if (filled != ZSTD_OK) return ResultOf(filled);
        const uint32_t byte = *control.bytes++;
        --control.count;
        // The fifth byte holds the top 4 bits and ends the number.
        if (shift == 28 && byte > 0x0F) return COMPRESSED_DAMAGED;
        result |= (byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) break;
    }
    *value = result;
    return COMPRESSED_OK;
}

// Adds count bytes of b to those of a, each modulo 256, four at a time: the low seven bits of
// each byte are added without a carry into the next byte, and the top bit by an exclusive or.
void AddBytes(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t count) {
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t x, y;
        memcpy(&x, a + i, 4);
        memcpy(&y, b + i, 4);
        const uint32_t sum = ((x & 0x7F7F7F7Fu) + (y & 0x7F7F7F7Fu)) ^ ((x ^ y) & 0x80808080u);
        memcpy(out + i, &sum, 4);
    }
    for (; i < count; ++i) out[i] = static_cast<uint8_t>(a[i] + b[i]);
}

uint32_t Smallest(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// The delta's state: its three frames, the output gathered for writing and the piece of the
// installed file at hand.
struct Delta {
    const CompressedStreams* streams;
    uint32_t sourceSize;
    Frame frames[COMPRESSED_FRAMES];
    uint8_t* output;
    uint32_t outputCount;
    uint8_t* source;
    uint32_t sourceStart;  // of the piece at hand in the installed file
    uint32_t sourceCount;
    uint32_t sourceUsed;  // bytes of the piece at hand that were added from
    uint32_t jumpRead;    // how much a read after a jump takes (SourceAt)
    uint32_t written;
};

CompressedResult Flush(Delta& d) {
    const CompressedStreams& s = *d.streams;
    if (d.outputCount != 0 && !s.writeTarget(s.context, d.output, d.outputCount)) {
        return COMPRESSED_TARGET_WRITE_FAILED;
    }
    d.written += d.outputCount;
    d.outputCount = 0;
    return COMPRESSED_OK;
}

// The installed file's bytes from position on, at least one and at most wanted, in the piece at
// hand; position lies below sourceSize. A read that goes on where the piece at hand ends takes
// COMPRESSED_SOURCE_READ_SIZE: the read position of a recompiled program's delta moves forwards
// through the file. A read after a jump elsewhere takes what the records used of the pieces
// before: where they used little (chunks of an archive put in another order, each from anywhere)
// each read takes about what is wanted, as few bytes as a seek allows to be worth it; where they
// used most, up to COMPRESSED_SOURCE_READ_SIZE again.
CompressedResult SourceAt(Delta& d, uint32_t position, uint32_t wanted, const uint8_t** bytes,
                          uint32_t* count) {
    if (position < d.sourceStart || position - d.sourceStart >= d.sourceCount) {
        const CompressedStreams& s = *d.streams;
        uint32_t size = COMPRESSED_SOURCE_READ_SIZE;
        if (position != d.sourceStart + d.sourceCount) {
            // Half used is little: reads of twice what is wanted would stay twice too large.
            const bool usedMost = d.sourceUsed > d.sourceCount / 2;
            if (!usedMost && d.jumpRead > COMPRESSED_SOURCE_LEAST_READ) {
                d.jumpRead /= 2;
            } else if (usedMost && d.jumpRead < COMPRESSED_SOURCE_READ_SIZE) {
                d.jumpRead *= 2;
            }
            size = wanted > d.jumpRead ? wanted : d.jumpRead;
        }
        d.sourceStart = position;
        d.sourceCount =
            Smallest(Smallest(size, COMPRESSED_SOURCE_READ_SIZE), d.sourceSize - position);
        d.sourceUsed = 0;
        if (!s.readSource(s.context, position, d.source, d.sourceCount)) {
            d.sourceCount = 0;
            return COMPRESSED_SOURCE_READ_FAILED;
        }
    }
    *bytes = d.source + (position - d.sourceStart);
    *count = d.sourceCount - (position - d.sourceStart);
    return COMPRESSED_OK;
}

CompressedResult AddFromSource(Delta& d, uint32_t from, uint32_t length) {
    Frame& diff = d.frames[1];
    while (length != 0) {
        CompressedResult result = FillNeeded(diff);
        if (result != COMPRESSED_OK) return result;
        const uint8_t* source;
        uint32_t available;
        result = SourceAt(d, from, length, &source, &available);
        if (result != COMPRESSED_OK) return result;
        uint32_t count = Smallest(Smallest(length, diff.count), available);
        count = Smallest(count, COMPRESSED_OUTPUT_BUFFER_SIZE - d.outputCount);
        d.sourceUsed += count;
        AddBytes(d.output + d.outputCount, source, diff.bytes, count);
        diff.bytes += count;
        diff.count -= count;
        d.outputCount += count;
        from += count;
        length -= count;
        if (d.outputCount == COMPRESSED_OUTPUT_BUFFER_SIZE) {
            result = Flush(d);
            if (result != COMPRESSED_OK) return result;
        }
    }
    return COMPRESSED_OK;
}

CompressedResult CopyExtra(Delta& d, uint32_t length) {
    Frame& extra = d.frames[2];
    while (length != 0) {
        CompressedResult result = FillNeeded(extra);
        if (result != COMPRESSED_OK) return result;
        uint32_t count = Smallest(length, extra.count);
        count = Smallest(count, COMPRESSED_OUTPUT_BUFFER_SIZE - d.outputCount);
        memcpy(d.output + d.outputCount, extra.bytes, count);
        extra.bytes += count;
        extra.count -= count;
        d.outputCount += count;
        length -= count;
        if (d.outputCount == COMPRESSED_OUTPUT_BUFFER_SIZE) {
            result = Flush(d);
            if (result != COMPRESSED_OK) return result;
        }
    }
    return COMPRESSED_OK;
}

CompressedResult ApplyRecords(Delta& d, uint32_t targetSize) {
    Frame& control = d.frames[0];
    uint32_t from = 0;
    uint32_t made = 0;  // bytes of output so far, written or gathered
    for (;;) {
        bool atEnd = false;
        uint32_t add = 0, copy = 0, seek = 0;
        CompressedResult result = ReadNumber(control, &add, &atEnd);
        if (result != COMPRESSED_OK) return result;
        if (atEnd) break;
        result = ReadNumber(control, &copy, nullptr);
        if (result == COMPRESSED_OK) result = ReadNumber(control, &seek, nullptr);
        if (result != COMPRESSED_OK) return result;
        // Limits first, in 64 bits: nothing is read or made beyond them.
        const uint64_t addEnd = uint64_t{from} + add;
        const uint64_t madeEnd = uint64_t{made} + add + copy;
        if (addEnd > d.sourceSize || madeEnd > targetSize) {
            return COMPRESSED_DAMAGED;
        }
        const int64_t moved =
            static_cast<int64_t>(addEnd) + static_cast<int32_t>((seek >> 1) ^ (0u - (seek & 1)));
        if (moved < 0 || moved > d.sourceSize) return COMPRESSED_DAMAGED;
        result = AddFromSource(d, from, add);
        if (result == COMPRESSED_OK) result = CopyExtra(d, copy);
        if (result != COMPRESSED_OK) return result;
        from = static_cast<uint32_t>(moved);
        made = static_cast<uint32_t>(madeEnd);
    }
    if (made != targetSize) return COMPRESSED_DAMAGED;
    CompressedResult result = CheckEnded(d.frames[1]);
    if (result == COMPRESSED_OK) result = CheckEnded(d.frames[2]);
    return result == COMPRESSED_OK ? Flush(d) : result;
}

CompressedResult DecodeDelta(const CompressedHeader& h, const CompressedStreams& s,
                             uint32_t* written) {
    Delta d = {};
    d.streams = &s;
    d.sourceSize = h.previousSize;
    d.jumpRead = COMPRESSED_SOURCE_READ_SIZE;
    // A record takes at most 15 bytes, and all but the first make a byte at least: a record that
    // makes nothing only moves the read position, which the first may need to, and the tool
    // folds any other into the one before it. So the records' work is bounded by the file made.
    const uint64_t controlLimit = (uint64_t{h.targetSize} + 1) * 15;
    const uint32_t limits[COMPRESSED_FRAMES] = {
        controlLimit > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(controlLimit),
        h.targetSize, h.targetSize};
    CompressedResult result = COMPRESSED_OK;
    uint32_t position = s.framesOffset;
    for (uint32_t i = 0; i < COMPRESSED_FRAMES && result == COMPRESSED_OK; ++i) {
        Frame& frame = d.frames[i];
        frame.streams = &s;
        frame.position = position;
        const ZstdInput input = {&frame, h.frameSizes[i], ReadFrame, AllocateForFrame,
                                 ReleaseForFrame};
        result = OpenFrame(frame, input, limits[i]);
        position += h.frameSizes[i];
    }
    if (result == COMPRESSED_OK) {
        d.output = static_cast<uint8_t*>(s.allocate(s.context, COMPRESSED_OUTPUT_BUFFER_SIZE));
        d.source = static_cast<uint8_t*>(s.allocate(s.context, COMPRESSED_SOURCE_READ_SIZE));
        if (d.output == nullptr || d.source == nullptr) result = COMPRESSED_OUT_OF_MEMORY;
    }
    if (result == COMPRESSED_OK) result = ApplyRecords(d, h.targetSize);
    s.release(s.context, d.source);
    s.release(s.context, d.output);
    for (uint32_t i = COMPRESSED_FRAMES; i-- != 0;) CloseZstdFrame(d.frames[i].decoder);
    *written = d.written;
    return result;
}

CompressedResult DecodeWhole(const CompressedHeader& h, const CompressedStreams& s,
                             uint32_t* written) {
    Frame frame = {&s, s.framesOffset, nullptr, nullptr, 0};
    const ZstdInput input = {&frame, h.frameSizes[0], ReadFrame, AllocateForFrame, ReleaseForFrame};
    CompressedResult result = OpenFrame(frame, input, h.targetSize);
    while (result == COMPRESSED_OK) {
        const ZstdResult next = FillFrame(frame);
        if (next == ZSTD_END) break;
        if (next != ZSTD_OK) {
            result = ResultOf(next);
        } else if (frame.count > h.targetSize - *written) {
            result = COMPRESSED_DAMAGED;
        } else if (!s.writeTarget(s.context, frame.bytes, frame.count)) {
            result = COMPRESSED_TARGET_WRITE_FAILED;
        } else {
            *written += frame.count;
            frame.count = 0;
        }
    }
    if (result == COMPRESSED_OK && *written != h.targetSize) result = COMPRESSED_DAMAGED;
    CloseZstdFrame(frame.decoder);
    return result;
}

}  // namespace

CompressedResult DecodeCompressedEntry(const CompressedHeader& header,
                                       const CompressedStreams& streams, uint32_t* written) {
    *written = 0;
    return header.form == COMPRESSED_DELTA ? DecodeDelta(header, streams, written)
                                           : DecodeWhole(header, streams, written);
}
