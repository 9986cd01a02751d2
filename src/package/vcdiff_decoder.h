#pragma once
// Applies a VCDIFF delta (RFC 3284, default code table, no secondary compression) to an installed
// file, the source, giving the new file, the target. Every byte of the delta is distrusted: each
// integer, length and address is checked before it is used, and memory is bounded by the window
// limit below whatever the delta says. All file access goes through the caller's callbacks, so
// that the updater routes it through its own file handles.

#include <stdint.h>

// The largest target window, and the largest section of a window's delta encoding, that is
// decoded; a larger one is refused before anything is allocated. A window needs one buffer of its
// target length plus its three sections, so memory stays below 4 times this (16 MiB) plus the
// source block cache (VCDIFF_SOURCE_BLOCK_SIZE).
//
// Measured with the encoder at its default level and no secondary compression on a 256 MiB file
// of random bytes with 1% of its bytes changed: changes in place as single bytes gave a delta of
// 17598534 bytes with 1 MiB target windows (-W), 17595064 with 2 MiB, 17592985 with 4 MiB and
// 17591934 with 8 MiB; changes in runs of 1 to 31 bytes gave 3739125, 3736068, 3734037 and
// 3733048. Scattered insertions and deletions: see the measurements in the decoder's source. The
// window size changes the delta by less than 0.1%, so 4 MiB costs nothing measurable and halves
// the memory of 8 MiB. Encode with a target window of at most 4 MiB (-W 4194304).
const uint32_t VCDIFF_MAX_WINDOW_SIZE = 0x400000;

// Source data is read in aligned blocks of this size through one cached block, so that the many
// short copies of a delta against a lightly changed file cost one read each block, not one each.
const uint32_t VCDIFF_SOURCE_BLOCK_SIZE = 0x10000;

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
};

// Decodes the whole delta. *targetSize is the number of bytes given to writeTarget, also when the
// result is not VCDIFF_OK (what was written before the failure; the caller discards it).
VcdiffResult DecodeVcdiff(const VcdiffStreams& streams, uint32_t* targetSize);
