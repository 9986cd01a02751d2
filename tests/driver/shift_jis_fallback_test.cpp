// On a Windows without code page 932 the carried names are read in the system's own code page, as
// the ANSI functions would read them. This test binary runs under a Japanese and a Western locale.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "shift_jis.h"

uint32_t DecodeShiftJisWithoutCodePage932(const char* bytes, uint32_t length, char16_t* units,
                                          uint32_t capacity);

namespace {

TEST(ShiftJisFallbackTest, NamesAreReadInTheSystemsCodePage) {
    char16_t units[16];
    const uint32_t count = DecodeShiftJisWithoutCodePage932("\x83\x41.dat", 6, units, 16);
    const char* expected = getenv("UPDATER_EXPECTED_CODE_PAGE");
    ASSERT_NE(expected, nullptr);
    const std::u16string name(units, count);
    if (strtoul(expected, nullptr, 10) == 932) {
        EXPECT_EQ(name, u"ア.dat");
    } else {
        EXPECT_EQ(name, u"ƒA.dat");  // code page 1252
    }
    // With code page 932 present, the same bytes are ア.dat whatever the locale.
    EXPECT_EQ(DecodeShiftJis("\x83\x41.dat", 6, units, 16), 5u);
    EXPECT_EQ(std::u16string(units, 5), u"ア.dat");
}

}  // namespace
