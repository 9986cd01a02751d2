#pragma once
// Builds updater files byte by byte, so that a test can also lay out damaged ones.

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "package_format.h"
#include "test_bytes.h"

struct CarriedFile {
    std::string name;
    std::string data;
};

// CRC-32C bit by bit, written apart from the updater's own so that the two check each other.
inline uint32_t BitwiseCrc32c(const std::string& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Whether the directory's entries carry the CRC-32C of their data, as the publisher's tool writes
// them, or the 8 zero bytes of the first packages.
enum class Checksums { NONE, CRC32C };

// The package: header, directory, then each file's data in directory order.
inline std::string PackageBytes(const std::vector<CarriedFile>& files,
                                Checksums checksums = Checksums::NONE) {
    std::string bytes(sizeof(PackageHeader) + files.size() * sizeof(PackageEntry), '\0');
    memcpy(&bytes[0], PACKAGE_MAGIC, sizeof PACKAGE_MAGIC);
    PutU32(bytes, 12, static_cast<uint32_t>(files.size()));
    uint32_t offset = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const size_t entry = sizeof(PackageHeader) + i * sizeof(PackageEntry);
        memcpy(&bytes[entry], files[i].name.data(),
               std::min(files[i].name.size(), size_t{PACKAGE_NAME_FIELD_SIZE}));
        PutU32(bytes, entry + 16, offset);
        PutU32(bytes, entry + 20, static_cast<uint32_t>(files[i].data.size()));
        if (checksums == Checksums::CRC32C) {
            // Over the entry count, the name field and the data, as the updater checks it.
            PutU32(bytes, entry + 24,
                   BitwiseCrc32c(bytes.substr(12, 4) + bytes.substr(entry, 16) + files[i].data));
            memcpy(&bytes[entry + 28], "C32C", 4);
        }
        offset += static_cast<uint32_t>(files[i].data.size());
    }
    for (const CarriedFile& file : files) bytes += file.data;
    return bytes;
}

// The image padded with zeros to the package offset, then the package.
inline std::string UpdaterFileBytes(const std::string& image, const std::string& package) {
    std::string bytes = image;
    bytes.resize(PACKAGE_OFFSET, '\0');
    return bytes + package;
}

// File offsets of the fields of directory entry i.
inline size_t EntryNameAt(size_t i) {
    return PACKAGE_OFFSET + 16 + i * 32;
}
inline size_t EntryOffsetAt(size_t i) {
    return EntryNameAt(i) + 16;
}
inline size_t EntrySizeAt(size_t i) {
    return EntryNameAt(i) + 20;
}
inline size_t EntryChecksumAt(size_t i) {
    return EntryNameAt(i) + 24;
}
inline size_t EntryChecksumKindAt(size_t i) {
    return EntryNameAt(i) + 28;
}
const size_t ENTRY_COUNT_AT = PACKAGE_OFFSET + 12;

// Puts name into entry i's name field, NUL-padded.
inline void SetName(std::string& bytes, size_t entry, const std::string& name) {
    memset(&bytes[EntryNameAt(entry)], 0, PACKAGE_NAME_FIELD_SIZE);
    memcpy(&bytes[EntryNameAt(entry)], name.data(), name.size());
}
