#pragma once
// Compressing a buffer into one Zstandard frame that the updater's decoder takes: the content
// size in the header (the updater sizes its output by it), no checksum (the entry's CRC-32C
// covers the file), no dictionary ID, and a window of at most 8 MiB.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The updater refuses frames whose window passes 1 << ZSTD_FRAME_MAX_WINDOW_LOG bytes.
const int ZSTD_FRAME_MAX_WINDOW_LOG = 23;

struct ZstdFrameSettings {
    int level = 19;  // 1 to 22; above 19 only with the window capped as here
    int windowLog = ZSTD_FRAME_MAX_WINDOW_LOG;
    bool longDistanceMatching = false;
};

// Replaces frame with exactly one frame holding size bytes of data. False, with error saying
// why, when the settings are out of range (a windowLog above ZSTD_FRAME_MAX_WINDOW_LOG among
// them) or the library fails.
bool CompressZstdFrame(const uint8_t* data, size_t size, const ZstdFrameSettings& settings,
                       std::vector<uint8_t>* frame, std::string* error);
