// Updates made from two release folders: what is carried, what is only warned of, and every
// reason the updater could not carry the change.
#include "release_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "entry_name.h"
#include "release_extras.h"
#include "tool_test_files.h"
#include "updater_file.h"

namespace {

// Files of a release by their paths under its folder; a path ending in "/" is an empty folder. The
// release holds its uninstall list, as an installed game does, unless files name one.
void MakeRelease(const std::string& folder, const std::vector<CarriedFile>& files) {
    // The folder is made even when files is empty, so a release with no entries still exists and
    // can be read (RefusesAnUpdaterOf2GiB relies on this).
    std::filesystem::create_directories(folder);
    bool namesList = false;
    // A case that brings its own list under any case, such as "Uninst.lst", replaces the default
    // list; otherwise both "uninst.lst" and "Uninst.lst" would be written, two names that
    // NamesThatAreOneOnWindows shows the planner reports as one file on Windows.
    for (const CarriedFile& file : files) namesList |= FoldedEntryName(file.name) == "UNINST.LST";
    // Only the list's presence matters to most cases; WarnsOfFoldersThatLookWrong deletes it
    // afterwards to get the "no uninst.lst at its top" warning.
    if (!namesList) WriteFile(folder + "/uninst.lst", "game.exe\n");
    for (const CarriedFile& file : files) {
        const std::filesystem::path path = folder + "/" + file.name;
        // A trailing "/" marks an empty folder, so "save/" becomes the folder save and no data is
        // written. back() needs a name that is not empty.
        if (file.name.back() == '/') {
            std::filesystem::create_directories(path);
            continue;
        }
        // Parents are made first, so "a/b/c.txt" works without listing "a/" and "a/b/".
        std::filesystem::create_directories(path.parent_path());
        // Empty data gives a file of zero bytes, as for "uninst.tmp" in UninstallListLeftOut.
        WriteFile(path.string(), file.data);
    }
}

// Renders the diff as lines so that cases compare whole lists, in the diff's own order. The name
// is the entry name with backslashes, and the size is that of the new release's file: "aaaa" grown
// to "aaaaa" gives "changed data\x.pak 5".
std::vector<std::string> Changes(const ReleaseDiff& diff) {
    std::vector<std::string> changes;
    for (const ReleaseChange& change : diff.changes) {
        // Any kind other than RELEASE_FILE_NEW prints as "changed".
        changes.push_back(std::string(change.kind == RELEASE_FILE_NEW ? "new " : "changed ") +
                          change.file.name + " " + std::to_string(change.size));
    }
    return changes;
}

void ExpectParts(const std::vector<std::string>& lines, const std::vector<std::string>& parts) {
    // Counts must match exactly, so an extra or missing warning fails. ASSERT stops the helper
    // before lines[i] could be read past the end.
    ASSERT_EQ(lines.size(), parts.size()) << testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each line is matched only against the part at its own index, so the order of the lines
        // is checked as well.
        EXPECT_NE(lines[i].find(parts[i]), std::string::npos) << lines[i];
    }
}

struct ReleaseCase {
    const char* what;
    std::vector<CarriedFile> previous;
    std::vector<CarriedFile> next;
    // Cases list these sorted by entry name, with new and changed files mixed; a file's kind does
    // not group it.
    std::vector<std::string> changes;   // "new NAME SIZE" or "changed NAME SIZE", in order
    std::vector<std::string> warnings;  // a part of each
    std::vector<std::string> problems;  // a part of each
};

class ReleaseUpdateTest : public testing::TestWithParam<ReleaseCase> {
  protected:
    // Each parameter gets a fresh fixture, so the folders 1.00 and 1.01 of one case never reach
    // the next.
    NativeScratchFolder scratch;
};

