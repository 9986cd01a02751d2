#include "package_reader.h"

#include "join_path.h"
#include "upper_case.h"

namespace {

EntryDelta ReadDeltaHeader(const PackageSource& source, const ReadEntry& entry) {
    EntryDelta delta;
    if (entry.kind != ENTRY_DELTA) return delta;
    if (!entry.dataInside) {
        delta.state = DELTA_UNREAD;
    } else if (entry.stored.size < sizeof delta.header) {
        delta.state = DELTA_SHORT;
    } else if (!source.read(source.context, entry.dataOffset, &delta.header, sizeof delta.header)) {
        delta.state = DELTA_UNREAD;
    } else {
        delta.state = IsKnownDeltaHeader(delta.header) ? DELTA_KNOWN : DELTA_UNKNOWN;
    }
    return delta;
}

// Finds, for entry i, the first earlier entry of the same file and the first of a folder clash.
void CompareWithEarlierEntries(PackageReading& reading, uint32_t i) {
    ReadEntry& entry = reading.entries[i];
    entry.sameFileAs = NO_ENTRY;
    entry.folderClash = NO_ENTRY;
    if (entry.name.length == 0) return;
    for (uint32_t j = 0; j < i; ++j) {
        const EntryName& earlier = reading.entries[j].name;
        if (earlier.length == 0) continue;
        if (entry.sameFileAs == NO_ENTRY &&
            SameFileName(entry.name.units, entry.name.length, earlier.units, earlier.length)) {
            entry.sameFileAs = j;
        }
        if (entry.folderClash == NO_ENTRY &&
            (IsFolderOfName(entry.name, earlier) || IsFolderOfName(earlier, entry.name))) {
            entry.folderClash = j;
        }
    }
}

}  // namespace

bool IsKnownDeltaHeader(const DeltaHeader& header) {
    return header.magic == DELTA_MAGIC && header.version == DELTA_VERSION;
}

EntryKind KindOfEntry(const PackageEntry& entry) {
    if (entry.checksumKind == ENTRY_CHECKSUM_CRC32C) return ENTRY_WHOLE_CRC32C;
    if (entry.checksumKind == ENTRY_KIND_DELTA) return ENTRY_DELTA;
    if (entry.checksumKind == 0 && entry.checksum == 0) return ENTRY_WHOLE;
    return ENTRY_WHOLE_UNKNOWN_TAG;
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
        entry.dataOffset = 0;
        entry.dataInside = LocateEntryData(count, entry.stored, source.fileSize, &entry.dataOffset);
        if (verdict == PACKAGE_SOUND && entry.nameRule != ENTRY_NAME_SAFE) {
            verdict = PACKAGE_NAME_REFUSED;
        }
        if (verdict == PACKAGE_SOUND && !entry.dataInside) verdict = PACKAGE_DATA_OUTSIDE;
        CompareWithEarlierEntries(*reading, i);
    }
    for (uint32_t i = 0; i < count; ++i) {
        ReadEntry& entry = reading->entries[i];
        entry.delta = ReadDeltaHeader(source, entry);
        const DeltaHeaderState state = entry.delta.state;
        if (verdict == PACKAGE_SOUND && state != DELTA_NONE && state != DELTA_KNOWN) {
            verdict = PACKAGE_DELTA_HEADER;
        }
    }
    for (uint32_t i = 0; i < count && verdict == PACKAGE_SOUND; ++i) {
        // The first entry of a file is the one every later entry of it names.
        const ReadEntry& entry = reading->entries[i];
        if (entry.sameFileAs != NO_ENTRY &&
            (entry.kind == ENTRY_DELTA || reading->entries[entry.sameFileAs].kind == ENTRY_DELTA)) {
            verdict = PACKAGE_DELTA_SHARES_FILE;
        }
    }
    return verdict;
}
