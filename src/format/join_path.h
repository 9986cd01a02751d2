#pragma once

#include <stddef.h>
#include <stdint.h>

// Every path the updater builds fits in a buffer of this many units, as Windows's MAX_PATH: the
// updater's paths are UTF-16 (char16_t, the units of Windows's wide functions); the registry key
// it opens is plain ASCII bytes.
const uint32_t PATH_BUFFER_SIZE = 260;

template <typename Unit>
size_t TextLength(const Unit* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// Writes "first\second" into a PATH_BUFFER_SIZE-unit buffer. A path that would not fit is never
// cut short: the function returns false and leaves an empty string.
template <typename Unit>
bool JoinPath(Unit (&buffer)[PATH_BUFFER_SIZE], const Unit* first, const Unit* second) {
    const size_t firstLength = TextLength(first);
    const size_t secondLength = TextLength(second);
    buffer[0] = 0;
    if (firstLength + 1 + secondLength >= PATH_BUFFER_SIZE) return false;
    Unit* out = buffer;
    for (size_t i = 0; i < firstLength; ++i) *out++ = first[i];
    *out++ = '\\';
    for (size_t i = 0; i <= secondLength; ++i) *out++ = second[i];
    return true;
}

// Windows separates folders with either unit.
template <typename Unit>
bool IsNameSeparator(Unit c) {
    return c == '\\' || c == '/';
}

// Where the last component of a path of at most limit units starts (0 when it has no separator);
// *length receives the path's length up to its NUL, or limit when none comes before it.
template <typename Unit>
size_t LastComponentStart(const Unit* path, size_t limit, size_t* length) {
    size_t start = 0, at = 0;
    for (; at < limit && path[at] != 0; ++at) {
        if (IsNameSeparator(path[at])) start = at + 1;
    }
    *length = at;
    return start;
}