TEST_P(ReleaseUpdateTest, CarriesTheChangeOrNamesWhyNot) {
    // Warnings and problems name full paths ending in "/1.00/..." or "/1.01/...", which is why the
    // expected parts begin with those folder names.
    MakeRelease(scratch / "1.00", GetParam().previous);
    MakeRelease(scratch / "1.01", GetParam().next);
    ReleaseUpdate update;
    std::string error;
    // Empty options exclude nothing. The plan succeeds even when it finds problems; a false return
    // is kept for a release folder that cannot be read at all (see UnreadableReleaseTest).
    ASSERT_TRUE(PlanReleaseUpdate(scratch / "1.00", scratch / "1.01", {}, &update, &error))
        << error;
    EXPECT_EQ(Changes(update.diff), GetParam().changes);
    ExpectParts(update.warnings, GetParam().warnings);
    ExpectParts(update.problems, GetParam().problems);
}

// 3 MiB plus one byte, so a comparison must pass through several buffers and a final one of a
// single byte.
const std::string BIG = Bytes(3 * 0x100000 + 1, 1);  // several comparison buffers
std::string BigChangedAtTheEnd() {
    std::string bytes = BIG;
    // Flipping one bit of the last byte keeps the size the same, so only a comparison that reaches
    // the final byte can tell that a.pak changed; b.pak, the same in both releases, must not be
    // reported.
    bytes.back() ^= 1;
    return bytes;
}

