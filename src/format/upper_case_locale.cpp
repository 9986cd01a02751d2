#include <locale.h>
#include <wctype.h>

#include "upper_case.h"

char16_t UpperCaseUnit(char16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
    // The C locale knows the case of ASCII only; glibc's C.UTF-8 has Unicode's simple mappings.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    const wint_t mapped = unicode ? towupper_l(unit, unicode) : towupper(unit);
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : unit;
}
