/*
 * Makes delta entries by running an external VCDIFF encoder from the old file to the new one,
 * decoding its stream at once with the updater's decoder against both files, and only then writing
 * it behind a DeltaHeader that holds both files' sizes and CRC-32C checksums. Applying reads that
 * header from a package, requires the old file on disk to match its source fields, and decodes the
 * remaining stored bytes into the output. Both paths go through Decode. Its callbacks share one
 * DeltaFiles holding the open files, the running checksum and the read counters, and it checks the
 * made file's size and checksum against the header.
 */
#include "delta_entry.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "crc32c.h"
#include "package_reader.h"
#include "platform.h"
#include "stream_copy.h"
#include "vcdiff_decoder.h"

#ifdef _WIN32
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

static_assert(DELTA_WINDOW_SIZE <= VCDIFF_MAX_WINDOW_SIZE, "the updater decodes the windows made");

namespace {

typedef std::unique_ptr<FILE, FileCloser> File;

// Size and CRC-32C of a whole file, the CRC begun at 0; a file over MAX_UPDATER_FILE_SIZE is
// refused before its size is cast to uint32_t.
bool SizeAndChecksum(const std::string& path, uint32_t* size, uint32_t* crc, std::string* error) {
    File file(OpenFile(path, "rb"));
    uint64_t size64 = 0;
    if (!file || !GetFileSize64(file.get(), &size64)) {
        *error = path + ": cannot read: " + strerror(errno);
        return false;
    }
    if (size64 > MAX_UPDATER_FILE_SIZE) {
        *error = path + ": too large for an entry";
        return false;
    }
    *crc = 0;
    if (!ChecksumBytes(file.get(), size64, crc)) {
        *error = path + ": cannot read: " + strerror(errno);
        return false;
    }
    *size = static_cast<uint32_t>(size64);
    return true;
}

// Runs the encoder; true when it exits with 0. missing is set when it cannot be started.
bool RunEncoder(const std::string& oldPath, uint32_t oldSize, const std::string& newPath,
                const std::string& out, std::string* error, bool* missing) {
    // The encoder looks for matches within a source window, 64 MiB unless told: a larger old file
    // gets one that holds it whole, rounded up to a power of two as the encoder's buffers are.
    uint64_t sourceWindow = DELTA_SOURCE_WINDOW_LEAST;
    while (sourceWindow < oldSize && sourceWindow < DELTA_SOURCE_WINDOW_MOST) sourceWindow *= 2;
    const std::string level = "-" + std::to_string(DELTA_ENCODER_LEVEL);
    const std::string window = std::to_string(DELTA_WINDOW_SIZE);
    // The loop above doubles from DELTA_SOURCE_WINDOW_LEAST until the window holds oldSize or
    // reaches DELTA_SOURCE_WINDOW_MOST; from a least of 64 MiB, a 100 MiB old file would stop at
    // 128 MiB.
    const std::string source = std::to_string(sourceWindow);
    // -S none leaves the stream without secondary compression, and -W sets the target window to
    // DELTA_WINDOW_SIZE, which the static_assert above keeps within what the updater decodes.
    std::vector<std::string> words = {"xdelta3", "-e",    "-f",    "-q",   level, "-S",
                                      "none",    "-A",    "-W",    window, "-B",  source,
                                      "-s",      oldPath, newPath, out};
#ifdef _WIN32
    // _spawnvp joins the words into one command line, so each is quoted to keep a path with spaces
    // as one argument.
    std::vector<std::string> quoted;
    for (const std::string& word : words) quoted.push_back("\"" + word + "\"");
    std::vector<const char*> argv;
    for (const std::string& word : quoted) argv.push_back(word.c_str());
    argv.push_back(nullptr);
    // _P_WAIT returns the child's exit status, or -1 when it could not be started; a negative
    // status sets missing.
    const intptr_t status = _spawnvp(_P_WAIT, "xdelta3", argv.data());
    if (status == 0) return true;
    *missing = status < 0;
    *error = status < 0 ? "cannot run xdelta3: " + std::string(strerror(errno))
                        : "xdelta3 failed with status " + std::to_string(status);
#else
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp returns its error number rather than setting errno, hence strerror(started).
    const int started = posix_spawnp(&child, "xdelta3", nullptr, nullptr, argv.data(), environ);
    if (started != 0) {
        *missing = true;
        *error = "cannot run xdelta3 (Debian's package xdelta3): " + std::string(strerror(started));
        return false;
    }
    int status = 0;
    // A signal or non-zero exit fails without setting missing.
    if (waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return true;
    }
    *error = "xdelta3 failed for " + newPath;
#endif
    return false;
}

// The decoder's files: the stored stream, the old file by ranges, and where the new file goes.
struct DeltaFiles {
    FILE* delta;
    FILE* old;
    FILE* out;       // may be null
    FILE* compared;  // may be null: the new file, compared byte for byte
    Crc32cFunction crc32c;
    // crc accumulates over every byte produced; the two counters record the decoder's reads of old
    // for DeltaApplyWork.
    uint32_t crc;
    uint64_t sourceReads;
    uint64_t sourceBytesRead;
};

// Reads the stream in order from the file's current position, so a package must already stand just
// past the header.
bool ReadDelta(void* context, void* buffer, uint32_t count) {
    return fread(buffer, 1, count, static_cast<DeltaFiles*>(context)->delta) == count;
}

// Seeks before each read, as the decoder asks for ranges of old in any order; the counters include
// reads that then fail.
bool ReadOld(void* context, uint32_t position, void* buffer, uint32_t count) {
    DeltaFiles* files = static_cast<DeltaFiles*>(context);
    ++files->sourceReads;
    files->sourceBytesRead += count;
    return SeekFile64(files->old, position) && fread(buffer, 1, count, files->old) == count;
}

bool WriteNew(void* context, const void* data, uint32_t count) {
    DeltaFiles* files = static_cast<DeltaFiles*>(context);
    files->crc = files->crc32c(files->crc, data, count);
    if (files->compared != nullptr) {
        // compared is read in step with the output, so each chunk must equal the next bytes of the
        // new file; a shorter new file fails the read.
        std::vector<char> expected(count);
        if (fread(expected.data(), 1, count, files->compared) != count ||
            memcmp(expected.data(), data, count) != 0) {
            return false;
        }
    }
    return files->out == nullptr || fwrite(data, 1, count, files->out) == count;
}

// Any value outside the listed cases gets the generic message.
const char* DecoderProblem(VcdiffResult result) {
    switch (result) {
        case VCDIFF_OK:
            return "";
        case VCDIFF_TRUNCATED:
            return "the delta is cut short";
        case VCDIFF_DAMAGED:
            return "the delta is damaged, or the old file is not the one it was made from";
        case VCDIFF_UNSUPPORTED:
            return "the delta uses what the updater does not decode";
        case VCDIFF_OVER_LIMIT:
            return "the delta has a window larger than the updater decodes, or makes more than "
                   "the file it names";
        case VCDIFF_DELTA_READ_FAILED:
            return "the delta cannot be read";
        case VCDIFF_SOURCE_READ_FAILED:
            return "the old file cannot be read";
        case VCDIFF_TARGET_WRITE_FAILED:
            return "the new file cannot be written, or differs";
        case VCDIFF_OUT_OF_MEMORY:
            return "out of memory";
    }
    return "the delta cannot be applied";
}

void* Allocate(void*, uint32_t size) {
    return malloc(size);
}

void ReleaseMemory(void*, void* block) {
    free(block);
}

// Decodes deltaSize bytes of stream from delta against the old file.
bool Decode(FILE* delta, uint32_t deltaSize, const std::string& oldPath, uint32_t oldSize,
            FILE* out, FILE* compared, const DeltaHeader& header, DeltaApplyWork* work,
            std::string* error) {
    File old(OpenFile(oldPath, "rb"));
    if (!old) {
        *error = oldPath + ": cannot read: " + strerror(errno);
        return false;
    }
    DeltaFiles files = {delta, old.get(), out, compared, SelectCrc32c(), 0, 0, 0};
    const VcdiffStreams streams = {&files,   deltaSize,         ReadDelta, oldSize,  ReadOld,
                                   WriteNew, header.targetSize, false,     Allocate, ReleaseMemory};
    uint32_t written = 0;
    const VcdiffResult result = DecodeVcdiff(streams, &written);
    if (result != VCDIFF_OK) {
        *error = std::string(DecoderProblem(result));
        return false;
    }
    // Beyond the decoder's own checks, the count written and the CRC-32C must match the header, so
    // a stream that decodes cleanly into another file still fails.
    if (written != header.targetSize || files.crc != header.targetChecksum) {
        *error = "the delta does not make the file it names";
        return false;
    }
    if (work != nullptr) {
        work->newSize = header.targetSize;
        work->sourceReads = files.sourceReads;
        work->sourceBytesRead = files.sourceBytesRead;
    }
    return true;
}

}  // namespace

