#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <wctype.h>

#include "upper_case.h"

namespace {

// The C locale knows the case of ASCII only, so names would fold otherwise than on Windows, where
// every updater folds them: without a locale that has Unicode's simple mappings the tool stops.
locale_t UnicodeLocale() {
    static const char* const names[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8"};
    for (const char* name : names) {
        if (const locale_t locale = newlocale(LC_CTYPE_MASK, name, nullptr)) return locale;
    }
    fputs("updpack: no UTF-8 locale (C.UTF-8) to compare names as Windows does\n", stderr);
    abort();
}

}  // namespace

char16_t UpperCaseUnit(char16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
    static const locale_t unicode = UnicodeLocale();
    const wint_t mapped = towupper_l(unit, unicode);
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : unit;
}
