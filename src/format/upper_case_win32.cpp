#include "upper_case.h"

#include <windows.h>

char16_t UpperCaseUnit(char16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
    // The invariant locale, so that a Turkish Windows still folds "i" as the file system does.
    wchar_t upper = 0;
    const wchar_t wide = static_cast<wchar_t>(unit);
    return LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &wide, 1, &upper, 1) == 1
               ? static_cast<char16_t>(upper)
               : unit;
}
