#include <windows.h>

#include "shift_jis.h"
#include "shift_jis_text.h"

namespace {

const wchar_t* Wide(const std::u16string& units) {
    return reinterpret_cast<const wchar_t*>(units.data());
}

}  // namespace

bool Utf8ToUtf16(const std::string& text, std::u16string* units) {
    units->clear();
    if (text.empty()) return true;
    const int length = static_cast<int>(text.size());
    const int count =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (count <= 0) return false;
    units->resize(static_cast<size_t>(count));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length,
                               reinterpret_cast<wchar_t*>(&(*units)[0]), count) == count;
}

bool Utf16ToUtf8(const std::u16string& units, std::string* text) {
    text->clear();
    if (units.empty()) return true;
    const int length = static_cast<int>(units.size());
    const int count = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Wide(units), length,
                                          nullptr, 0, nullptr, nullptr);
    if (count <= 0) return false;
    text->resize(static_cast<size_t>(count));
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Wide(units), length, &(*text)[0],
                               count, nullptr, nullptr) == count;
}

bool Utf16ToShiftJis(const std::u16string& units, std::string* bytes) {
    bytes->clear();
    if (units.empty()) return true;
    const int length = static_cast<int>(units.size());
    // Without WC_NO_BEST_FIT_CHARS "¥" would quietly become the backslash, and the default
    // character "?" would stand in for what has no form at all.
    BOOL usedDefault = FALSE;
    const int count = WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, WC_NO_BEST_FIT_CHARS, Wide(units),
                                          length, nullptr, 0, nullptr, &usedDefault);
    if (count <= 0 || usedDefault) return false;
    bytes->resize(static_cast<size_t>(count));
    return WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, WC_NO_BEST_FIT_CHARS, Wide(units), length,
                               &(*bytes)[0], count, nullptr, &usedDefault) == count &&
           !usedDefault;
}
