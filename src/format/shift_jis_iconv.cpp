#include "shift_jis.h"

#include <iconv.h>

uint32_t DecodeShiftJis(const char* bytes, uint32_t length, char16_t* units, uint32_t capacity) {
    if (length == 0) return 0;
    // Opened once: the tool and the fuzzers decode every name of every package through it.
    static const iconv_t converter = iconv_open("UTF-16LE", SHIFT_JIS_ICONV_NAME);
    if (converter == reinterpret_cast<iconv_t>(-1)) return 0;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = length;
    char* out = reinterpret_cast<char*>(units);
    size_t outLeft = size_t{capacity} * sizeof(char16_t);
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
        return 0;
    }
    return static_cast<uint32_t>((size_t{capacity} * sizeof(char16_t) - outLeft) /
                                 sizeof(char16_t));
}
