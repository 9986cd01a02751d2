#include "updater_directory.h"

#include <errno.h>
#include <string.h>

#include "delta_entry.h"
#include "entry_checksum.h"
#include "failure.h"
#include "platform.h"

namespace {

bool ReadSigningFields(FILE* file, const std::string& path, PeSigningFields* fields,
                       std::string* error) {
    std::string head(PACKAGE_OFFSET, '\0');
    if (!SeekFile64(file, 0) || fread(&head[0], 1, head.size(), file) != head.size()) {
        return Fail(error, path + ": cannot read the image's headers: " + strerror(errno));
    }
    std::string notPe;
    if (!FindPeSigningFields(reinterpret_cast<const unsigned char*>(head.data()), head.size(),
                             fields, &notPe)) {
        *fields = PeSigningFields();
    }
    return true;
}

// The bare image is the likeliest file to be given by mistake: it is the one beside the tools.
bool IsPeImage(FILE* file, uint64_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    uint64_t end = 0;
    std::string notPe;
    return SeekFile64(file, 0) && fread(&bytes[0], 1, bytes.size(), file) == bytes.size() &&
           FindPeImageEnd(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &end,
                          &notPe);
}

}  // namespace

bool ReadUpdaterDirectory(FILE* file, const std::string& path, UpdaterDirectory* directory,
                          std::string* error) {
    if (!GetFileSize64(file, &directory->fileSize)) {
        return Fail(error, path + ": cannot read: " + strerror(errno));
    }
    const uint64_t headerEnd = PACKAGE_OFFSET + sizeof(PackageHeader);
    if (directory->fileSize <= PACKAGE_OFFSET && IsPeImage(file, directory->fileSize)) {
        return Fail(error, path +
                               ": this is the updater image alone, with no package (which "
                               "would follow it at " +
                               std::to_string(PACKAGE_OFFSET) +
                               "); give the updater file that 'updpack build' or 'updpack diff' "
                               "wrote");
    }
    if (directory->fileSize < headerEnd) {
        return Fail(error, path + ": the file is " + std::to_string(directory->fileSize) +
                               " bytes, too short to hold the package header that ends at " +
                               std::to_string(headerEnd));
    }
    if (!SeekFile64(file, PACKAGE_OFFSET) ||
        fread(&directory->header, sizeof directory->header, 1, file) != 1) {
        return Fail(error, path + ": cannot read the package header: " + strerror(errno));
    }
    const uint32_t count = directory->header.entryCount;
    if (count > MAX_PACKAGE_FILES) {
        return Fail(error, path + ": the package header counts " + std::to_string(count) +
                               " files; the updater accepts at most " +
                               std::to_string(MAX_PACKAGE_FILES));
    }
    const uint64_t dataStart = PackageDataStart(count);
    if (directory->fileSize < dataStart) {
        return Fail(error, path + ": the directory of " + std::to_string(count) +
                               " entries ends at " + std::to_string(dataStart) +
                               ", past the end of the file (" +
                               std::to_string(directory->fileSize) + " bytes)");
    }
    directory->entries.resize(count);
    if (count != 0 &&
        fread(directory->entries.data(), sizeof(PackageEntry), count, file) != count) {
        return Fail(error, path + ": cannot read the directory: " + strerror(errno));
    }
    directory->deltas.assign(count, EntryDelta());
    for (uint32_t i = 0; i < count; ++i) {
        const PackageEntry& entry = directory->entries[i];
        if (!IsDeltaEntry(entry)) continue;
        EntryDelta& delta = directory->deltas[i];
        uint32_t start = 0;
        delta.state = FindEntryData(*directory, i, &start) &&
                              ReadDeltaHeader(file, start, entry.size, &delta.header)
                          ? DELTA_KNOWN
                          : DELTA_UNKNOWN;
    }
    return ReadSigningFields(file, path, &directory->signing, error);
}

bool FindEntryData(const UpdaterDirectory& directory, size_t i, uint32_t* fileOffset) {
    // The updater sees at most 32 bits of its size; past that nothing is addressable anyway.
    const uint32_t fileSize =
        directory.fileSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(directory.fileSize);
    return LocateEntryData(static_cast<uint32_t>(directory.entries.size()), directory.entries[i],
                           fileSize, fileOffset);
}

EntryDelta DeltaOfEntry(const UpdaterDirectory& directory, size_t i) {
    if (i < directory.deltas.size()) return directory.deltas[i];
    EntryDelta delta;
    if (IsDeltaEntry(directory.entries[i])) delta.state = DELTA_UNKNOWN;
    return delta;
}
