// Feeds arbitrary compressed entries to DecodeCompressedEntry, with an installed file of known
// bytes, and aborts on anything it does not promise: a read of no bytes or outside a frame or the
// installed file, a write of no bytes or past the header's targetSize, a *written that differs from
// what was written, a success that leaves a frame unread or makes another size, memory above what
// the header's sizes allow or not given back. The sanitizers catch the rest.
//
// Input: a flags byte (bit 0: a delta, else a whole file; bit 1: the parts are the streams
// themselves, which the real encoder (libzstd) turns into frames, else they are the frames), the
// targetSize and the installed file's size (2 bytes each, little-endian), the sizes of the first
// two parts (2 bytes each), then the parts, the last taking what is left. A whole file has one
// part. Where the parts are streams, what the decoder makes is also held against the records
// applied here, rule by rule: the same file, or a refusal of the same streams.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zstd.h>

#include <string>

#include "compressed_entry.h"

namespace {

const uint32_t BLOCK = 131072;

struct Io {
    std::string package;
    uint32_t frameStart[COMPRESSED_FRAMES];
    uint32_t frameEnd[COMPRESSED_FRAMES];
    uint64_t packageBytes;
    const uint8_t* installed;  // null for a whole file, which reads none
    uint32_t installedSize;
    uint32_t targetSize;
    std::string made;
    int held;
    uint64_t heldBytes, peakBytes;
};

bool ReadPackage(void* context, uint32_t position, void* buffer, uint32_t count) {
    Io& io = *static_cast<Io*>(context);
    bool inside = false;
    for (uint32_t i = 0; i < COMPRESSED_FRAMES; ++i) {
        inside = inside || (position >= io.frameStart[i] && position <= io.frameEnd[i] &&
                            count <= io.frameEnd[i] - position);
    }
    if (count == 0 || !inside) abort();
    memcpy(buffer, io.package.data() + position, count);
    io.packageBytes += count;
    return true;
}

bool ReadSource(void* context, uint32_t position, void* buffer, uint32_t count) {
    Io& io = *static_cast<Io*>(context);
    if (io.installed == nullptr || count == 0 || position > io.installedSize ||
        count > io.installedSize - position) {
        abort();
    }
    memcpy(buffer, io.installed + position, count);
    return true;
}

bool WriteTarget(void* context, const void* data, uint32_t count) {
    Io& io = *static_cast<Io*>(context);
    if (count == 0 || count > io.targetSize - io.made.size()) abort();
    // Taking every byte shows the sanitizers a count that passes the decoder's buffer.
    io.made.append(static_cast<const char*>(data), count);
    return true;
}

// Each block carries its size in the 16 bytes before it, so that release can count it off and
// the block keeps malloc's alignment.
void* Allocate(void* context, uint32_t size) {
    Io& io = *static_cast<Io*>(context);
    uint64_t* block = static_cast<uint64_t*>(malloc(size + 16));
    if (block == nullptr) return nullptr;
    *block = size;
    ++io.held;
    io.heldBytes += size;
    if (io.heldBytes > io.peakBytes) io.peakBytes = io.heldBytes;
    return block + 2;
}

void Release(void* context, void* memory) {
    if (memory == nullptr) return;
    Io& io = *static_cast<Io*>(context);
    uint64_t* block = static_cast<uint64_t*>(memory) - 2;
    --io.held;
    io.heldBytes -= *block;
    free(block);
}

std::string Compress(const std::string& content) {
    static ZSTD_CCtx* const context = ZSTD_createCCtx();
    ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_dictIDFlag, 0);
    std::string frame(ZSTD_compressBound(content.size()), '\0');
    const size_t size =
        ZSTD_compress2(context, &frame[0], frame.size(), content.data(), content.size());
    if (ZSTD_isError(size)) abort();
    frame.resize(size);
    return frame;
}

