#pragma once
// The layout of an updater file, shared by the updater and the publisher's tool so that the two
// can never disagree. All integers are unsigned 32-bit little-endian.

#include <stddef.h>
#include <stdint.h>

#include "crc32c.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the package structures are read and written as little-endian memory images"
#endif

// The executable image lies in the first 64 KiB of the updater file, the package after it.
const uint32_t PACKAGE_OFFSET = 0x10000;
const uint32_t MAX_PACKAGE_FILES = 16;
const uint32_t PACKAGE_NAME_FIELD_SIZE = 16;
// The updater addresses positions in its own file with signed 32-bit distances.
const uint64_t MAX_UPDATER_FILE_SIZE = 0x7FFFFFFF;

// "PackFile" and four spaces, no terminator.
const char PACKAGE_MAGIC[12] = {'P', 'a', 'c', 'k', 'F', 'i', 'l', 'e', ' ', ' ', ' ', ' '};

struct PackageHeader {
    char magic[12];
    uint32_t entryCount;
};

// The last 8 bytes of an entry were reserved and zero in the first packages. They may now carry a
// checksum of the entry's data and a tag that names its kind. A tag of zero (no checksum) leaves
// the entry to be installed unchecked, as before; an unknown tag is refused (see ReadPackage).
struct PackageEntry {
    char name[PACKAGE_NAME_FIELD_SIZE];  // NUL-terminated, NUL-padded
    uint32_t offset;                     // from the start of the data area
    uint32_t size;
    uint32_t checksum;  // of the size bytes of data, as checksumKind says
    uint32_t checksumKind;
};

// checksumKind of a CRC-32C (crc32c.h): the bytes "C32C". The CRC covers the header's entry count
// and the entry's name field before the data (EntryChecksumStart), so that a damaged directory
// shows too: a changed name or count would otherwise install wrong names, or fewer files, as a
// success.
const uint32_t ENTRY_CHECKSUM_CRC32C = 0x43323343;

// checksumKind of an entry whose stored bytes are a delta from the installed file to the new one:
// the bytes "C32D". checksum is the CRC-32C of the stored bytes, taken as for a whole file, so a
// damaged download shows the same way. The stored bytes are a DeltaHeader, then a VCDIFF stream.
const uint32_t ENTRY_KIND_DELTA = 0x44323343;

// "LWDT", then the version of this header.
const uint32_t DELTA_MAGIC = 0x5444574C;
const uint32_t DELTA_VERSION = 1;

struct DeltaHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t sourceSize;      // the installed file the delta applies to
    uint32_t sourceChecksum;  // its CRC-32C
    uint32_t targetSize;      // the file it makes
    uint32_t targetChecksum;  // its CRC-32C
};

// checksumKind of a whole file that states what its target must hold before the update: the bytes
// "C32E". checksum is the CRC-32C of the stored bytes, taken as for a whole file. The stored bytes
// are an ExpectationHeader, then the file. The updater installs the file only over the previous
// release's file (or where there is none, when none is expected), takes a target that is the file
// already as done, and refuses every other target as another release.
const uint32_t ENTRY_KIND_EXPECTING = 0x45323343;

// "LWEX", then the version of this header.
const uint32_t EXPECTATION_MAGIC = 0x5845574C;
const uint32_t EXPECTATION_VERSION = 1;

// ExpectationHeader.previous: the target must not exist, or must be the file of previousSize bytes
// whose CRC-32C is previousChecksum.
const uint32_t EXPECT_NO_FILE = 0;
const uint32_t EXPECT_FILE = 1;

struct ExpectationHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t previousSize;      // the file the target holds before the update, when previous
    uint32_t previousChecksum;  // is EXPECT_FILE, and its CRC-32C; zero otherwise
    uint32_t targetSize;        // the file carried after this header
    uint32_t targetChecksum;    // its CRC-32C
    uint32_t previous;
    // The CRC-32C of the header's other fields, started as the entry's (EntryChecksumStart): what
    // the header says is proven before it is compared with the installed game, without reading the
    // whole entry twice.
    uint32_t headerChecksum;
};

