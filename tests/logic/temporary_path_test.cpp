#include "temporary_path.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "entry_name_rules.h"

namespace {

std::u16string Beside(const std::u16string& target, char16_t code) {
    char16_t path[PATH_BUFFER_SIZE] = {};
    target.copy(path, target.size());
    char16_t own[PATH_BUFFER_SIZE];
    for (char16_t& unit : own) unit = 'x';
    if (!OwnPathBeside(path, code, own)) return u"(too long)";
    return own;
}

TEST(OwnPathBesideTest, ReplacesTheLastComponentWithATildeAndACode) {
    EXPECT_EQ(Beside(u"C:\\Game\\game.exe", STAGED_CODES[0]), u"C:\\Game\\~0");
    EXPECT_EQ(Beside(u"C:\\Game\\data\\x.pak", KEPT_CODES[15]), u"C:\\Game\\data\\~V");
    EXPECT_EQ(Beside(u"C:\\Game\\data/a", STAGED_CODES[3]), u"C:\\Game\\data/~3");
    // ソ's second byte (0x5C) is no separator once the name is decoded.
    EXPECT_EQ(Beside(u"C:\\ゲーム\\ソフト.dat", KEPT_CODES[0]), u"C:\\ゲーム\\~G");
}

TEST(OwnPathBesideTest, IsAtMostOneUnitLongerAndNeverCutShort) {
    const std::u16string folder = u"C:\\" + std::u16string(PATH_BUFFER_SIZE - 1 - 3 - 3, u'f');
    EXPECT_EQ(Beside(folder + u"\\ab", u'0'), folder + u"\\~0");  // 259 units, as the target
    EXPECT_EQ(Beside(folder + u"\\a", u'0'), folder + u"\\~0");   // one unit longer
    EXPECT_EQ(Beside(folder + u"f\\a", u'0'), u"(too long)");
}

TEST(OwnNamesTest, AreDistinctAndNeverCarriedNames) {
    std::set<std::u16string> names;
    for (int i = 0; i < 16; ++i) {
        names.insert({u'~', STAGED_CODES[i]});
        names.insert({u'~', KEPT_CODES[i]});
    }
    names.insert({u'~', RECORD_CODE});
    EXPECT_EQ(names.size(), 33u);
    for (std::u16string name : names) {
        EXPECT_EQ(FindBrokenDecodedNameRule(name.data(), 2, nullptr),
                  ENTRY_NAME_TEMPORARY_COMPONENT);
        name[1] = static_cast<char16_t>(name[1] | 0x20);  // Windows ignores case
        EXPECT_EQ(FindBrokenDecodedNameRule(name.data(), 2, nullptr),
                  ENTRY_NAME_TEMPORARY_COMPONENT);
    }
    // Names a player or a publisher may well use stay carried names.
    const std::u16string others[] = {u"~X", u"~game.exe", u"a~", u"~0.txt", u"~~0"};
    for (const std::u16string& name : others) {
        EXPECT_EQ(
            FindBrokenDecodedNameRule(name.data(), static_cast<uint32_t>(name.size()), nullptr),
            ENTRY_NAME_SAFE);
    }
}

}  // namespace
