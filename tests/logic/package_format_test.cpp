#include "entry_name_rules.h"
#include "package_format.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

struct NameCase {
    const char* field;  // up to 16 bytes, copied into a zeroed name field
    size_t length;
    bool safe;
};

class EntryNames : public testing::TestWithParam<NameCase> {};

TEST_P(EntryNames, AreJudgedByWhereTheyWouldWrite) {
    const NameCase& c = GetParam();
    char field[PACKAGE_NAME_FIELD_SIZE] = {};
    memcpy(field, c.field, c.length);
    EXPECT_EQ(IsSafeEntryName(field), c.safe) << '"' << std::string(c.field, c.length) << '"';
}

#define NAME(text, safe)             \
    NameCase {                       \
        text, sizeof(text) - 1, safe \
    }
INSTANTIATE_TEST_SUITE_P(
    Table, EntryNames,
    testing::Values(
        NAME("game.dat", true), NAME("data\\x.pak", true), NAME("a\\b\\c", true),
        NAME("123456789012345", true),  // 15 bytes, NUL in the last byte
        NAME("x..y", true), NAME(".hidden", true), NAME("a b", true),
        NAME("\x83\x5C\x83\x74\x83\x67.dat", true),  // ソフト.dat: 0x5C trail byte
        NAME("\x83\x5C\\x", true),                   // ソ\x
        NAME("data\\\x95\x5C", true),                // data\表
        NAME("\x83", false),                         // a lead byte without its second byte
        NAME("a\x83", false),                        // the same at the end of a longer name
        NAME("\x83\x20.txt", false),                 // a second byte that cannot follow a lead
        NAME("1234567890123456", false),             // no NUL in the field
        NAME("", false), NAME("..", false), NAME(".", false), NAME("...", false),
        NAME(". .", false), NAME("..\\x", false), NAME("a\\..\\b", false), NAME("a/../b", false),
        NAME("a\\..", false), NAME("\\x", false), NAME("/x", false), NAME("C:x", false),
        NAME("C:\\x", false), NAME("x:stream", false), NAME("a\\\\b", false), NAME("a\\", false),
        NAME("\\\\?\\x", false), NAME("a*b", false), NAME("a?b", false), NAME("a<b", false),
        NAME("a>b", false), NAME("a|b", false), NAME("a\"b", false), NAME("a\nb", false),
        NAME("a\tb", false),
        // Windows would drop the trailing dot or space and write another name.
        NAME("a.", false), NAME("a ", false), NAME("data.\\x", false), NAME("a.b", true),
        NAME(" a", true),
        // Devices exist in every folder; writing to one leaves the folder.
        NAME("NUL", false), NAME("nul.txt", false), NAME("Aux", false), NAME("CON .txt", false),
        NAME("data\\con", false), NAME("COM1", false), NAME("lpt9.log", false),
        NAME("CONOUT$", false), NAME("clock$", false), NAME("COM10", true), NAME("console", true),
        NAME("nul2", true), NAME("LPT", true),
        // Fullwidth letters are other characters, not the devices' names.
        NAME("\x82\x62\x82\x6E\x82\x6D", true),  // ＣＯＮ
        // The name the new uninstall list is written under.
        NAME("uninst.tmp", false), NAME("UNINST.TMP", false), NAME("data\\uninst.tmp", true),
        NAME("uninst.lst", false), NAME("Uninst.Lst", false), NAME("data\\uninst.lst", true),
        NAME("uninst.tmp\\x", false), NAME("UNINST.LST/x", false),
        // The form of the updater's temporary files.
        NAME("~", false), NAME("~~~~~~~~", false), NAME("data\\~~", false), NAME("~~\\x", false),
        NAME("~a", false), NAME("~W", false), NAME("~x", true), NAME("a~", true)));
#undef NAME

TEST(DeviceNames, IncludeTheSuperscriptDigitsWindowsTakesForDevices) {
    // No Shift_JIS byte gives one, but a system without code page 932 reads names in its own.
    const std::u16string devices[] = {u"COM\u00B9", u"lpt\u00B3.txt", u"LPT\u00B2"};
    for (const std::u16string& name : devices) EXPECT_TRUE(IsDeviceName(name.data(), name.size()));
    const std::u16string files[] = {u"COM\u2074", u"COM\uFF11", u"ＣＯＮ"};
    for (const std::u16string& name : files) EXPECT_FALSE(IsDeviceName(name.data(), name.size()));
}

PackageEntry Entry(uint32_t offset, uint32_t size) {
    PackageEntry entry = {};
    entry.offset = offset;
    entry.size = size;
    return entry;
}

TEST(EntryData, LiesAfterTheDirectory) {
    uint32_t at = 0;
    ASSERT_TRUE(LocateEntryData(2, Entry(5, 10), 0x10000 + 16 + 64 + 15, &at));
    EXPECT_EQ(at, 0x10000u + 16 + 64 + 5);
    EXPECT_EQ(PackageDataStart(0), 0x10010u);
    EXPECT_EQ(PackageDataStart(16), 0x10210u);
}

TEST(EntryData, MayEndExactlyAtTheEndOfTheFile) {
    uint32_t at = 0;
    EXPECT_TRUE(LocateEntryData(1, Entry(0, 4), 0x10030 + 4, &at));
    EXPECT_FALSE(LocateEntryData(1, Entry(0, 5), 0x10030 + 4, &at));
    EXPECT_FALSE(LocateEntryData(1, Entry(1, 4), 0x10030 + 4, &at));
    EXPECT_TRUE(LocateEntryData(1, Entry(4, 0), 0x10030 + 4, &at));
    EXPECT_FALSE(LocateEntryData(1, Entry(5, 0), 0x10030 + 4, &at));
}

TEST(EntryData, RangesThatWrapAround32BitsAreRefused) {
    uint32_t at = 0;
    EXPECT_FALSE(LocateEntryData(1, Entry(0xFFFFFFF0u, 0x20), 0xFFFFFFFEu, &at));
    EXPECT_FALSE(LocateEntryData(1, Entry(0x10, 0xFFFFFFF0u), 0xFFFFFFFEu, &at));
    EXPECT_FALSE(LocateEntryData(1, Entry(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFEu, &at));
}

}  // namespace
