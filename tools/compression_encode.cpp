// The making of compressed entries, in a tool built with libzstd and libdivsufsort.
#include <errno.h>
#include <string.h>

#include <memory>
#include <vector>

#include "approximate_delta.h"
#include "compressed_entry.h"
#include "compression.h"
#include "crc32c.h"
#include "platform.h"
#include "zstd_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sizes the file and refuses one over MAX_UPDATER_FILE_SIZE before allocating for it, then reads
// it in a single fread; the later uint32_t casts of file sizes rely on that bound.
bool ReadWholeFile(const std::string& path, Bytes* bytes, std::string* error) {
    std::unique_ptr<FILE, FileCloser> file(OpenFile(path, "rb"));
    uint64_t size = 0;
    if (!file || !GetFileSize64(file.get(), &size)) {
        *error = CannotOpen(path);
        return false;
    }
    if (size > MAX_UPDATER_FILE_SIZE) {
        *error = path + ": the file is " + std::to_string(size) +
                 " bytes; an updater must stay below 2 GiB";
        return false;
    }
    bytes->resize(size);
    // An empty file skips fread; a short read, as when the file shrank after being sized, fails
    // instead of leaving zeros from resize in the buffer.
    if (size != 0 && fread(bytes->data(), 1, size, file.get()) != size) {
        *error = path + ": cannot read all " + std::to_string(size) +
                 " bytes (did it change while the updater was built?)";
        return false;
    }
    return true;
}

uint32_t Crc32cOf(const Bytes& bytes) {
    return SelectCrc32c()(0, bytes.data(), bytes.size());
}

// Stored bytes in memory, read as the updater reads them, and the file they make compared with
// the file carried as it is made.
struct Check {
    const Bytes* stored;
    const Bytes* previous;
    const Bytes* made;
    // at counts the bytes the decoder has produced so far, and same stays true only while each of
    // them matched made at that offset.
    uint64_t at;
    bool same;
};

// Gives the decoder count bytes of the stored entry; the test is written as count > size -
// position so no sum can overflow, e.g. position 10 and count 8 on 16 bytes fails since 8 > 6.
bool ReadStored(void* context, uint32_t position, void* buffer, uint32_t count) {
    const Check& c = *static_cast<Check*>(context);
    if (position > c.stored->size() || count > c.stored->size() - position) return false;
    memcpy(buffer, c.stored->data() + position, count);
    return true;
}

// The same bounded read over the previous file, which stays empty when the entry needs none.
bool ReadPreviousBytes(void* context, uint32_t position, void* buffer, uint32_t count) {
    const Check& c = *static_cast<Check*>(context);
    if (position > c.previous->size() || count > c.previous->size() - position) return false;
    memcpy(buffer, c.previous->data() + position, count);
    return true;
}

// Once a mismatch or an overrun clears same, later chunks are not compared but at still advances;
// returning false stops the decoder.
bool CompareMade(void* context, const void* data, uint32_t count) {
    Check& c = *static_cast<Check*>(context);
    c.same =
        c.same && count <= c.made->size() - c.at && memcmp(c.made->data() + c.at, data, count) == 0;
    c.at += count;
    return c.same;
}

void* AllocateBlock(void*, uint32_t size) {
    return malloc(size);
}

void ReleaseBlock(void*, void* block) {
    free(block);
}

// True when the updater's decoder makes exactly the file from the stored bytes.
bool GivesFileBack(const Bytes& stored, const Bytes& previous, const Bytes& file,
                   std::string* error) {
    // The header is copied back out of the first bytes, where Stored put it.
    CompressedHeader h;
    memcpy(&h, stored.data(), sizeof h);
    Check check = {&stored, &previous, &file, 0, true};
    const CompressedStreams streams = {&check,      sizeof h,      ReadStored,  ReadPreviousBytes,
                                       CompareMade, AllocateBlock, ReleaseBlock};
    uint32_t written = 0;
    const CompressedResult result = DecodeCompressedEntry(h, streams, &written);
    // Passing takes all three: a clean result, every chunk matched, and a written count equal to
    // the file's size, which catches output that stops short.
    if (result == COMPRESSED_OK && check.same && written == file.size()) return true;
    *error = std::string("the updater's decoder does not give the file back: ") +
             (result != COMPRESSED_OK ? DescribeCompressedResult(result) : "another file");
    return false;
}

bool Compress(const uint8_t* data, size_t size, int level, Bytes* frame, std::string* error) {
    ZstdFrameSettings settings;
    settings.level = level;
    settings.windowLog = COMPRESSION_WINDOW_LOG;
    return CompressZstdFrame(data, size, settings, frame, error);
}

