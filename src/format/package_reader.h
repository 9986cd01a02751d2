#pragma once
// Reads an updater file's package and judges it as the updater does: the header, the directory,
// each entry's kind, name, data range and delta header, and which entries give one file on
// Windows. The updater installs only a package that this finds sound, and the publisher's tool
// lists, verifies and extracts by the same reading, so that the two can never disagree. Nothing
// here touches a file: the caller reads for it, as the delta decoder's caller does.

#include <stdint.h>

#include "entry_name_rules.h"
#include "package_format.h"

// What an entry's stored bytes are, from its checksum tag (checksumKind).
enum EntryKind {
    ENTRY_WHOLE,         // the file itself without a checksum: a zero tag, the original layout
    ENTRY_UNKNOWN_KIND,  // a tag this updater does not know: refused, never installed unchecked
    ENTRY_WHOLE_CRC32C,  // the file itself and its CRC-32C (ENTRY_CHECKSUM_CRC32C)
    ENTRY_DELTA,  // a DeltaHeader, then a VCDIFF stream, and their CRC-32C (ENTRY_KIND_DELTA)
    // an ExpectationHeader, then the file itself, and their CRC-32C (ENTRY_KIND_EXPECTING)
    ENTRY_WHOLE_EXPECTING,
    // a CompressedHeader, then Zstandard frames, and their CRC-32C (ENTRY_KIND_COMPRESSED)
    ENTRY_COMPRESSED,
};

EntryKind KindOfEntry(const PackageEntry& entry);

// The bit of a kind in an image's marker of the kinds it installs (package_kinds.h); 0 for
// ENTRY_UNKNOWN_KIND, which no image installs.
uint32_t ImageKindOf(EntryKind kind);

// True when an entry of the kind installs only over one release of its target: a delta, or a whole
// file that states what it replaces. Such an entry may share its file with no other entry: a run
// ended between the two would leave a target that neither entry, nor a later run, takes. A
// compressed entry counts as bound whatever it replaces: the tool never makes two entries of one
// file, and a package that had them would be judged by one rule less.
inline bool IsBoundToRelease(EntryKind kind) {
    return kind == ENTRY_DELTA || kind == ENTRY_WHOLE_EXPECTING || kind == ENTRY_COMPRESSED;
}

// True when the entry's checksum field holds the CRC-32C of its stored bytes (EntryChecksumStart).
inline bool CarriesCrc32c(EntryKind kind) {
    return kind == ENTRY_WHOLE_CRC32C || kind == ENTRY_DELTA || kind == ENTRY_WHOLE_EXPECTING ||
           kind == ENTRY_COMPRESSED;
}

// What the header at the start of a delta's, an expecting or a compressed entry's stored bytes
// says, as far as it can be read; every state after HEADER_KNOWN is refused.
enum HeaderState {
    HEADER_NONE,     // not an entry of that kind
    HEADER_KNOWN,    // header holds it
    HEADER_SHORT,    // the stored bytes are shorter than a header
    HEADER_UNREAD,   // the stored bytes lie outside the file, or could not be read
    HEADER_UNKNOWN,  // an unknown magic or version
    // an expectation or compressed header that its checksum does not prove, or that gives another
    // size than the bytes that follow it, or an unknown value of previous or form
    HEADER_DAMAGED,
};

// True when a delta header has the magic and version this updater decodes.
bool IsKnownDeltaHeader(const DeltaHeader& header);

// Plain data, so that the updater's reading of a package costs no constructor; {} is HEADER_NONE.
struct EntryDelta {
    HeaderState state;
    DeltaHeader header;
};

struct EntryExpectation {
    HeaderState state;
    ExpectationHeader header;
};

struct EntryCompression {
    HeaderState state;
    CompressedHeader header;
};

// The CRC-32C that an expectation header of the entry must carry in headerChecksum.
uint32_t ExpectationHeaderChecksum(uint32_t entryCount, const PackageEntry& entry,
                                   const ExpectationHeader& header);
// The same for a compressed header.
uint32_t CompressedHeaderChecksum(uint32_t entryCount, const PackageEntry& entry,
                                  const CompressedHeader& header);

