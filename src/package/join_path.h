#pragma once

#include <stdint.h>

// Every path the updater builds fits in a buffer of this size, as Windows's MAX_PATH.
const uint32_t PATH_BUFFER_SIZE = 260;

// Writes "first\second" into a PATH_BUFFER_SIZE-byte buffer. A path that would not fit is never
// cut short: the function returns false and leaves an empty string.
bool JoinPath(char (&buffer)[PATH_BUFFER_SIZE], const char* first, const char* second);

// Windows separates folders with either byte.
inline bool IsNameSeparator(char c) {
    return c == '\\' || c == '/';
}