// The start of an updater file: an executable image's "MZ", and the package header at its offset.
std::string UpdaterLike() {
    // Zero bytes up to PACKAGE_OFFSET, then the magic, with every byte of the array, placed
    // exactly at that offset, followed by four zero bytes. The case expects the file to be
    // recognised by this content even under the name lantern-1.01.exe.
    std::string bytes(PACKAGE_OFFSET, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    return bytes + std::string(PACKAGE_MAGIC, sizeof PACKAGE_MAGIC) + std::string(4, '\0');
}

std::vector<CarriedFile> Seventeen() {
    std::vector<CarriedFile> files;
    // Two-digit names f10 to f26 sort in the same order as their numbers. That makes 17 one-byte
    // files, one over the limit of 16 that the expected problem states.
    for (int i = 0; i < 17; ++i) files.push_back({"f" + std::to_string(i + 10), "x"});
    return files;
}

// Worked sizes: "data\eleven.byte" is 4 + 1 + 11 = 16 bytes, one over 15; in Shift_JIS each of the
// six full-width characters of セーブデータ takes 2 bytes, which with ".dat" makes 12 + 4 = 16. Only the
// top-level uninstall list is left out, so data/uninst.lst ("carried", 7 bytes) is carried.
// "data/s#1.pak" (12 bytes) is not taken for a backup. Warnings are expected in path order without
// regard to case, so THUMBS.DB comes last.
const ReleaseCase RELEASE_CASES[] = {
    {"NewAndChangedFiles",
     {{"game.exe", "v1"}, {"readme.txt", "same"}, {"data/x.pak", "aaaa"}},
     {{"game.exe", "v2"}, {"readme.txt", "same"}, {"data/x.pak", "aaaaa"}, {"data/y.pak", "new"}},
     {"changed data\\x.pak 5", "new data\\y.pak 3", "changed game.exe 2"},
     {},
     {}},
    {"BytesComparedToTheLast",
     {{"a.pak", BIG}, {"b.pak", BIG}},
     {{"a.pak", BigChangedAtTheEnd()}, {"b.pak", BIG}},
     {"changed a.pak " + std::to_string(BIG.size())},
     {},
     {}},
    {"DeepFolders", {{"a/b/c.txt", "1"}}, {{"a/b/c.txt", "2"}}, {"changed a\\b\\c.txt 1"}, {}, {}},
    // Windows finds "Data\X.pak" under "data\x.PAK": the same file, unchanged.
    {"NamesDifferingInCaseOnly",
     {{"Data/X.pak", "x"}, {"b", "1"}},
     {{"data/x.PAK", "x"}, {"b", "2"}},
     {"changed b 1"},
     {},
     {}},
    {"RemovedFileIsAWarning",
     {{"a", "1"}, {"old.txt", "o"}},
     {{"a", "2"}},
     {"changed a 1"},
     {"/1.00/old.txt: not in "},
     {}},
    {"NewEmptyFolderIsAWarning",
     {{"a", "1"}},
     {{"a", "2"}, {"save/", ""}},
     {"changed a 1"},
     {"/1.01/save: a new folder with no files; an update cannot create it"},
     {}},
    {"IdenticalReleases",
     {{"a", "1"}, {"d/b", "2"}},
     {{"a", "1"}, {"d/b", "2"}},
     {},
     {},
     {"/1.01: no file is new or changed since "}},
    {"SeventeenFiles",
     {},
     Seventeen(),
     {"new f10 1", "new f11 1", "new f12 1", "new f13 1", "new f14 1", "new f15 1", "new f16 1",
      "new f17 1", "new f18 1", "new f19 1", "new f20 1", "new f21 1", "new f22 1", "new f23 1",
      "new f24 1", "new f25 1", "new f26 1"},
     {},
     {"/1.01: 17 files are new or changed; an updater carries at most 16: \"f10\", \"f11\", "}},
    {"NameTooLong",
     {{"data/", ""}},
     {{"data/eleven.byte", "x"}},
     {"new data\\eleven.byte 1"},
     {},
     {"/1.01/data/eleven.byte: the name \"data\\eleven.byte\" is 16 bytes long; at most 15"}},
    {"NameTheUpdaterRefuses",
     {},
     {{"aux.dat", "x"}, {"ok.txt", "y"}},
     {"new aux.dat 1", "new ok.txt 1"},
     {},
     {"/1.01/aux.dat: the name \"aux.dat\" would be refused by the updater: it has the component "
      "\"aux.dat\", which Windows takes for a device"}},
    {"FileInANewFolder",
     {{"a", "1"}},
     {{"a", "1"}, {"new/sub/x.txt", "x"}},
     {"new new\\sub\\x.txt 1"},
     {},
     {"/1.01/new/sub/x.txt: the folder \"new\" is not in "}},
    {"FileWhereAFileWas",
     {{"data", "a file"}},
     {{"data/x", "1"}},
     {"new data\\x 1"},
     {"/1.00/data: not in "},
     {"/1.01/data/x: the folder \"data\" is not in "}},
    {"JapaneseNames",
     {{"セーブ.dat", "1"}, {"data/", ""}},
     {{"セーブ.dat", "2"}, {"data/ソフト.dat", "new"}, {"data/表", "n"}},
     {"new data\\ソフト.dat 3", "new data\\表 1", "changed セーブ.dat 1"},
     {},
     {}},
    // Windows finds "ａ.txt" under "Ａ.txt", "ω" under "Ω", "я" under "Я".
    {"NamesDifferingInTheCaseOfOtherLetters",
     {{"Ａ.txt", "x"}, {"Ω/Я.txt", "y"}, {"b", "1"}},
     {{"ａ.txt", "x"}, {"ω/я.txt", "y"}, {"b", "2"}},
     {"changed b 1"},
     {},
     {}},
    {"NameWithoutShiftJisForm",
     {},
     {{"café.txt", "x"}, {"ok.txt", "y"}},
     {"new café.txt 1", "new ok.txt 1"},
     {},
     {"/1.01/café.txt: the name \"café.txt\" has no Shift_JIS form (code page 932), in which "
      "packages store names: \"é\" has none"}},
    {"JapaneseNameTooLong",
     {},
     {{"セーブデータ.dat", "x"}},
     {"new セーブデータ.dat 1"},
     {},
     {"the name \"セーブデータ.dat\" is 16 bytes long in Shift_JIS; at most 15 bytes fit"}},
    // A release as installed holds the players' uninstall list; an update never carries it.
    {"UninstallListLeftOut",
     {{"game.exe", "1"}, {"uninst.lst", "game.exe"}, {"data/", ""}},
     {{"game.exe", "2"},
      {"Uninst.lst", "game.exe\ndata\\uninst.lst"},
      {"uninst.tmp", ""},
      {"data/uninst.lst", "carried"}},
     {"new data\\uninst.lst 7", "changed game.exe 1"},
     {"/1.01/Uninst.lst: the uninstall list, which each player's updater extends with the names "
      "it writes; left out of the update",
      "/1.01/uninst.tmp: the uninstall list, which "},
     {}},
    // What a file manager, an editor or the publisher's own builds leave in a release folder
    // takes no place in the updater and reaches no player; an earlier updater is known by its
    // content, whatever its name. Gone from the new release, such files go unmentioned.
    {"FilesThatAreNoPartOfTheGameLeftOut",
     {{"game.exe", "1"}, {"data/", ""}, {"old/Thumbs.db", "views"}, {"old/x.bak", "b"}},
     {{"game.exe", "2"},
      {"THUMBS.DB", "views"},
      {"data/desktop.ini", "[.ShellClassInfo]"},
      {".DS_Store", "views"},
      {"readme.txt~", "r"},
      {"data/stage.bak", "b"},
      {"data/stage.pak.swp", "s"},
      {"notes.orig", "o"},
      {"#notes#", "n"},
      {"lantern-1.01.exe", UpdaterLike()},
      {"data/s#1.pak", "not a backup"}},
     {"new data\\s#1.pak 12", "changed game.exe 1"},
     {"/1.01/#notes#: no part of the game: an editor's backup, by its name; left out",
      "/1.01/.DS_Store: no part of the game: macOS keeps its folder views in it; left out",
      "/1.01/data/desktop.ini: no part of the game: Windows keeps its folder views in it",
      "/1.01/data/stage.bak: no part of the game: an editor's backup, by its name",
      "/1.01/data/stage.pak.swp: no part of the game: an editor's backup, by its name",
      "/1.01/lantern-1.01.exe: no part of the game: an updater file, by its content; left out",
      "/1.01/notes.orig: no part of the game: an editor's backup, by its name",
      "/1.01/readme.txt~: no part of the game: an editor's backup, by its name",
      "/1.01/THUMBS.DB: no part of the game: Windows keeps its folder views in it; left out"},
     {}},
    {"FileWhereAFolderWas",
     {{"data/x", "1"}},
     {{"data", "a file"}},
     {"new data 6"},
     {"/1.00/data/x: not in "},
     {"/1.00/data is a folder; the updater cannot put a file in its place"}},
};

INSTANTIATE_TEST_SUITE_P(Releases, ReleaseUpdateTest, testing::ValuesIn(RELEASE_CASES),
                         [](const testing::TestParamInfo<ReleaseCase>& info) {
                             // The what strings become the test names, so gtest needs them unique
                             // and made only of letters, digits and underscores.
                             return std::string(info.param.what);
                         });

// Folders given one level too deep, or in the wrong order, build an updater without an error: the
// plan says what looks wrong.
TEST(ReleasePlanTest, WarnsOfFoldersThatLookWrong) {
    const struct {
        const char* what;
        bool previousList, nextList;
        bool nextOlder;
        std::vector<std::string> warnings;  // a part of each
        // When true, only game.exe differs between the releases.
        bool oneChanged = false;            // data/x.pak the same in both
    } cases[] = {
        {"as installed, in order", true, true, false, {}},
        // One file put back to an older copy is the publisher's choice.
        {"one file older", true, true, true, {}, true},
        {"NEW without its list",
         true,
         false,
         false,
         {"/1.01: no uninst.lst at its top", "/1.00/uninst.lst: not in "}},
        {"both without their lists",
         false,
         false,
         false,
         {"/1.00: no uninst.lst at its top", "/1.01: no uninst.lst at its top"}},
        {"swapped", true, true, true, {"/1.01: every changed file is older here than in "}},
    };
    // A fresh scratch folder for each case keeps a removed list from carrying into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NativeScratchFolder scratch;
        MakeRelease(scratch / "1.00", {{"game.exe", "v1"}, {"data/x.pak", "x1"}});
        MakeRelease(scratch / "1.01",
                    {{"game.exe", "v2"}, {"data/x.pak", c.oneChanged ? "x1" : "x2"}});
        // MakeRelease always writes a list, so these cases remove it afterwards. Removing only
        // 1.01's list also shows up as 1.00's list being "not in" the new release.
        if (!c.previousList) std::filesystem::remove(scratch / "1.00/uninst.lst");
        if (!c.nextList) std::filesystem::remove(scratch / "1.01/uninst.lst");
        // Normally the previous release's files are dated a day back and the next one's now;
        // nextOlder reverses this. A single changed file older than its previous copy draws no
        // warning, while in "swapped" both changed files are older and the warning appears.
        const auto now = std::filesystem::file_time_type::clock::now();
        for (const char* name : {"game.exe", "data/x.pak"}) {
            std::filesystem::last_write_time(scratch / (std::string("1.00/") + name),
                                             c.nextOlder ? now : now - std::chrono::hours(24));
            std::filesystem::last_write_time(scratch / (std::string("1.01/") + name),
                                             c.nextOlder ? now - std::chrono::hours(24) : now);
        }
        ReleaseUpdate update;
        std::string error;
        ASSERT_TRUE(PlanReleaseUpdate(scratch / "1.00", scratch / "1.01", {}, &update, &error))
            << error;
        // Only warnings are checked here; problems are not.
        ExpectParts(update.warnings, c.warnings);
    }
}

