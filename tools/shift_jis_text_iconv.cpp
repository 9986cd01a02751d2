#include <errno.h>
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include "shift_jis.h"
#include "shift_jis_text.h"

namespace {

// Converts all of in, or fails; iconv refuses invalid input and characters the target lacks alike.
bool Convert(const char* to, const char* from, const std::string& in, std::string* out) {
    out->clear();
    if (in.empty()) return true;
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    // Four output bytes for each input byte suffice for every conversion made here.
    std::string buffer(in.size() * 4, '\0');
    char* inAt = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outAt = &buffer[0];
    size_t outLeft = buffer.size();
    const bool converted =
        iconv(converter, &inAt, &inLeft, &outAt, &outLeft) != static_cast<size_t>(-1) &&
        iconv(converter, nullptr, nullptr, &outAt, &outLeft) != static_cast<size_t>(-1) &&
        inLeft == 0;
    iconv_close(converter);
    if (!converted) return false;
    buffer.resize(buffer.size() - outLeft);
    *out = buffer;
    return true;
}

std::string UnitBytes(const std::u16string& units) {
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

std::u16string BytesUnits(const std::string& bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return units;
}

}  // namespace

bool Utf8ToUtf16(const std::string& text, std::u16string* units) {
    std::string bytes;
    if (!Convert("UTF-16LE", "UTF-8", text, &bytes)) return false;
    *units = BytesUnits(bytes);
    return true;
}

bool Utf16ToUtf8(const std::u16string& units, std::string* text) {
    return Convert("UTF-8", "UTF-16LE", UnitBytes(units), text);
}

bool Utf16ToShiftJis(const std::u16string& units, std::string* bytes) {
    return Convert(SHIFT_JIS_ICONV_NAME, "UTF-16LE", UnitBytes(units), bytes);
}
