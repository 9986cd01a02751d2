#include "entry_name.h"

#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <utility>

namespace {

struct NameCase {
    std::string name;
    const char* problem;  // "" when the name is accepted, else a part of the refusal
};

class NewEntryNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(NewEntryNameTest, AcceptsOrNamesTheProblem) {
    const std::string problem = ProblemWithNewName(GetParam().name);
    if (*GetParam().problem == '\0') {
        EXPECT_EQ(problem, "");
    } else {
        EXPECT_NE(problem.find(GetParam().problem), std::string::npos) << problem;
    }
}

const NameCase NAME_CASES[] = {
    {"readme.txt", ""},
    {"data\\x.pak", ""},
    {"a\\b\\c\\d.e", ""},
    {"fifteen.chars.x", ""},  // the longest that fits beside the NUL
    {"ソフト.dat", ""},       // stored as 83 5C 83 74 83 67: a second byte 0x5C is no separator
    {"", "is empty"},
    {"sixteen.chars.xx", "16 bytes long; at most 15"},
    {"..\\x.dat", "\"..\" component"},
    {"data\\..\\..\\x", "\"..\" component"},
    {".\\x", "\".\" component"},
    {"a\\. .\\b", "only dots and spaces"},
    {"\\x.dat", "absolute"},
    {"/x.dat", "absolute"},
    {"C:x.dat", "colon"},
    {"x.dat:stream", "colon"},
    {"data\\\\x", "empty folder component"},
    {"data\\", "empty folder component"},
    {"x?.dat", "'?'"},
    {"a\tb", "control character"},
    {std::string("a\0b", 3), "NUL byte"},
    {"data\\表", ""},
    {"ｾｰﾌﾞﾃﾞｰﾀ.dat", ""},     // half-width katakana: one byte each
    {"セーブデータ.da", ""},  // 15 bytes in Shift_JIS, 21 in UTF-8
    {"セーブデータ.dat", "is 16 bytes long in Shift_JIS; at most 15"},
    {"\x83", "the name \"\\x83\" is not UTF-8 text"},
    {"\xE3\x82.dat", "the name \"\\xE3\\x82.dat\" is not UTF-8 text"},
    {"café.txt",
     "the name \"café.txt\" has no Shift_JIS form (code page 932), in which packages "
     "store names: \"é\" has none"},
    {"¥1000.txt", "\"¥\" has none"},  // it would be stored as the backslash
    {"a\\表?", "contains '?'"},
    {"a.", "ends with a dot or a space"},
    {"data\\nul.txt", "takes for a device"},
    {"UNINST.TMP", "the name under which the updater writes the uninstall list's new text"},
    {"uninst.lst",
     "is the game's uninstall list, the player's record of what was installed, "
     "which the updater extends with the names it writes and never replaces"},
    {"data\\uninst.lst", ""},
    {"uninst.tmp\\x", "lies in the folder \"uninst.tmp\", which would block the uninstall list"},
    {"ｕninst.lst", ""},  // a full-width letter: another name on Windows too
    {"~~~~~~~~", "only tildes"},
    {"data\\~\\x", "only tildes"},
    {"data\\~3", "the updater's own files"},
    {"~game.exe", ""},
    {"a~", ""},
};

INSTANTIATE_TEST_SUITE_P(Names, NewEntryNameTest, testing::ValuesIn(NAME_CASES));

// For every rule, a name that breaks it and none tested before it.
struct RuleCase {
    EntryNameRule rule;
    const char* name;  // copied into a zeroed field; all 16 bytes are used when it is that long
};

const RuleCase RULE_CASES[] = {
    {ENTRY_NAME_NOT_TERMINATED, "sixteen.chars.xx"},
    {ENTRY_NAME_EMPTY, ""},
    {ENTRY_NAME_NOT_SHIFT_JIS, "a\x83"},
    {ENTRY_NAME_ABSOLUTE, "\\x.dat"},
    {ENTRY_NAME_COLON, "C:x.dat"},
    {ENTRY_NAME_CONTROL_CHARACTER, "a\tb"},
    {ENTRY_NAME_FORBIDDEN_CHARACTER, "x?.dat"},
    {ENTRY_NAME_EMPTY_COMPONENT, "data\\\\x"},
    {ENTRY_NAME_DOT_DOT_COMPONENT, "..\\x.dat"},
    {ENTRY_NAME_DOT_COMPONENT, ".\\x"},
    {ENTRY_NAME_DOTS_AND_SPACES, "a\\. .\\b"},
    {ENTRY_NAME_TRAILING_DOT_OR_SPACE, "a."},
    {ENTRY_NAME_DEVICE, "data\\nul.txt"},
    {ENTRY_NAME_TEMPORARY_COMPONENT, "~~~\\x"},
    {ENTRY_NAME_UNINSTALL_LIST, "UNINST.TMP"},
};

void FillField(const std::string& name, char (&field)[PACKAGE_NAME_FIELD_SIZE]) {
    memset(field, 0, sizeof field);
    memcpy(field, name.data(), name.size() < sizeof field ? name.size() : sizeof field);
}

std::string CatchAllSentence() {
    return DescribeBrokenRule(ENTRY_NAME_SAFE, EntryName{}, EntryNamePart{0, 0});
}

TEST(EntryNameRuleTest, EveryRuleHasANameThatBreaksItAndASentenceOfItsOwn) {
    ASSERT_EQ(sizeof RULE_CASES / sizeof RULE_CASES[0], size_t{ENTRY_NAME_RULE_COUNT} - 1);
    std::set<std::string> sentences;
    for (size_t i = 0; i < sizeof RULE_CASES / sizeof RULE_CASES[0]; ++i) {
        const RuleCase& c = RULE_CASES[i];
        EXPECT_EQ(c.rule, static_cast<EntryNameRule>(i + 1))
            << "the table follows the rules' order";
        char field[PACKAGE_NAME_FIELD_SIZE];
        FillField(c.name, field);
        EXPECT_EQ(FindBrokenEntryNameRule(field, nullptr), c.rule) << c.name;
        EXPECT_FALSE(IsSafeEntryName(field)) << c.name;
        const std::string sentence = DescribeUnsafeName(field);
        EXPECT_NE(sentence, CatchAllSentence()) << c.name;
        EXPECT_TRUE(sentences.insert(sentence).second) << c.name << ": " << sentence;
    }
}

TEST(EntryNameRuleTest, NoRefusedShortNameGetsTheCatchAll) {
    // Every name of up to four bytes from an alphabet that reaches every rule but the device and
    // list names (those are in the table above).
    const std::string alphabet = "a.\\/: ?*~\t\x81";
    size_t refused = 0;
    for (size_t length = 1; length <= 4; ++length) {
        std::string name(length, 'a');
        size_t combinations = 1;
        for (size_t i = 0; i < length; ++i) combinations *= alphabet.size();
        for (size_t n = 0; n < combinations; ++n) {
            size_t rest = n;
            for (size_t i = 0; i < length; ++i, rest /= alphabet.size()) {
                name[i] = alphabet[rest % alphabet.size()];
            }
            char field[PACKAGE_NAME_FIELD_SIZE];
            FillField(name, field);
            // A lone 0x81 is no text; the publisher cannot give it as a name.
            const bool text = name.find('\x81') == std::string::npos;
            if (IsSafeEntryName(field)) {
                if (text) EXPECT_EQ(ProblemWithNewName(name), "") << name;
                continue;
            }
            ++refused;
            EXPECT_NE(DescribeUnsafeName(field), CatchAllSentence()) << name;
            if (text) {
                EXPECT_NE(ProblemWithNewName(name).find(DescribeUnsafeName(field)),
                          std::string::npos)
                    << name;
            }
        }
    }
    EXPECT_GT(refused, 0u);
}

struct SameNameCase {
    const char* a;
    const char* b;
    bool same;
};

// Windows upper-cases each UTF-16 unit of both names and compares the results.
const SameNameCase SAME_NAME_CASES[] = {
    {"Data\\X.PAK", "data\\x.pak", true},
    {"data/x.pak", "data\\x.pak", true},
    {"data\\x.pak", "data\\x.pa", false},
    {"a.dat", "b.dat", false},
    {"Ａ.txt", "ａ.txt", true},  // full-width letters have case
    {"Ａ.txt", "A.txt", false},  // but are other letters than the ASCII ones
    {"Ωμέγα", "ΩΜΈΓΑ", true},
    {"Сохранение", "сохранение", true},
    {"А.txt", "A.txt", false},  // Cyrillic А is no Latin A
    {"É.txt", "é.txt", true},   // no Shift_JIS form, but Windows would still take one for the other
    {"ソフト.dat", "ソフト.DAT", true},
    {"ソフト.dat", "ｿﾌﾄ.dat", false},  // half-width katakana are other characters
    {"セーブ/Ａ", "セーブ\\ａ", true},
    {"\xE3\x82", "\xE3\x82", true},  // not UTF-8: the same only as itself
    {"\xE3\x82", "\xE3\x83", false},
};

TEST(SameEntryNameTest, ComparesAsWindowsDoes) {
    for (const SameNameCase& c : SAME_NAME_CASES) {
        EXPECT_EQ(SameEntryName(c.a, c.b), c.same) << c.a << " " << c.b;
        EXPECT_EQ(SameEntryName(c.b, c.a), c.same) << c.b << " " << c.a;
        EXPECT_EQ(FoldedEntryName(c.a) == FoldedEntryName(c.b), c.same) << c.a << " " << c.b;
    }
}

TEST(FoldedEntryNameTest, UpperCasesAndUsesBackslashes) {
    EXPECT_EQ(FoldedEntryName("Data/x.pak"), "DATA\\X.PAK");
    EXPECT_EQ(FoldedEntryName("ｓａｖｅ/α"), "ＳＡＶＥ\\Α");
}

TEST(IsFolderOfTest, FindsANameUsedAsAFolderByAnother) {
    EXPECT_TRUE(IsFolderOf("data", "data\\x.pak"));
    EXPECT_TRUE(IsFolderOf("DATA", "data/sub\\x"));
    EXPECT_TRUE(IsFolderOf("data\\sub", "data/SUB\\x"));
    EXPECT_TRUE(IsFolderOf("ｄａｔａ", "ＤＡＴＡ\\x"));
    EXPECT_FALSE(IsFolderOf("data", "database\\x"));
    EXPECT_FALSE(IsFolderOf("data\\x.pak", "data"));
    EXPECT_FALSE(IsFolderOf("ソ", "ソフト.dat"));
}

TEST(FindNameSeparatorTest, FindsBackslashesAndSlashesInText) {
    EXPECT_EQ(FindNameSeparator("ソフト\\x", 0), 9u);  // three characters of three bytes
    EXPECT_EQ(FindNameSeparator("a/b\\c", 2), 3u);
    EXPECT_EQ(FindNameSeparator("表", 0), std::string::npos);
}

TEST(QuotedNameTest, ShowsTextAndEscapesWhatIsNone) {
    EXPECT_EQ(QuotedName("data\\x.pak"), "\"data\\x.pak\"");
    EXPECT_EQ(QuotedName("セーブ\n"), "\"セーブ\\x0A\"");
    EXPECT_EQ(QuotedName("\xE3\x82.dat\x7F"), "\"\\xE3\\x82.dat\\x7F\"");
}

struct StoredNameCase {
    const char* stored;
    const char* shown;
};

const StoredNameCase STORED_NAME_CASES[] = {
    {"data\\x.pak", "data\\x.pak"},
    {"\x83\x5C\x83\x74\x83\x67.dat", "ソフト.dat"},  // 5C ends ソ; it separates nothing
    {"\x95\x5C\\\x83\x5A\x81\x5B\x83\x75", "表\\セーブ"},
    {"\xB1\xB2", "ｱｲ"},
    {"a\x83", "a\\x83"},          // a lead byte at the end
    {"\x83\x41\x83", "ア\\x83"},  // decoded as far as it goes
    {"\x81\x20x", "\\x81 x"},     // no second byte of a character
    {"\x83\x5C\n", "ソ\\x0A"},
};

TEST(StoredNameTextTest, DecodesShiftJisAndEscapesWhatDoesNotDecode) {
    for (const StoredNameCase& c : STORED_NAME_CASES) {
        EXPECT_EQ(StoredNameText(c.stored), c.shown) << c.stored;
        EXPECT_EQ(QuotedStoredName(c.stored), std::string("\"") + c.shown + "\"");
    }
}

TEST(NameColumnsTest, DoubleByteCharactersAreWide) {
    EXPECT_EQ(NameColumns("\"data\\x.pak\""), 12u);
    EXPECT_EQ(NameColumns("\"セーブ.dat\""), 12u);
    EXPECT_EQ(NameColumns("ｾｰﾌﾞ"), 4u);
    EXPECT_EQ(NameColumns("é\xE3"), 2u);
}

TEST(NameInFieldTest, StopsAtTheFirstNulOrTheFieldsEnd) {
    const char padded[PACKAGE_NAME_FIELD_SIZE] = "ab\0cd";
    EXPECT_EQ(NameInField(padded), "ab");
    char full[PACKAGE_NAME_FIELD_SIZE];
    memset(full, 'x', sizeof full);
    EXPECT_EQ(NameInField(full), std::string(16, 'x'));
}

}  // namespace
