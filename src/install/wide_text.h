#pragma once
// The updater keeps its paths as char16_t, which the pure logic shares with the native build;
// Windows's wide functions take the same UTF-16 units as wchar_t.

#include <windows.h>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows's wide units are UTF-16");

inline const wchar_t* AsWide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

inline wchar_t* AsWide(char16_t* text) {
    return reinterpret_cast<wchar_t*>(text);
}

inline const char16_t* FromWide(const wchar_t* text) {
    return reinterpret_cast<const char16_t*>(text);
}
