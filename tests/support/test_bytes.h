#pragma once
// Byte strings for tests, native and Win32: patterned data, and little-endian fields written into
// a file's bytes (the package and the PE image are little-endian).

#include <stdint.h>
#include <string.h>

#include <string>

// size bytes of a pattern that the seed shifts: data that is not all alike, for carried files.
inline std::string Bytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
    return bytes;
}

inline void PutU16(std::string& bytes, size_t at, uint16_t value) {
    memcpy(&bytes[at], &value, sizeof value);
}

inline void PutU32(std::string& bytes, size_t at, uint32_t value) {
    memcpy(&bytes[at], &value, sizeof value);
}
