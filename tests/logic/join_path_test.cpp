#include "join_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JoinPath, PutsOneBackslashBetween) {
    char16_t path[PATH_BUFFER_SIZE];
    ASSERT_TRUE(JoinPath(path, u"C:\\ゲーム", u"data\\x.pak"));
    EXPECT_EQ(std::u16string(path), u"C:\\ゲーム\\data\\x.pak");
}

TEST(JoinPath, Takes259UnitsAndRefusesMore) {
    char16_t path[PATH_BUFFER_SIZE];
    const std::u16string folder(250, u'ł');
    ASSERT_TRUE(JoinPath(path, folder.c_str(), u"12345678"));
    EXPECT_EQ(std::u16string(path), folder + u"\\12345678");
    EXPECT_FALSE(JoinPath(path, folder.c_str(), u"123456789"));
    EXPECT_EQ(std::u16string(path), u"");
}

TEST(JoinPath, JoinsBytesTooForTheRegistryKey) {
    char key[PATH_BUFFER_SIZE];
    ASSERT_TRUE(JoinPath(key, "Software", "Copper Kettle"));
    EXPECT_STREQ(key, "Software\\Copper Kettle");
}

}  // namespace
