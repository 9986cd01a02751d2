/*
 * Renders an updater's directory as a text table or a JSON object, and lists the entries and
 * certificate table that run past the file's end. Both formats compute each entry's file range as
 * the data start plus the entry's offset. The data start depends only on the entry count. Each
 * entry's kind is described from the delta or expectation header the directory already holds for
 * it. The text form pads names by display columns and ends with DescribeCertificateTable. In the
 * JSON form, every top-level field ends in a comma because "entries" always comes last.
 */
#include "list_updater.h"

#include <stdarg.h>
#include <stdio.h>

#include "entry_checksum.h"
#include "entry_name.h"
#include "json_text.h"
#include "shift_jis_text.h"
#include "signed_updater.h"

namespace {

uint64_t DataStart(const UpdaterDirectory& directory) {
    // Data follows the header and a directory whose size depends only on how many entries there
    // are.
    return PackageDataStart(static_cast<uint32_t>(directory.entries.size()));
}

std::string Row(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Row(const char* format, ...) {
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts a longer line to 255 characters and a NUL, so a row never overruns the
    // buffer.
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    return line;
}

// The quoted name, padded to width columns however wide its characters are.
std::string NameColumn(const std::string& stored, size_t width) {
    std::string quoted = QuotedStoredName(stored);
    const size_t columns = NameColumns(quoted);
    // Padding counts display columns, not bytes, so names of wide characters line up with ASCII
    // ones. A name already wider than width is left as it is and pushes the later columns right.
    if (columns < width) quoted.append(width - columns, ' ');
    return quoted;
}

std::string Hex(const std::string& bytes) {
    std::string hex;
    // Two lowercase digits per byte, so a three-byte name gives six digits.
    for (unsigned char c : bytes) hex += Row("%02x", c);
    return hex;
}

// The CRC-32C as a string of 8 hexadecimal digits, or null when the entry carries none.
std::string ChecksumJson(const PackageEntry& entry) {
    return KindOfChecksum(entry) == CHECKSUM_CRC32C ? "\"" + ChecksumText(entry) + "\"" : "null";
}

unsigned long long U64(uint64_t value) {
    // Widens the value to the type that %llu expects, since uint64_t need not be unsigned long
    // long.
    return value;
}

// What the entry is installed from and over what: the file itself, over whatever is there or only
// over what its expectation header states, or a delta from the file it applies to, with the size
// and CRC-32C of that file and of the file it makes.
std::string KindText(const PackageEntry& entry, const EntryDelta& delta,
                     const EntryExpectation& expectation) {
    switch (KindOfEntry(entry)) {
        case ENTRY_UNKNOWN_KIND:
            return "unknown, which the updater refuses";
        case ENTRY_WHOLE:
        case ENTRY_WHOLE_CRC32C:
            return "whole, over whatever is there";
        case ENTRY_WHOLE_EXPECTING: {
            // Only a known expectation header holds usable sizes and checksums, so its state is
            // checked before any field is read.
            if (expectation.state == HEADER_DAMAGED) return "whole, its expectation header damaged";
            if (expectation.state != HEADER_KNOWN) {
                return "whole, its expectation header missing or unknown";
            }
            const ExpectationHeader& h = expectation.header;
            if (h.previous == EXPECT_NO_FILE) return "whole, where no file is";
            return Row("whole, replacing %u bytes %08x", h.previousSize, h.previousChecksum);
        }
        case ENTRY_COMPRESSED:
            return "compressed";
        case ENTRY_DELTA:
            // Deltas leave the switch and are described from their header below.
            break;
    }
    if (delta.state != HEADER_KNOWN) return "delta, its header missing or unknown";
    const DeltaHeader& h = delta.header;
    return Row("delta from %u bytes %08x to %u bytes %08x", h.sourceSize, h.sourceChecksum,
               h.targetSize, h.targetChecksum);
}

std::string FileJson(uint32_t size, uint32_t crc) {
    return Row("{\"size\": %u, \"crc32c\": \"%08x\"}", size, crc);
}

// The fields that say what the entry needs and makes: "applies_to" and "makes" (null where its
// header does not say), "replaces" (null for a file that overwrites whatever is there, else
// {"file": false}, {"file": true, "size": N, "crc32c": "..."}, or {"file": null} where it is not
// known) and "header" (null for an entry without one, else its state in a word).
std::string KindJson(const PackageEntry& entry, const EntryDelta& delta,
                     const EntryExpectation& expectation) {
    const EntryKind kind = KindOfEntry(entry);
    std::string appliesTo = "null", makes = "null", replaces = "{\"file\": null}";
    HeaderState state = HEADER_NONE;
    // Whole entries overwrite whatever is there, so replaces becomes null. Every other kind keeps
    // {"file": null} unless a known header below says more.
    if (kind == ENTRY_WHOLE || kind == ENTRY_WHOLE_CRC32C) replaces = "null";
    if (kind == ENTRY_DELTA) {
        state = delta.state;
        const DeltaHeader& h = delta.header;
        if (state == HEADER_KNOWN) {
            appliesTo = FileJson(h.sourceSize, h.sourceChecksum);
            makes = FileJson(h.targetSize, h.targetChecksum);
            // A delta replaces exactly the file it applies to, so replaces repeats the source size
            // and checksum.
            replaces = Row("{\"file\": true, \"size\": %u, \"crc32c\": \"%08x\"}", h.sourceSize,
                           h.sourceChecksum);
        }
    }
    if (kind == ENTRY_WHOLE_EXPECTING) {
        state = expectation.state;
        const ExpectationHeader& h = expectation.header;
        if (state == HEADER_KNOWN) {
            makes = FileJson(h.targetSize, h.targetChecksum);
            replaces = h.previous == EXPECT_NO_FILE
                           ? "{\"file\": false}"
                           : Row("{\"file\": true, \"size\": %u, \"crc32c\": \"%08x\"}",
                                 h.previousSize, h.previousChecksum);
        }
    }
    // Indexed by the header state. The assert stops compilation if HEADER_DAMAGED moves away from
    // index 5, the last word here.
    const char* const STATES[] = {"null",       "\"sound\"",   "\"short\"",
                                  "\"unread\"", "\"unknown\"", "\"damaged\""};
    static_assert(HEADER_DAMAGED == 5, "a word for every state");
    // Compressed and expecting entries both get the kind word whole. For a compressed entry,
    // header is null and replaces stays {"file": null}.
    return std::string(", \"kind\": \"") +
           (kind == ENTRY_DELTA          ? "delta"
            : kind == ENTRY_UNKNOWN_KIND ? "unknown"
                                         : "whole") +
           "\", \"applies_to\": " + appliesTo + ", \"makes\": " + makes +
           ", \"replaces\": " + replaces + ", \"header\": " + STATES[state];
}

std::string CertificateTableJson(const PeSigningFields& signing) {
    if (!IsSigned(signing)) return "  \"signed\": false,\n  \"certificate_table\": null,\n";
    return "  \"signed\": true,\n  \"certificate_table\": {\"file_start\": " +
           std::to_string(signing.certificateOffset) + ", \"file_end\": " +
           std::to_string(uint64_t{signing.certificateOffset} + signing.certificateSize) + "},\n";
}

}  // namespace

std::string FormatListing(const std::string& path, const UpdaterDirectory& directory) {
    const uint64_t dataStart = DataStart(directory);
    std::string text = path + ": " + std::to_string(directory.fileSize) + " bytes, " +
                       std::to_string(directory.entries.size()) +
                       (directory.entries.size() == 1 ? " file" : " files") +
                       ", package header at " + std::to_string(PACKAGE_OFFSET) + ", data from " +
                       std::to_string(dataStart) + "\n";
    if (directory.imageRead) text += "image: " + DescribeImageKinds(directory.imageKinds) + "\n";
    text += Row("%3s  %-20s %10s %10s %10s %10s  %-8s  %s\n", "#", "name", "offset", "size",
                "start", "end", "crc32c", "kind");
    const size_t NAME_WIDTH = 20;
    for (size_t i = 0; i < directory.entries.size(); ++i) {
        const PackageEntry& entry = directory.entries[i];
        // Computed in 64 bits, so an entry whose offset and size are near the 32-bit limit still
        // shows its true range.
        const uint64_t start = dataStart + entry.offset;
        text += Row("%3u  ", static_cast<unsigned>(i)) +
                NameColumn(NameInField(entry.name), NAME_WIDTH) +
                Row(" %10u %10u %10llu %10llu  %-8s  ", entry.offset, entry.size, U64(start),
                    U64(start + entry.size), ChecksumText(entry).c_str()) +
                KindText(entry, DeltaOfEntry(directory, i), ExpectationOfEntry(directory, i)) +
                (ImageCannotInstall(directory, i) ? " (which the image cannot install)" : "") +
                "\n";
    }
    return text + DescribeCertificateTable(directory.signing) + "\n";
}

std::string FormatListingJson(const std::string& path, const UpdaterDirectory& directory,
                              const std::string& sha256) {
    const uint64_t dataStart = DataStart(directory);
    const std::string magic(directory.header.magic, sizeof directory.header.magic);
    std::string json = "{\n";
    json += "  \"file\": " + JsonString(path) + ",\n";
    json += "  \"file_size\": " + std::to_string(directory.fileSize) + ",\n";
    // sha256 is left out, rather than written empty, when none was given.
    if (!sha256.empty()) json += "  \"sha256\": \"" + sha256 + "\",\n";
    json += "  \"package_offset\": " + std::to_string(PACKAGE_OFFSET) + ",\n";
    json += "  \"magic\": " + JsonString(magic) + ",\n";
    json += "  \"entry_count\": " + std::to_string(directory.entries.size()) + ",\n";
    json += "  \"data_start\": " + std::to_string(dataStart) + ",\n";
    // The per-entry image_installs field below is likewise written only when the image was read.
    if (directory.imageRead) json += "  \"image\": " + ImageKindsJson(directory.imageKinds) + ",\n";
    json += CertificateTableJson(directory.signing);
    json += "  \"entries\": [";
    for (size_t i = 0; i < directory.entries.size(); ++i) {
        const PackageEntry& entry = directory.entries[i];
        const std::string name = NameInField(entry.name);
        const uint64_t start = dataStart + entry.offset;
        // The separator comes before every entry after the first, so the array never has a
        // trailing comma.
        json += i == 0 ? "\n" : ",\n";
        json += "    {\"name\": " + JsonString(StoredNameText(name)) + ", \"name_hex\": \"" +
                Hex(name) + "\", \"offset\": " + std::to_string(entry.offset) +
                ", \"size\": " + std::to_string(entry.size) +
                ", \"file_start\": " + std::to_string(start) +
                ", \"file_end\": " + std::to_string(start + entry.size) +
                ", \"crc32c\": " + ChecksumJson(entry) +
                KindJson(entry, DeltaOfEntry(directory, i), ExpectationOfEntry(directory, i)) +
                (!directory.imageRead               ? ""
                 : ImageCannotInstall(directory, i) ? ", \"image_installs\": false"
                                                    : ", \"image_installs\": true") +
                "}";
    }
    // An empty directory closes as [] on the same line.
    json += directory.entries.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return json;
}

std::vector<std::string> FindCutShort(const std::string& path, const UpdaterDirectory& directory) {
    std::vector<std::string> problems;
    const uint64_t dataStart = DataStart(directory);
    for (size_t i = 0; i < directory.entries.size(); ++i) {
        const PackageEntry& entry = directory.entries[i];
        uint32_t start = 0;
        // Success from FindEntryData means the entry's data lies inside the file, so the entry is
        // skipped; the start it returns is not used.
        if (FindEntryData(directory, i, &start)) continue;
        // The end is computed in 64 bits. For example, a data start of 100, an offset of 4000 and
        // a size of 900 give 5000, which is reported against the file size.
        const uint64_t end = dataStart + entry.offset + entry.size;
        problems.push_back(path + ": entry " + std::to_string(i) + " " +
                           QuotedStoredName(NameInField(entry.name)) + ": its data runs to " +
                           std::to_string(end) + ", past the end of the file at " +
                           std::to_string(directory.fileSize) + "; the file is cut short");
    }
    // An empty description means the certificate table is not cut, so nothing is added.
    const std::string cut = DescribeCutSignedFile(path, directory);
    if (!cut.empty()) problems.push_back(cut);
    return problems;
}
