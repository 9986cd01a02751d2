#pragma once
// Decodes one Zstandard frame as the publisher's tool writes it: its content size stated, no
// dictionary, no checksum; raw, RLE and compressed blocks, every literals and sequences mode,
// single segment or windowed. Every byte of the frame is distrusted: each size, table, bit stream
// and offset is checked before it is used, and memory is bounded by the limits below whatever the
// frame says. The frame is read and every buffer allocated through the caller's callbacks, so that
// the updater routes them through its own file handles and allocator, and the decoded bytes are
// handed out a block at a time straight from the history buffer, without a copy. There is no global
// mutable state: several frames decode side by side.

#include <stdint.h>

// The largest window a frame may ask for; larger ones are refused (ZSTD_OVER_LIMIT) before
// anything is allocated.
const uint32_t ZSTD_MAX_WINDOW_SIZE = 0x800000;  // 8 MiB

enum ZstdResult {
    ZSTD_OK,           // *bytes/*count hold the next decoded bytes
    ZSTD_END,          // the frame ended, its content size was met and the input is used up exactly
    ZSTD_TRUNCATED,    // the input ends inside the frame
    ZSTD_DAMAGED,      // malformed: any value, table, bit stream, offset or size that cannot be
                       // right, bytes after the frame, a content size that the blocks do not give
    ZSTD_UNSUPPORTED,  // skippable frame, dictionary id, content checksum flag, no content size
    ZSTD_OVER_LIMIT,   // a window above ZSTD_MAX_WINDOW_SIZE
    ZSTD_TOO_LONG,     // a content size above contentLimit, which the caller knows to be wrong
    ZSTD_READ_FAILED,  // input.read returned false
    ZSTD_OUT_OF_MEMORY,  // input.allocate returned null
};

struct ZstdInput {
    void* context;  // passed to every callback
    uint32_t size;  // the frame's bytes, read front to back exactly once, never past size
    bool (*read)(void* context, void* buffer, uint32_t count);  // next count (>0) bytes
    void* (*allocate)(void* context, uint32_t size);            // null when no memory
    void (*release)(void* context, void* block);                // takes null too
};

struct ZstdDecoder;  // opaque; lives in memory from input.allocate

// Reads the frame header. Refuses (and allocates nothing) a window above ZSTD_MAX_WINDOW_SIZE or a
// frame content size above contentLimit (ZSTD_TOO_LONG). Memory: the history buffer is min(window,
// content size) plus at most one block (128 KiB) and the tables, whatever the frame says. A block's
// literals are decoded into its own room in the history buffer, ahead of its output; besides the
// tables (about 16 KiB) there is only the buffer of one block's compressed bytes, at most a block
// and never more than the input. All of it is one allocation, made here; *decoder is null unless
// the result is ZSTD_OK.
ZstdResult OpenZstdFrame(const ZstdInput& input, uint32_t contentLimit, ZstdDecoder** decoder);
// The next decoded bytes, in order: a span valid until the next call (typically one block's
// output, zero-copy from the history buffer). ZSTD_END once everything was given. A failure is
// final: every later call gives it again.
ZstdResult NextZstdBytes(ZstdDecoder* decoder, const uint8_t** bytes, uint32_t* count);
// Releases everything; takes null.
void CloseZstdFrame(ZstdDecoder* decoder);
