#pragma once
// Builds updater files byte by byte, so that a test can also lay out damaged ones.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "package_format.h"
#include "test_bytes.h"
#include "zstd_raw_frame.h"

// A compressed entry (C32Z): its header's statements and the frames after it.
struct CompressedEntry {
    uint32_t form = COMPRESSED_WHOLE;
    uint32_t previous = EXPECT_ANY;
    std::string previousFile =
        std::string();                   // the file it replaces, where previous is EXPECT_FILE
    std::string target = std::string();  // the file the header says the entry makes
    // The frames, one after the other; the header gives the sizes of the first three.
    std::vector<std::string> frames = {};
    // Changes the header's fields before its checksum is taken, so that only the rule under test
    // can find them.
    std::function<void(CompressedHeader&)> alter = nullptr;
};

struct CarriedFile {
    std::string name;
    std::string data;
    bool delta = false;  // data is a delta entry's stored bytes (DeltaBytes)
    // data is carried after an expectation header that names previous as the file the target
    // holds before the update, or, when expectsFile is false, no file
    bool expecting = false;
    bool expectsFile = false;
    std::string previous = std::string();
    // A compressed entry, carried in place of data (CompressedWhole, CompressedDelta).
    std::optional<CompressedEntry> compressed = std::nullopt;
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

// An expecting entry's stored bytes: the expectation header, proven by its checksum over the
// entry count and name field (countAndName) and its other fields, then the file.
inline std::string ExpectingBytes(const std::string& countAndName, const CarriedFile& file) {
    std::string bytes(sizeof(ExpectationHeader), '\0');
    PutU32(bytes, 0, EXPECTATION_MAGIC);
    PutU32(bytes, 4, EXPECTATION_VERSION);
    if (file.expectsFile) {
        PutU32(bytes, 8, static_cast<uint32_t>(file.previous.size()));
        PutU32(bytes, 12, BitwiseCrc32c(file.previous));
    }
    PutU32(bytes, 16, static_cast<uint32_t>(file.data.size()));
    PutU32(bytes, 20, BitwiseCrc32c(file.data));
    PutU32(bytes, 24, file.expectsFile ? EXPECT_FILE : EXPECT_NO_FILE);
    PutU32(bytes, 28, BitwiseCrc32c(countAndName + bytes.substr(0, 28)));
    return bytes + file.data;
}

// The header of a compressed entry, its checksum taken over the entry count and name field
// (countAndName) and its other fields, then the frames.
inline std::string CompressedBytes(const std::string& countAndName, const CompressedEntry& entry) {
    CompressedHeader h = {};
    h.magic = COMPRESSED_MAGIC;
    h.version = COMPRESSED_VERSION;
    h.form = entry.form;
    h.previous = entry.previous;
    if (entry.previous == EXPECT_FILE) {
        h.previousSize = static_cast<uint32_t>(entry.previousFile.size());
        h.previousChecksum = BitwiseCrc32c(entry.previousFile);
    }
    h.targetSize = static_cast<uint32_t>(entry.target.size());
    h.targetChecksum = BitwiseCrc32c(entry.target);
    std::string frames;
    for (size_t i = 0; i < entry.frames.size(); ++i) {
        if (i < COMPRESSED_FRAMES) h.frameSizes[i] = static_cast<uint32_t>(entry.frames[i].size());
        frames += entry.frames[i];
    }
    if (entry.alter) entry.alter(h);
    std::string header(reinterpret_cast<const char*>(&h), sizeof h);
    const size_t checked = offsetof(CompressedHeader, headerChecksum);
    PutU32(header, checked, BitwiseCrc32c(countAndName + header.substr(0, checked)));
    return header + frames;
}

// The package: header, directory, then each file's data in directory order.
inline std::string PackageBytes(const std::vector<CarriedFile>& files,
                                Checksums checksums = Checksums::NONE) {
    std::string bytes(sizeof(PackageHeader) + files.size() * sizeof(PackageEntry), '\0');
    memcpy(&bytes[0], PACKAGE_MAGIC, sizeof PACKAGE_MAGIC);
    PutU32(bytes, 12, static_cast<uint32_t>(files.size()));
    uint32_t offset = 0;
    std::string data;
    for (size_t i = 0; i < files.size(); ++i) {
        const size_t entry = sizeof(PackageHeader) + i * sizeof(PackageEntry);
        memcpy(&bytes[entry], files[i].name.data(),
               std::min(files[i].name.size(), size_t{PACKAGE_NAME_FIELD_SIZE}));
        const std::string countAndName = bytes.substr(12, 4) + bytes.substr(entry, 16);
        const std::string stored = files[i].compressed
                                       ? CompressedBytes(countAndName, *files[i].compressed)
                                   : files[i].expecting ? ExpectingBytes(countAndName, files[i])
                                                        : files[i].data;
        PutU32(bytes, entry + 16, offset);
        PutU32(bytes, entry + 20, static_cast<uint32_t>(stored.size()));
        // Over the entry count, the name field and the data, as the updater checks it; a delta,
        // expecting or compressed entry always carries it.
        if (checksums == Checksums::CRC32C || files[i].delta || files[i].expecting ||
            files[i].compressed) {
            PutU32(bytes, entry + 24, BitwiseCrc32c(countAndName + stored));
            memcpy(&bytes[entry + 28],
                   files[i].compressed  ? "C32Z"
                   : files[i].delta     ? "C32D"
                   : files[i].expecting ? "C32E"
                                        : "C32C",
                   4);
        }
        offset += static_cast<uint32_t>(stored.size());
        data += stored;
    }
    return bytes + data;
}

inline void PutVarint(std::string& bytes, uint32_t value) {
    std::string groups(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) != 0)
        groups.insert(groups.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    bytes += groups;
}

// A delta entry's stored bytes that make keep bytes of source from offset from, followed by added:
// the delta header, then a VCDIFF stream built here by hand (default code table, no compression),
// in windows of at most window target bytes, each copying what it can from the source, in copies
// of at most piece bytes (0: one copy), and adding the rest.
inline std::string DeltaBytes(const std::string& source, size_t keep, const std::string& added,
                              size_t window = 0x100000, size_t piece = 0, size_t from = 0) {
    const std::string target = source.substr(from, keep) + added;
    std::string bytes(sizeof(DeltaHeader), '\0');
    PutU32(bytes, 0, DELTA_MAGIC);
    PutU32(bytes, 4, DELTA_VERSION);
    PutU32(bytes, 8, static_cast<uint32_t>(source.size()));
    PutU32(bytes, 12, BitwiseCrc32c(source));
    PutU32(bytes, 16, static_cast<uint32_t>(target.size()));
    PutU32(bytes, 20, BitwiseCrc32c(target));
    bytes += std::string("\xD6\xC3\xC4\x00\x00", 5);
    for (size_t start = 0; start < target.size(); start += window) {
        const size_t end = std::min(target.size(), start + window);
        const size_t copied = start < keep ? std::min(end, keep) - start : 0;
        std::string data = target.substr(start + copied, end - start - copied);
        std::string instructions, addresses;
        for (size_t at = 0; at < copied;) {
            const size_t size = piece == 0 ? copied : std::min(piece, copied - at);
            instructions += '\x13';  // COPY, size follows, VCD_SELF address
            PutVarint(instructions, static_cast<uint32_t>(size));
            PutVarint(addresses, static_cast<uint32_t>(at));
            at += size;
        }
        if (!data.empty()) {
            instructions += '\x01';  // ADD, size follows
            PutVarint(instructions, static_cast<uint32_t>(data.size()));
        }
        std::string encoding;
        PutVarint(encoding, static_cast<uint32_t>(end - start));
        encoding += '\0';  // no compressed sections
        PutVarint(encoding, static_cast<uint32_t>(data.size()));
        PutVarint(encoding, static_cast<uint32_t>(instructions.size()));
        PutVarint(encoding, static_cast<uint32_t>(addresses.size()));
        encoding += data + instructions + addresses;
        if (copied != 0) {
            bytes += '\x01';  // VCD_SOURCE: the segment this window copies from
            PutVarint(bytes, static_cast<uint32_t>(copied));
            PutVarint(bytes, static_cast<uint32_t>(from + start));
        } else {
            bytes += '\0';
        }
        PutVarint(bytes, static_cast<uint32_t>(encoding.size()));
        bytes += encoding;
    }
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

// A compressed delta's record: addLength bytes added to the installed file's from the read
// position, copyLength bytes taken from the extra stream, then the read position moved by seek.
struct DeltaRecord {
    uint32_t add;
    uint32_t copy;
    int32_t seek;
};

struct DeltaStreams {
    std::string control;
    std::string diff;
    std::string extra;
};

// LEB128: 7 bits a byte, low bits first.
inline void PutLeb128(std::string& bytes, uint32_t value) {
    for (; value >= 0x80; value >>= 7) bytes += static_cast<char>(0x80 | (value & 0x7F));
    bytes += static_cast<char>(value);
}

inline std::string ControlBytes(const std::vector<DeltaRecord>& records) {
    std::string control;
    for (const DeltaRecord& r : records) {
        PutLeb128(control, r.add);
        PutLeb128(control, r.copy);
        const uint32_t seek = static_cast<uint32_t>(r.seek);
        PutLeb128(control, seek << 1 ^ (r.seek < 0 ? 0xFFFFFFFFu : 0));
    }
    return control;
}

// The streams by which records make target from source: each added byte is the target's less the
// source's, each taken byte the target's. Bytes past the end of either count as zeros, so that
// records may also break the rules.
inline DeltaStreams MakeDeltaStreams(const std::string& source, const std::string& target,
                                     const std::vector<DeltaRecord>& records) {
    const auto at = [](const std::string& s, uint64_t i) {
        return i < s.size() ? static_cast<unsigned char>(s[static_cast<size_t>(i)]) : 0;
    };
    DeltaStreams streams = {ControlBytes(records), "", ""};
    uint64_t from = 0, made = 0;
    for (const DeltaRecord& r : records) {
        for (uint32_t i = 0; i < r.add; ++i) {
            streams.diff += static_cast<char>(at(target, made++) - at(source, from++));
        }
        for (uint32_t i = 0; i < r.copy; ++i)
            streams.extra += static_cast<char>(at(target, made++));
        from += static_cast<int64_t>(r.seek);
    }
    return streams;
}

// A whole compressed entry: the file in one frame, in blocks of at most blockSize bytes.
inline CompressedEntry CompressedWhole(const std::string& file, uint32_t previous = EXPECT_ANY,
                                       const std::string& previousFile = std::string(),
                                       size_t blockSize = ZSTD_BLOCK_LIMIT) {
    return {COMPRESSED_WHOLE, previous, previousFile, file, {ZstdFrame(file, blockSize)}};
}

// A compressed delta from source to target by the given streams, each in a frame of its own.
inline CompressedEntry CompressedDeltaOf(const std::string& source, const std::string& target,
                                         const DeltaStreams& streams) {
    return {COMPRESSED_DELTA,
            EXPECT_FILE,
            source,
            target,
            {ZstdFrame(streams.control), ZstdFrame(streams.diff), ZstdFrame(streams.extra)}};
}

// A compressed delta from source to target by records (MakeDeltaStreams); without records, one
// that adds to as much of the source as the target is long, and takes the rest from extra.
inline CompressedEntry CompressedDelta(const std::string& source, const std::string& target,
                                       std::vector<DeltaRecord> records = {}) {
    if (records.empty() && !target.empty()) {
        const uint32_t added = static_cast<uint32_t>(std::min(source.size(), target.size()));
        records = {{added, static_cast<uint32_t>(target.size()) - added, 0}};
    }
    return CompressedDeltaOf(source, target, MakeDeltaStreams(source, target, records));
}

inline CarriedFile Compressed(const std::string& name, const CompressedEntry& entry) {
    CarriedFile file = {name, std::string()};
    file.compressed = entry;
    return file;
}

// Where the compressed header of entry i of a package starts, the package starting at packageAt.
inline size_t CompressedHeaderAt(const std::string& bytes, size_t packageAt, size_t i) {
    uint32_t count, offset;
    memcpy(&count, &bytes[packageAt + 12], 4);
    memcpy(&offset, &bytes[packageAt + 16 + i * 32 + 16], 4);
    return packageAt + PackageDataStart(count) - PACKAGE_OFFSET + offset;
}
