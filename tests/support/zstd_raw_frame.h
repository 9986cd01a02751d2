#pragma once
// Zstandard frames made by hand, without an encoder: raw blocks, and a run of one byte as an RLE
// block. The updater's decoder takes them as any frame, so that tests can drive every path that a
// compressed entry takes, and lay out frames that are malformed in chosen ways.

#include <stdint.h>

#include <algorithm>
#include <string>

#include "test_bytes.h"

const uint32_t ZSTD_FRAME_MAGIC = 0xFD2FB528;
// The largest block's content: the frame's window caps it too, which is never smaller here.
const size_t ZSTD_BLOCK_LIMIT = 0x20000;
// Frames up to this content size are written as one segment, whose window is the content size;
// larger ones with a window of 128 KiB, which is all that raw and RLE blocks need, as a decoder
// that bounds its window (8 MiB in the updater's) must accept them.
const uint32_t ZSTD_SINGLE_SEGMENT_LIMIT = 0x800000;

enum class ZstdBlockType : uint32_t { RAW = 0, RLE = 1, COMPRESSED = 2, RESERVED = 3 };

// A block header: bit 0 the last block, bits 1 and 2 the type, bits 3 to 23 the size.
inline std::string ZstdBlockHeader(bool last, ZstdBlockType type, uint32_t size) {
    const uint32_t header = (last ? 1u : 0u) | static_cast<uint32_t>(type) << 1 | size << 3;
    return std::string{static_cast<char>(header), static_cast<char>(header >> 8),
                       static_cast<char>(header >> 16)};
}

// The magic and the frame header that declares contentSize as a 4-byte content size
// (Frame_Content_Size_flag 2), as one segment or after a window descriptor of 128 KiB.
inline std::string ZstdFrameHeader(uint32_t contentSize, bool singleSegment = true) {
    std::string bytes(4, '\0');
    PutU32(bytes, 0, ZSTD_FRAME_MAGIC);
    bytes += static_cast<char>(2 << 6 | (singleSegment ? 1 << 5 : 0));
    if (!singleSegment) bytes += static_cast<char>(7 << 3);  // 2^(10 + 7) bytes
    std::string size(4, '\0');
    PutU32(size, 0, contentSize);
    return bytes + size;
}

// One block of content: an RLE block where it is one byte repeated (at least two), else raw.
inline std::string ZstdBlock(const std::string& content, bool last) {
    const bool run =
        content.size() > 1 && content.find_first_not_of(content[0]) == std::string::npos;
    const uint32_t size = static_cast<uint32_t>(content.size());
    if (run) return ZstdBlockHeader(last, ZstdBlockType::RLE, size) + content[0];
    return ZstdBlockHeader(last, ZstdBlockType::RAW, size) + content;
}

// The frame of content, in blocks of at most blockSize bytes; an empty content is one empty last
// raw block. declaredSize, where given, is put in the header in place of the content's size.
inline std::string ZstdFrame(const std::string& content, size_t blockSize = ZSTD_BLOCK_LIMIT,
                             int64_t declaredSize = -1) {
    const uint32_t declared = declaredSize < 0 ? static_cast<uint32_t>(content.size())
                                               : static_cast<uint32_t>(declaredSize);
    std::string frame = ZstdFrameHeader(declared, content.size() <= ZSTD_SINGLE_SEGMENT_LIMIT);
    if (content.empty()) return frame + ZstdBlockHeader(true, ZstdBlockType::RAW, 0);
    for (size_t at = 0; at < content.size(); at += blockSize) {
        const size_t size = std::min(blockSize, content.size() - at);
        frame += ZstdBlock(content.substr(at, size), at + size == content.size());
    }
    return frame;
}
