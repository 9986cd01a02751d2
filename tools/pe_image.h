#pragma once
// The executable image at the start of an updater file, seen through its PE headers.

#include <stdint.h>
#include <stddef.h>

#include <string>

// Finds where the image in bytes[0, size) ends: the furthest of the end of its headers
// (SizeOfHeaders), the end of each section's raw data, and the end of a COFF symbol table with its
// string table. Everything the linker writes lies below that end, so the bytes after it up to the
// package are padding. A certificate table does not count: signing appends it to the whole
// updater file, after the package (see signed_updater.h). False, with the problem in plain
// words, when the bytes are not a PE file ("MZ" at 0, e_lfanew inside, "PE\0\0" there) or its
// headers are cut short.
bool FindPeImageEnd(const unsigned char* bytes, size_t size, uint64_t* end, std::string* problem);

// The two header fields that signing rewrites after the rest of the file is final.
struct PeSigningFields {
    uint64_t checksumAt = 0;  // file offset of CheckSum, which covers the whole file
    uint32_t checksum = 0;
    // The security directory: unlike every other data directory it holds a file offset, not an
    // address in memory. Both zero when the file is not signed or its headers have no room for it.
    uint32_t certificateOffset = 0;
    uint32_t certificateSize = 0;
};

// Reads the signing fields from the PE headers in bytes[0, size); false, with the problem in plain
// words, under the same conditions as FindPeImageEnd.
bool FindPeSigningFields(const unsigned char* bytes, size_t size, PeSigningFields* fields,
                         std::string* problem);
