#include "temporary_path.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "entry_name_rules.h"

namespace {

std::string TemporaryOf(const std::string& target) {
    char path[PATH_BUFFER_SIZE] = {};
    memcpy(path, target.data(), target.size());
    char temporary[PATH_BUFFER_SIZE];
    memset(temporary, 'x', sizeof temporary);
    TemporaryPathFor(path, temporary);
    return temporary;
}

TEST(TemporaryPathTest, ReplacesTheLastComponentWithTildesOfTheSameLength) {
    EXPECT_EQ(TemporaryOf("C:\\Game\\game.exe"), "C:\\Game\\~~~~~~~~");
    EXPECT_EQ(TemporaryOf("C:\\Game\\data\\x.pak"), "C:\\Game\\data\\~~~~~");
    EXPECT_EQ(TemporaryOf("C:\\Game\\data/a"), "C:\\Game\\data/~");
    // A double-byte name becomes single bytes, still as long.
    EXPECT_EQ(TemporaryOf("C:\\Game\\\x83\x41.dat"), "C:\\Game\\~~~~~~");
}

TEST(TemporaryPathTest, FitsExactlyWhereTheTargetFits) {
    const std::string longest = "C:\\" + std::string(PATH_BUFFER_SIZE - 1 - 3 - 2, 'f') + "\\a";
    ASSERT_EQ(longest.size(), PATH_BUFFER_SIZE - 1);
    const std::string temporary = TemporaryOf(longest);
    EXPECT_EQ(temporary.size(), longest.size());
    EXPECT_EQ(temporary.back(), '~');
}

TEST(TemporaryPathTest, IsNeverACarriedName) {
    // The temporary file of a safe name is a name that the updater would refuse to carry.
    const char* const names[] = {"game.exe", "data\\x.pak", "a", "uninst.lst", "~a"};
    for (const char* name : names) {
        const std::string temporary = TemporaryOf(name);
        char field[PACKAGE_NAME_FIELD_SIZE] = {};
        memcpy(field, temporary.data(), temporary.size());
        EXPECT_EQ(FindBrokenEntryNameRule(field, nullptr), ENTRY_NAME_TEMPORARY_COMPONENT)
            << temporary;
        EXPECT_NE(temporary, UNINSTALL_LIST_NAME);
        EXPECT_NE(temporary, UNINSTALL_LIST_TEMP_NAME);
    }
}

}  // namespace
