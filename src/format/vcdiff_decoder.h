#pragma once
// Applies a VCDIFF delta (RFC 3284, default code table, no secondary compression) to an installed
// file, the source, giving the new file, the target. Every byte of the delta is distrusted: each
// integer, length and address is checked before it is used, and memory is bounded by the window
// limit below whatever the delta says. All file access and every allocation go through the
// caller's callbacks, so that the updater routes them through its own file handles and allocator.

#include <stdint.h>

// The largest target window, and the largest section of a window's delta encoding, that is
// decoded; a larger one is refused before anything is allocated. Memory, whatever the delta says:
// one buffer of a window's target length plus its three sections (below 4 times this), the source
// cache (VCDIFF_SOURCE_CACHE_SIZE), the queue of copies (VCDIFF_COPY_RECORDS of 12 bytes) and 2
// bytes for each 4 KiB of the source. The publisher's tool makes windows of 1 MiB
// (tools/delta_entry.h), so that its updaters need about 2.5 MiB for a 100 MiB file; updaters
// made with larger windows before stay readable. Source segments are read by ranges, not held, so
// their length is bounded only by the source file.
//
// The target window (xdelta3's -W) hardly changes the delta's size: measured with xdelta3 3.0.11,
// -S none, default level and source window, on a 256 MiB file of random bytes with 1% of its bytes
// changed, delta bytes for target windows of 1, 2, 4 and 8 MiB:
//   single bytes changed in place        17598534  17595064  17592985  17591934
//   runs of 1 to 31 bytes changed        3739125   3736068   3734037   3733048
//   runs of 1 to 31 replaced, inserted
//   or deleted (offsets shift)           2796411   2793158   2791332   2790352
const uint32_t VCDIFF_MAX_WINDOW_SIZE = 0x400000;

// How the source is read. A recompiled program's copies are short (75 bytes on average) and jump
// across the whole file within one window, so reading each where it stands, or through a few
// cached blocks, reads the same places many times over. Instead a window's short source copies
// wait in a queue, each wanting the 4 KiB blocks it reads; then the wanted blocks are read in
// ascending order, runs of neighbours in one call, as many as the cache holds, and every waiting
// copy takes what the cache holds of it; and so on until every copy is made. Each wanted block is
// read once for each filling of the queue (once a window, unless a window has more copies than
// the queue holds). Copies from the target window wait too, and are made last, in their order.
// Copies of VCDIFF_DIRECT_READ_SIZE bytes or more are read straight into the window at once:
// a read of their own costs less than copying them a second time out of the cache.
//
// Measured on a real 99 MiB native binary and its next release (-9, 1 MiB windows, 1.27 million
// source copies), what the source reads would cost:
//   one cached block of 256 KiB (before)                  327682 reads, 81920 MiB
//   64 blocks of 64 KiB, least recently used replaced     73505 reads,  4594 MiB
//   512 blocks of 4 KiB, least recently used replaced    123353 reads,   482 MiB
//   wanted blocks in ascending order: 64 KiB blocks       12139 reads,  2100 MiB
//                                     16 KiB blocks       31196 reads,   995 MiB
//                                      4 KiB blocks       57964 reads,   430 MiB
// Under Wine a seek and a read cost about 1.3 us and each MiB read 0.14 ms, so 4 KiB blocks and
// 16 KiB ones cost the same (133 and 180 ms), and 1 KiB and 2 KiB blocks little less (140 and 132
// ms). The cache's size hardly matters once the blocks are read in order: 2 MiB saves 0.2% of the
// reads of 1 MiB.
const uint32_t VCDIFF_SOURCE_BLOCK_SIZE = 0x1000;
const uint32_t VCDIFF_SOURCE_CACHE_SIZE = 0x100000;
const uint32_t VCDIFF_DIRECT_READ_SIZE = 0x4000;
const uint32_t VCDIFF_COPY_RECORDS = 0x8000;

enum VcdiffResult {
    VCDIFF_OK,
    VCDIFF_TRUNCATED,    // the delta ends inside its header or a window
    VCDIFF_DAMAGED,      // malformed: a value, length, address or checksum that cannot be right
    VCDIFF_UNSUPPORTED,  // secondary compression, a custom code table, a window copying from the
                         // target, a format version or flag this decoder does not know
    VCDIFF_OVER_LIMIT,   // a window or section above VCDIFF_MAX_WINDOW_SIZE, or a target that
                         // would pass targetLimit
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
    // The target is written front to back, each window once it is decoded and checked in full;
    // a window that would take it past targetLimit bytes is refused before it is decoded, so that a
    // few bytes of delta cannot fill a disk.
    bool (*writeTarget)(void* context, const void* data, uint32_t count);
    uint32_t targetLimit;
    // The windows' Adler-32 (the encoder's extension) is then read but not computed: for a caller
    // that proves the whole target by a stronger checksum of its own, computing it is the larger
    // part of the decoding time.
    bool skipWindowChecksums;
    // Every buffer the decoder holds comes from allocate (null when there is no memory) and goes
    // back through release, which takes null too: the updater passes its own, so that the fault
    // test can make each allocation fail.
    void* (*allocate)(void* context, uint32_t size);
    void (*release)(void* context, void* block);
};

// Decodes the whole delta. *targetSize is the number of bytes given to writeTarget, also when the
// result is not VCDIFF_OK (what was written before the failure; the caller discards it).
VcdiffResult DecodeVcdiff(const VcdiffStreams& streams, uint32_t* targetSize);
