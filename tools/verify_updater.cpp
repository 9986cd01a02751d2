/*
 * Checks an updater file the way the updater will read it, and gathers every fault as a one-line
 * message that names the path. VerifyUpdater opens the file and reads its directory with
 * ReadUpdaterDirectory. It then runs the checks in a fixed order, and each one appends to the same
 * problems vector. CheckChecksums must run first, because it fills sound and carried, which
 * CheckDeltas, CheckExpectations and CheckCompressed read: an entry whose data lies outside the
 * file, or whose checksum fails, is reported once and not looked into further. When a previous
 * release folder is given, delta, expecting and compressed entries are also applied to, or
 * compared with, the files found there.
 */
#include "verify_updater.h"

#include "compression.h"

#include <errno.h>
#include <string.h>

#include <memory>

#include "delta_entry.h"
#include "entry_checksum.h"
#include "entry_name.h"
#include "package_format.h"
#include "pe_image.h"
#include "platform.h"
#include "previous_release.h"
#include "shift_jis_text.h"
#include "signed_updater.h"
#include "updater_directory.h"

namespace {

// Reads up to PACKAGE_OFFSET bytes from the current position, so the caller seeks to 0 first. A
// short file gives a smaller length, and only the bytes actually read are scanned. FindPeImageEnd
// sets end to where the image stops. An end past PACKAGE_OFFSET is one problem, and nonzero
// padding between end and the package is another; the first makes the second meaningless, hence
// the early return.
void CheckImage(FILE* file, const std::string& path, std::vector<std::string>* problems) {
    std::string head(PACKAGE_OFFSET, '\0');
    const size_t length = fread(&head[0], 1, head.size(), file);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(head.data());
    uint64_t end = 0;
    std::string problem;
    if (!FindPeImageEnd(bytes, length, &end, &problem)) {
        problems->push_back(path + ": the image: " + problem);
        return;
    }
    // An end exactly at PACKAGE_OFFSET is accepted; the padding loop below then has nothing to
    // scan.
    if (end > PACKAGE_OFFSET) {
        problems->push_back(path + ": the executable image extends to offset " +
                            std::to_string(end) + ", past the package at " +
                            std::to_string(PACKAGE_OFFSET));
        return;
    }
    size_t nonZero = 0;
    size_t first = 0;
    // Starts at the image's end; if end lies beyond the bytes read, the loop does not run at all.
    for (size_t at = static_cast<size_t>(end); at < length; ++at) {
        // Every nonzero byte bumps the count, but first is set only when the count was still 0.
        // For example, nonzero bytes at offsets 500 and 700 give nonZero 2 and first 500.
        if (bytes[at] != 0 && nonZero++ == 0) first = at;
    }
    if (nonZero != 0) {
        problems->push_back(path + ": " + std::to_string(nonZero) +
                            " bytes of the padding between the image's end (" +
                            std::to_string(end) + ") and " + std::to_string(PACKAGE_OFFSET) +
                            " are not zero, the first at offset " + std::to_string(first));
    }
}

// Every fault that ReadPackage found in an entry, in words; its verdict names only the first.
void CheckEntries(const UpdaterDirectory& directory, const std::string& path,
                  std::vector<std::string>* problems) {
    // reading.entries is indexed by the same i as the stored directory, and holds ReadPackage's
    // verdicts for that entry.
    const PackageReading& reading = directory.reading;
    for (uint32_t i = 0; i < reading.entryCount; ++i) {
        const ReadEntry& read = reading.entries[i];
        const PackageEntry& entry = read.stored;
        const std::string which =
            path + ": entry " + std::to_string(i) + " " + QuotedStoredName(NameInField(entry.name));
        if (read.nameRule != ENTRY_NAME_SAFE) {
            problems->push_back(which + ": the updater refuses the name: it " +
                                DescribeBrokenRule(read.nameRule, read.name, read.namePart));
        }
        // Unknown kinds are left out here, since the message below already names them and an
        // install check means nothing for them.
        if (read.kind != ENTRY_UNKNOWN_KIND && ImageCannotInstall(directory, i)) {
            problems->push_back(which + ": the image cannot install it; it has " +
                                DescribeImageKinds(directory.imageKinds) +
                                "; build with the setup.exe of this release");
        }
        if (read.kind == ENTRY_UNKNOWN_KIND) {
            problems->push_back(which + ": " + DescribeUnknownKind(entry) +
                                "; the updater refuses the package");
        }
        if (!read.dataInside) {
            // The package data start for this entry count is widened to 64 bits before
            // entry.offset is added, so the printed end, from plus size, does not wrap.
            const uint64_t from = uint64_t{PackageDataStart(reading.entryCount)} + entry.offset;
            problems->push_back(which + ": its data (offset " + std::to_string(entry.offset) +
                                ", size " + std::to_string(entry.size) + ") runs from " +
                                std::to_string(from) + " to " + std::to_string(from + entry.size) +
                                ", past the end of the file at " +
                                std::to_string(directory.fileSize));
        }
        // The earlier of the two entries it clashes with is named.
        const uint32_t folderClash = FindFolderClash(reading, i);
        // At most one clash message is pushed per entry. The same-file message is chosen when its
        // entry's index is below folderClash; otherwise the folder clash is reported, if there is
        // one.
        if (read.sameFileAs != NO_ENTRY && read.sameFileAs < folderClash) {
            problems->push_back(
                which + ": names the same file as entry " + std::to_string(read.sameFileAs) + " " +
                QuotedStoredName(NameInField(reading.entries[read.sameFileAs].stored.name)) +
                "; the updater would write it twice");
        } else if (folderClash != NO_ENTRY) {
            problems->push_back(
                which + ": uses the name of entry " + std::to_string(folderClash) + " " +
                QuotedStoredName(NameInField(reading.entries[folderClash].stored.name)) +
                " as a file and as a folder; the updater could not write both");
        }
    }
}

// Builds the "path: entry i name" prefix shared by the later checks, reading the name from
// directory.entries.
std::string Which(const std::string& path, const UpdaterDirectory& directory, size_t i) {
    return path + ": entry " + std::to_string(i) + " " +
           QuotedStoredName(NameInField(directory.entries[i].name));
}

// Only entries whose data lies inside the file are read; the others are named above already.
// sound[i] is left true for an entry whose data lies inside the file and gives its checksum;
// carried[i] receives the CRC-32C of an expecting entry's file, after its header.
void CheckChecksums(FILE* file, const UpdaterDirectory& directory, const std::string& path,
                    std::vector<bool>* sound, std::vector<uint32_t>* carried,
                    std::vector<std::string>* problems) {
    // Both vectors are resized to the entry count and reset, so the later checks can index them by
    // entry, and an entry skipped below stays unsound.
    sound->assign(directory.entries.size(), false);
    carried->assign(directory.entries.size(), 0);
    for (size_t i = 0; i < directory.entries.size(); ++i) {
        const PackageEntry& entry = directory.entries[i];
        const std::string which =
            path + ": entry " + std::to_string(i) + " " + QuotedStoredName(NameInField(entry.name));
        uint32_t start = 0;
        uint32_t computed = 0;
        // Entries whose data lies outside the file are skipped; CheckEntries has already reported
        // them. This also makes sound[i] true only when FindEntryData has succeeded.
        if (!FindEntryData(directory, i, &start)) continue;
        // CheckEntryChecksum writes the checksum it computed for the comparison, and for an
        // expecting entry it also writes the CRC-32C of the bytes after the header into
        // carried[i].
        switch (CheckEntryChecksum(file, directory, i, &computed, &(*carried)[i])) {
            case CHECKSUM_MATCHES:
            // An entry that carries no checksum has nothing to disagree with, so it counts as
            // sound as well.
            case CHECKSUM_NOT_CARRIED:
                (*sound)[i] = true;
                break;
            case CHECKSUM_DIFFERS:
                problems->push_back(which + ": " + DescribeChecksumMismatch(entry, computed));
                break;
            case CHECKSUM_UNREADABLE:
                // errno is read straight after the failed read, before any other call can change
                // it.
                problems->push_back(which + ": cannot read its data: " + strerror(errno));
                break;
        }
    }
}

// A damaged entry is named once, by its checksum; only sound ones are looked into.
void CheckDeltas(FILE* file, const UpdaterDirectory& directory, const std::string& path,
                 const std::vector<bool>& sound, const std::string& previous,
                 std::vector<std::string>* problems) {
    for (size_t i = 0; i < directory.entries.size(); ++i) {
        const PackageEntry& entry = directory.entries[i];
        const ReadEntry& read = directory.reading.entries[i];
        // Only delta entries that passed the checksum step are examined.
        if (read.kind != ENTRY_DELTA || !sound[i]) continue;
        if (read.delta.state == HEADER_SHORT) {
            problems->push_back(Which(path, directory, i) + ": a delta of " +
                                std::to_string(entry.size) + " bytes, shorter than its header (" +
                                std::to_string(sizeof(DeltaHeader)) + " bytes)");
            continue;
        }
        if (read.delta.state != HEADER_KNOWN) {
            problems->push_back(Which(path, directory, i) +
                                ": a delta whose header has an unknown magic or version; the "
                                "updater would refuse it");
            continue;
        }
        // Applying a delta needs a previous release and a name the updater accepts and DecodeName
        // can turn into a path. Without them, the header checks above are all that is done.
        std::string name;
        if (previous.empty() || read.nameRule != ENTRY_NAME_SAFE ||
            !DecodeName(NameInField(entry.name), &name)) {
            continue;
        }
        uint32_t start = 0;
        // The result is ignored because a sound entry already passed FindEntryData in
        // CheckChecksums; only start is needed here.
        FindEntryData(directory, i, &start);
        std::string error;
        if (!ApplyDeltaEntry(file, start, entry.size, PathUnderFolder(previous, name), nullptr,
                             &error)) {
            problems->push_back(Which(path, directory, i) +
                                ": applied to the previous release: " + error);
        }
    }
}

// Formats the value as eight zero-padded lowercase hex digits; 26 becomes "0000001a". The buffer
// holds eight digits plus the terminator.
std::string Crc(uint32_t value) {
    char hex[9];
    snprintf(hex, sizeof hex, "%08x", value);
    return hex;
}

std::string SizeAndCrc(uint32_t size, uint32_t crc) {
    return std::to_string(size) + " bytes, CRC-32C " + Crc(crc);
}

// Why a sound entry's expectation header is refused, in words.
std::string DescribeExpectationFault(const UpdaterDirectory& directory, size_t i) {
    // Called only for an expecting entry whose expectation state is not HEADER_KNOWN. The states
    // that say why are checked first; any other state falls through to the field checks, which run
    // in the order the messages test them.
    const ReadEntry& read = directory.reading.entries[i];
    const ExpectationHeader& header = read.expectation.header;
    switch (read.expectation.state) {
        case HEADER_SHORT:
            return "its " + std::to_string(read.stored.size) +
                   " bytes are shorter than its expectation header (" +
                   std::to_string(sizeof(ExpectationHeader)) + " bytes)";
        case HEADER_UNKNOWN:
            return "its expectation header has an unknown magic or version";
        case HEADER_UNREAD:
            return "its expectation header could not be read";
        default:
            break;
    }
    // The header checksum covers the entry count, the stored entry and the header itself, so a
    // header copied from another entry or package fails here.
    const uint32_t computed = ExpectationHeaderChecksum(
        static_cast<uint32_t>(directory.entries.size()), read.stored, header);
    if (header.headerChecksum != computed) {
        return "its expectation header does not match its checksum (" + Crc(header.headerChecksum) +
               " in the header, " + Crc(computed) + " computed): it was written wrongly";
    }
    // The subtraction cannot underflow, because a store shorter than the header has already
    // returned as HEADER_SHORT. The file's size must equal the stored size minus
    // sizeof(ExpectationHeader).
    if (header.targetSize != read.stored.size - sizeof(ExpectationHeader)) {
        return "its expectation header states a file of " + std::to_string(header.targetSize) +
               " bytes, but " + std::to_string(read.stored.size - sizeof(ExpectationHeader)) +
               " bytes follow it";
    }
    // Once the checksum and size agree, an EXPECT_NO_FILE header can only be refused because it
    // also gives a size or CRC-32C of a previous file.
    if (header.previous == EXPECT_NO_FILE) {
        return "its expectation header states no file before the update, yet a size or CRC-32C "
               "of one";
    }
    return "its expectation header states neither a file nor no file before the update (" +
           std::to_string(header.previous) + ")";
}

// What the release in previous holds under the entry's name, against its expectation header; empty
// when that is what the header states.
std::string CompareWithPrevious(const std::string& previous, const std::string& name,
                                const ExpectationHeader& header) {
    // FindPreviousFile sets kind and path for the name under previous; when it fails, its problem
    // text is the result.
    PreviousFileKind kind = PREVIOUS_NOTHING;
    std::string path, problem;
    if (!FindPreviousFile(previous, name, &kind, &path, &problem)) return problem;
    const std::string replaced =
        "the file it replaces (" + SizeAndCrc(header.previousSize, header.previousChecksum) + ")";
    if (kind == PREVIOUS_FOLDER) {
        return path + " is a folder, where it expects " +
               (header.previous == EXPECT_FILE ? replaced : std::string("no file"));
    }
    // Nothing under the name is correct only when the header expects no file.
    if (kind == PREVIOUS_NOTHING) {
        if (header.previous == EXPECT_NO_FILE) return std::string();
        return previous + " has no file " + QuotedName(name) + ", where it expects " + replaced;
    }
    uint32_t size = 0, crc = 0;
    if (!ReadPreviousFile(path, &size, &crc, &problem)) return problem;
    // The one fully matching case: a file was expected, and both its size and CRC-32C agree.
    if (header.previous == EXPECT_FILE && size == header.previousSize &&
        crc == header.previousChecksum) {
        return std::string();
    }
    const std::string found = path + " (" + SizeAndCrc(size, crc) + ")";
    // A file that already equals the target suggests previous points at the new release, so that
    // hint is given instead of a plain mismatch.
    if (size == header.targetSize && crc == header.targetChecksum) {
        return found + " is already the file it carries: is " + previous +
               " the new release rather than the previous one?";
    }
    if (header.previous == EXPECT_NO_FILE) return found + " is there, where it expects no file";
    return found + " is not " + replaced;
}

// Each sound expecting entry's header, as the updater reads it, and the file after it; with
// previous, what that release holds under its name. A damaged entry is named once, by its
// checksum.
void CheckExpectations(const UpdaterDirectory& directory, const std::string& path,
                       const std::vector<bool>& sound, const std::vector<uint32_t>& carried,
                       const std::string& previous, std::vector<std::string>* problems) {
    for (size_t i = 0; i < directory.entries.size(); ++i) {
        const ReadEntry& read = directory.reading.entries[i];
        // Only expecting entries that passed the checksum step are examined.
        if (read.kind != ENTRY_WHOLE_EXPECTING || !sound[i]) continue;
        const ExpectationHeader& header = read.expectation.header;
        if (read.expectation.state != HEADER_KNOWN) {
            problems->push_back(Which(path, directory, i) + ": " +
                                DescribeExpectationFault(directory, i) +
                                "; the updater would refuse the package");
            continue;
        }
        // carried[i] came from CheckChecksums: the CRC-32C of the bytes after the header, compared
        // here with the target the header states.
        if (carried[i] != header.targetChecksum) {
            problems->push_back(Which(path, directory, i) +
                                ": the file after its expectation header gives CRC-32C " +
                                Crc(carried[i]) + ", not the " + Crc(header.targetChecksum) +
                                " that the header states");
            continue;
        }
        std::string name;
        // A comparison with the previous release needs a release folder and a safe name that
        // decodes.
        if (previous.empty() || read.nameRule != ENTRY_NAME_SAFE ||
            !DecodeName(NameInField(read.stored.name), &name)) {
            continue;
        }
        const std::string mismatch = CompareWithPrevious(previous, name, header);
        if (!mismatch.empty()) {
            problems->push_back(Which(path, directory, i) +
                                ": against the previous release: " + mismatch);
        }
    }
}

// Each sound compressed entry's header, as the updater reads it, and its frames decoded by the
// updater's decoder: a whole file always, a delta from the file its name gives in previous when
// that is given; with previous, what a whole file states it replaces is compared with it too.
void CheckCompressed(FILE* file, const UpdaterDirectory& directory, const std::string& path,
                     const std::vector<bool>& sound, const std::string& previous,
                     std::vector<std::string>* problems) {
    for (size_t i = 0; i < directory.entries.size(); ++i) {
        const ReadEntry& read = directory.reading.entries[i];
        if (read.kind != ENTRY_COMPRESSED || !sound[i]) continue;
        const CompressedHeader& header = read.compressed.header;
        // Only HEADER_KNOWN goes on. Short and unknown headers get their own message, and every
        // other state is reported as damaged.
        switch (read.compressed.state) {
            case HEADER_KNOWN:
                break;
            case HEADER_SHORT:
                problems->push_back(Which(path, directory, i) + ": its " +
                                    std::to_string(read.stored.size) +
                                    " bytes are shorter than a compressed header (" +
                                    std::to_string(sizeof(CompressedHeader)) + " bytes)");
                continue;
            case HEADER_UNKNOWN:
                problems->push_back(Which(path, directory, i) +
                                    ": its compressed header has an unknown magic or version; the "
                                    "updater would refuse the package");
                continue;
            default:
                problems->push_back(Which(path, directory, i) +
                                    ": its compressed header is damaged (its checksum, form, what "
                                    "it replaces or its frames' sizes); the updater would refuse "
                                    "the package");
                continue;
        }
        std::string name;
        const bool named =
            read.nameRule == ENTRY_NAME_SAFE && DecodeName(NameInField(read.stored.name), &name);
        // A whole file is always decoded. A delta is decoded only when there is a previous file to
        // decode it from.
        if (header.form == COMPRESSED_DELTA && (previous.empty() || !named)) continue;
        uint32_t start = 0;
        // Its result is ignored, because a sound entry's data was already found in CheckChecksums.
        FindEntryData(directory, i, &start);
        std::string error;
        // An empty from means a whole-file decode with no base file.
        const std::string from =
            header.form == COMPRESSED_DELTA ? PathUnderFolder(previous, name) : std::string();
        if (!DecodeCompressedStored(file, start, read.stored.size, from, nullptr, &error)) {
            problems->push_back(Which(path, directory, i) + ": decoded" +
                                (from.empty() ? "" : " from the previous release") + ": " + error);
            continue;
        }
        ExpectationHeader expected;
        // The comparison with the previous release is made only when ExpectationViewOf fills an
        // expectation from this entry's read state.
        if (previous.empty() || !named || !ExpectationViewOf(read, &expected)) continue;
        const std::string mismatch = CompareWithPrevious(previous, name, expected);
        if (!mismatch.empty()) {
            problems->push_back(Which(path, directory, i) +
                                ": against the previous release: " + mismatch);
        }
    }
}

}  // namespace

