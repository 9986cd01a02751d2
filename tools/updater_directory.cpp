#include "updater_directory.h"

#include <errno.h>
#include <string.h>

#include "failure.h"
#include "platform.h"
#include "signed_updater.h"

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

// The bare image is the likeliest file to be given by mistake: it is the one beside the tools, and
// a publisher may have signed it in place of the updater file. Its signing fields go to signing.
bool IsPeImage(FILE* file, uint64_t size, PeSigningFields* signing) {
    std::string bytes(static_cast<size_t>(size), '\0');
    const unsigned char* head = reinterpret_cast<const unsigned char*>(bytes.data());
    uint64_t end = 0;
    std::string notPe;
    if (!SeekFile64(file, 0) || fread(&bytes[0], 1, bytes.size(), file) != bytes.size() ||
        !FindPeImageEnd(head, bytes.size(), &end, &notPe)) {
        return false;
    }
    if (!FindPeSigningFields(head, bytes.size(), signing, &notPe)) *signing = PeSigningFields();
    return true;
}

bool ReadAt(void* context, uint32_t position, void* buffer, uint32_t count) {
    FILE* file = static_cast<FILE*>(context);
    return SeekFile64(file, position) && fread(buffer, 1, count, file) == count;
}

}  // namespace

bool ReadUpdaterDirectory(FILE* file, const std::string& path, UpdaterDirectory* directory,
                          std::string* error) {
    if (!GetFileSize64(file, &directory->fileSize)) {
        return Fail(error, path + ": cannot read: " + strerror(errno));
    }
    const uint64_t headerEnd = PACKAGE_OFFSET + sizeof(PackageHeader);
    if (directory->fileSize <= PACKAGE_OFFSET &&
        IsPeImage(file, directory->fileSize, &directory->signing)) {
        directory->imageAlone = true;
        if (IsSigned(directory->signing)) {
            return Fail(error, path +
                                   ": this is a signed updater image with no package (which "
                                   "would follow it at " +
                                   std::to_string(PACKAGE_OFFSET) +
                                   "); build the updater from the unsigned image, then sign the "
                                   "updater file that 'updpack build' or 'updpack diff' wrote, "
                                   "not the image");
        }
        return Fail(error, path +
                               ": this is the updater image alone, with no package (which "
                               "would follow it at " +
                               std::to_string(PACKAGE_OFFSET) +
                               "); give the updater file that 'updpack build' or 'updpack diff' "
                               "wrote");
    }
    // The updater sees at most 32 bits of its size; past that nothing is addressable anyway.
    const uint32_t fileSize =
        directory->fileSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(directory->fileSize);
    const PackageSource source = {file, fileSize, ReadAt};
    PackageReading& reading = directory->reading;
    directory->verdict = ReadPackage(source, &reading);
    directory->header = reading.header;
    const uint32_t count = reading.header.entryCount;
    const uint64_t dataStart = PackageDataStart(count);
    switch (directory->verdict) {
        case PACKAGE_NO_HEADER:
            if (directory->fileSize < headerEnd) {
                return Fail(error,
                            path + ": the file is " + std::to_string(directory->fileSize) +
                                " bytes, too short to hold the package header that ends at " +
                                std::to_string(headerEnd));
            }
            return Fail(error, path + ": cannot read the package header: " + strerror(errno));
        case PACKAGE_TOO_MANY_FILES:
            return Fail(error, path + ": the package header counts " + std::to_string(count) +
                                   " files; the updater accepts at most " +
                                   std::to_string(MAX_PACKAGE_FILES));
        case PACKAGE_NO_DIRECTORY:
            if (directory->fileSize < dataStart) {
                return Fail(error, path + ": the directory of " + std::to_string(count) +
                                       " entries ends at " + std::to_string(dataStart) +
                                       ", past the end of the file (" +
                                       std::to_string(directory->fileSize) + " bytes)");
            }
            return Fail(error, path + ": cannot read the directory: " + strerror(errno));
        default:
            break;
    }
    std::string image(directory->fileSize < PACKAGE_OFFSET ? directory->fileSize : PACKAGE_OFFSET,
                      '\0');
    if (!image.empty() && !ReadAt(file, 0, &image[0], static_cast<uint32_t>(image.size()))) {
        return Fail(error, path + ": cannot read the image: " + strerror(errno));
    }
    directory->imageRead = true;
    directory->imageKinds = FindImageKinds(image);
    directory->entries.resize(count);
    directory->deltas.resize(count);
    directory->expectations.resize(count);
    directory->compressions.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        directory->entries[i] = reading.entries[i].stored;
        directory->deltas[i] = reading.entries[i].delta;
        directory->expectations[i] = reading.entries[i].expectation;
        directory->compressions[i] = reading.entries[i].compressed;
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

bool HoldsPackage(FILE* file, uint64_t size) {
    char magic[sizeof PACKAGE_MAGIC];
    return size >= PACKAGE_OFFSET + sizeof magic && SeekFile64(file, PACKAGE_OFFSET) &&
           fread(magic, 1, sizeof magic, file) == sizeof magic &&
           memcmp(magic, PACKAGE_MAGIC, sizeof magic) == 0 && SeekFile64(file, 0);
}

bool ImageCannotInstall(const UpdaterDirectory& directory, size_t i) {
    return directory.imageRead &&
           !InstallsKind(directory.imageKinds, KindOfEntry(directory.entries[i]));
}

EntryDelta DeltaOfEntry(const UpdaterDirectory& directory, size_t i) {
    if (i < directory.deltas.size()) return directory.deltas[i];
    EntryDelta delta = {};
    if (KindOfEntry(directory.entries[i]) == ENTRY_DELTA) delta.state = HEADER_UNKNOWN;
    return delta;
}

EntryCompression CompressionOfEntry(const UpdaterDirectory& directory, size_t i) {
    if (i < directory.compressions.size()) return directory.compressions[i];
    EntryCompression compression = {};
    if (KindOfEntry(directory.entries[i]) == ENTRY_COMPRESSED) compression.state = HEADER_UNKNOWN;
    return compression;
}

EntryExpectation ExpectationOfEntry(const UpdaterDirectory& directory, size_t i) {
    if (i < directory.expectations.size()) return directory.expectations[i];
    EntryExpectation expectation = {};
    if (KindOfEntry(directory.entries[i]) == ENTRY_WHOLE_EXPECTING) {
        expectation.state = HEADER_UNKNOWN;
    }
    return expectation;
}