// The stored bytes of a header and its frames.
Bytes Stored(CompressedHeader h, const Bytes* frames[COMPRESSED_FRAMES]) {
    // The header's place is reserved first and filled last, once frameSizes holds each frame's
    // size; a null frame counts 0 and adds no bytes, as for a whole entry's second and third
    // frames.
    Bytes stored(sizeof h);
    for (uint32_t i = 0; i < COMPRESSED_FRAMES; ++i) {
        h.frameSizes[i] = frames[i] == nullptr ? 0 : static_cast<uint32_t>(frames[i]->size());
        if (frames[i] != nullptr) stored.insert(stored.end(), frames[i]->begin(), frames[i]->end());
    }
    h.headerChecksum = 0;  // sealed by the build, which knows the entry
    memcpy(stored.data(), &h, sizeof h);
    return stored;
}

}  // namespace

bool CanCompress() {
    return true;
}

bool MakeCompressedEntry(const CompressionRequest& request, const std::string& storedPath,
                         CompressionResult* result, std::string* error) {
    Bytes file, previous;
    if (!ReadWholeFile(request.newPath, &file, error)) return false;
    // Zeroed so the previous-file fields stay 0 when no previous file is expected; both forms
    // start from it through the copies d and w.
    CompressedHeader h = {};
    h.magic = COMPRESSED_MAGIC;
    h.version = COMPRESSED_VERSION;
    h.previous = request.previous;
    h.targetSize = static_cast<uint32_t>(file.size());
    h.targetChecksum = Crc32cOf(file);
    if (request.previous == EXPECT_FILE) {
        if (!ReadWholeFile(request.previousPath, &previous, error)) return false;
        h.previousSize = static_cast<uint32_t>(previous.size());
        h.previousChecksum = Crc32cOf(previous);
    }
    *result = CompressionResult();
    Bytes chosen;
    // The delta first: where it is a small part of the file, compressing the file whole, the
    // slowest step by far, cannot win and is not tried.
    if (request.previous == EXPECT_FILE && !request.wholeOnly) {
        ApproximateDeltaStreams streams;
        if (!MakeApproximateDelta(previous.data(), previous.size(), file.data(), file.size(),
                                  &streams)) {
            *error = request.newPath + ": the delta from " + request.previousPath +
                     " cannot be made (out of memory?)";
            return false;
        }
        Bytes frames[COMPRESSED_FRAMES];
        const Bytes* parts[COMPRESSED_FRAMES] = {&streams.control, &streams.diff, &streams.extra};
        for (uint32_t i = 0; i < COMPRESSED_FRAMES; ++i) {
            if (!Compress(parts[i]->data(), parts[i]->size(), request.level, &frames[i], error)) {
                *error = request.newPath + ": " + *error;
                return false;
            }
        }
        CompressedHeader d = h;
        d.form = COMPRESSED_DELTA;
        const Bytes* framed[COMPRESSED_FRAMES] = {&frames[0], &frames[1], &frames[2]};
        chosen = Stored(d, framed);
        result->deltaSize = chosen.size();
        result->form = COMPRESSED_DELTA;
    }
    // The whole form is tried when no delta exists or the delta exceeds a fiftieth of the file:
    // for 10,000,000 bytes, a 200,000-byte delta skips it and a 200,001-byte one does not.
    if (chosen.empty() || result->deltaSize > file.size() / 50) {
        Bytes frame;
        if (!Compress(file.data(), file.size(), request.level, &frame, error)) {
            *error = request.newPath + ": " + *error;
            return false;
        }
        CompressedHeader w = h;
        w.form = COMPRESSED_WHOLE;
        const Bytes* framed[COMPRESSED_FRAMES] = {&frame, nullptr, nullptr};
        Bytes whole = Stored(w, framed);
        result->wholeSize = whole.size();
        // Whole wins only when strictly smaller, so a tie keeps the delta; wholeSize is reported
        // either way.
        if (chosen.empty() || whole.size() < chosen.size()) {
            chosen.swap(whole);
            result->form = COMPRESSED_WHOLE;
        }
    }
    // The chosen entry is decoded again before anything is written, so an entry the updater's
    // decoder cannot turn back into the file never reaches storedPath.
    if (!GivesFileBack(chosen, previous, file, error)) {
        *error = request.newPath + ": " + *error;
        return false;
    }
    result->storedSize = chosen.size();
    FILE* out = OpenFile(storedPath, "wb");
    bool written = out != nullptr && fwrite(chosen.data(), 1, chosen.size(), out) == chosen.size();
    // fclose runs even after a short fwrite, and a failed close also counts as a failed write; the
    // partial file is then removed.
    written = out != nullptr && fclose(out) == 0 && written;
    if (!written) {
        *error = storedPath + ": cannot write: " + strerror(errno);
        RemoveFile(storedPath);
        return false;
    }
    return true;
}
