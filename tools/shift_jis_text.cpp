#include "shift_jis_text.h"

#include "package_format.h"
#include "shift_jis.h"
#include "upper_case.h"

namespace {

bool DecodeToUnits(const std::string& bytes, std::u16string* units) {
    units->assign(bytes.size(), u'\0');
    const uint32_t length = DecodeShiftJis(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                           &(*units)[0], static_cast<uint32_t>(units->size()));
    units->resize(length);
    return length != 0;
}

}  // namespace

NameEncoding EncodeName(const std::string& text, std::string* bytes) {
    bytes->clear();
    std::u16string units;
    if (!Utf8ToUtf16(text, &units)) return NAME_NOT_UTF8;
    if (units.empty()) return NAME_ENCODED;
    // The updater decodes what is stored; only bytes that give the name back are its form.
    std::u16string decoded;
    if (!Utf16ToShiftJis(units, bytes) || !DecodeToUnits(*bytes, &decoded) || decoded != units) {
        bytes->clear();
        return NAME_NOT_SHIFT_JIS;
    }
    return NAME_ENCODED;
}

bool DecodeName(const std::string& bytes, std::string* text) {
    text->clear();
    if (bytes.empty()) return true;
    std::u16string units;
    return DecodeToUnits(bytes, &units) && Utf16ToUtf8(units, text);
}

size_t Utf8CharacterLength(const std::string& text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = 1;
    if (lead >= 0xF0) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    if (at + length > text.size()) return 0;
    // The lead byte gives the length; whether the sequence is valid is the converter's call.
    std::u16string units;
    return Utf8ToUtf16(text.substr(at, length), &units) ? length : 0;
}

std::u16string UpperCaseUnits(const std::u16string& units) {
    std::u16string upper = units;
    for (char16_t& unit : upper) unit = UpperCaseUnit(unit);
    return upper;
}
