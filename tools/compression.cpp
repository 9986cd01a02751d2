/*
 * Checks or extracts a compressed entry's stored bytes using the updater's own decoder.
 * DecodeCompressedStored reads and checks the header and, for a delta, opens the previous
 * release's file and checks its size. It then gives DecodeCompressedEntry callbacks that share one
 * DecodeFiles record: package reads are shifted by storedOffset, previous-file reads use plain
 * positions, and every block made feeds a running CRC-32C before going to out. The result is
 * accepted only when the size and CRC made match the header.
 */
#include "compression.h"

#include <stdlib.h>

#include <memory>

#include "compressed_entry.h"
#include "crc32c.h"
#include "platform.h"

namespace {

// Shared state for the decoder's callbacks; crc starts at zero and builds up over every block
// WriteMade receives.
struct DecodeFiles {
    FILE* package;
    uint64_t storedOffset;
    FILE* previous;
    FILE* out;
    Crc32cFunction crc32c;
    uint32_t crc;
};

bool ReadAt(FILE* file, uint64_t position, void* buffer, uint32_t count) {
    return SeekFile64(file, position) && fread(buffer, 1, count, file) == count;
}

// Positions here count from the start of the entry's stored bytes, so adding storedOffset gives
// the place in the package.
bool ReadPackage(void* context, uint32_t position, void* buffer, uint32_t count) {
    const DecodeFiles& files = *static_cast<DecodeFiles*>(context);
    return ReadAt(files.package, files.storedOffset + position, buffer, count);
}

bool ReadPrevious(void* context, uint32_t position, void* buffer, uint32_t count) {
    const DecodeFiles& files = *static_cast<DecodeFiles*>(context);
    // For a whole entry previous is null, so any read the decoder asks of it fails instead of
    // touching a null FILE.
    return files.previous != nullptr && ReadAt(files.previous, position, buffer, count);
}

bool WriteMade(void* context, const void* data, uint32_t count) {
    DecodeFiles& files = *static_cast<DecodeFiles*>(context);
    files.crc = files.crc32c(files.crc, data, count);
    // With out null nothing is written, but the CRC is still updated, so a check-only decode
    // verifies the same as an extract.
    return files.out == nullptr || fwrite(data, 1, count, files.out) == count;
}

void* Allocate(void*, uint32_t size) {
    return malloc(size);
}

void Release(void*, void* block) {
    free(block);
}

}  // namespace

// Values outside the enum fall through the switch to the final "unknown result".
const char* DescribeCompressedResult(CompressedResult result) {
    switch (result) {
        case COMPRESSED_OK:
            return "decoded";
        case COMPRESSED_DAMAGED:
            return "its frames are damaged or do not give the file its header states";
        case COMPRESSED_OVER_LIMIT:
            return "a frame asks for a larger window than the updater decodes";
        case COMPRESSED_PACKAGE_READ_FAILED:
            return "its stored bytes cannot be read";
        case COMPRESSED_SOURCE_READ_FAILED:
            return "the previous release's file cannot be read";
        case COMPRESSED_TARGET_WRITE_FAILED:
            return "the file made cannot be written";
        case COMPRESSED_OUT_OF_MEMORY:
            return "out of memory";
    }
    return "unknown result";
}

bool ReadCompressedHeader(FILE* package, uint64_t storedOffset, uint32_t storedSize,
                          CompressedHeader* header) {
    // storedSize is tested first so that a too-short entry is refused before reading; both magic
    // and version must match.
    return storedSize >= sizeof *header && ReadAt(package, storedOffset, header, sizeof *header) &&
           header->magic == COMPRESSED_MAGIC && header->version == COMPRESSED_VERSION;
}

bool DecodeCompressedStored(FILE* package, uint64_t storedOffset, uint32_t storedSize,
                            const std::string& previousPath, FILE* out, std::string* error) {
    CompressedHeader h;
    if (!ReadCompressedHeader(package, storedOffset, storedSize, &h)) {
        *error = "its compressed header is missing or unknown";
        return false;
    }
    std::unique_ptr<FILE, FileCloser> previous;
    if (h.form == COMPRESSED_DELTA) {
        if (previousPath.empty()) {
            *error = "a compressed delta: it needs the previous release's file";
            return false;
        }
        previous.reset(OpenFile(previousPath, "rb"));
        uint64_t size = 0;
        if (!previous || !GetFileSize64(previous.get(), &size)) {
            *error = CannotOpen(previousPath);
            return false;
        }
        // Checking the size first gives a clearer message for a wrong previous file than a decode
        // failure would.
        if (size != h.previousSize) {
            *error = previousPath + " is " + std::to_string(size) + " bytes, not the file of " +
                     std::to_string(h.previousSize) + " bytes that the delta applies to";
            return false;
        }
    }
    DecodeFiles files = {package, storedOffset, previous.get(), out, SelectCrc32c(), 0};
    const CompressedStreams streams = {&files,    sizeof h, ReadPackage, ReadPrevious,
                                       WriteMade, Allocate, Release};
    uint32_t written = 0;
    const CompressedResult result = DecodeCompressedEntry(h, streams, &written);
    if (result != COMPRESSED_OK) {
        *error = DescribeCompressedResult(result);
        return false;
    }
    // A successful decode is not enough: a delta applied to another file of the right size can
    // decode cleanly yet give a different CRC.
    if (written != h.targetSize || files.crc != h.targetChecksum) {
        *error = h.form == COMPRESSED_DELTA
                     ? previousPath + " is not the file the delta applies to: it makes another file"
                     : "it decodes to another file than its header states";
        return false;
    }
    return true;
}
