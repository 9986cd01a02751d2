#pragma once
// Applies a VCDIFF delta (RFC 3284, default code table, no secondary compression) to an installed
// file, the source, giving the new file, the target. Every byte of the delta is distrusted: each
// integer, length and address is checked before it is used, and memory is bounded by the window
// limit below whatever the delta says. All file access goes through the caller's callbacks, so
// that the updater routes it through its own file handles.

#include <stdint.h>

// The largest target window, and the largest section of a window's delta encoding, that is
// decoded; a larger one is refused before anything is allocated. A window needs one buffer of its
// target length plus its three sections, so memory stays below 4 times this (16 MiB) plus one
// source block (VCDIFF_SOURCE_BLOCK_SIZE). Source segments are read by ranges, not held, so their
// length is bounded only by the source file.
//
// The target window (xdelta3's -W) hardly changes the delta's size: measured with xdelta3 3.0.11,
// -S none, default level and source window, on a 256 MiB file of random bytes with 1% of its bytes
// changed, delta bytes for target windows of 1, 2, 4 and 8 MiB:
//   single bytes changed in place        17598534  17595064  17592985  17591934
//   runs of 1 to 31 bytes changed        3739125   3736068   3734037   3733048
//   runs of 1 to 31 replaced, inserted
//   or deleted (offsets shift)           2796411   2793158   2791332   2790352
// 4 MiB costs under 0.04% against 8 MiB (xdelta3's default) and halves the memory. Encode with
// -W 4194304 or less (16384 is its least); -B, the source window, may stay at its default.
const uint32_t VCDIFF_MAX_WINDOW_SIZE = 0x400000;

// Short source copies are served from one cached, aligned block of this size. On the first delta
// above (single bytes changed), decoded natively from a file: 2235296 source reads and 1.35 s
// without the block, 4096 reads of 64 KiB and 0.24 s with it; 16 KiB blocks gave no gain. Under
// Wine, where every read is a call into its server, 256 KiB blocks applied the 1 GiB delta of
// scripts/bench in 852 ms against 879 ms with 64 KiB, for 0.25 MiB more of peak memory.
const uint32_t VCDIFF_SOURCE_BLOCK_SIZE = 0x40000;

enum VcdiffResult {
    VCDIFF_OK,
    VCDIFF_TRUNCATED,    // the delta ends inside its header or a window
    VCDIFF_DAMAGED,      // malformed: a value, length, address or checksum that cannot be right
    VCDIFF_UNSUPPORTED,  // secondary compression, a custom code table, a window copying from the
                         // target, a format version or flag this decoder does not know
    VCDIFF_OVER_LIMIT,   // a window or section above VCDIFF_MAX_WINDOW_SIZE, or a target that
                         // would pass 4 GiB
    VCDIFF_DELTA_READ_FAILED,    // readDelta returned false
    VCDIFF_SOURCE_READ_FAILED,   // readSource returned false
    VCDIFF_TARGET_WRITE_FAILED,  // writeTarget returned false
    VCDIFF_OUT_OF_MEMORY,
};

struct VcdiffStreams {
    void* context;  // passed to every callback
    // The delta, deltaSize bytes, is read front to back exactly once: each call asks for the next
    // count bytes (count > 0), never past deltaSize.
    uint32_t deltaSize;
    bool (*readDelta)(void* context, void* buffer, uint32_t count);
    // The source, sourceSize bytes, is read by ranges that always lie inside it.
    uint32_t sourceSize;
    bool (*readSource)(void* context, uint32_t position, void* buffer, uint32_t count);
    // The target is written front to back, each window once it is decoded and checked in full.
    bool (*writeTarget)(void* context, const void* data, uint32_t count);
    // The windows' Adler-32 (the encoder's extension) is then read but not computed: for a caller
    // that proves the whole target by a stronger checksum of its own, computing it is the larger
    // part of the decoding time.
    bool skipWindowChecksums;
};

// Decodes the whole delta. *targetSize is the number of bytes given to writeTarget, also when the
// result is not VCDIFF_OK (what was written before the failure; the caller discards it).
VcdiffResult DecodeVcdiff(const VcdiffStreams& streams, uint32_t* targetSize);
