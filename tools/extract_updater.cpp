#include "extract_updater.h"

#include <errno.h>
#include <string.h>

#include <memory>

#include "compression.h"
#include "delta_entry.h"
#include "entry_checksum.h"
#include "entry_name.h"
#include "failure.h"
#include "platform.h"
#include "progress_bar.h"
#include "shift_jis_text.h"
#include "stream_copy.h"
#include "updater_directory.h"

namespace {

using File = std::unique_ptr<FILE, FileCloser>;

std::string Hex8(uint32_t value) {
    char hex[9];
    snprintf(hex, sizeof hex, "%08x", value);
    return hex;
}

// Everything is checked before anything is written, the data against its checksum too, so that a
// damaged file leaves nothing behind.
bool CheckEntries(FILE* file, const UpdaterDirectory& directory, const std::string& path,
                  const std::string& previous, std::string* error) {
    std::string deltas;
    const PackageReading& reading = directory.reading;
    for (uint32_t i = 0; i < reading.entryCount; ++i) {
        const ReadEntry& read = reading.entries[i];
        const PackageEntry& entry = read.stored;
        const std::string which =
            path + ": entry " + std::to_string(i) + " " + QuotedStoredName(NameInField(entry.name));
        if (read.nameRule != ENTRY_NAME_SAFE) {
            return Fail(error, which + ": refused, the name " +
                                   DescribeBrokenRule(read.nameRule, read.name, read.namePart));
        }
        if (read.kind == ENTRY_UNKNOWN_KIND) {
            return Fail(error, which + ": refused, " + DescribeUnknownKind(entry));
        }
        if (!read.dataInside) {
            return Fail(error, which + ": its data runs past the end of the file");
        }
        uint32_t computed = 0, carried = 0;
        switch (CheckEntryChecksum(file, directory, i, &computed, &carried)) {
            case CHECKSUM_MATCHES:
            case CHECKSUM_NOT_CARRIED:
                break;
            case CHECKSUM_DIFFERS:
                return Fail(error,
                            which + ": refused, " + DescribeChecksumMismatch(entry, computed));
            case CHECKSUM_UNREADABLE:
                return Fail(error, path + ": cannot read the data of entry " + std::to_string(i));
        }
        if (read.kind == ENTRY_WHOLE_EXPECTING) {
            if (read.expectation.state != HEADER_KNOWN) {
                return Fail(error,
                            which + ": refused, its expectation header is " +
                                (read.expectation.state == HEADER_DAMAGED ? "damaged"
                                                                          : "missing or unknown"));
            }
            if (carried != read.expectation.header.targetChecksum) {
                return Fail(error, which +
                                       ": refused, the file after its expectation header is not "
                                       "the one the header states (CRC-32C " +
                                       Hex8(read.expectation.header.targetChecksum) + " stated, " +
                                       Hex8(carried) + " computed)");
            }
        }
        if (read.kind == ENTRY_COMPRESSED) {
            if (read.compressed.state != HEADER_KNOWN) {
                return Fail(error,
                            which + ": refused, its compressed header is " +
                                (read.compressed.state == HEADER_DAMAGED ? "damaged"
                                                                         : "missing or unknown"));
            }
            if (read.compressed.header.form != COMPRESSED_DELTA) continue;
            std::string name;
            DecodeName(NameInField(entry.name), &name);
            if (previous.empty()) deltas += (deltas.empty() ? "" : ", ") + QuotedName(name);
            continue;
        }
        if (read.kind != ENTRY_DELTA) continue;
        const EntryDelta& delta = read.delta;
        if (delta.state != HEADER_KNOWN) {
            return Fail(error, which + ": refused, a delta whose header is missing or unknown");
        }
        std::string name, problem;
        DecodeName(NameInField(entry.name), &name);
        if (previous.empty()) {
            deltas += (deltas.empty() ? "" : ", ") + QuotedName(name);
        } else if (!IsDeltaSource(delta.header, PathUnderFolder(previous, name), &problem)) {
            return Fail(error, which + ": refused, " + problem);
        }
    }
    // As the updater refuses it: the last entry that shares its file with a delta, or with a file
    // that states what it replaces, is named.
    for (uint32_t i = reading.entryCount;
         i-- != 0 && directory.verdict == PACKAGE_BOUND_ENTRY_SHARES_FILE;) {
        const ReadEntry& read = reading.entries[i];
        if (read.sameFileAs == NO_ENTRY ||
            (!IsBoundToRelease(read.kind) &&
             !IsBoundToRelease(reading.entries[read.sameFileAs].kind))) {
            continue;
        }
        return Fail(error, path + ": entry " + std::to_string(i) + " " +
                               QuotedStoredName(NameInField(read.stored.name)) +
                               ": refused, it names the same file as entry " +
                               std::to_string(read.sameFileAs) +
                               ", and one of the two is a delta or states what it replaces, which "
                               "the updater only installs where no other entry writes the file");
    }
    if (!deltas.empty()) {
        return Fail(error, path +
                               ": carries deltas, which make their files from the previous "
                               "release's: " +
                               deltas + "; give that release's folder with --previous DIR");
    }
    return true;
}

// Writes entry i's file from its delta; the delta was found to fit the previous file before.
bool WriteFromDelta(FILE* file, const UpdaterDirectory& directory, size_t i, uint32_t start,
                    const std::string& previous, const std::string& name, FILE* output,
                    const std::string& target, std::string* error) {
    std::string problem;
    if (ApplyDeltaEntry(file, start, directory.entries[i].size, PathUnderFolder(previous, name),
                        output, &problem)) {
        return true;
    }
    return Fail(error, target + ": cannot be made from the previous release: " + problem);
}

// Why a folder to write into could not be made; name is the carried file that needs it, if any.
std::string CannotMakeFolder(const std::string& folder, const std::string& name) {
    if (IsExistingFile(folder)) {
        return folder + ": is a file" +
               (name.empty() ? "; extract writes into a folder, give one that does not exist or "
                               "is a folder"
                             : ", where " + QuotedName(name) + " needs a folder");
    }
    return folder + ": cannot create the folder: " + strerror(errno);
}

// The target path under folder for the name text; the folders on the way are created.
bool MakeTargetPath(const std::string& folder, const std::string& name, std::string* target,
                    std::string* error) {
    *target = folder;
    size_t start = 0;
    for (;;) {
        const size_t stop = FindNameSeparator(name, start);
        *target += HOST_PATH_SEPARATOR;
        *target += name.substr(start, stop - start);
        if (stop == std::string::npos) return true;
        if (!MakeFolder(*target)) return Fail(error, CannotMakeFolder(*target, name));
        start = stop + 1;
    }
}

}  // namespace

