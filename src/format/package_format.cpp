#include "package_format.h"

#include <stddef.h>

bool LocateEntryData(uint32_t entryCount, const PackageEntry& entry, uint32_t fileSize,
                     uint32_t* fileOffset) {
    // Summed in 64 bits, so a range that wraps around 4 GiB cannot pass for one inside the file.
    const uint64_t start = uint64_t{PackageDataStart(entryCount)} + entry.offset;
    if (start + entry.size > fileSize) return false;
    *fileOffset = static_cast<uint32_t>(start);
    return true;
}

uint32_t EntryChecksumStart(uint32_t entryCount, const PackageEntry& entry, Crc32cFunction crc32c) {
    return crc32c(crc32c(0, &entryCount, sizeof entryCount), entry.name, sizeof entry.name);
}
