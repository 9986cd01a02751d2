/*
 * Locates the end of a PE image and the fields that signing touches, working from the executable's
 * bytes in memory. Both public functions first run FindPeHeaders. It checks the MZ and PE
 * signatures, and checks that the file header, the optional header up to SizeOfHeaders and the
 * whole section table lie inside the bytes. Later reads of those regions therefore stay in range.
 * Fields are assembled little-endian byte by byte, whatever the host's byte order.
 */
#include "pe_image.h"

#include <string.h>

#include "failure.h"

namespace {

const size_t DOS_LFANEW_AT = 0x3C;
const size_t FILE_HEADER_SIZE = 20;
const size_t SECTION_HEADER_SIZE = 40;
const size_t SYMBOL_SIZE = 18;
const size_t CHECKSUM_IN_OPTIONAL_HEADER = 64;  // the same place in PE32 and PE32+
const size_t SIZE_OF_HEADERS_IN_OPTIONAL_HEADER = 60;
const uint16_t PE32_MAGIC = 0x10B;
const uint16_t PE32_PLUS_MAGIC = 0x20B;
const uint32_t CERTIFICATE_DIRECTORY = 4;

uint16_t U16(const unsigned char* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}
uint32_t U32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

uint64_t Max(uint64_t a, uint64_t b) {
    return a > b ? a : b;
}

// Where the headers lie, once their signatures and sizes are known to fit in the bytes.
struct PeHeaders {
    uint64_t fileHeaderAt;
    uint64_t optionalAt;
    uint32_t optionalSize;
    uint64_t sectionsAt;
    uint32_t sectionCount;
};

bool FindPeHeaders(const unsigned char* bytes, size_t size, PeHeaders* headers,
                   std::string* problem) {
    // The DOS header must reach the four-byte PE offset at 0x3C.
    if (size < DOS_LFANEW_AT + 4 || bytes[0] != 'M' || bytes[1] != 'Z') {
        return Fail(problem, "not a Windows executable: no \"MZ\" signature at its start");
    }
    // Held in 64 bits, so adding 4 cannot wrap for an offset near 2^32.
    const uint64_t peAt = U32(bytes + DOS_LFANEW_AT);
    if (peAt + 4 > size) {
        return Fail(problem, "not a Windows executable: the PE header offset " +
                                 std::to_string(peAt) + " lies outside the image");
    }
    if (memcmp(bytes + peAt, "PE\0\0", 4) != 0) {
        return Fail(problem, "not a Windows executable: no \"PE\" signature at offset " +
                                 std::to_string(peAt));
    }
    headers->fileHeaderAt = peAt + 4;
    if (headers->fileHeaderAt + FILE_HEADER_SIZE > size)
        return Fail(problem, "the PE file header is cut short");
    const unsigned char* fileHeader = bytes + headers->fileHeaderAt;
    headers->sectionCount = U16(fileHeader + 2);
    headers->optionalSize = U16(fileHeader + 16);
    headers->optionalAt = headers->fileHeaderAt + FILE_HEADER_SIZE;
    headers->sectionsAt = headers->optionalAt + headers->optionalSize;
    // The optional header must extend past SizeOfHeaders at 60, and the section table must fit at
    // 40 bytes per section; three sections, for example, need 120 bytes from sectionsAt.
    if (headers->optionalSize < SIZE_OF_HEADERS_IN_OPTIONAL_HEADER + 4 ||
        headers->sectionsAt + uint64_t{headers->sectionCount} * SECTION_HEADER_SIZE > size) {
        return Fail(problem, "the PE optional header or section table is cut short");
    }
    return true;
}

}  // namespace

bool FindPeImageEnd(const unsigned char* bytes, size_t size, uint64_t* end, std::string* problem) {
    PeHeaders headers;
    if (!FindPeHeaders(bytes, size, &headers, problem)) return false;
    const unsigned char* fileHeader = bytes + headers.fileHeaderAt;
    const uint32_t symbolTableAt = U32(fileHeader + 8);
    const uint32_t symbolCount = U32(fileHeader + 12);
    // The end starts at SizeOfHeaders and grows to the furthest end of section raw data or symbol
    // data.
    uint64_t imageEnd = U32(bytes + headers.optionalAt + SIZE_OF_HEADERS_IN_OPTIONAL_HEADER);

    for (uint32_t i = 0; i < headers.sectionCount; ++i) {
        const unsigned char* section = bytes + headers.sectionsAt + i * SECTION_HEADER_SIZE;
        const uint32_t rawSize = U32(section + 16);
        // Raw data ends at PointerToRawData (offset 20) plus SizeOfRawData (offset 16). A section
        // with no raw data is skipped, so its pointer is ignored.
        if (rawSize != 0) imageEnd = Max(imageEnd, uint64_t{U32(section + 20)} + rawSize);
    }

    // Unstripped images carry symbols after the sections; the string table's size is its first
    // four bytes.
    if (symbolTableAt != 0) {
        // Each symbol takes 18 bytes, so a table at 0x1000 with 10 symbols puts the strings at
        // 0x10B4.
        const uint64_t stringsAt = symbolTableAt + uint64_t{symbolCount} * SYMBOL_SIZE;
        uint64_t symbolsEnd = stringsAt;
        // When the string table's size field lies outside the bytes, the image is taken to end
        // where the strings begin.
        if (stringsAt + 4 <= size) symbolsEnd += U32(bytes + stringsAt);
        imageEnd = Max(imageEnd, symbolsEnd);
    }
    *end = imageEnd;
    return true;
}

bool FindPeSigningFields(const unsigned char* bytes, size_t size, PeSigningFields* fields,
                         std::string* problem) {
    PeHeaders headers;
    if (!FindPeHeaders(bytes, size, &headers, problem)) return false;
    // The checksum sits at 64 in the optional header, so that header must be at least 68 bytes
    // long.
    if (headers.optionalSize < CHECKSUM_IN_OPTIONAL_HEADER + 4) {
        return Fail(problem, "the PE optional header is cut short before its checksum");
    }
    const unsigned char* optional = bytes + headers.optionalAt;
    *fields = PeSigningFields();
    fields->checksumAt = headers.optionalAt + CHECKSUM_IN_OPTIONAL_HEADER;
    fields->checksum = U32(optional + CHECKSUM_IN_OPTIONAL_HEADER);

    const uint16_t magic = U16(optional);
    // Data directories start at 96 in PE32 and at 112 in PE32+. An unknown magic leaves the
    // certificate fields as they were reset above.
    const uint64_t directoriesAt = magic == PE32_PLUS_MAGIC ? 112 : magic == PE32_MAGIC ? 96 : 0;
    if (directoriesAt != 0 && directoriesAt <= headers.optionalSize) {
        const uint32_t directoryCount = U32(optional + directoriesAt - 4);
        const uint64_t certificateAt = directoriesAt + CERTIFICATE_DIRECTORY * 8;
        // The certificate entry is directory 4, eight bytes at 96+32=128 in PE32. It is read only
        // when the directory count includes it and it lies within the optional header.
        if (directoryCount > CERTIFICATE_DIRECTORY && certificateAt + 8 <= headers.optionalSize) {
            fields->certificateOffset = U32(optional + certificateAt);
            fields->certificateSize = U32(optional + certificateAt + 4);
        }
    }
    return true;
}
