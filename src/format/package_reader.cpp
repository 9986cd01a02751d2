#include "package_reader.h"

#include <stddef.h>

#include "join_path.h"
#include "package_kinds.h"
#include "upper_case.h"

namespace {

HeaderState ReadDeltaHeader(const PackageSource& source, ReadEntry& entry) {
    DeltaHeader& header = entry.delta.header;
    if (entry.kind != ENTRY_DELTA) return HEADER_NONE;
    if (!entry.dataInside) return HEADER_UNREAD;
    if (entry.stored.size < sizeof header) return HEADER_SHORT;
    if (!source.read(source.context, entry.dataOffset, &header, sizeof header))
        return HEADER_UNREAD;
    return IsKnownDeltaHeader(header) ? HEADER_KNOWN : HEADER_UNKNOWN;
}

HeaderState ReadExpectationHeader(const PackageSource& source, uint32_t entryCount,
                                  ReadEntry& entry) {
    ExpectationHeader& header = entry.expectation.header;
    if (entry.kind != ENTRY_WHOLE_EXPECTING) return HEADER_NONE;
    if (!entry.dataInside) return HEADER_UNREAD;
    if (entry.stored.size < sizeof header) return HEADER_SHORT;
    if (!source.read(source.context, entry.dataOffset, &header, sizeof header)) {
        return HEADER_UNREAD;
    }
    if (header.magic != EXPECTATION_MAGIC || header.version != EXPECTATION_VERSION) {
        return HEADER_UNKNOWN;
    }
    const bool sound =
        header.headerChecksum == ExpectationHeaderChecksum(entryCount, entry.stored, header) &&
        header.targetSize == entry.stored.size - sizeof header &&
        (header.previous == EXPECT_FILE ||
         (header.previous == EXPECT_NO_FILE && header.previousSize == 0 &&
          header.previousChecksum == 0));
    return sound ? HEADER_KNOWN : HEADER_DAMAGED;
}

HeaderState ReadCompressedHeader(const PackageSource& source, uint32_t entryCount,
                                 ReadEntry& entry) {
    CompressedHeader& h = entry.compressed.header;
    if (entry.kind != ENTRY_COMPRESSED) return HEADER_NONE;
    if (!entry.dataInside) return HEADER_UNREAD;
    if (entry.stored.size < sizeof h) return HEADER_SHORT;
    if (!source.read(source.context, entry.dataOffset, &h, sizeof h)) return HEADER_UNREAD;
    if (h.magic != COMPRESSED_MAGIC || h.version != COMPRESSED_VERSION) return HEADER_UNKNOWN;
    // The frames fill the stored bytes exactly; each size is below them, so the sum cannot wrap.
    uint32_t left = entry.stored.size - sizeof h;
    for (uint32_t i = 0; i < COMPRESSED_FRAMES; ++i) {
        if (h.frameSizes[i] > left) return HEADER_DAMAGED;
        left -= h.frameSizes[i];
    }
    const bool noPrevious = h.previousSize == 0 && h.previousChecksum == 0;
    const bool formSound =
        h.form == COMPRESSED_WHOLE
            ? h.frameSizes[0] != 0 && h.frameSizes[1] == 0 && h.frameSizes[2] == 0 &&
                  (h.previous == EXPECT_FILE ||
                   ((h.previous == EXPECT_NO_FILE || h.previous == EXPECT_ANY) && noPrevious))
            : h.form == COMPRESSED_DELTA && h.frameSizes[0] != 0 && h.frameSizes[1] != 0 &&
                  h.frameSizes[2] != 0 && h.previous == EXPECT_FILE;
    const bool sound = left == 0 && formSound &&
                       h.headerChecksum == CompressedHeaderChecksum(entryCount, entry.stored, h);
    return sound ? HEADER_KNOWN : HEADER_DAMAGED;
}

// The first earlier entry whose name gives the same file as entry i's, or NO_ENTRY.
uint32_t FindEarlierSameFile(const PackageReading& reading, uint32_t i) {
    const EntryName& name = reading.entries[i].name;
    for (uint32_t j = 0; j < i && name.length != 0; ++j) {
        const EntryName& earlier = reading.entries[j].name;
        if (SameFileName(name.units, name.length, earlier.units, earlier.length)) return j;
    }
    return NO_ENTRY;
}

// The first fault of one entry, in the order ReadPackage names them.
PackageVerdict JudgeEntry(const PackageReading& reading, const ReadEntry& entry) {
    if (entry.nameRule != ENTRY_NAME_SAFE) return PACKAGE_NAME_REFUSED;
    // A later kind's stored bytes are no file to copy as they are.
    if (entry.kind == ENTRY_UNKNOWN_KIND) return PACKAGE_UNKNOWN_KIND;
    if (!entry.dataInside) return PACKAGE_DATA_OUTSIDE;
    if (entry.delta.state > HEADER_KNOWN) return PACKAGE_DELTA_HEADER;
    if (entry.expectation.state > HEADER_KNOWN) return PACKAGE_EXPECTATION_HEADER;
    if (entry.compressed.state > HEADER_KNOWN) return PACKAGE_COMPRESSED_HEADER;
    // Every later entry of a file names the first, so an entry bound to a release among them
    // shows here.
    if (entry.sameFileAs != NO_ENTRY &&
        (IsBoundToRelease(entry.kind) ||
         IsBoundToRelease(reading.entries[entry.sameFileAs].kind))) {
        return PACKAGE_BOUND_ENTRY_SHARES_FILE;
    }
    return PACKAGE_SOUND;
}

}  // namespace

