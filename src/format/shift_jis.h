#pragma once
// Carried names are Shift_JIS (code page 932) bytes whatever the player's Windows uses; Windows
// meets them as UTF-16. One decoder per platform: Windows's own converter in the updater and the
// Windows tool (shift_jis_win32.cpp), iconv's CP932, which maps every byte as Windows does, in the
// native build (shift_jis_iconv.cpp).

#include <stdint.h>

// The code page of names and texts, as Windows numbers it and as iconv names it.
const uint32_t SHIFT_JIS_CODE_PAGE = 932;
#define SHIFT_JIS_ICONV_NAME "CP932"

// Decodes length bytes (no NUL among them) into at most capacity UTF-16 units. Returns the number
// of units, or 0 when the bytes are not valid Shift_JIS, length is 0 or the units would not fit.
// A byte never gives more than one unit, so capacity == length always suffices.
uint32_t DecodeShiftJis(const char* bytes, uint32_t length, char16_t* units, uint32_t capacity);
