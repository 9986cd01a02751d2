#include "entry_checksum.h"

#include <string.h>

#include <vector>

#include "crc32c.h"
#include "platform.h"
#include "stream_copy.h"

ChecksumKind KindOfChecksum(const PackageEntry& entry) {
    switch (KindOfEntry(entry)) {
        case ENTRY_WHOLE_CRC32C:
        case ENTRY_DELTA:
        case ENTRY_WHOLE_EXPECTING:
        case ENTRY_COMPRESSED:
            return CHECKSUM_CRC32C;
        case ENTRY_WHOLE:
            return CHECKSUM_NONE;
        case ENTRY_UNKNOWN_KIND:
            break;
    }
    return CHECKSUM_UNKNOWN;
}

std::string DescribeUnknownKind(const PackageEntry& entry) {
    char tag[5];
    memcpy(tag, &entry.checksumKind, 4);
    tag[4] = '\0';
    bool printable = true;
    for (int i = 0; i < 4; ++i) printable &= tag[i] >= 0x20 && tag[i] < 0x7F;
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08x", entry.checksumKind);
    return std::string("its kind ") + (printable ? "\"" + std::string(tag) + "\"" : hex) +
           " is none that the updater knows";
}

std::string ChecksumText(const PackageEntry& entry) {
    switch (KindOfChecksum(entry)) {
        case CHECKSUM_CRC32C: {
            char hex[9];
            snprintf(hex, sizeof hex, "%08x", entry.checksum);
            return hex;
        }
        case CHECKSUM_NONE:
            return "none";
        case CHECKSUM_UNKNOWN:
            break;
    }
    return "unknown";
}

ChecksumCheck CheckEntryChecksum(FILE* file, const UpdaterDirectory& directory, size_t i,
                                 uint32_t* computed, uint32_t* carried) {
    const PackageEntry& entry = directory.entries[i];
    if (KindOfChecksum(entry) != CHECKSUM_CRC32C) return CHECKSUM_NOT_CARRIED;
    uint32_t start = 0;
    if (!FindEntryData(directory, i, &start) || !SeekFile64(file, start)) {
        return CHECKSUM_UNREADABLE;
    }
    *computed =
        EntryChecksumStart(static_cast<uint32_t>(directory.entries.size()), entry, SelectCrc32c());
    // The expectation header, then the file after it from a CRC of its own.
    uint32_t header = 0;
    if (KindOfEntry(entry) == ENTRY_WHOLE_EXPECTING && entry.size >= sizeof(ExpectationHeader)) {
        header = sizeof(ExpectationHeader);
        if (!ChecksumBytes(file, header, computed)) return CHECKSUM_UNREADABLE;
    }
    uint32_t rest = 0;
    if (!ChecksumBytes(file, entry.size - header, &rest)) return CHECKSUM_UNREADABLE;
    if (header != 0 && carried != nullptr) *carried = rest;
    *computed = CombineCrc32c(*computed, rest, entry.size - header);
    return *computed == entry.checksum ? CHECKSUM_MATCHES : CHECKSUM_DIFFERS;
}

std::string DescribeChecksumMismatch(const PackageEntry& entry, uint32_t computed) {
    char values[64];
    snprintf(values, sizeof values, "CRC-32C %08x in the directory, %08x computed", entry.checksum,
             computed);
    return std::string("its name or data does not match its checksum (") + values +
           "): the file was damaged after it was built";
}
