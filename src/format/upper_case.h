#pragma once
// Windows compares file names with every letter folded to upper case, one UTF-16 unit at a time
// by Unicode's simple mapping, as NTFS does: "ａ" is "Ａ", "α" is "Α", "а" is "А". One primitive
// per platform: LCMapStringW in the invariant locale in the updater and the Windows tool
// (upper_case_win32.cpp), towupper_l in glibc's C.UTF-8 in the native build
// (upper_case_locale.cpp).

// unit in upper case; a unit without one single upper-case unit, or a surrogate, as it is.
char16_t UpperCaseUnit(char16_t unit);

// The few names that Windows compares in ASCII only (devices, the uninstall list) are folded so.
inline char16_t UpperCaseAscii(char16_t unit) {
    return unit >= 'a' && unit <= 'z' ? static_cast<char16_t>(unit - 'a' + 'A') : unit;
}
