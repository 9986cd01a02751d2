#include "command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "installed_folder_value.h"

namespace {

struct Read {
    bool ok;
    bool silent;
    bool folderGiven;
    std::u16string folder;  // up to its NUL, or all 260 units when it has none
};

Read ReadOf(const std::u16string& arguments) {
    Switches switches = {true, true};  // each must be set
    char16_t folder[PATH_BUFFER_SIZE];
    for (char16_t& unit : folder) unit = u'#';
    Read read;
    read.ok = ReadSwitches(arguments.c_str(), &switches, folder);
    read.silent = switches.silent;
    read.folderGiven = switches.folderGiven;
    size_t length = 0;
    while (length < PATH_BUFFER_SIZE && folder[length] != 0) ++length;
    read.folder.assign(folder, length);
    return read;
}

struct SwitchCase {
    const char* what;
    std::u16string arguments;
    bool silent;
    bool folderGiven;
    std::u16string folder;
};

class CommandLineSwitches : public testing::TestWithParam<SwitchCase> {};

TEST_P(CommandLineSwitches, AreRead) {
    const SwitchCase& c = GetParam();
    const Read read = ReadOf(c.arguments);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.silent, c.silent);
    EXPECT_EQ(read.folderGiven, c.folderGiven);
    EXPECT_EQ(read.folder, c.folder);
}

const SwitchCase SWITCH_CASES[] = {
    {"None", u"", false, false, u""},
    {"OnlySeparators", u"  \t ", false, false, u""},
    {"Silent", u"/S", true, false, u""},
    {"SilentInLowerCase", u"/s", true, false, u""},
    {"SilentQuoted", u"\"/S\"", true, false, u""},
    {"SilentTwice", u"/S  /S", true, false, u""},
    {"Folder", u"/D=C:\\Games\\LW", false, true, u"C:\\Games\\LW"},
    {"FolderInLowerCase", u"/d=C:\\Games\\LW", false, true, u"C:\\Games\\LW"},
    // The rest of the line, spaces inside it included and those after it left out.
    {"FolderWithSpacesLast", u"/S /D=C:\\Program Files\\Lantern Waltz \t ", true, true,
     u"C:\\Program Files\\Lantern Waltz"},
    {"FolderTakesTheRestOfTheLine", u"/D=C:\\Games /S", false, true, u"C:\\Games /S"},
    {"FolderQuotedWhole", u"\"/D=C:\\Program Files\\LW\" /S", true, true, u"C:\\Program Files\\LW"},
    {"FolderValueQuoted", u"/D=\"C:\\Program Files\\LW\"\t/S", true, true,
     u"C:\\Program Files\\LW"},
    {"FolderInAnyLanguage", u"/S /D=C:\\ゲーム\\Łódź", true, true, u"C:\\ゲーム\\Łódź"},
    // Judged afterwards as the registry's value is: empty, relative, too long.
    {"FolderEmpty", u"/S /D=", true, true, u""},
    {"FolderRelative", u"/D=Lantern Waltz", false, true, u"Lantern Waltz"},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandLineSwitches, testing::ValuesIn(SWITCH_CASES),
                         [](const testing::TestParamInfo<SwitchCase>& info) {
                             return std::string(info.param.what);
                         });

TEST(CommandLineSwitches, AnythingElseIsRefused) {
    const std::u16string refused[] = {
        u"/X",
        u"-S",
        u"/Silent",
        u"/?",
        u"/",
        u"S",
        u"\"\"",
        u"/S/D=C:\\x",         // no separator
        u"\"/S",               // a quote not closed
        u"\"/S\"x",            // more after the closing quote
        u"/D C:\\x",           // not /D=
        u"/D=C:\\a\"b",        // a quote inside the folder
        u"\"/D=C:\\a b",       // a quote not closed
        u"/D=\"C:\\a b",       // a quote not closed
        u"/D=\"C:\\a\"b",      // more after the closing quote
        u"\"/D=a\" \"/D=b\"",  // two folders
        u"/S /X /D=C:\\x",
    };
    for (const std::u16string& arguments : refused) {
        SCOPED_TRACE(std::string(arguments.begin(), arguments.end()));
        EXPECT_FALSE(ReadOf(arguments).ok);
    }
}

TEST(CommandLineSwitches, AFolderIsCutAtTheBufferAndThenRefusedAsTheRegistrysWouldBe) {
    const struct {
        size_t length;  // of the folder given
        bool usable;
    } cases[] = {{259, true}, {260, false}, {400, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::u16string given = u"C:\\" + std::u16string(c.length - 3, u'ł');
        Switches switches;
        char16_t folder[PATH_BUFFER_SIZE];
        ASSERT_TRUE(ReadSwitches((u"/S /D=" + given).c_str(), &switches, folder));
        EXPECT_TRUE(switches.folderGiven);
        EXPECT_EQ(IsUsableInstalledFolder(folder), c.usable);
        EXPECT_EQ(std::u16string(folder, c.usable ? c.length : PATH_BUFFER_SIZE),
                  given.substr(0, c.usable ? c.length : PATH_BUFFER_SIZE));
    }
}

}  // namespace