TEST(ExcludePatternTest, MatchesTheLastComponentOrTheWholeName) {
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"art.psd", "*.psd", true},
        {"data\\art.PSD", "*.psd", true},  // without regard to case, in any folder
        {"data\\art.psd.pak", "*.psd", false},
        {"data\\draft\\a.pak", "data\\draft\\*", true},
        {"data\\draft\\a.pak", "data/draft/*", true},  // either separator
        {"data\\drafts\\a.pak", "data\\draft\\*", false},
        {"draft\\a.pak", "data\\draft\\*", false},  // a separator anchors the whole name
        {"stage1.pak", "stage?.pak", true},
        {"stage10.pak", "stage?.pak", false},
        {"セーブ1.dat", "????.dat", true},  // "?" is one character, however many bytes
        {"ａ.txt", "Ａ.TXT", true},         // full-width letters fold as Windows folds them
        {"game.exe", "", false},
        {"game.exe", "*", true},
        {"stage.pak.bak", "*.pak*", true},
        // Many stars against a long name that does not match: each star gives up the one before
        // it, or this would take hours.
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
         "*?*?*?*?*?*?*.bak", false},
    };
    // EXPECT keeps going after a mismatch, so every failing pair is reported, each labelled by its
    // name and pattern.
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesExcludePattern(c.name, c.pattern), c.matches)
            << c.name << " against " << c.pattern;
    }
}

