#include "installed_folder_value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FolderCase {
    std::u16string units;  // copied into a zeroed 260-unit buffer, as the registry query leaves it
    bool usable;
};

class InstalledFolderValue : public testing::TestWithParam<FolderCase> {};

TEST_P(InstalledFolderValue, IsUsableOnlyWhenTerminatedAndAbsolute) {
    char16_t folder[PATH_BUFFER_SIZE] = {};
    GetParam().units.copy(folder, GetParam().units.size());
    EXPECT_EQ(IsUsableInstalledFolder(folder), GetParam().usable) << GetParam().units.size();
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstalledFolderValue,
    testing::Values(FolderCase{u"C:\\Games\\Lantern Waltz", true}, FolderCase{u"d:/games", true},
                    FolderCase{u"C:\\", true}, FolderCase{u"\\\\server\\games\\lw", true},
                    FolderCase{u"C:\\ゲーム\\Łódź", true},
                    FolderCase{u"C:\\" + std::u16string(256, u'ł'), true},   // 259 and the NUL
                    FolderCase{u"C:\\" + std::u16string(257, u'ł'), false},  // fills all 260
                    FolderCase{u"", false}, FolderCase{u"Lantern Waltz", false},
                    FolderCase{u"C:", false}, FolderCase{u"C:Lantern", false},
                    FolderCase{u"\\Games", false}, FolderCase{u"1:\\x", false},
                    FolderCase{u"Ｃ:\\x", false}));

}  // namespace