// checksumKind of a compressed entry: the bytes "C32Z". checksum is the CRC-32C of the stored
// bytes, taken as for a whole file. The stored bytes are a CompressedHeader, then Zstandard frames
// (zstd_decoder.h), one after the other: the file itself compressed, or a compressed delta from
// the installed file (compressed_entry.h).
const uint32_t ENTRY_KIND_COMPRESSED = 0x5A323343;

// "LWZS", then the version of this header.
const uint32_t COMPRESSED_MAGIC = 0x535A574C;
const uint32_t COMPRESSED_VERSION = 1;

// CompressedHeader.form: one frame holding the file, or three frames holding a delta's control
// records, the bytes added to the installed file's and the bytes taken as they stand.
const uint32_t COMPRESSED_WHOLE = 0;
const uint32_t COMPRESSED_DELTA = 1;
const uint32_t COMPRESSED_FRAMES = 3;

// CompressedHeader.previous besides EXPECT_NO_FILE and EXPECT_FILE: a whole file that replaces
// whatever is there, with both previous fields zero. A delta always names its file.
const uint32_t EXPECT_ANY = 2;

struct CompressedHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t form;
    uint32_t previous;          // EXPECT_NO_FILE, EXPECT_FILE or EXPECT_ANY
    uint32_t previousSize;      // the file the target holds before the update, when previous
    uint32_t previousChecksum;  // is EXPECT_FILE, and its CRC-32C; zero otherwise
    uint32_t targetSize;        // the file the entry makes
    uint32_t targetChecksum;    // its CRC-32C
    // The frames' sizes, in their order after the header: a whole file's frame and two zeros, or
    // a delta's control, diff and extra frames. With the header they fill the stored bytes.
    uint32_t frameSizes[COMPRESSED_FRAMES];
    // The CRC-32C of the header's other fields, started as the entry's (EntryChecksumStart), as in
    // an ExpectationHeader.
    uint32_t headerChecksum;
};

static_assert(sizeof(DeltaHeader) == 24, "a delta header is 24 bytes");
static_assert(sizeof(CompressedHeader) == 48, "a compressed header is 48 bytes");
static_assert(sizeof(ExpectationHeader) == 32, "an expectation header is 32 bytes");
static_assert(sizeof(PackageHeader) == 16, "the package header is 16 bytes");
static_assert(sizeof(PackageEntry) == 32, "a directory entry is 32 bytes");

// The data area follows the directory directly.
inline uint32_t PackageDataStart(uint32_t entryCount) {
    return PACKAGE_OFFSET + sizeof(PackageHeader) + entryCount * sizeof(PackageEntry);
}

// The uninstall list, and the name its new text is written under before it replaces the list. The
// two have the same length, so that one path fits in PATH_BUFFER_SIZE exactly when the other does.
const char16_t UNINSTALL_LIST_NAME[] = u"uninst.lst";
const char16_t UNINSTALL_LIST_TEMP_NAME[] = u"uninst.tmp";
const char UNINSTALL_LIST_NAME_UPPER[] = "UNINST.LST";
const char UNINSTALL_LIST_TEMP_NAME_UPPER[] = "UNINST.TMP";
static_assert(sizeof UNINSTALL_LIST_NAME == sizeof UNINSTALL_LIST_TEMP_NAME, "same length");
// The list's text, the appended names and its final NUL must fit in this many bytes.
const uint32_t UNINSTALL_LIST_CAPACITY = 0x100000;

// The CRC-32C of the entry count (4 bytes, little-endian) and then the entry's 16-byte name field:
// where the CRC of its data starts.
uint32_t EntryChecksumStart(uint32_t entryCount, const PackageEntry& entry, Crc32cFunction crc32c);

// Finds where an entry's data lies in an updater file of fileSize bytes. False when the range
// overflows 32 bits or ends past the end of the file.
bool LocateEntryData(uint32_t entryCount, const PackageEntry& entry, uint32_t fileSize,
                     uint32_t* fileOffset);
