// The publisher's text as the Shift_JIS that a package stores, and back, through the platform's
// converters.
#include "shift_jis_text.h"

#include <gtest/gtest.h>

namespace {

struct EncodingCase {
    const char* text;
    NameEncoding result;
    const char* stored;  // the exact bytes when encoded
};

const EncodingCase ENCODING_CASES[] = {
    {"readme.txt", NAME_ENCODED, "readme.txt"},
    {"data\\x.pak", NAME_ENCODED, "data\\x.pak"},
    {"セーブ.dat", NAME_ENCODED, "\x83\x5A\x81\x5B\x83\x75.dat"},
    {"ソフト.dat", NAME_ENCODED, "\x83\x5C\x83\x74\x83\x67.dat"},
    {"表", NAME_ENCODED, "\x95\x5C"},
    {"ｱｲｳ", NAME_ENCODED, "\xB1\xB2\xB3"},       // half-width katakana, one byte each
    {"Ａａ", NAME_ENCODED, "\x82\x60\x82\x81"},  // full-width letters
    {"Ωω", NAME_ENCODED, "\x83\xB6\x83\xD6"},
    {"Яя", NAME_ENCODED, "\x84\x60\x84\x91"},
    {"①", NAME_ENCODED, "\x87\x40"},   // a character of Windows's code page 932
    {"～", NAME_ENCODED, "\x81\x60"},  // U+FF5E, which 81 60 decodes to
    {"", NAME_ENCODED, ""},
    {"café", NAME_NOT_SHIFT_JIS, ""},
    {"\xF0\x9F\x98\x80", NAME_NOT_SHIFT_JIS, ""},  // U+1F600, beyond the BMP
    {"한국", NAME_NOT_SHIFT_JIS, ""},
    // The converters would give the bytes of another character, which the updater would write.
    {"¥", NAME_NOT_SHIFT_JIS, ""},        // 5C, the backslash
    {"〜", NAME_NOT_SHIFT_JIS, ""},       // U+301C; 81 60 decodes to U+FF5E
    {"\xE3\x82", NAME_NOT_UTF8, ""},      // cut short
    {"\xC0\xAF", NAME_NOT_UTF8, ""},      // an overlong "/"
    {"\xED\xA0\x80", NAME_NOT_UTF8, ""},  // an encoded surrogate
    {"a\xFF", NAME_NOT_UTF8, ""},
};

TEST(EncodeNameTest, StoresTextAsShiftJisOrSaysWhyNot) {
    for (const EncodingCase& c : ENCODING_CASES) {
        std::string stored = "left over";
        EXPECT_EQ(EncodeName(c.text, &stored), c.result) << c.text;
        EXPECT_EQ(stored, c.stored) << c.text;
        if (c.result != NAME_ENCODED) continue;
        std::string text;
        EXPECT_TRUE(DecodeName(stored, &text)) << c.text;
        EXPECT_EQ(text, c.text);
    }
}

TEST(DecodeNameTest, RefusesBytesThatAreNoShiftJis) {
    for (const char* bytes : {"\x83", "a\x83", "\x81\x20", "\x81\x7F"}) {
        std::string text = "left over";
        EXPECT_FALSE(DecodeName(bytes, &text)) << bytes;
    }
}

TEST(UpperCaseUnitsTest, UsesTheSimpleMappingOfEachUnit) {
    EXPECT_EQ(UpperCaseUnits(u"abc\\ｚαωяё"), u"ABC\\ＺΑΩЯЁ");
    EXPECT_EQ(UpperCaseUnits(u"ß1ソ"), u"ß1ソ");  // no single upper-case unit, no case
    const std::u16string surrogates = {0xD83D, 0xDE00};
    EXPECT_EQ(UpperCaseUnits(surrogates), surrogates);
}

}  // namespace