TEST(ReleasePlanTest, ExcludedFilesAreLeftOutOfEitherReleaseWithoutAWord) {
    NativeScratchFolder scratch;
    MakeRelease(scratch / "1.00", {{"game.exe", "v1"}, {"art/", ""}, {"art/old.psd", "o"}});
    MakeRelease(scratch / "1.01", {{"game.exe", "v2"}, {"art/new.psd", "n"}, {"art/x.pak", "x"}});
    ReleaseUpdateOptions options;
    // The upper-case pattern still matches ".psd" names, as the matcher ignores case.
    options.exclude = {"*.PSD"};
    ReleaseUpdate update;
    std::string error;
    ASSERT_TRUE(PlanReleaseUpdate(scratch / "1.00", scratch / "1.01", options, &update, &error))
        << error;
    // art/old.psd vanishing from 1.00 draws no "not in" warning, and art/new.psd is not carried.
    EXPECT_EQ(Changes(update.diff),
              (std::vector<std::string>{"new art\\x.pak 1", "changed game.exe 2"}));
    EXPECT_EQ(update.warnings, std::vector<std::string>{});
    // leftOut holds only the new release's excluded file, under its backslash entry name; the
    // previous release's excluded file is not recorded.
    ASSERT_EQ(update.leftOut.size(), 1u);
    EXPECT_EQ(update.leftOut[0].file.name, "art\\new.psd");
}

