#pragma once
// The checksum that a directory entry may carry of its data, as the tool shows and checks it.

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "updater_directory.h"

enum ChecksumKind { CHECKSUM_NONE, CHECKSUM_CRC32C, CHECKSUM_UNKNOWN };

// All zeros is no checksum; an unknown tag is ignored by the updater, as no checksum. A delta
// entry carries the CRC-32C of its stored bytes, taken as for a whole file.
ChecksumKind KindOfChecksum(const PackageEntry& entry);

// An entry whose tag names no kind the updater knows, in words: 'its kind "ABCD" is none that the
// updater knows', the tag shown as its four bytes where they are printable, else in hex.
std::string DescribeUnknownKind(const PackageEntry& entry);

// For listings: the CRC-32C in 8 hexadecimal digits, "none", or "unknown".
std::string ChecksumText(const PackageEntry& entry);

enum ChecksumCheck {
    CHECKSUM_MATCHES,
    CHECKSUM_NOT_CARRIED,
    CHECKSUM_DIFFERS,
    CHECKSUM_UNREADABLE
};

// Reads entry i's data from file, which must lie inside it (FindEntryData), and compares the
// CRC-32C that the entry count, its name field and its data give (EntryChecksumStart) with the
// entry's; computed receives what they give. An entry without one, or with an unknown tag, is
// CHECKSUM_NOT_CARRIED and nothing is read. For an expecting entry of at least a header's size,
// carried (when not null) receives the CRC-32C of the bytes after its expectation header, the file
// it carries, from the same reading.
ChecksumCheck CheckEntryChecksum(FILE* file, const UpdaterDirectory& directory, size_t i,
                                 uint32_t* computed, uint32_t* carried = nullptr);

// "its name or data does not match its checksum (...)", with both values.
std::string DescribeChecksumMismatch(const PackageEntry& entry, uint32_t computed);
