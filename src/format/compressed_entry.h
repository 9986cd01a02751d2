#pragma once
// Makes the file that a compressed entry carries (package_format.h: CompressedHeader) from its
// Zstandard frames (zstd_decoder.h) and, for a delta, from the installed file.
//
// A compressed delta turns the installed file into the new one by three byte streams, each its
// own frame:
//   control  records of three LEB128 numbers (7 bits a byte, low bits first, at most 5 bytes):
//            addLength, copyLength and seek, a signed 32-bit number zigzag-encoded
//            ((n << 1) ^ (n >> 31));
//   diff     every record's addLength bytes, one after the other;
//   extra    every record's copyLength bytes, one after the other.
// A read position in the installed file starts at 0. Each record appends addLength bytes, each the
// installed file's byte at the read position plus the diff byte (modulo 256), moving the read
// position past them; then the next copyLength bytes of extra as they stand; then moves the read
// position by seek. A recompiled program's code, where most bytes agree with the old release's but
// moved addresses differ, becomes long runs of diff bytes that are mostly zero, which the frames
// compress to little. Every range read lies inside the installed file, every read position inside
// or at its end; every stream is used up exactly; the control frame holds at most 15 bytes for
// each byte made, and 15 more.
//
// Every byte is distrusted as in the VCDIFF decoder: memory is bounded whatever the frames say
// (below), and every callback gets ranges that lie inside what it serves.

#include <stdint.h>

#include "package_format.h"

// The delta's output is gathered into one buffer of this size before it is written, and the
// installed file is read forwards in pieces of COMPRESSED_SOURCE_READ_SIZE: the read position
// mostly moves forwards, a little at a time, so that each of its bytes is read about once.
// Memory: those two buffers, and each frame's decoder (zstd_decoder.h: at most its window, which
// the decoder bounds by ZSTD_MAX_WINDOW_SIZE, and a block).
const uint32_t COMPRESSED_OUTPUT_BUFFER_SIZE = 0x40000;
const uint32_t COMPRESSED_SOURCE_READ_SIZE = 0x100000;
const uint32_t COMPRESSED_SOURCE_LEAST_READ = 0x200;

enum CompressedResult {
    COMPRESSED_OK,
    // A frame malformed, cut short or of a kind the tool never writes, a record breaking a rule
    // above, or frames that give another size than the header states.
    COMPRESSED_DAMAGED,
    COMPRESSED_OVER_LIMIT,  // a frame asks for a window above ZSTD_MAX_WINDOW_SIZE
    COMPRESSED_PACKAGE_READ_FAILED,
    COMPRESSED_SOURCE_READ_FAILED,
    COMPRESSED_TARGET_WRITE_FAILED,
    COMPRESSED_OUT_OF_MEMORY,
};

struct CompressedStreams {
    void* context;  // passed to every callback
    // The frames lie one after the other from framesOffset in the package, which is read by
    // ranges inside them: a delta's three frames side by side, each front to back.
    uint32_t framesOffset;
    bool (*readPackage)(void* context, uint32_t position, void* buffer, uint32_t count);
    // The installed file, of the header's previousSize bytes, read by ranges inside it; a delta's
    // only.
    bool (*readSource)(void* context, uint32_t position, void* buffer, uint32_t count);
    // The file made, front to back; never more than the header's targetSize bytes in all.
    bool (*writeTarget)(void* context, const void* data, uint32_t count);
    // Every buffer comes from allocate (null when there is no memory) and goes back through
    // release, which takes null too.
    void* (*allocate)(void* context, uint32_t size);
    void (*release)(void* context, void* block);
};

// Makes the file of a header that ReadPackage found sound. *written is the number of bytes given
// to writeTarget, also on a failure (the caller discards them). The file's CRC-32C is the
// caller's to prove: a delta applied to another release's file gives another file, not a fault.
CompressedResult DecodeCompressedEntry(const CompressedHeader& header,
                                       const CompressedStreams& streams, uint32_t* written);
