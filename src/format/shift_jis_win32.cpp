#include "shift_jis.h"

#include <windows.h>

uint32_t DecodeShiftJis(const char* bytes, uint32_t length, char16_t* units, uint32_t capacity) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows's wide units are UTF-16");
    if (length == 0 || length > 0x7FFFFFFF || capacity > 0x7FFFFFFF) return 0;
    // A Windows installed without East Asian support has no code page 932: there names are read in
    // the system's own code page, as the ANSI functions would read them.
    const UINT codePage = IsValidCodePage(SHIFT_JIS_CODE_PAGE) ? SHIFT_JIS_CODE_PAGE : CP_ACP;
    // Without MB_ERR_INVALID_CHARS a bad byte would become some other character, and two stored
    // names could become one.
    const int count =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length),
                            reinterpret_cast<wchar_t*>(units), static_cast<int>(capacity));
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}