TEST(ReleasePlanTest, ShowsEachFileNewOrChangedWithItsSize) {
    NativeScratchFolder scratch;
    MakeRelease(scratch / "1.00", {{"game.exe", "v1"}, {"data/", ""}});
    MakeRelease(
        scratch / "1.01",
        {{"game.exe", "v2"}, {"data/x.pak", Bytes(1000, 1)}, {"data/ソフト.dat", Bytes(300, 2)}});
    ReleaseUpdate update;
    std::string error;
    // The uncompressed forms, as a tool without compression chooses them.
    ReleaseUpdateOptions options;
    // Without compression the updater's size can be worked out: PackageDataStart(3), plus 1000 +
    // 300 + 2 = 1302 bytes of data, plus one ExpectationHeader for each file.
    options.uncompressed = true;
    ASSERT_TRUE(PlanReleaseUpdate(scratch / "1.00", scratch / "1.01", options, &update, &error))
        << error;
    EXPECT_EQ(
        FormatReleasePlan("1.00", "1.01", update),
        "1.00 -> 1.01: 3 files to carry, an updater of " +
            std::to_string(PackageDataStart(3) + 1302 + 3 * sizeof(ExpectationHeader)) +
            " bytes\n"
            "  new     \"data\\x.pak\"               1000  whole, where no file is\n"
            "  new     \"data\\ソフト.dat\"           300  whole, where no file is\n"
            "  changed \"game.exe\"                    2  whole, replacing the previous file\n");
    // The inputs come in the same order as the lines of the plan; path points into 1.01.
    const std::vector<PackageInput> inputs = ReleaseUpdateInputs(update);
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].name, "data\\x.pak");
    EXPECT_EQ(inputs[0].path, scratch / "1.01/data/x.pak");
    EXPECT_EQ(inputs[1].name, "data\\ソフト.dat");
    EXPECT_EQ(inputs[2].name, "game.exe");
    // Each states what it replaces: the previous release's file, or no file.
    EXPECT_EQ(inputs[0].replaces, Replaces::NO_FILE);
    EXPECT_EQ(inputs[2].replaces, Replaces::FILE);
    // Only a changed file has a previous copy to name, here the one in 1.00.
    EXPECT_EQ(inputs[2].previousPath, scratch / "1.00/game.exe");
}

TEST(ReleasePlanTest, RefusesAnUpdaterOf2GiB) {
    NativeScratchFolder scratch;
    // The previous release is empty apart from its uninstall list, so big.pak is new.
    MakeRelease(scratch / "1.00", {});
    MakeRelease(scratch / "1.01", {{"big.pak", ""}});
    // The data alone reaches MAX_UPDATER_FILE_SIZE, so the headers the package adds push the
    // updater past the limit.
    std::filesystem::resize_file(scratch / "1.01/big.pak", MAX_UPDATER_FILE_SIZE);  // sparse
    ReleaseUpdate update;
    std::string error;
    // The uncompressed forms, as a tool without compression chooses them.
    ReleaseUpdateOptions options;
    options.uncompressed = true;
    // A size over the limit is a problem in the plan, not an error.
    ASSERT_TRUE(PlanReleaseUpdate(scratch / "1.00", scratch / "1.01", options, &update, &error))
        << error;
    ExpectParts(update.problems, {"/1.01: the updater would be 2147549263 bytes; it must stay "
                                  "below 2 GiB"});
}

struct UnreadableCase {
    const char* what;
    std::function<void(NativeScratchFolder&)> prepare;  // on top of two readable releases
    // Decides between a false return with an error and a successful plan holding exactly one
    // problem.
    bool stops;         // the release folder itself cannot be read: nothing else can be known
    const char* error;  // a part of the error, or of the one problem when it does not stop
};

class UnreadableReleaseTest : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableReleaseTest, NamesThePath) {
    NativeScratchFolder scratch;
    MakeRelease(scratch / "1.00", {{"a", "1"}});
    MakeRelease(scratch / "1.01", {{"a", "2"}});
    // Runs after both releases exist, so it damages or adds to folders that MakeRelease already
    // filled.
    GetParam().prepare(scratch);
    ReleaseUpdate update;
    std::string error;
    if (GetParam().stops) {
        // When the planner stops, only the error text is checked; the contents of update are not.
        EXPECT_FALSE(PlanReleaseUpdate(scratch / "1.00", scratch / "1.01", {}, &update, &error));
        EXPECT_NE(error.find(GetParam().error), std::string::npos) << testing::PrintToString(error);
        return;
    }
    ASSERT_TRUE(PlanReleaseUpdate(scratch / "1.00", scratch / "1.01", {}, &update, &error))
        << error;
    // Exactly one problem: anything else about the damage would fail here.
    ExpectParts(update.problems, {GetParam().error});
    // The rest of the release is read all the same.
    const std::vector<std::string> changes = Changes(update.diff);
    ASSERT_FALSE(changes.empty());
    // 1.01's "a" holds "2", one byte, so the rest of the release still gives this change.
    EXPECT_EQ(changes[0], "changed a 1");
}

