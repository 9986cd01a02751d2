// Feeds arbitrary deltas to the VCDIFF decoder against a source of known bytes, and aborts on any
// request outside what the decoder promises: a source range outside the source, a delta read past
// its end, a count written that differs from what it gave. The sanitizers catch the rest. Input:
// the source's length (2 bytes, big-endian; the source is the start of the fixtures' source), then
// the delta.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fixture_data.h"
#include "vcdiff_decoder.h"

namespace {

struct Io {
    const uint8_t* delta;
    uint32_t deltaLeft;
    const std::string* source;
    uint64_t written;
    uint32_t byteSum;
};

bool ReadDelta(void* context, void* buffer, uint32_t count) {
    Io& io = *static_cast<Io*>(context);
    if (count == 0 || count > io.deltaLeft) abort();
    memcpy(buffer, io.delta, count);
    io.delta += count;
    io.deltaLeft -= count;
    return true;
}

bool ReadSource(void* context, uint32_t position, void* buffer, uint32_t count) {
    const std::string& source = *static_cast<Io*>(context)->source;
    if (count == 0 || position > source.size() || count > source.size() - position) abort();
    memcpy(buffer, source.data() + position, count);
    return true;
}

bool WriteTarget(void* context, const void* data, uint32_t count) {
    if (count == 0 || count > VCDIFF_MAX_WINDOW_SIZE) abort();
    // Reading every byte shows the sanitizers a count that passes the decoder's buffer.
    Io& io = *static_cast<Io*>(context);
    for (uint32_t i = 0; i < count; ++i) io.byteSum += static_cast<const uint8_t*>(data)[i];
    io.written += count;
    return true;
}

void* Allocate(void*, uint32_t size) {
    return malloc(size);
}

void Release(void*, void* block) {
    free(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string fullSource = vcdiff_fixture::Source();
    if (size < 2) return 0;
    size_t sourceSize = static_cast<size_t>(data[0]) << 8 | data[1];
    if (sourceSize > fullSource.size()) sourceSize = fullSource.size();
    const std::string source = fullSource.substr(0, sourceSize);
    Io io = {data + 2, static_cast<uint32_t>(size - 2), &source, 0, 0};
    const VcdiffStreams streams = {
        &io,        io.deltaLeft, ReadDelta,  static_cast<uint32_t>(source.size()),
        ReadSource, WriteTarget,  UINT32_MAX, false,
        Allocate,   Release};
    uint32_t written = 0;
    const VcdiffResult result = DecodeVcdiff(streams, &written);
    if (written != io.written) abort();
    // Only a stream read to its end is a success.
    if (result == VCDIFF_OK && io.deltaLeft != 0) abort();
    return 0;
}
