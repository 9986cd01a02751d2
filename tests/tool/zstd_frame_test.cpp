// Zstandard frames as the updater takes them: exactly one frame, the content size in its header,
// no checksum, no dictionary ID, a window of at most 8 MiB whatever the level; read back with the
// library's own decoder.
#include "zstd_frame.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// The frame header's fields, read as RFC 8878 lays them out.
struct FrameHeader {
    bool contentSizePresent;
    uint64_t contentSize;
    bool checksum;
    bool dictionaryId;
    uint64_t windowSize;
};

// Parses only what ExpectOneFrameOf checks. It returns false for fewer than six bytes, another
// magic, or a size field running past the end; the dictionary ID's bytes are skipped unread.
bool ReadFrameHeader(const Bytes& frame, FrameHeader* header) {
    if (frame.size() < 6 || frame[0] != 0x28 || frame[1] != 0xB5 || frame[2] != 0x2F ||
        frame[3] != 0xFD) {
        return false;
    }
    const uint8_t descriptor = frame[4];
    const int sizeFlag = descriptor >> 6;
    // A single-segment frame has no window byte, so its content size stands in for the window.
    const bool singleSegment = (descriptor & 0x20) != 0;
    header->checksum = (descriptor & 0x04) != 0;
    header->dictionaryId = (descriptor & 0x03) != 0;
    size_t at = 5;
    uint64_t window = 0;
    if (!singleSegment) {
        const uint8_t exponent = frame[at] >> 3;
        const uint8_t mantissa = frame[at] & 7;
        // Example: a window byte of 0x68 gives exponent 13 and mantissa 0, so 1 << 23 = 8 MiB;
        // 0x6C, with mantissa 4, adds half the base for 12 MiB.
        const uint64_t base = uint64_t{1} << (10 + exponent);
        window = base + base / 8 * mantissa;
        ++at;
    }
    static const size_t ID_BYTES[] = {0, 1, 2, 4};
    at += ID_BYTES[descriptor & 3];
    static const size_t SIZE_BYTES[] = {0, 2, 4, 8};
    size_t sizeBytes = SIZE_BYTES[sizeFlag];
    // Flag 0 means no size field, except in a single-segment frame, where it means one byte.
    if (sizeFlag == 0 && singleSegment) sizeBytes = 1;
    if (frame.size() < at + sizeBytes) return false;
    uint64_t size = 0;
    for (size_t i = 0; i < sizeBytes; ++i) size |= uint64_t{frame[at + i]} << (8 * i);
    // The two-byte form stores the size less 256: stored bytes 0x2C 0x00 read as 44, so the size
    // is 300.
    if (sizeBytes == 2) size += 256;
    header->contentSizePresent = sizeBytes != 0;
    header->contentSize = size;
    // A single segment's window is its content.
    header->windowSize = singleSegment ? size : window;
    return true;
}

// Bytes that compress, with repeats both nearer and farther than 8 MiB.
Bytes Repetitive(size_t size) {
    // A 256 KiB block of six-bit values, repeated and then cut to size: 10 MiB + 17 bytes is 40
    // whole blocks and 17 bytes, and size 0 yields nothing.
    Bytes block(0x40000);
    uint32_t seed = 99;
    for (uint8_t& byte : block) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<uint8_t>((seed >> 24) & 0x3F);
    }
    Bytes bytes;
    while (bytes.size() < size) bytes.insert(bytes.end(), block.begin(), block.end());
    bytes.resize(size);
    return bytes;
}

void ExpectOneFrameOf(const Bytes& frame, const Bytes& data) {
    // Equal only when the buffer is one frame with nothing after it, so stray leading or trailing
    // bytes fail here.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(frame.data(), frame.size()), frame.size());
    FrameHeader header;
    ASSERT_TRUE(ReadFrameHeader(frame, &header));
    EXPECT_TRUE(header.contentSizePresent);
    EXPECT_EQ(header.contentSize, data.size());
    EXPECT_FALSE(header.checksum);
    EXPECT_FALSE(header.dictionaryId);
    EXPECT_LE(header.windowSize, uint64_t{1} << ZSTD_FRAME_MAX_WINDOW_LOG);
    // One byte more than the data: a frame that makes one byte too many still decodes, then fails
    // the comparison.
    Bytes decoded(data.size() + 1);
    const size_t size = ZSTD_decompress(decoded.data(), decoded.size(), frame.data(), frame.size());
    ASSERT_FALSE(ZSTD_isError(size)) << ZSTD_getErrorName(size);
    decoded.resize(size);
    EXPECT_TRUE(decoded == data);
}

TEST(ZstdFrameTest, OneFrameTheUpdaterTakesAtEachSetting) {
    const struct {
        size_t size;
        ZstdFrameSettings settings;
    } cases[] = {
        {0, {}},
        {1, {}},
        {300, {1, ZSTD_FRAME_MAX_WINDOW_LOG, false}},
        // Larger than the window: the levels whose own windows are larger still keep to it.
        {(10 << 20) + 17, {19, ZSTD_FRAME_MAX_WINDOW_LOG, false}},
        {(10 << 20) + 17, {22, ZSTD_FRAME_MAX_WINDOW_LOG, false}},
        {(10 << 20) + 17, {19, ZSTD_FRAME_MAX_WINDOW_LOG, true}},
        {(10 << 20) + 17, {3, 20, false}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.size << " bytes, level " << test.settings.level
                                        << ", window log " << test.settings.windowLog
                                        << (test.settings.longDistanceMatching ? ", long" : ""));
        const Bytes data = Repetitive(test.size);
        // Starts non-empty, so the frame must replace these bytes rather than follow them, or the
        // magic check fails.
        Bytes frame = {1, 2, 3};
        std::string error;
        ASSERT_TRUE(CompressZstdFrame(data.data(), data.size(), test.settings, &frame, &error))
            << error;
        ExpectOneFrameOf(frame, data);
        // Only a window log below the maximum, here 20 for 1 MiB, gets a tighter bound than the
        // updater's limit.
        if (test.settings.windowLog < ZSTD_FRAME_MAX_WINDOW_LOG && test.size > 0) {
            FrameHeader header;
            ASSERT_TRUE(ReadFrameHeader(frame, &header));
            EXPECT_LE(header.windowSize, uint64_t{1} << test.settings.windowLog);
        }
    }
}

TEST(ZstdFrameTest, RefusesSettingsOutOfRange) {
    const struct {
        ZstdFrameSettings settings;
        const char* error;
    } cases[] = {
        {{19, ZSTD_FRAME_MAX_WINDOW_LOG + 1, false}, "window log 24 is outside 10..23"},
        {{19, 9, false}, "window log 9 is outside 10..23"},
        {{0, ZSTD_FRAME_MAX_WINDOW_LOG, false}, "level 0 is outside 1..22"},
        {{23, ZSTD_FRAME_MAX_WINDOW_LOG, false}, "level 23 is outside 1..22"},
    };
    const Bytes data = Repetitive(1000);
    for (const auto& test : cases) {
        // Non-empty beforehand, because a refusal must also empty the output it was given.
        Bytes frame = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(CompressZstdFrame(data.data(), data.size(), test.settings, &frame, &error));
        EXPECT_EQ(error, test.error);
        EXPECT_TRUE(frame.empty());
    }
}

}  // namespace