const UnreadableCase UNREADABLE_CASES[] = {
    {"MissingFolder", [](NativeScratchFolder& s) { std::filesystem::remove_all(s / "1.01"); }, true,
     "/1.01: cannot read the folder: No such file"},
    {"FileInsteadOfAFolder",
     [](NativeScratchFolder& s) {
         std::filesystem::remove_all(s / "1.00");
         // The path now names a file, so opening it as a folder fails.
         WriteFile(s / "1.00", "x");
     },
     true, "/1.00: cannot read the folder: Not a directory"},
    {"LinkToAFolder",
     [](NativeScratchFolder& s) {
         // The link points back at 1.01 itself; following it would enter the release again and
         // again, and the case expects one problem instead.
         std::filesystem::create_directory_symlink(s / "1.01", s / "1.01/loop");
     },
     false, "/1.01/loop: a link to a folder"},
    {"Pipe", [](NativeScratchFolder& s) { mkfifo((s / "1.01/pipe").c_str(), 0600); }, false,
     "/1.01/pipe: neither a file nor a folder"},
    {"LinkToNothing",
     [](NativeScratchFolder& s) {
         // The target "none" is never created, so the link leads nowhere and is reported like the
         // pipe.
         std::filesystem::create_symlink(s / "none", s / "1.01/dangling");
     },
     false, "/1.01/dangling: neither a file nor a folder"},
    {"BackslashInAName", [](NativeScratchFolder& s) { WriteFile(s / "1.01/data\\x.pak", "x"); },
     false, "data\\x.pak: the name holds a backslash"},
    {"NameNotUtf8",
     [](NativeScratchFolder& s) {
         std::filesystem::create_directory(s / "1.01/data");
         // The trail byte 0x5C is an ASCII backslash, which is why the expected name shows the
         // lead byte escaped and then a plain backslash. The problem is reported against the
         // folder /1.01/data.
         WriteFile(s / "1.01/data/\x83\x5C.dat", "x");  // ソ.dat in Shift_JIS
     },
     false, "/1.01/data: the name \"\\x83\\.dat\" is not UTF-8 text; rename the file"},
    {"FullWidthNamesThatAreOneOnWindows",
     [](NativeScratchFolder& s) {
         WriteFile(s / "1.01/ｓａｖｅ.dat", "1");
         // Full-width s, a, v and e that differ only in case: Windows folds them together, so both
         // names reach the same file there.
         WriteFile(s / "1.01/ＳＡＶＥ.dat", "2");
     },
     false, "give one file on Windows, which compares names without regard to case"},
    {"NamesThatAreOneOnWindows",
     [](NativeScratchFolder& s) {
         WriteFile(s / "1.01/Readme.txt", "1");
         WriteFile(s / "1.01/README.TXT", "2");
     },
     false, "give one file on Windows"},
};

INSTANTIATE_TEST_SUITE_P(Releases, UnreadableReleaseTest, testing::ValuesIn(UNREADABLE_CASES),
                         [](const testing::TestParamInfo<UnreadableCase>& info) {
                             return std::string(info.param.what);
                         });

TEST(ReleaseTreeTest, LinkToAFileCountsAsTheFile) {
    NativeScratchFolder scratch;
    MakeRelease(scratch / "1.00", {{"a", "1"}});
    MakeRelease(scratch / "1.01", {});
    WriteFile(scratch / "elsewhere", "2");
    // A link to a file is followed: the target's "2", which lies outside the release folder,
    // counts as a one-byte change to "a", unlike a link to a folder, which is a problem.
    std::filesystem::create_symlink(scratch / "elsewhere", scratch / "1.01/a");
    ReleaseUpdate update;
    std::string error;
    ASSERT_TRUE(PlanReleaseUpdate(scratch / "1.00", scratch / "1.01", {}, &update, &error))
        << error;
    EXPECT_EQ(Changes(update.diff), std::vector<std::string>{"changed a 1"});
}

}  // namespace