bool ExtractUpdater(const std::string& path, const std::string& folder, FILE* progressTo,
                    std::string* error, const std::string& previous) {
    File file(OpenFile(path, "rb"));
    if (!file) return Fail(error, CannotOpen(path));
    UpdaterDirectory directory;
    if (!ReadUpdaterDirectory(file.get(), path, &directory, error) ||
        !CheckEntries(file.get(), directory, path, previous, error)) {
        return false;
    }
    if (!MakeFolder(folder)) return Fail(error, CannotMakeFolder(folder, ""));

    uint64_t total = 0;
    for (const PackageEntry& entry : directory.entries) total += entry.size;
    ProgressBar progress(progressTo, progressTo != nullptr && total >= PROGRESS_WORTH_SHOWING,
                         total);
    std::vector<char> buffer;
    for (size_t i = 0; i < directory.entries.size(); ++i) {
        const PackageEntry& entry = directory.entries[i];
        std::string target;
        uint32_t start = 0;
        FindEntryData(directory, i, &start);
        // The file gets the name that the updater would write; the checks above decoded it.
        std::string name;
        DecodeName(NameInField(entry.name), &name);
        if (!MakeTargetPath(folder, name, &target, error)) return false;
        File output(OpenFile(target, "wb"));
        if (!output) return Fail(error, target + ": cannot create: " + strerror(errno));
        // An expecting entry's file follows its header.
        const uint32_t header =
            KindOfEntry(entry) == ENTRY_WHOLE_EXPECTING ? sizeof(ExpectationHeader) : 0;
        if (!SeekFile64(file.get(), uint64_t{start} + header)) {
            return Fail(error, path + ": cannot read: " + strerror(errno));
        }
        if (KindOfEntry(entry) == ENTRY_COMPRESSED) {
            // The file is made as the updater makes it, by its decoder, and proven by the
            // header's size and CRC-32C; a delta from the previous release's file.
            std::string problem;
            const bool delta =
                directory.reading.entries[i].compressed.header.form == COMPRESSED_DELTA;
            if (!DecodeCompressedStored(file.get(), start, entry.size,
                                        delta ? PathUnderFolder(previous, name) : std::string(),
                                        output.get(), &problem)) {
                output.reset();
                RemoveFile(target);
                return Fail(error,
                            target + ": cannot be made from its compressed entry: " + problem);
            }
            progress.Advance(entry.size);
        } else if (KindOfEntry(entry) == ENTRY_DELTA) {
            if (!WriteFromDelta(file.get(), directory, i, start, previous, name, output.get(),
                                target, error)) {
                output.reset();
                RemoveFile(target);
                return false;
            }
            progress.Advance(entry.size);
        } else {
            progress.Advance(header);
            switch (CopyBytes(file.get(), output.get(), entry.size - header, &buffer, &progress)) {
                case COPY_OK:
                    break;
                case COPY_READ_FAILED:
                    return Fail(error,
                                path + ": cannot read the data of entry " + std::to_string(i));
                case COPY_WRITE_FAILED:
                    return Fail(error, target + ": cannot write: " + strerror(errno));
            }
        }
        if (fclose(output.release()) != 0) {
            return Fail(error, target + ": cannot write: " + strerror(errno));
        }
    }
    return true;
}