std::vector<std::string> VerifyUpdater(const std::string& path, PeSigningFields* signing,
                                       const std::string& previous, bool requireSigned) {
    std::vector<std::string> problems;
    // FileCloser closes the file on every return path.
    std::unique_ptr<FILE, FileCloser> file(OpenFile(path, "rb"));
    if (!file) {
        problems.push_back(CannotOpen(path));
        return problems;
    }
    UpdaterDirectory directory;
    std::string error;
    // The result is kept rather than returned at once, so the signing fields and the image check
    // are still reported when the package cannot be read.
    const bool read = ReadUpdaterDirectory(file.get(), path, &directory, &error);
    // The signing fields are copied whether or not the read succeeded.
    if (signing != nullptr) *signing = directory.signing;
    // An image alone, and a signed one's certificate table, are no faults of an updater file:
    // what the file is is the problem.
    if (directory.imageAlone) return {error};
    // Seeks back to 0 because reading the directory moved the file position. The image is checked
    // even when the package read failed, so both faults can appear.
    if (SeekFile64(file.get(), 0)) CheckImage(file.get(), path, &problems);
    if (!read) {
        problems.push_back(error);
        return problems;
    }
    // The size limit is reported but does not stop the checks that follow.
    if (directory.fileSize > MAX_UPDATER_FILE_SIZE) {
        problems.push_back(path + ": the file is " + std::to_string(directory.fileSize) +
                           " bytes; the updater cannot address files of 2 GiB or more");
    }
    if (memcmp(directory.header.magic, PACKAGE_MAGIC, sizeof PACKAGE_MAGIC) != 0) {
        problems.push_back(path + ": the package header does not start with \"PackFile    \"");
    }
    CheckEntries(directory, path, &problems);
    std::vector<bool> sound;
    std::vector<uint32_t> carried;
    // This must come before the three checks below, which read sound and carried.
    CheckChecksums(file.get(), directory, path, &sound, &carried, &problems);
    CheckDeltas(file.get(), directory, path, sound, previous, &problems);
    CheckExpectations(directory, path, sound, carried, previous, &problems);
    CheckCompressed(file.get(), directory, path, sound, previous, &problems);
    CheckSignedUpdater(file.get(), path, directory, &problems);
    if (requireSigned && !IsSigned(directory.signing)) {
        problems.push_back(path +
                           ": not signed, and --require-signed was given; sign the updater file "
                           "(after building it, never the image) before shipping it");
    }
    return problems;
}