bool IsKnownDeltaHeader(const DeltaHeader& header) {
    return header.magic == DELTA_MAGIC && header.version == DELTA_VERSION;
}

uint32_t ExpectationHeaderChecksum(uint32_t entryCount, const PackageEntry& entry,
                                   const ExpectationHeader& header) {
    return Crc32cByTable(EntryChecksumStart(entryCount, entry, Crc32cByTable), &header,
                         offsetof(ExpectationHeader, headerChecksum));
}

uint32_t CompressedHeaderChecksum(uint32_t entryCount, const PackageEntry& entry,
                                  const CompressedHeader& header) {
    return Crc32cByTable(EntryChecksumStart(entryCount, entry, Crc32cByTable), &header,
                         offsetof(CompressedHeader, headerChecksum));
}

bool DeltaViewOf(const ReadEntry& entry, DeltaHeader* view) {
    if (entry.kind == ENTRY_DELTA) {
        *view = entry.delta.header;
        return true;
    }
    const CompressedHeader& h = entry.compressed.header;
    if (entry.kind != ENTRY_COMPRESSED || h.form != COMPRESSED_DELTA) return false;
    *view = {DELTA_MAGIC,        DELTA_VERSION, h.previousSize,
             h.previousChecksum, h.targetSize,  h.targetChecksum};
    return true;
}

bool ExpectationViewOf(const ReadEntry& entry, ExpectationHeader* view) {
    if (entry.kind == ENTRY_WHOLE_EXPECTING) {
        *view = entry.expectation.header;
        return true;
    }
    const CompressedHeader& h = entry.compressed.header;
    if (entry.kind != ENTRY_COMPRESSED || h.form != COMPRESSED_WHOLE || h.previous == EXPECT_ANY) {
        return false;
    }
    *view = {EXPECTATION_MAGIC, EXPECTATION_VERSION, h.previousSize, h.previousChecksum,
             h.targetSize,      h.targetChecksum,    h.previous,     h.headerChecksum};
    return true;
}

uint32_t ImageKindOf(EntryKind kind) {
    switch (kind) {
        case ENTRY_WHOLE:
            return IMAGE_KIND_WHOLE;
        case ENTRY_WHOLE_CRC32C:
            return IMAGE_KIND_WHOLE_CRC32C;
        case ENTRY_DELTA:
            return IMAGE_KIND_DELTA;
        case ENTRY_WHOLE_EXPECTING:
            return IMAGE_KIND_EXPECTING;
        case ENTRY_COMPRESSED:
            return IMAGE_KIND_COMPRESSED;
        case ENTRY_UNKNOWN_KIND:
            break;
    }
    return 0;
}
// The updater's resources say that it installs what this reader accepts.
static_assert(IMAGE_KINDS == (IMAGE_KIND_WHOLE | IMAGE_KIND_WHOLE_CRC32C | IMAGE_KIND_DELTA |
                              IMAGE_KIND_EXPECTING | IMAGE_KIND_COMPRESSED),
              "the image's marker names every kind the reader accepts");