// Kept only when it saves at least 4096 bytes and the set percentage: were
// DELTA_MIN_SAVING_PERCENT 10, a 1,000,000-byte file would need a delta of at most 900,000 bytes.
bool DeltaIsWorthIt(uint64_t deltaSize, uint64_t newSize) {
    return deltaSize + 4096 <= newSize &&
           deltaSize * 100 <= newSize * (100 - DELTA_MIN_SAVING_PERCENT);
}

bool MakeDeltaEntry(const std::string& oldPath, const std::string& newPath,
                    const std::string& deltaPath, DeltaApplyWork* work, std::string* error,
                    bool* encoderMissing) {
    bool missing = false;
    // Named here rather than by the encoder, which says only that it failed.
    for (const std::string& path : {oldPath, newPath}) {
        if (!File(OpenFile(path, "rb"))) {
            *error = path + ": cannot read: " + strerror(errno);
            return false;
        }
    }
    uint32_t oldSize = 0;
    {
        File old(OpenFile(oldPath, "rb"));
        uint64_t size64 = 0;
        // oldSize stays 0 when the size cannot be taken, which leaves the source window at its
        // least.
        if (old && GetFileSize64(old.get(), &size64)) oldSize = static_cast<uint32_t>(size64);
    }
    const std::string streamPath = deltaPath + ".vcdiff";
    const bool made = RunEncoder(oldPath, oldSize, newPath, streamPath, error, &missing) &&
                      WrapDeltaStream(oldPath, newPath, streamPath, deltaPath, work, error);
    // encoderMissing is set whether or not the entry was made; the intermediate stream is removed
    // in every case, and a partial deltaPath when either step failed.
    if (encoderMissing != nullptr) *encoderMissing = missing;
    RemoveFile(streamPath);
    if (!made) RemoveFile(deltaPath);
    return made;
}

