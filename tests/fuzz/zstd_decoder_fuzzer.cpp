// Feeds arbitrary frames to the Zstandard decoder and aborts on anything it does not promise: a
// read of no bytes or past the frame, a span of no bytes or longer than a block, more bytes than
// the content size, an end before the last byte was read or with another length than the content
// size, memory above its bound or not given back. Whatever it decodes to the end, the real decoder
// (libzstd) must decode to the same bytes. The sanitizers catch the rest.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zstd.h>

#include <algorithm>
#include <string>

#include "zstd_decoder.h"

namespace {

// Small enough that every input runs fast, large enough for windows that wrap.
const uint32_t CONTENT_LIMIT = 1 << 20;

struct Io {
    const uint8_t* frame;
    uint32_t left;
    int held;
    uint32_t largestAllocation;
};

bool Read(void* context, void* buffer, uint32_t count) {
    Io& io = *static_cast<Io*>(context);
    if (count == 0 || count > io.left) abort();
    memcpy(buffer, io.frame, count);
    io.frame += count;
    io.left -= count;
    return true;
}

void* Allocate(void* context, uint32_t size) {
    Io& io = *static_cast<Io*>(context);
    io.largestAllocation = std::max(io.largestAllocation, size);
    void* block = malloc(size);
    io.held += block != nullptr;
    return block;
}

void Release(void* context, void* block) {
    static_cast<Io*>(context)->held -= block != nullptr;
    free(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    Io io = {data, static_cast<uint32_t>(size), 0, 0};
    const ZstdInput input = {&io, static_cast<uint32_t>(size), Read, Allocate, Release};
    ZstdDecoder* decoder;
    ZstdResult result = OpenZstdFrame(input, CONTENT_LIMIT, &decoder);
    if (result != ZSTD_OK) {
        if (decoder != nullptr || io.held != 0) abort();
        return 0;
    }
    // The decoder opened the frame, so its content size is one the real decoder reads too; the
    // window is the content size or the byte after the frame header's descriptor.
    const unsigned long long contentSize = ZSTD_getFrameContentSize(data, size);
    if (contentSize > CONTENT_LIMIT) abort();
    uint64_t window = contentSize;
    if ((data[4] & 0x20) == 0) {
        const uint64_t base = 1ull << (10 + (data[5] >> 3));
        window = base + (base >> 3) * (data[5] & 7);
    }
    const uint64_t block = std::min<uint64_t>(window, 131072);
    const uint64_t bound = std::min<uint64_t>(window, contentSize) + 2 * block + 20480;
    if (io.largestAllocation > bound) abort();

    std::string out;
    const uint8_t* bytes;
    uint32_t count;
    while ((result = NextZstdBytes(decoder, &bytes, &count)) == ZSTD_OK) {
        if (count == 0 || count > block) abort();
        out.append(reinterpret_cast<const char*>(bytes), count);
        if (out.size() > contentSize) abort();
    }
    if (NextZstdBytes(decoder, &bytes, &count) != result || count != 0) abort();
    CloseZstdFrame(decoder);
    if (io.held != 0) abort();
    if (result == ZSTD_END) {
        if (io.left != 0 || out.size() != contentSize) abort();
        std::string expected(out.size() + 1, '\0');
        const size_t n = ZSTD_decompress(&expected[0], expected.size(), data, size);
        if (ZSTD_isError(n) || expected.compare(0, n, out) != 0 || n != out.size()) abort();
    }
    return 0;
}
