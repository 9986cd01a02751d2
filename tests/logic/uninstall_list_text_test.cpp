#include "uninstall_list_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct MergeResult {
    bool ok;
    std::string
        text;  // the buffer's first newSize bytes on success, the first size bytes otherwise
};

// The list is given without its final NUL unless raw is set.
MergeResult Merge(std::string list, std::vector<const char*> names, uint32_t capacity = 64,
                  bool raw = false) {
    if (!raw) list.push_back('\0');
    std::string buffer = list;
    buffer.resize(std::max<size_t>(capacity, list.size()), '#');
    names.push_back(nullptr);
    uint32_t newSize = 0xDEAD;
    const bool ok = AppendMissingNames(&buffer[0], static_cast<uint32_t>(list.size()), capacity,
                                       names.data(), &newSize);
    return {ok, buffer.substr(0, ok ? newSize : list.size())};
}

struct AppendCase {
    const char* what;
    std::string list;  // without its final NUL
    std::vector<const char*> names;
    std::string text;  // the list after the merge, with its final NUL
};

class UninstallListAppendTest : public testing::TestWithParam<AppendCase> {};

TEST_P(UninstallListAppendTest, GivesTheText) {
    MergeResult r = Merge(GetParam().list, GetParam().names);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, GetParam().text);
}

const AppendCase APPEND_CASES[] = {
    {"AppendsEachMissingNameOnce",
     "a.dat\n",
     {"b.dat", "a.dat", "b.dat"},
     std::string("a.dat\nb.dat\n\0", 13)},
    // The new lines end as the list's own first line does.
    {"KeepsTheListsCrlf",
     "C:\\Game\\x.dat\r\nold line\r\n",
     {"new.dat", "b.dat"},
     std::string("C:\\Game\\x.dat\r\nold line\r\nnew.dat\r\nb.dat\r\n\0", 42)},
    {"KeepsTheListsLineFeed",
     "C:\\Game\\x.dat\nold line\n",
     {"new.dat"},
     std::string("C:\\Game\\x.dat\nold line\nnew.dat\n\0", 32)},
    {"TheFirstLineDecidesForAMixedList", "a\r\nb\n", {"c"}, std::string("a\r\nb\nc\r\n\0", 9)},
    {"TheFirstLineDecidesTheOtherWayRound", "a\nb\r\n", {"c"}, std::string("a\nb\r\nc\n\0", 8)},
    // Its last line is ended first, once, so that the first new name is a line of its own.
    {"EndsALastLineWithoutItsLineFeed",
     "C:\\Game\\uninst.lst",
     {"new.dat", "b.dat"},
     std::string("C:\\Game\\uninst.lst\nnew.dat\nb.dat\n\0", 34)},
    {"EndsALastLineWithoutItsCrlf",
     "a\r\nC:\\Game\\uninst.lst",
     {"new.dat"},
     std::string("a\r\nC:\\Game\\uninst.lst\r\nnew.dat\r\n\0", 33)},
    // Cut after its carriage return: only the line feed is missing.
    {"CompletesALastLineEndedByACarriageReturnAlone",
     "a\r\nb\r",
     {"c"},
     std::string("a\r\nb\r\nc\r\n\0", 10)},
    // A bare name whose full path is listed, and a name that ends a longer one.
    {"SkipsNamesFoundAnywhereInTheText",
     "C:\\Game\\data\\x.pak\nbig.dat\n",
     {"x.pak", "g.dat", "X.PAK"},
     std::string("C:\\Game\\data\\x.pak\nbig.dat\nX.PAK\n\0", 34)},
    {"NoNamesRewritesTheSameText", "a\n", {}, std::string("a\n\0", 3)},
    {"AListOfOnlyItsNulIsExtended", "", {"a"}, std::string("a\n\0", 3)},
};

INSTANTIATE_TEST_SUITE_P(UninstallListText, UninstallListAppendTest,
                         testing::ValuesIn(APPEND_CASES),
                         [](const testing::TestParamInfo<AppendCase>& info) {
                             return std::string(info.param.what);
                         });

TEST(UninstallListText, MalformedListsAreRefusedUntouched) {
    struct Case {
        std::string bytes;
        const char* why;
    };
    const Case cases[] = {{std::string(), "zero bytes"},
                          {std::string("a\n"), "no final NUL"},
                          {std::string("a\0b\n\0", 5), "a NUL before the end"}};
    for (const Case& c : cases) {
        MergeResult r = Merge(c.bytes, {"n"}, 64, true);
        EXPECT_FALSE(r.ok) << c.why;
        EXPECT_EQ(r.text, c.bytes) << c.why;
    }
}

TEST(UninstallListText, AListLargerThanTheBufferIsRefused) {
    const std::string list(10, 'x');
    std::string buffer = list + '\0';
    const char* names[] = {nullptr};
    uint32_t newSize = 0;
    EXPECT_FALSE(AppendMissingNames(&buffer[0], 11, 10, names, &newSize));
}

TEST(UninstallListText, FillsTheBufferExactlyButNotBeyond) {
    const struct {
        const char* list;
        std::string full;  // the merged text, which fills the buffer exactly
    } cases[] = {
        // The line feed that ends "ab", "cd" and its line feed, the NUL.
        {"ab", std::string("ab\ncd\n\0", 7)},
        // With CRLF, the last line's ending and the new one's take two bytes each.
        {"a\r\nb", std::string("a\r\nb\r\ncd\r\n\0", 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const uint32_t capacity = static_cast<uint32_t>(c.full.size());
        MergeResult fits = Merge(c.list, {"cd"}, capacity);
        ASSERT_TRUE(fits.ok);
        EXPECT_EQ(fits.text, c.full);

        MergeResult over = Merge(c.list, {"cd"}, capacity - 1);
        EXPECT_FALSE(over.ok);
        EXPECT_EQ(over.text, std::string(c.list) + '\0');
    }
}

TEST(UninstallListText, AFailedAppendTakesBackEarlierLines) {
    MergeResult r = Merge("ab", {"c", "defgh"}, 8);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, std::string("ab\0", 3));
}

}  // namespace