// Two names give one file on Windows when, unit by unit, they are equal once folded: every letter
// upper-cased as the file system does (UpperCaseUnit), and "/" taken for "\".
bool SameFileName(const char16_t* a, uint32_t aLength, const char16_t* b, uint32_t bLength);
// One unit of a name as SameFileName compares it.
char16_t FoldNameUnit(char16_t unit);
// True when name lies inside a folder that folder gives ("a" for "A\b" or "a/b\c"): one file
// could not be written as a file and hold the other.
bool IsFolderOfName(const EntryName& folder, const EntryName& name);

const uint32_t NO_ENTRY = 0xFFFFFFFF;

// One directory entry, read and judged.
struct ReadEntry {
    PackageEntry stored;
    EntryKind kind;
    EntryNameRule nameRule;  // ENTRY_NAME_SAFE when the name keeps every rule
    EntryNamePart namePart;  // where it breaks one
    EntryName name;          // decoded; empty when the bytes do not decode
    bool dataInside;         // the data lies wholly inside the file (LocateEntryData)
    uint32_t dataOffset;     // where it starts in the file, when it does (else undefined)
    EntryDelta delta;
    EntryExpectation expectation;
    EntryCompression compressed;
    // The first earlier entry whose name gives the same file; NO_ENTRY when none. Names that do
    // not decode are compared with none.
    uint32_t sameFileAs;
};

// Why the updater refuses a package; PACKAGE_SOUND when it installs it.
enum PackageVerdict {
    PACKAGE_SOUND,
    PACKAGE_NO_HEADER,           // the file ends before the package header, or cannot be read
    PACKAGE_TOO_MANY_FILES,      // the header counts more than MAX_PACKAGE_FILES entries
    PACKAGE_NO_DIRECTORY,        // the file ends inside the directory, or it cannot be read
    PACKAGE_NAME_REFUSED,        // an entry's name breaks a rule (nameRule)
    PACKAGE_UNKNOWN_KIND,        // an entry's tag names a kind this updater does not know
    PACKAGE_DATA_OUTSIDE,        // an entry's data runs past the end of the file
    PACKAGE_DELTA_HEADER,        // a delta entry without a known header (delta.state)
    PACKAGE_EXPECTATION_HEADER,  // an expecting entry without a sound header (expectation.state)
    PACKAGE_COMPRESSED_HEADER,   // a compressed entry without a sound header (compressed.state)
    // a delta or an expecting entry gives the same file as another entry (IsBoundToRelease)
    PACKAGE_BOUND_ENTRY_SHARES_FILE,
};

// The package as read: entryCount entries of entries are filled in, all of them judged, whatever
// the verdict, once the directory could be read.
struct PackageReading {
    PackageHeader header;
    uint32_t entryCount;
    ReadEntry entries[MAX_PACKAGE_FILES];
};

// Reads the file through the caller: fileSize bytes (the updater sees at most 32 bits of its
// size), of which read gives count bytes at position, which always lie inside it; false when it
// cannot.
struct PackageSource {
    void* context;
    uint32_t fileSize;
    bool (*read)(void* context, uint32_t position, void* buffer, uint32_t count);
};

// Reads and judges the package; the verdict is the first fault found: the header's, the count's,
// the directory's, then the first faulty entry's, whose name is judged first, then its kind, then
// its data range, its delta or expectation header, and last whether it is bound to a release and
// gives the same file as another entry, or another entry of such an entry's file
// (IsBoundToRelease).
PackageVerdict ReadPackage(const PackageSource& source, PackageReading* reading);

// What a sound entry says its target must hold, as a delta's header says it (a delta, or a
// compressed delta), or as an expectation header says it (a whole file that states what it
// replaces, compressed or not). False when the entry says nothing of that kind.
bool DeltaViewOf(const ReadEntry& entry, DeltaHeader* view);
bool ExpectationViewOf(const ReadEntry& entry, ExpectationHeader* view);

// The first earlier entry whose name is a folder of entry i's, or the other way round; NO_ENTRY
// when none. The updater could not write both, and fails when it tries; the tool names them first.
uint32_t FindFolderClash(const PackageReading& reading, uint32_t i);
