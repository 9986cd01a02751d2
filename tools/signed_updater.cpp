#include "signed_updater.h"

#include <errno.h>
#include <string.h>

#include "pe_checksum.h"
#include "platform.h"

namespace {

std::string Hex32(uint32_t value) {
    char text[11];
    snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Where the data of the last file ends, or the directory when no file has data; entries past the
// end of the file count too, since they are reported on their own.
uint64_t PackageEnd(const UpdaterDirectory& directory) {
    const uint64_t dataStart = PackageDataStart(static_cast<uint32_t>(directory.entries.size()));
    uint64_t end = dataStart;
    for (const PackageEntry& entry : directory.entries) {
        const uint64_t entryEnd = dataStart + entry.offset + entry.size;
        if (entryEnd > end) end = entryEnd;
    }
    return end;
}

void CheckPadding(FILE* file, const std::string& path, uint64_t packageEnd, uint64_t tableAt,
                  std::vector<std::string>* problems) {
    const uint64_t gap = tableAt - packageEnd;
    if (gap >= CERTIFICATE_TABLE_ALIGNMENT) {
        problems->push_back(path + ": " + std::to_string(gap) +
                            " bytes lie between the end of the package (" +
                            std::to_string(packageEnd) + ") and the certificate table (" +
                            std::to_string(tableAt) + "); signing adds at most " +
                            std::to_string(CERTIFICATE_TABLE_ALIGNMENT - 1) + " bytes of zeros");
        return;
    }
    unsigned char padding[CERTIFICATE_TABLE_ALIGNMENT] = {};
    if (!SeekFile64(file, packageEnd) ||
        fread(padding, 1, static_cast<size_t>(gap), file) != static_cast<size_t>(gap)) {
        problems->push_back(
            path + ": cannot read the padding before the certificate table: " + strerror(errno));
        return;
    }
    for (uint64_t i = 0; i < gap; ++i) {
        if (padding[i] != 0) {
            problems->push_back(path + ": the padding between the end of the package (" +
                                std::to_string(packageEnd) + ") and the certificate table (" +
                                std::to_string(tableAt) + ") is not zero at offset " +
                                std::to_string(packageEnd + i));
            return;
        }
    }
}

void CheckPlacement(FILE* file, const std::string& path, const UpdaterDirectory& directory,
                    std::vector<std::string>* problems) {
    const uint64_t tableAt = directory.signing.certificateOffset;
    const uint64_t tableEnd = tableAt + directory.signing.certificateSize;
    const std::string table = "the certificate table (offset " + std::to_string(tableAt) +
                              ", size " + std::to_string(directory.signing.certificateSize) + ")";
    if (tableEnd < directory.fileSize) {
        problems->push_back(path + ": " + std::to_string(directory.fileSize - tableEnd) +
                            " bytes follow " + table +
                            "; signing appends the table last, and nothing may follow it");
    }
    if (tableAt < PACKAGE_OFFSET) {
        problems->push_back(path + ": " + table + " lies before the package at " +
                            std::to_string(PACKAGE_OFFSET) +
                            ": the image was signed before the package was appended, so the "
                            "signature does not cover it; sign the updater file after building "
                            "it");
        return;
    }
    const uint64_t packageEnd = PackageEnd(directory);
    if (tableAt < packageEnd) {
        problems->push_back(path + ": " + table +
                            " begins inside the package, whose data ends at " +
                            std::to_string(packageEnd));
        return;
    }
    CheckPadding(file, path, packageEnd, tableAt, problems);
}

void CheckChecksum(FILE* file, const std::string& path, const UpdaterDirectory& directory,
                   std::vector<std::string>* problems) {
    const uint32_t stored = directory.signing.checksum;
    if (stored == 0) return;  // a signing tool may leave the field empty, as linkers often do
    uint32_t computed = 0;
    if (!ComputePeChecksum(file, directory.fileSize, directory.signing.checksumAt, &computed)) {
        problems->push_back(path +
                            ": cannot read the file to compute its checksum: " + strerror(errno));
        return;
    }
    if (computed != stored) {
        problems->push_back(path + ": the header checksum " + Hex32(stored) +
                            " is not the file's (" + Hex32(computed) +
                            "): the file was changed after it was signed");
    }
}

}  // namespace

bool IsSigned(const PeSigningFields& fields) {
    return fields.certificateSize != 0;
}

const char* SignatureState(const PeSigningFields& fields) {
    return IsSigned(fields) ? "signed" : "not signed";
}

std::string DescribeCertificateTable(const PeSigningFields& fields) {
    if (!IsSigned(fields)) return "not signed: no certificate table";
    const uint64_t end = uint64_t{fields.certificateOffset} + fields.certificateSize;
    return "signed: certificate table of " + std::to_string(fields.certificateSize) +
           " bytes from " + std::to_string(fields.certificateOffset) + " to " + std::to_string(end);
}

std::string DescribeCutSignedFile(const std::string& path, const UpdaterDirectory& directory) {
    const PeSigningFields& signing = directory.signing;
    const uint64_t tableEnd = uint64_t{signing.certificateOffset} + signing.certificateSize;
    if (!IsSigned(signing) || tableEnd <= directory.fileSize) return std::string();
    return path + ": the certificate table (" + std::to_string(signing.certificateSize) +
           " bytes from " + std::to_string(signing.certificateOffset) + " to " +
           std::to_string(tableEnd) + ") lies past the end of the file at " +
           std::to_string(directory.fileSize) + "; the signed file is cut short";
}

void CheckSignedUpdater(FILE* file, const std::string& path, const UpdaterDirectory& directory,
                        std::vector<std::string>* problems) {
    if (!IsSigned(directory.signing)) return;
    // What is missing also makes the checksum differ: the file was cut, not changed.
    const std::string cut = DescribeCutSignedFile(path, directory);
    if (!cut.empty()) {
        problems->push_back(cut);
        return;
    }
    CheckPlacement(file, path, directory, problems);
    CheckChecksum(file, path, directory, problems);
}