// The records applied one rule at a time, as written in compressed_entry.h; false where one is
// broken.
bool ApplyRecords(const std::string parts[COMPRESSED_FRAMES], const uint8_t* installed,
                  uint32_t installedSize, uint32_t targetSize, std::string* made) {
    const std::string &control = parts[0], &diff = parts[1], &extra = parts[2];
    if (control.size() > 15 * (uint64_t{targetSize} + 1) || diff.size() > targetSize ||
        extra.size() > targetSize) {
        return false;
    }
    size_t at = 0, diffAt = 0, extraAt = 0;
    auto number = [&](uint32_t* value) {
        uint64_t v = 0;
        for (int i = 0; i < 5; ++i) {
            if (at == control.size()) return false;
            const uint8_t byte = static_cast<uint8_t>(control[at++]);
            if (i == 4 && byte > 0x0F) return false;
            v |= uint64_t{byte & 0x7Fu} << (7 * i);
            if ((byte & 0x80) == 0) {
                *value = static_cast<uint32_t>(v);
                return true;
            }
        }
        return false;
    };
    int64_t from = 0;
    while (at < control.size()) {
        uint32_t add, copy, seek;
        if (!number(&add) || !number(&copy) || !number(&seek)) return false;
        if (from + add > installedSize || made->size() + uint64_t{add} + copy > targetSize) {
            return false;
        }
        if (add > diff.size() - diffAt || copy > extra.size() - extraAt) return false;
        for (uint32_t i = 0; i < add; ++i) {
            *made += static_cast<char>(installed[from + i] + diff[diffAt + i]);
        }
        diffAt += add;
        *made += extra.substr(extraAt, copy);
        extraAt += copy;
        from += add + static_cast<int64_t>(static_cast<int32_t>((seek >> 1) ^ (0u - (seek & 1))));
        if (from < 0 || from > installedSize) return false;
    }
    return made->size() == targetSize && diffAt == diff.size() && extraAt == extra.size();
}

uint32_t Little16(const uint8_t* bytes) {
    return bytes[0] | uint32_t{bytes[1]} << 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t installed[0x10000];
    static bool laid = false;
    if (!laid) {
        for (uint32_t i = 0; i < sizeof installed; ++i) {
            installed[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
        }
        laid = true;
    }
    if (size < 9) return 0;
    const bool delta = (data[0] & 1) != 0, streams = (data[0] & 2) != 0;
    CompressedHeader h = {};
    h.magic = COMPRESSED_MAGIC;
    h.version = COMPRESSED_VERSION;
    h.form = delta ? COMPRESSED_DELTA : COMPRESSED_WHOLE;
    h.previous = delta ? EXPECT_FILE : EXPECT_ANY;
    h.targetSize = Little16(data + 1);
    h.previousSize = delta ? Little16(data + 3) : 0;
    std::string parts[COMPRESSED_FRAMES];
    size_t at = 9;
    const uint32_t partCount = delta ? COMPRESSED_FRAMES : 1;
    for (uint32_t i = 0; i < partCount; ++i) {
        size_t length = size - at;
        if (i + 1 < partCount && Little16(data + 5 + 2 * i) < length) {
            length = Little16(data + 5 + 2 * i);
        }
        parts[i].assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }

    Io io = {};
    io.package = std::string(sizeof h, 'H');
    for (uint32_t i = 0; i < partCount; ++i) {
        const std::string frame = streams ? Compress(parts[i]) : parts[i];
        // A sound header's frames are none of them empty.
        if (frame.empty()) return 0;
        h.frameSizes[i] = static_cast<uint32_t>(frame.size());
        io.frameStart[i] = static_cast<uint32_t>(io.package.size());
        io.package += frame;
        io.frameEnd[i] = static_cast<uint32_t>(io.package.size());
    }
    io.installed = delta ? installed : nullptr;
    io.installedSize = h.previousSize;
    io.targetSize = h.targetSize;
    const CompressedStreams s = {
        &io,    static_cast<uint32_t>(sizeof h), ReadPackage, ReadSource, WriteTarget, Allocate,
        Release};
    uint32_t written = 0xDEADBEEF;
    const CompressedResult result = DecodeCompressedEntry(h, s, &written);

    if (written != io.made.size() || io.held != 0 || io.heldBytes != 0) abort();
    // Memory: the two buffers of a delta, and for each frame its history, which its content
    // size bounds, a block and tables.
    const uint64_t contents =
        delta ? 15 * (uint64_t{h.targetSize} + 1) + 2 * uint64_t{h.targetSize} : h.targetSize;
    const uint64_t buffers =
        delta ? COMPRESSED_OUTPUT_BUFFER_SIZE + COMPRESSED_SOURCE_READ_SIZE : 0;
    if (io.peakBytes > buffers + contents + partCount * (2 * BLOCK + 20480)) abort();
    if (result == COMPRESSED_OK) {
        if (written != h.targetSize || io.packageBytes != io.package.size() - sizeof h) abort();
    }
    if (streams) {
        std::string expected;
        const bool sound =
            delta ? ApplyRecords(parts, installed, h.previousSize, h.targetSize, &expected)
                  : (expected = parts[0]).size() == h.targetSize;
        if (sound != (result == COMPRESSED_OK)) abort();
        if (sound && io.made != expected) abort();
    }
    return 0;
}
