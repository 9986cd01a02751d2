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
    {"fifteen.chars.x", ""},               // the longest that fits beside the NUL
    {"\x83\x5C\x83\x74\x83\x67.dat", ""},  // Shift_JIS, trail bytes 0x5C included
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
    {"data\\\x95\x5C", ""},  // "表": its second byte is no separator
    {"\x83", "not valid Shift_JIS"},
    {"a.", "ends with a dot or a space"},
    {"data\\nul.txt", "takes for a device"},
    {"UNINST.TMP", "uninstall list"},
    {"uninst.lst", "never replaces"},
    {"~~~~~~~~", "only tildes"},
    {"data\\~\\x", "only tildes"},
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
    return DescribeBrokenRule(ENTRY_NAME_SAFE, "", EntryNamePart{0, 0});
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
            if (IsSafeEntryName(field)) {
                EXPECT_EQ(ProblemWithNewName(name), "") << name;
                continue;
            }
            ++refused;
            EXPECT_NE(DescribeUnsafeName(field), CatchAllSentence()) << name;
            EXPECT_NE(ProblemWithNewName(name).find(DescribeUnsafeName(field)), std::string::npos)
                << name;
        }
    }
    EXPECT_GT(refused, 0u);
}

TEST(SameEntryNameTest, IgnoresAsciiCaseAndTheKindOfSeparator) {
    EXPECT_TRUE(SameEntryName("Data\\X.PAK", "data\\x.pak"));
    EXPECT_TRUE(SameEntryName("data/x.pak", "data\\x.pak"));
    EXPECT_FALSE(SameEntryName("data\\x.pak", "data\\x.pa"));
    EXPECT_FALSE(SameEntryName("a.dat", "b.dat"));
    EXPECT_FALSE(SameEntryName("\xE0.dat", "\xC0.dat"));  // no case outside ASCII
    // Shift_JIS: the second byte of a double-byte character is neither a letter nor a separator.
    EXPECT_FALSE(SameEntryName("\x83\x41.dat", "\x83\x61.dat"));
    EXPECT_FALSE(SameEntryName("\x83\x5C.dat", "\x83/.dat"));
    EXPECT_TRUE(SameEntryName("\x83\x41\\A.dat", "\x83\x41/a.dat"));
}

TEST(FoldedEntryNameTest, EqualExactlyWhenTheNamesGiveTheSameFile) {
    const std::pair<std::string, std::string> pairs[] = {
        {"Data\\X.PAK", "data\\x.pak"},        {"data/x.pak", "data\\x.pak"},
        {"data\\x.pak", "data\\x.pa"},         {"\xE0.dat", "\xC0.dat"},
        {"\x83\x41.dat", "\x83\x61.dat"},      {"\x83\x5C.dat", "\x83/.dat"},
        {"\x83\x41\\A.dat", "\x83\x41/a.dat"},
    };
    for (const auto& pair : pairs) {
        EXPECT_EQ(FoldedEntryName(pair.first) == FoldedEntryName(pair.second),
                  SameEntryName(pair.first, pair.second))
            << pair.first << " " << pair.second;
    }
    // The second byte of a double-byte character keeps its case: "\x83\x41" is not "\x83\x61".
    EXPECT_EQ(FoldedEntryName("Data/\x83\x41"
                              "A"),
              "data\\\x83\x41"
              "a");
}

TEST(IsFolderOfTest, FindsANameUsedAsAFolderByAnother) {
    EXPECT_TRUE(IsFolderOf("data", "data\\x.pak"));
    EXPECT_TRUE(IsFolderOf("DATA", "data/sub\\x"));
    EXPECT_TRUE(IsFolderOf("data\\sub", "data/SUB\\x"));
    EXPECT_FALSE(IsFolderOf("data", "database\\x"));
    EXPECT_FALSE(IsFolderOf("data\\x.pak", "data"));
    EXPECT_FALSE(IsFolderOf("\x83", "\x83\x5Cx"));  // a double-byte character, no folder
}

TEST(FindNameSeparatorTest, SkipsTheSecondByteOfADoubleByteCharacter) {
    EXPECT_EQ(FindNameSeparator("\x83\x5C\x83\x74\\x", 0), 4u);
    EXPECT_EQ(FindNameSeparator("a/b\\c", 2), 3u);
    EXPECT_EQ(FindNameSeparator("\x83\x5C", 0), std::string::npos);
}

TEST(QuotedNameTest, ShowsBytesOutsidePrintableAsciiAsHex) {
    EXPECT_EQ(QuotedName("data\\x.pak"), "\"data\\x.pak\"");
    EXPECT_EQ(QuotedName("\x83\x5C\n"), "\"\\x83\\\\x0A\"");
}

TEST(NameInFieldTest, StopsAtTheFirstNulOrTheFieldsEnd) {
    const char padded[PACKAGE_NAME_FIELD_SIZE] = "ab\0cd";
    EXPECT_EQ(NameInField(padded), "ab");
    char full[PACKAGE_NAME_FIELD_SIZE];
    memset(full, 'x', sizeof full);
    EXPECT_EQ(NameInField(full), std::string(16, 'x'));
}

}  // namespace
