/*
 * Compresses one buffer into a single zstd frame. It first checks the window log against the
 * library's lower bound and ZSTD_FRAME_MAX_WINDOW_LOG, and the level against 1 through
 * ZSTD_maxCLevel(). It then creates a context owned by a unique_ptr, sets the parameters in order
 * and pledges the input size. Finally it compresses into a buffer of ZSTD_compressBound bytes and
 * trims it to the length written. On any failure frame is left empty and error holds the reason.
 */
#include "zstd_frame.h"

#include <zstd.h>

#include <memory>
#include <utility>

namespace {

// Lets unique_ptr free the compression context on every return.
struct ContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

}  // namespace

bool CompressZstdFrame(const uint8_t* data, size_t size, const ZstdFrameSettings& settings,
                       std::vector<uint8_t>* frame, std::string* error) {
    frame->clear();
    const ZSTD_bounds windows = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
    if (settings.windowLog < windows.lowerBound || settings.windowLog > ZSTD_FRAME_MAX_WINDOW_LOG) {
        *error = "window log " + std::to_string(settings.windowLog) + " is outside " +
                 std::to_string(windows.lowerBound) + ".." +
                 std::to_string(ZSTD_FRAME_MAX_WINDOW_LOG);
        return false;
    }
    // Zero and negative levels are refused, even though the library accepts them.
    if (settings.level < 1 || settings.level > ZSTD_maxCLevel()) {
        *error = "level " + std::to_string(settings.level) + " is outside 1.." +
                 std::to_string(ZSTD_maxCLevel());
        return false;
    }
    std::unique_ptr<ZSTD_CCtx, ContextFree> context(ZSTD_createCCtx());
    if (!context) {
        *error = "out of memory";
        return false;
    }
    // The level first: it sets every parameter, which the window and the flags then override.
    // Long distance matching is left to the library's own choice when not asked for: at these
    // windows it chooses not to use it.
    const std::pair<ZSTD_cParameter, int> parameters[] = {
        {ZSTD_c_compressionLevel, settings.level},
        {ZSTD_c_windowLog, settings.windowLog},
        {ZSTD_c_contentSizeFlag, 1},
        {ZSTD_c_checksumFlag, 0},
        {ZSTD_c_dictIDFlag, 0},
        {ZSTD_c_enableLongDistanceMatching, 1},
    };
    // Long distance matching is the last entry, so a count of 5 leaves it unset and the library
    // decides.
    const size_t count = settings.longDistanceMatching ? 6 : 5;
    for (size_t i = 0; i < count; ++i) {
        const std::pair<ZSTD_cParameter, int>& parameter = parameters[i];
        const size_t result =
            ZSTD_CCtx_setParameter(context.get(), parameter.first, parameter.second);
        if (ZSTD_isError(result)) {
            *error = std::string("cannot set the compressor: ") + ZSTD_getErrorName(result);
            return false;
        }
    }
    // The pledged size equals size, so together with the content-size flag the frame header
    // records the exact input length.
    size_t result = ZSTD_CCtx_setPledgedSrcSize(context.get(), size);
    if (!ZSTD_isError(result)) {
        frame->resize(ZSTD_compressBound(size));
        result = ZSTD_compress2(context.get(), frame->data(), frame->size(), data, size);
    }
    if (ZSTD_isError(result)) {
        frame->clear();
        *error = std::string("cannot compress: ") + ZSTD_getErrorName(result);
        return false;
    }
    // Shrinks the buffer from the compressBound capacity to the number of bytes ZSTD_compress2
    // reported writing.
    frame->resize(result);
    return true;
}