EntryKind KindOfEntry(const PackageEntry& entry) {
    if (entry.checksumKind == ENTRY_CHECKSUM_CRC32C) return ENTRY_WHOLE_CRC32C;
    if (entry.checksumKind == ENTRY_KIND_DELTA) return ENTRY_DELTA;
    if (entry.checksumKind == ENTRY_KIND_EXPECTING) return ENTRY_WHOLE_EXPECTING;
    if (entry.checksumKind == ENTRY_KIND_COMPRESSED) return ENTRY_COMPRESSED;
    return entry.checksumKind == 0 ? ENTRY_WHOLE : ENTRY_UNKNOWN_KIND;
}

char16_t FoldNameUnit(char16_t unit) {
    return IsNameSeparator(unit) ? u'\\' : UpperCaseUnit(unit);
}

bool SameFileName(const char16_t* a, uint32_t aLength, const char16_t* b, uint32_t bLength) {
    if (aLength != bLength) return false;
    for (uint32_t i = 0; i < aLength; ++i) {
        if (a[i] != b[i] && FoldNameUnit(a[i]) != FoldNameUnit(b[i])) return false;
    }
    return true;
}

bool IsFolderOfName(const EntryName& folder, const EntryName& name) {
    return folder.length < name.length && IsNameSeparator(name.units[folder.length]) &&
           SameFileName(folder.units, folder.length, name.units, folder.length);
}

uint32_t FindFolderClash(const PackageReading& reading, uint32_t i) {
    const EntryName& name = reading.entries[i].name;
    for (uint32_t j = 0; j < i && name.length != 0; ++j) {
        const EntryName& earlier = reading.entries[j].name;
        if (earlier.length != 0 &&
            (IsFolderOfName(name, earlier) || IsFolderOfName(earlier, name))) {
            return j;
        }
    }
    return NO_ENTRY;
}

PackageVerdict ReadPackage(const PackageSource& source, PackageReading* reading) {
    reading->entryCount = 0;
    if (source.fileSize < PACKAGE_OFFSET + sizeof reading->header ||
        !source.read(source.context, PACKAGE_OFFSET, &reading->header, sizeof reading->header)) {
        return PACKAGE_NO_HEADER;
    }
    const uint32_t count = reading->header.entryCount;
    if (count > MAX_PACKAGE_FILES) return PACKAGE_TOO_MANY_FILES;
    PackageEntry directory[MAX_PACKAGE_FILES];
    if (source.fileSize < PackageDataStart(count) ||
        (count != 0 && !source.read(source.context, PACKAGE_OFFSET + sizeof reading->header,
                                    directory, count * sizeof(PackageEntry)))) {
        return PACKAGE_NO_DIRECTORY;
    }
    reading->entryCount = count;

    PackageVerdict verdict = PACKAGE_SOUND;
    for (uint32_t i = 0; i < count; ++i) {
        ReadEntry& entry = reading->entries[i];
        entry.stored = directory[i];
        entry.kind = KindOfEntry(entry.stored);
        entry.nameRule = FindBrokenEntryNameRule(entry.stored.name, &entry.namePart, &entry.name);
        entry.dataInside = LocateEntryData(count, entry.stored, source.fileSize, &entry.dataOffset);
        entry.delta.state = ReadDeltaHeader(source, entry);
        entry.expectation.state = ReadExpectationHeader(source, count, entry);
        entry.compressed.state = ReadCompressedHeader(source, count, entry);
        entry.sameFileAs = FindEarlierSameFile(*reading, i);
        if (verdict == PACKAGE_SOUND) verdict = JudgeEntry(*reading, entry);
    }
    return verdict;
}