bool WrapDeltaStream(const std::string& oldPath, const std::string& newPath,
                     const std::string& streamPath, const std::string& deltaPath,
                     DeltaApplyWork* work, std::string* error) {
    DeltaHeader header = {DELTA_MAGIC, DELTA_VERSION, 0, 0, 0, 0};
    if (!SizeAndChecksum(oldPath, &header.sourceSize, &header.sourceChecksum, error) ||
        !SizeAndChecksum(newPath, &header.targetSize, &header.targetChecksum, error)) {
        return false;
    }
    File stream(OpenFile(streamPath, "rb"));
    File compared(OpenFile(newPath, "rb"));
    uint64_t streamSize = 0;
    if (!stream || !compared || !GetFileSize64(stream.get(), &streamSize)) {
        *error = streamPath + ": cannot read: " + strerror(errno);
        return false;
    }
    // The stored entry is header plus stream, so that sum must meet the same bound as a file,
    // which also keeps the cast of streamSize to uint32_t exact.
    if (streamSize + sizeof header > MAX_UPDATER_FILE_SIZE) {
        *error = newPath + ": its delta is too large for an entry";
        return false;
    }
    // Decoded with no output but compared with the new file byte by byte, so only a stream the
    // updater's decoder turns into exactly that file gets written.
    if (!Decode(stream.get(), static_cast<uint32_t>(streamSize), oldPath, header.sourceSize,
                nullptr, compared.get(), header, work, error)) {
        *error = newPath + ": the encoder's delta fails the updater's decoder: " + *error;
        return false;
    }
    File out(OpenFile(deltaPath, "wb"));
    std::vector<char> buffer;
    // The stream is rewound since Decode read it to its end, then copied whole behind the raw
    // header.
    bool made = out && fwrite(&header, sizeof header, 1, out.get()) == 1 &&
                SeekFile64(stream.get(), 0) &&
                CopyBytes(stream.get(), out.get(), streamSize, &buffer, nullptr) == COPY_OK;
    // release hands the file to fclose so its result counts; when an earlier step failed, fclose
    // is skipped and out still owns the file, so the reset below closes it before it is removed.
    made = made && fclose(out.release()) == 0;
    if (made && work != nullptr) work->storedSize = streamSize + sizeof header;
    if (!made) {
        *error = deltaPath + ": cannot write: " + strerror(errno);
        out.reset();
        RemoveFile(deltaPath);
    }
    return made;
}

bool ReadDeltaHeader(FILE* package, uint64_t storedOffset, uint32_t storedSize,
                     DeltaHeader* header) {
    // On success the package is left just past the header, where Decode goes on reading through
    // ReadDelta.
    return storedSize >= sizeof *header && SeekFile64(package, storedOffset) &&
           fread(header, sizeof *header, 1, package) == 1 && IsKnownDeltaHeader(*header);
}

bool ApplyDeltaEntry(FILE* package, uint64_t storedOffset, uint32_t storedSize,
                     const std::string& oldPath, FILE* out, std::string* error) {
    DeltaHeader header;
    if (!ReadDeltaHeader(package, storedOffset, storedSize, &header)) {
        *error = "its delta header is missing or unknown";
        return false;
    }
    // The old file is checked whole first, so a wrong one is reported as such rather than as a
    // damaged delta.
    if (!IsDeltaSource(header, oldPath, error)) return false;
    // storedSize minus the header cannot wrap, as ReadDeltaHeader required room for one.
    return Decode(package, storedSize - sizeof header, oldPath, header.sourceSize, out, nullptr,
                  header, nullptr, error);
}

bool IsDeltaSource(const DeltaHeader& header, const std::string& oldPath, std::string* error) {
    uint32_t oldSize = 0;
    uint32_t oldChecksum = 0;
    if (!SizeAndChecksum(oldPath, &oldSize, &oldChecksum, error)) return false;
    if (oldSize != header.sourceSize || oldChecksum != header.sourceChecksum) {
        *error = oldPath + " is not the file the delta was made from";
        return false;
    }
    return true;
}
