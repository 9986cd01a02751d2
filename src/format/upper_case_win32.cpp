#include "upper_case.h"

#include <windows.h>

char16_t UpperCaseUnit(char16_t unit) {
    // The invariant locale, so that a Turkish Windows still folds "i" as the file system does. A
    // surrogate alone has no case and comes back as it is, as does any unit that fails.
    const wchar_t wide = static_cast<wchar_t>(unit);
    wchar_t upper = wide;
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &wide, 1, &upper, 1);
    return static_cast<char16_t>(upper);
}
