// Runs natively (iconv's CP932) and on Windows (MultiByteToWideChar, code page 932) alike: the
// updater and the tool must read every carried name as the same characters.
#include "shift_jis.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecodeCase {
    std::string bytes;
    std::u16string units;  // empty: the bytes are not Shift_JIS text
};

class ShiftJisDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(ShiftJisDecoding, GivesTheUnitsWindowsGivesOrFails) {
    const DecodeCase& c = GetParam();
    char16_t units[16];
    const uint32_t count =
        DecodeShiftJis(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), units, 16);
    EXPECT_EQ(std::u16string(units, count), c.units);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShiftJisDecoding,
    testing::Values(DecodeCase{"game.exe", u"game.exe"},
                    // 0x5C and 0x7E are the backslash and the tilde, as Windows reads them.
                    DecodeCase{"data\\~", u"data\\~"},
                    // A second byte of 0x5C belongs to its character.
                    DecodeCase{"\x83\x5C\x83\x74\x83\x67.dat", u"ソフト.dat"},
                    DecodeCase{"\x95\x5C", u"表"}, DecodeCase{"\x83\x5C\\", u"ソ\\"},
                    DecodeCase{"\xB1\xB2", u"ｱｲ"},  // half-width katakana, one byte each
                    DecodeCase{"\x82\x60\x82\x81", u"Ａａ"}, DecodeCase{"\x83\x9F\x83\xBF", u"Αα"},
                    DecodeCase{"\x84\x40\x84\x70", u"Аа"},
                    DecodeCase{"\x87\x40", u"①"},  // an NEC row that code page 932 has
                    DecodeCase{"\x83", u""},       // a lead byte at the end
                    DecodeCase{"ab\x9F", u""},
                    DecodeCase{"\x83\x20", u""},  // a second byte below 0x40
                    DecodeCase{"\x83\x7F", u""},  // 0x7F is never a second byte
                    DecodeCase{"", u""}));

TEST(ShiftJisDecoding, RefusesWhatWouldNotFit) {
    char16_t units[3];
    EXPECT_EQ(DecodeShiftJis("abcd", 4, units, 3), 0u);
    EXPECT_EQ(DecodeShiftJis("\x83\x5C\x83\x74\x83\x67", 6, units, 3), 3u);
}

}  // namespace
