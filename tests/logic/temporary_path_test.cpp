#include "temporary_path.h"

#include <gtest/gtest.h>

#include <string>

#include "entry_name_rules.h"

namespace {

std::u16string TemporaryOf(const std::u16string& target) {
    char16_t path[PATH_BUFFER_SIZE] = {};
    target.copy(path, target.size());
    char16_t temporary[PATH_BUFFER_SIZE];
    for (char16_t& unit : temporary) unit = 'x';
    TemporaryPathFor(path, temporary);
    return temporary;
}

TEST(TemporaryPathTest, ReplacesTheLastComponentWithTildesOfTheSameLength) {
    EXPECT_EQ(TemporaryOf(u"C:\\Game\\game.exe"), u"C:\\Game\\~~~~~~~~");
    EXPECT_EQ(TemporaryOf(u"C:\\Game\\data\\x.pak"), u"C:\\Game\\data\\~~~~~");
    EXPECT_EQ(TemporaryOf(u"C:\\Game\\data/a"), u"C:\\Game\\data/~");
    // A character of a double-byte name is one unit, and so one tilde; ソ's second byte (0x5C) is
    // no separator.
    EXPECT_EQ(TemporaryOf(u"C:\\ゲーム\\ソフト.dat"), u"C:\\ゲーム\\~~~~~~~");
}

TEST(TemporaryPathTest, FitsExactlyWhereTheTargetFits) {
    const std::u16string longest =
        u"C:\\" + std::u16string(PATH_BUFFER_SIZE - 1 - 3 - 2, u'f') + u"\\a";
    ASSERT_EQ(longest.size(), PATH_BUFFER_SIZE - 1);
    const std::u16string temporary = TemporaryOf(longest);
    EXPECT_EQ(temporary.size(), longest.size());
    EXPECT_EQ(temporary.back(), u'~');
}

TEST(TemporaryPathTest, IsNeverACarriedName) {
    // The temporary file of a safe name is a name that the updater would refuse to carry.
    const char16_t* const names[] = {u"game.exe",   u"data\\x.pak", u"a",
                                     u"uninst.lst", u"~a",          u"ソフト.dat"};
    for (const char16_t* name : names) {
        const std::u16string temporary = TemporaryOf(name);
        EXPECT_EQ(FindBrokenDecodedNameRule(temporary.data(),
                                            static_cast<uint32_t>(temporary.size()), nullptr),
                  ENTRY_NAME_TEMPORARY_COMPONENT);
        EXPECT_NE(temporary, UNINSTALL_LIST_NAME);
        EXPECT_NE(temporary, UNINSTALL_LIST_TEMP_NAME);
    }
}

}  // namespace
