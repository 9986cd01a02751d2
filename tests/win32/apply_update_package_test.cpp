// Runs the real installation path: the probe image, padded and with a package appended, is started
// as a child process that reads its own file and installs into a scratch game folder.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crc32c.h"
#include "exit_status.h"
#include "package_format.h"
#include "updater_file.h"
#include "win32_files.h"

namespace {

const std::string LIST_BEFORE("C:\\Game\\game.exe\nold.dat\n\0", 26);

class ApplyUpdatePackageTest : public testing::Test {
  protected:
    ScratchFolder scratch;
    std::string game = scratch / "game";

    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryA(game.c_str(), nullptr));
        ASSERT_TRUE(WriteWholeFile(game + "\\uninst.lst", LIST_BEFORE));
    }

    static std::string Image() {
        const std::string image = ReadWholeFile(ProgramFolder() + "\\apply_probe.exe");
        EXPECT_GT(image.size(), 0u);
        EXPECT_LE(image.size(), PACKAGE_OFFSET);
        return image;
    }

    DWORD Run(const std::string& updaterBytes, const std::string& folder) {
        const std::string updater = scratch / "setup.exe";
        EXPECT_TRUE(WriteWholeFile(updater, updaterBytes));
        return RunProgram(updater, "\"" + folder + "\"");
    }
    DWORD Run(const std::string& updaterBytes) { return Run(updaterBytes, game); }
    DWORD Install(const std::vector<CarriedFile>& files) {
        return Run(UpdaterFileBytes(Image(), PackageBytes(files)));
    }

    std::string Game(const std::string& name) { return ReadWholeFile(game + "\\" + name); }
    std::vector<std::string> GameFiles() { return ListFolder(game); }
    std::string List() { return Game("uninst.lst"); }
    // Nothing appeared beside the game folder.
    void ExpectNothingOutside() {
        EXPECT_EQ(ListFolder(scratch.Path()), (std::vector<std::string>{"game", "setup.exe"}));
    }
};

TEST_F(ApplyUpdatePackageTest, WritesEveryFileAndExtendsTheList) {
    ASSERT_TRUE(CreateDirectoryA((game + "\\data").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(game + "\\old.dat", "previous version, longer than the new one"));
    const std::vector<CarriedFile> files = {
        {"old.dat", "new version"}, {"data\\x.pak", Bytes(5000, 1)}, {"readme.txt", "hello\r\n"}};
    EXPECT_EQ(Install(files), UPDATE_OK);
    EXPECT_EQ(Game("old.dat"), "new version");
    EXPECT_EQ(Game("data\\x.pak"), Bytes(5000, 1));
    EXPECT_EQ(Game("readme.txt"), "hello\r\n");
    EXPECT_EQ(List(), LIST_BEFORE.substr(0, 25) + "data\\x.pak\nreadme.txt\n" + '\0');
    EXPECT_EQ(GameFiles(),
              (std::vector<std::string>{"data", "old.dat", "readme.txt", "uninst.lst"}));
    ExpectNothingOutside();
}

TEST_F(ApplyUpdatePackageTest, FilesLargerThanTheCopyBufferArriveWhole) {
    const std::string big = Bytes(3 * 0x100000 + 17, 7);
    EXPECT_EQ(Install({{"small.dat", "s"}, {"big.dat", big}}), UPDATE_OK);
    EXPECT_EQ(Game("big.dat"), big);
    EXPECT_EQ(Game("small.dat"), "s");
}

TEST_F(ApplyUpdatePackageTest, DataMayLieAnywhereInTheDataArea) {
    // Entries out of order, one sharing bytes with another, one of size zero.
    std::string package = PackageBytes({{"pq", "xxxx"}, {"rs", "yyyy"}, {"empty", ""}}) + "tail";
    const size_t data = sizeof(PackageHeader) + 3 * sizeof(PackageEntry);
    package.replace(data, 8, "ABCDEFGH");
    std::string updater = UpdaterFileBytes(Image(), package);
    PutU32(updater, EntryOffsetAt(0), 4);  // pq = "EFGH"
    PutU32(updater, EntryOffsetAt(1), 2);  // rs = "CDEF"
    PutU32(updater, EntryOffsetAt(2), 12);
    EXPECT_EQ(Run(updater), UPDATE_OK);
    EXPECT_EQ(Game("pq"), "EFGH");
    EXPECT_EQ(Game("rs"), "CDEF");
    EXPECT_TRUE(FileExists(game + "\\empty"));
    EXPECT_EQ(Game("empty"), "");
    EXPECT_EQ(List(), LIST_BEFORE.substr(0, 25) + "pq\nrs\nempty\n" + '\0');
}

TEST_F(ApplyUpdatePackageTest, AnEmptyPackageRewritesTheListUnchanged) {
    EXPECT_EQ(Install({}), UPDATE_OK);
    EXPECT_EQ(List(), LIST_BEFORE);
}

TEST_F(ApplyUpdatePackageTest, WithoutAListTheFilesAreWrittenButTheListIsNotCreated) {
    ASSERT_TRUE(DeleteFileA((game + "\\uninst.lst").c_str()));
    EXPECT_EQ(Install({}), UPDATE_E_UNINSTALL_LIST);
    EXPECT_EQ(Install({{"a", "1"}}), UPDATE_E_UNINSTALL_LIST);
    EXPECT_EQ(GameFiles(), std::vector<std::string>{"a"});
}

TEST_F(ApplyUpdatePackageTest, AReadOnlyListFailsAfterEveryFileIsWritten) {
    ASSERT_TRUE(SetFileAttributesA((game + "\\uninst.lst").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Install({{"a", "1"}, {"b", "2"}}), UPDATE_E_UNINSTALL_LIST);
    EXPECT_EQ(Game("a"), "1");
    EXPECT_EQ(Game("b"), "2");
    EXPECT_EQ(List(), LIST_BEFORE);
}

TEST_F(ApplyUpdatePackageTest, SixteenFilesAreTheLimit) {
    std::vector<CarriedFile> files;
    for (int i = 0; i < 16; ++i) files.push_back({"f" + std::to_string(i), std::to_string(i)});
    EXPECT_EQ(Install(files), UPDATE_OK);
    EXPECT_EQ(GameFiles().size(), 17u);
    EXPECT_EQ(Game("f15"), "15");
}

TEST_F(ApplyUpdatePackageTest, TooManyFilesTouchNothing) {
    for (uint32_t count : {17u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        std::string updater = UpdaterFileBytes(Image(), PackageBytes({{"a", "1"}}));
        PutU32(updater, ENTRY_COUNT_AT, count);
        EXPECT_EQ(Run(updater), UPDATE_E_TOO_MANY_FILES);
        EXPECT_EQ(GameFiles(), std::vector<std::string>{"uninst.lst"});
        EXPECT_EQ(List(), LIST_BEFORE);
    }
}

TEST_F(ApplyUpdatePackageTest, TheMagicIsNotTested) {
    std::string updater = UpdaterFileBytes(Image(), PackageBytes({{"a", "1"}}));
    updater.replace(PACKAGE_OFFSET, 12, "NotAPackage!");
    EXPECT_EQ(Run(updater), UPDATE_OK);
    EXPECT_EQ(Game("a"), "1");
}

TEST_F(ApplyUpdatePackageTest, TruncatedUpdaterFilesAreDamaged) {
    const std::string whole = UpdaterFileBytes(Image(), PackageBytes({{"a", "12345"}}));
    struct Case {
        size_t size;
        const char* where;
    };
    const Case cases[] = {{PACKAGE_OFFSET - 1, "inside the image"},
                          {PACKAGE_OFFSET, "before the header"},
                          {PACKAGE_OFFSET + 10, "inside the header"},
                          {PACKAGE_OFFSET + 16 + 20, "inside the directory"},
                          {whole.size() - 1, "inside the data"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(Run(whole.substr(0, c.size)), UPDATE_E_READ);
        EXPECT_EQ(GameFiles(), std::vector<std::string>{"uninst.lst"});
        EXPECT_EQ(List(), LIST_BEFORE);
    }
}

// Everything the directory can show wrong is found before anything is written.
TEST_F(ApplyUpdatePackageTest, ADamagedEntryAnywhereWritesNothing) {
    struct Case {
        size_t field;
        std::string bytes;
        const char* what;
    };
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const Case cases[] = {
        {EntrySizeAt(1), u32(100), "data past the end of the file"},
        {EntryOffsetAt(1), u32(0xFFFFFFF0u), "an offset that wraps around"},
        {EntrySizeAt(1), u32(0xFFFFFFFFu), "a size that wraps around"},
        {EntryNameAt(1), "1234567890123456", "a name without its NUL"},
        {EntryNameAt(1), std::string(16, '\0'), "an empty name"},
        {EntryNameAt(1), "..\\escape.dat", "a name that climbs out"},
        {EntryNameAt(1), "sub\\..\\..\\x", "a name that climbs out through a folder"},
        {EntryNameAt(1), "C:\\escape.dat", "an absolute name"},
        {EntryNameAt(1), "\\escape.dat", "a name from the root"},
        {EntryNameAt(1), "/escape.dat", "a name from the root, with a slash"},
        {EntryNameAt(1), "C:escape.dat", "a drive-relative name"},
        {EntryNameAt(1), std::string("NUL\0", 4), "a device"},
        {EntryNameAt(1), "data\\con.txt", "a device in a folder"},
        {EntryNameAt(1), std::string("second.\0", 8), "a name Windows would shorten"},
        {EntryNameAt(1), std::string("uninst.tmp\0", 11), "the new list's name"},
        {EntryNameAt(1), std::string("Uninst.LST\0", 11), "the uninstall list itself"},
        {EntryNameAt(1), std::string("~0\0", 3), "a name of the updater's own"},
        {EntryNameAt(1), std::string("\x83.dat\0", 6), "a name that is not Shift_JIS"},
        {EntrySizeAt(2), u32(100), "the last entry's data past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string updater = UpdaterFileBytes(
            Image(), PackageBytes({{"first", "1"}, {"second", "2"}, {"third", "3"}}));
        updater.replace(c.field, c.bytes.size(), c.bytes);
        const std::map<std::string, std::string> before = SnapshotTree(game);
        EXPECT_EQ(Run(updater), UPDATE_E_READ);
        EXPECT_EQ(SnapshotTree(game), before);
        ExpectNothingOutside();
    }
}

// Damage that keeps the package's structure whole: only the entries' checksums can show it.
TEST_F(ApplyUpdatePackageTest, AnEntryThatDoesNotMatchItsChecksumLeavesEveryTargetAsItWas) {
    struct Case {
        const char* what;
        Checksums checksums;
        std::function<void(std::string&)> damage;
        DWORD status;
        std::string secondAfter;  // what "second" holds afterwards
    };
    // The damaged entry is the second: the first is staged already when the damage shows.
    const std::vector<CarriedFile> files = {
        {"first", "1"}, {"second", "new second"}, {"third", "3"}};
    const size_t secondData = PackageDataStart(3) + 1;
    const Case cases[] = {
        {"intact", Checksums::CRC32C, [](std::string&) {}, UPDATE_OK, "new second"},
        {"a byte of the data changed", Checksums::CRC32C,
         [&](std::string& bytes) { bytes[secondData + 4] ^= 0x01; }, UPDATE_E_READ, "old second"},
        {"the offset moved, still inside the file", Checksums::CRC32C,
         [](std::string& bytes) { PutU32(bytes, EntryOffsetAt(1), 2); }, UPDATE_E_READ,
         "old second"},
        {"the checksum changed", Checksums::CRC32C,
         [](std::string& bytes) { bytes[EntryChecksumAt(1) + 3] ^= 0x80; }, UPDATE_E_READ,
         "old second"},
        // The checksum covers the name too: no wrong name is written or listed.
        {"a byte of the name changed", Checksums::CRC32C,
         [](std::string& bytes) { bytes[EntryNameAt(1) + 5] = 'e'; }, UPDATE_E_READ, "old second"},
        // As every package before checksums: installed as it is.
        {"no checksum, a byte changed", Checksums::NONE,
         [&](std::string& bytes) { bytes[secondData + 4] ^= 0x01; }, UPDATE_OK, "new recond"},
        // A kind this updater does not know: its stored bytes may be anything but the file.
        {"an unknown kind, its bytes intact", Checksums::CRC32C,
         [&](std::string& bytes) { bytes[EntryChecksumKindAt(1)] = 'Z'; }, UPDATE_E_READ,
         "old second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteWholeFile(game + "\\second", "old second"));
        std::string updater = UpdaterFileBytes(Image(), PackageBytes(files, c.checksums));
        c.damage(updater);
        EXPECT_EQ(Run(updater), c.status);
        EXPECT_EQ(Game("second"), c.secondAfter);
        if (c.status == UPDATE_OK) {
            EXPECT_EQ(Game("first"), "1");
            EXPECT_EQ(GameFiles(),
                      (std::vector<std::string>{"first", "second", "third", "uninst.lst"}));
            ASSERT_TRUE(WriteWholeFile(game + "\\uninst.lst", LIST_BEFORE));
            ASSERT_TRUE(DeleteFileA((game + "\\first").c_str()));
            ASSERT_TRUE(DeleteFileA((game + "\\third").c_str()));
        } else {
            EXPECT_EQ(GameFiles(), (std::vector<std::string>{"second", "uninst.lst"}));
            EXPECT_EQ(List(), LIST_BEFORE);
        }
        ExpectNothingOutside();
    }
}

// The record a run puts in place before it makes files of its own: the targets, with their
// attributes before the run.
std::string RecordBytes(const std::vector<std::pair<std::u16string, DWORD>>& targets) {
    std::string record(4 + 4 + 16 * 36 + 4, '\0');
    record.replace(0, 4, "LWR2");
    PutU32(record, 4, static_cast<uint32_t>(targets.size()));
    for (size_t i = 0; i < targets.size(); ++i) {
        const std::u16string& name = targets[i].first;
        record.replace(8 + 36 * i, name.size() * 2, reinterpret_cast<const char*>(name.data()),
                       name.size() * 2);
        PutU32(record, 8 + 36 * i + 32, targets[i].second);
    }
    PutU32(record, record.size() - 4, Crc32cByTable(0, record.data(), record.size() - 4));
    return record;
}

// A killed run leaves its record; the next run removes exactly the own files of the targets named
// there, and gives back the attributes of a target it had not replaced yet.
TEST_F(ApplyUpdatePackageTest, WhatAKilledRunLeftIsRemovedAndNothingElse) {
    ASSERT_TRUE(CreateDirectoryA((game + "\\data").c_str(), nullptr));
    const std::string package =
        PackageBytes({{"game.exe", "g"}, {"data\\x.pak", "x"}, {"ro.dat", "r"}});
    ASSERT_TRUE(WriteWholeFile(game + "\\~~~~~~~~", "a player's file"));
    ASSERT_TRUE(WriteWholeFile(game + "\\ro.dat", "old r"));
    // As a run killed while it put ro.dat in place leaves the folder: the record, a staged file,
    // a half-staged one, and the old ro.dat kept under a second name, its attributes cleared.
    ASSERT_TRUE(WriteWholeFile(
        game + "\\~W",
        RecordBytes({{u"game.exe", INVALID_FILE_ATTRIBUTES},
                     {u"data\\x.pak", INVALID_FILE_ATTRIBUTES},
                     {u"ro.dat", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}})));
    ASSERT_TRUE(WriteWholeFile(game + "\\~0", "g"));
    ASSERT_TRUE(WriteWholeFile(game + "\\data\\~1", "half of x.pak"));
    ASSERT_TRUE(CreateHardLinkA((game + "\\~I").c_str(), (game + "\\ro.dat").c_str(), nullptr));
    // A run that finds the game of another release leaves the record alone.
    EXPECT_EQ(
        Run(UpdaterFileBytes(Image(), PackageBytes({{"a", "new a", false, true, true, "old a"}}))),
        UPDATE_E_WRONG_RELEASE);
    EXPECT_TRUE(FileExists(game + "\\~W"));

    // A read-only uninst.lst: the update fails at the list, after the record's work is done.
    ASSERT_TRUE(SetFileAttributesA((game + "\\uninst.lst").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Run(UpdaterFileBytes(Image(), PackageBytes({{"other.dat", "o"}}))),
              UPDATE_E_UNINSTALL_LIST);
    EXPECT_EQ(Game("ro.dat"), "old r");
    EXPECT_EQ(Attributes(game + "\\ro.dat"),
              DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE});
    EXPECT_EQ(GameFiles(),
              (std::vector<std::string>{"data", "other.dat", "ro.dat", "uninst.lst", "~~~~~~~~"}));
    EXPECT_EQ(ListFolder(game + "\\data"), std::vector<std::string>{});
    ASSERT_TRUE(SetFileAttributesA((game + "\\uninst.lst").c_str(), FILE_ATTRIBUTE_NORMAL));

    EXPECT_EQ(Run(UpdaterFileBytes(Image(), package)), UPDATE_OK);
    EXPECT_EQ(Game("data\\x.pak"), "x");
    EXPECT_EQ(Game("ro.dat"), "r");

    // Without a record, a file under one of the updater's names is a player's: nothing is done.
    ASSERT_TRUE(WriteWholeFile(game + "\\data\\~1", "a player's file"));
    const std::map<std::string, std::string> before = SnapshotTree(game);
    EXPECT_EQ(Run(UpdaterFileBytes(Image(), package)), UPDATE_E_CREATE);
    EXPECT_EQ(SnapshotTree(game), before);
}

// An expectation header whose statement of the new file is not the file it carries, under
// checksums that fit: refused as damaged before anything is replaced, run after run, as a header
// that a later run could not trust to tell the new file.
TEST_F(ApplyUpdatePackageTest, AHeaderThatMisstatesTheNewFileIsDamaged) {
    ASSERT_TRUE(WriteWholeFile(game + "\\a.dat", "old a"));
    std::string package = PackageBytes({{"a.dat", "new a", false, true, true, "old a"}});
    const size_t header = sizeof(PackageHeader) + sizeof(PackageEntry);
    PutU32(package, header + 20, 0x12345678);  // the new file's CRC-32C
    const std::string countAndName = package.substr(12, 4) + package.substr(16, 16);
    PutU32(package, header + 28, BitwiseCrc32c(countAndName + package.substr(header, 28)));
    PutU32(package, 16 + 24, BitwiseCrc32c(countAndName + package.substr(header)));
    const std::string updater = UpdaterFileBytes(Image(), package);
    const std::map<std::string, std::string> before = SnapshotTree(game);
    EXPECT_EQ(Run(updater), UPDATE_E_READ);
    EXPECT_EQ(Run(updater), UPDATE_E_READ);
    EXPECT_EQ(SnapshotTree(game), before);
}

// An older updater's record names its own files themselves: they are removed, a staged file cut
// short too. On a drive without hard links nothing is kept, and a target whose staged file is
// still there was not replaced: it gets its attributes back.
TEST_F(ApplyUpdatePackageTest, AnOlderRecordAndOneWithoutKeptFilesAreHonoured) {
    std::string older(4 + 4 + 32 * 20 * 2 + 4, '\0');
    older.replace(0, 4, "LWR1");
    PutU32(older, 4, 2);
    const std::u16string names[] = {u"~0", u"~G"};
    for (size_t i = 0; i < 2; ++i) {
        older.replace(8 + 40 * i, names[i].size() * 2,
                      reinterpret_cast<const char*>(names[i].data()), names[i].size() * 2);
    }
    PutU32(older, older.size() - 4, Crc32cByTable(0, older.data(), older.size() - 4));
    ASSERT_TRUE(WriteWholeFile(game + "\\~W", older));
    ASSERT_TRUE(WriteWholeFile(game + "\\a.dat", "old a"));
    ASSERT_TRUE(WriteWholeFile(game + "\\~0", "half of the ne"));
    const std::string updater = UpdaterFileBytes(
        Image(), PackageBytes({{"a.dat", "the new a", false, true, true, "old a"}}));
    EXPECT_EQ(Run(updater), UPDATE_OK);
    EXPECT_EQ(Game("a.dat"), "the new a");
    EXPECT_EQ(GameFiles(), (std::vector<std::string>{"a.dat", "uninst.lst"}));

    ASSERT_TRUE(WriteWholeFile(game + "\\ro.dat", "old r"));
    ASSERT_TRUE(WriteWholeFile(
        game + "\\~W",
        RecordBytes({{u"ro.dat", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}})));
    ASSERT_TRUE(WriteWholeFile(game + "\\~0", "r"));
    EXPECT_EQ(Run(UpdaterFileBytes(Image(), PackageBytes({{"other.dat", "o"}}))), UPDATE_OK);
    EXPECT_EQ(Game("ro.dat"), "old r");
    EXPECT_EQ(Attributes(game + "\\ro.dat"),
              DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE});
    EXPECT_EQ(GameFiles(),
              (std::vector<std::string>{"a.dat", "other.dat", "ro.dat", "uninst.lst"}));
}

// A record that cannot be trusted (damaged on disk, or an older updater's) never keeps the player
// out: each own file of this package that shows by what it holds that it is the updater's is
// removed, and the update finishes; a file it cannot prove stays, and so does the player's ~W.
TEST_F(ApplyUpdatePackageTest, ARecordThatCannotBeTrustedLeavesOnlyWhatIsProvenOwn) {
    ASSERT_TRUE(CreateDirectoryA((game + "\\data").c_str(), nullptr));
    const std::vector<CarriedFile> files = {{"a.dat", "new a", false, true, true, "old a"},
                                            {"data\\b.pak", "new b", false, true, true, "old b"},
                                            {"c.dat", "new c", false, true, false}};
    const std::string updater = UpdaterFileBytes(Image(), PackageBytes(files));
    std::string damaged = RecordBytes({{u"a.dat", 0}, {u"data\\b.pak", 0}, {u"c.dat", 0}});
    damaged[20] ^= 1;  // a name changed, under a checksum that no longer fits
    std::string older(4 + 4 + 32 * 40 + 4, '\0');
    older.replace(0, 4, "LWR1");  // its checksum does not fit
    struct Case {
        const char* what;
        std::string record;
        std::string staged;  // what the staged c.dat holds ("" for no file)
        DWORD status;
    };
    const Case cases[] = {
        {"a damaged record, a staged file whole", damaged, "new c", UPDATE_OK},
        {"an older updater's record, a staged file whole", older, "new c", UPDATE_OK},
        // The staged file stays; the files proven the updater's, and the record, are gone.
        {"a damaged record, a staged file cut short", damaged, "new", UPDATE_E_CREATE},
        {"a player's empty ~W", "", "", UPDATE_E_CREATE},
        {"a player's ~W", "notes", "", UPDATE_E_CREATE},
        {"a record whose magic is damaged", "LWRx" + damaged.substr(4), "", UPDATE_E_CREATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As a run killed after it replaced a.dat: its old file kept, b.pak's kept name still the
        // target itself.
        ASSERT_TRUE(WriteWholeFile(game + "\\a.dat", "new a"));
        ASSERT_TRUE(WriteWholeFile(game + "\\~G", "old a"));
        ASSERT_TRUE(WriteWholeFile(game + "\\data\\b.pak", "old b"));
        ASSERT_TRUE(CreateHardLinkA((game + "\\data\\~H").c_str(), (game + "\\data\\b.pak").c_str(),
                                    nullptr));
        ASSERT_TRUE(WriteWholeFile(game + "\\~W", c.record));
        if (!c.staged.empty()) {
            ASSERT_TRUE(WriteWholeFile(game + "\\~2", c.staged));
        }
        const std::map<std::string, std::string> before = SnapshotTree(game);
        EXPECT_EQ(Run(updater), c.status);
        if (c.status == UPDATE_OK) {
            EXPECT_EQ(Game("a.dat"), "new a");
            EXPECT_EQ(Game("data\\b.pak"), "new b");
            EXPECT_EQ(Game("c.dat"), "new c");
            EXPECT_EQ(GameFiles(),
                      (std::vector<std::string>{"a.dat", "c.dat", "data", "uninst.lst"}));
            EXPECT_EQ(ListFolder(game + "\\data"), std::vector<std::string>{"b.pak"});
        } else if (c.record == damaged) {
            std::map<std::string, std::string> left = before;
            for (const char* own : {"~G", "data\\~H", "~W"}) left.erase(own);
            EXPECT_EQ(SnapshotTree(game), left);
        } else {
            EXPECT_EQ(SnapshotTree(game), before);
        }
        ScratchFolder::RemoveTree(game);
        ASSERT_TRUE(CreateDirectoryA(game.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((game + "\\data").c_str(), nullptr));
        ASSERT_TRUE(WriteWholeFile(game + "\\uninst.lst", LIST_BEFORE));
    }
}

// Whole entries that state what they replace: installed over that file or, where they expect none,
// where there is none; a target that is the new file already needs nothing; anything else is
// another release, refused before anything is touched.
TEST_F(ApplyUpdatePackageTest, ExpectingEntriesInstallOnlyOverTheReleaseTheyWereMadeFor) {
    const CarriedFile replaces = {"a.dat", "new a!", false, true, true, "old a"};
    const CarriedFile addsNew = {"n.dat", "new n", false, true, false};
    struct Case {
        const char* what;
        const char* a;  // what a.dat holds before (nullptr: no file)
        const char* n;  // what n.dat holds before
        DWORD status;
    };
    const Case cases[] = {
        {"the release it was made for", "old a", nullptr, UPDATE_OK},
        {"an update run twice", "new a!", "new n", UPDATE_OK},
        {"one target new already", "new a!", nullptr, UPDATE_OK},
        {"a newer release", "newer a", nullptr, UPDATE_E_WRONG_RELEASE},
        {"another file of the previous size", "odd a", nullptr, UPDATE_E_WRONG_RELEASE},
        {"another file of the new size", "odd a!", nullptr, UPDATE_E_WRONG_RELEASE},
        {"the replaced file missing", nullptr, nullptr, UPDATE_E_WRONG_RELEASE},
        {"a file where none is expected", "old a", "a player's n", UPDATE_E_WRONG_RELEASE},
    };
    const std::string updater =
        UpdaterFileBytes(Image(), PackageBytes({{"w.dat", "w"}, replaces, addsNew}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& file : {std::make_pair("a.dat", c.a), std::make_pair("n.dat", c.n)}) {
            const std::string path = game + "\\" + file.first;
            if (file.second) {
                ASSERT_TRUE(WriteWholeFile(path, file.second));
            }
            if (!file.second) DeleteFileA(path.c_str());
        }
        DeleteFileA((game + "\\w.dat").c_str());
        ASSERT_TRUE(WriteWholeFile(game + "\\uninst.lst", LIST_BEFORE));
        const std::map<std::string, std::string> before = SnapshotTree(game);
        EXPECT_EQ(Run(updater), c.status);
        if (c.status == UPDATE_OK) {
            EXPECT_EQ(Game("a.dat"), "new a!");
            EXPECT_EQ(Game("n.dat"), "new n");
            EXPECT_EQ(Game("w.dat"), "w");
            EXPECT_EQ(GameFiles(),
                      (std::vector<std::string>{"a.dat", "n.dat", "uninst.lst", "w.dat"}));
        } else {
            EXPECT_EQ(SnapshotTree(game), before);
        }
    }
}

TEST_F(ApplyUpdatePackageTest, AnExistingReadOnlyTargetIsReplaced) {
    ASSERT_TRUE(WriteWholeFile(game + "\\a", "old"));
    ASSERT_TRUE(SetFileAttributesA((game + "\\a").c_str(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(Install({{"a", "new"}}), UPDATE_OK);
    EXPECT_EQ(Game("a"), "new");
    EXPECT_EQ(Attributes(game + "\\a"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
    EXPECT_EQ(GameFiles(), (std::vector<std::string>{"a", "uninst.lst"}));
}

// One target that cannot be replaced leaves every target as it was, attributes included.
TEST_F(ApplyUpdatePackageTest, ATargetThatCannotBeReplacedLeavesEveryTargetAsItWas) {
    struct Case {
        const char* name;
        const char* what;
    };
    const Case cases[] = {{"nofolder\\x", "a subfolder that does not exist"},
                          {"folder", "an existing folder"}};
    ASSERT_TRUE(CreateDirectoryA((game + "\\folder").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(game + "\\first", "old first"));
    ASSERT_TRUE(SetFileAttributesA((game + "\\first").c_str(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::map<std::string, std::string> before = SnapshotTree(game);
        const DWORD attributes = Attributes(game + "\\first");
        ASSERT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
        EXPECT_EQ(Install({{"first", "1"}, {"new", "n"}, {c.name, "2"}, {"third", "3"}}),
                  UPDATE_E_CREATE);
        EXPECT_EQ(SnapshotTree(game), before);
        EXPECT_EQ(Attributes(game + "\\first"), attributes);
    }
}

TEST_F(ApplyUpdatePackageTest, ATargetHeldOpenByAnotherProgramCannotBeCreated) {
    ASSERT_TRUE(WriteWholeFile(game + "\\busy", "in use"));
    ASSERT_TRUE(SetFileAttributesA((game + "\\busy").c_str(), FILE_ATTRIBUTE_READONLY));
    HANDLE holder =
        CreateFileA((game + "\\busy").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Install({{"busy", "new"}}), UPDATE_E_CREATE);
    CloseHandle(holder);
    EXPECT_EQ(Game("busy"), "in use");
    EXPECT_EQ(GameFiles(), (std::vector<std::string>{"busy", "uninst.lst"}));  // no file of its own
    EXPECT_EQ(Attributes(game + "\\busy") & FILE_ATTRIBUTE_READONLY,
              DWORD{FILE_ATTRIBUTE_READONLY});
    EXPECT_EQ(List(), LIST_BEFORE);
}

TEST_F(ApplyUpdatePackageTest, AMissingInstallationFolderWritesNothing) {
    EXPECT_EQ(Run(UpdaterFileBytes(Image(), PackageBytes({{"a", "1"}})), game + "\\gone"),
              UPDATE_E_CREATE);
    EXPECT_EQ(GameFiles(), std::vector<std::string>{"uninst.lst"});
    ExpectNothingOutside();
}

TEST_F(ApplyUpdatePackageTest, TargetPathsAreNeverCutShort) {
    // "\\." components lengthen the folder's name without moving it: 250 bytes, then the name.
    std::string longer = game;
    while (longer.size() + 2 <= 250) longer += "\\.";
    const std::string updater = UpdaterFileBytes(Image(), PackageBytes({{"abcdefghij", "1"}}));
    EXPECT_EQ(Run(updater, longer), UPDATE_E_CREATE);
    EXPECT_EQ(GameFiles(), std::vector<std::string>{"uninst.lst"});
}

// A 2 MiB drive S: that the test session mounts where the machine allows it
// (tests/wine/small-disk).
class FullDiskTest : public ApplyUpdatePackageTest {
  protected:
    std::unique_ptr<ScratchFolder> disk;

    void SetUp() override {
        if (!FileExists("S:\\")) {
            GTEST_SKIP()
                << "no small drive S: here; the fault-injection test's failed writes stand "
                   "in for a full disk";
        }
        disk = std::make_unique<ScratchFolder>("S:\\");
        game = disk->Path() + "\\game";
        ApplyUpdatePackageTest::SetUp();
    }

    uint64_t FreeBytes() {
        ULARGE_INTEGER free = {};
        EXPECT_TRUE(GetDiskFreeSpaceExA(game.c_str(), &free, nullptr, nullptr));
        return free.QuadPart;
    }
};

// Staging needs room for every new file beside the old ones; without it nothing changes.
TEST_F(FullDiskTest, AFullDiskWhileStagingChangesNothing) {
    ASSERT_TRUE(WriteWholeFile(game + "\\big", "the old big file"));
    const std::map<std::string, std::string> before = SnapshotTree(game);
    const std::string big = Bytes(3 * 0x100000, 3);
    EXPECT_EQ(Install({{"first", "1"}, {"big", big}, {"third", "3"}}), UPDATE_E_CREATE);
    EXPECT_EQ(SnapshotTree(game), before);
}

TEST_F(FullDiskTest, AListThatNoLongerFitsIsKeptAsItWas) {
    // Old text large enough that its new copy cannot fit beside it once the files are written.
    const std::string before = std::string(300 * 1024, 'x') + "\n" + '\0';
    ASSERT_TRUE(WriteWholeFile(game + "\\uninst.lst", before));
    const uint64_t room = FreeBytes();
    ASSERT_GT(room, 200u * 1024);
    EXPECT_EQ(Install({{"filler", Bytes(static_cast<size_t>(room - 100 * 1024), 5)}}),
              UPDATE_E_UNINSTALL_LIST);
    EXPECT_EQ(Game("filler").size(), room - 100 * 1024);
    EXPECT_EQ(List(), before);
    EXPECT_EQ(GameFiles(), (std::vector<std::string>{"filler", "uninst.lst"}));
}

}  // namespace

namespace {

// A delta entry makes the new file from the installed one; an installed file of another release
// is known before anything is staged (missing, another size) or by the result's checksum (other
// bytes), and leaves every target as it was.
TEST_F(ApplyUpdatePackageTest, DeltaEntriesApplyOnlyToTheReleaseTheyWereMadeFor) {
    const std::string installed = "installed release, 1.00" + Bytes(300000, 4);
    const std::string delta = DeltaBytes(installed, 20, "1.01 and more");
    // A stream malformed in itself, with a checksum that fits it, as a hostile package may carry.
    std::string malformed = delta;
    malformed[sizeof(DeltaHeader)] ^= 1;  // the VCDIFF magic
    struct Case {
        const char* what;
        std::function<bool()> prepare;
        std::function<void(std::string&)> damage;
        DWORD status;
        const std::string* stored = nullptr;  // the delta's stored bytes, when not delta
    };
    const std::string path = game + "\\game.dat";
    const size_t deltaData = PackageDataStart(2) + 1;
    const Case cases[] = {
        {"the release it was made for", [&] { return WriteWholeFile(path, installed); },
         [](std::string&) {}, UPDATE_OK},
        // A run ended while it put the files in place left this target new already.
        {"the file it makes",
         [&] { return WriteWholeFile(path, installed.substr(0, 20) + "1.01 and more"); },
         [](std::string&) {}, UPDATE_OK},
        {"one byte changed",
         [&] {
             std::string changed = installed;
             changed[5] ^= 1;  // a byte the delta copies
             return WriteWholeFile(path, changed);
         },
         [](std::string&) {}, UPDATE_E_WRONG_RELEASE},
        {"another size", [&] { return WriteWholeFile(path, installed + "x"); }, [](std::string&) {},
         UPDATE_E_WRONG_RELEASE},
        {"missing", [&] { return DeleteFileA(path.c_str()) || !FileExists(path); },
         [](std::string&) {}, UPDATE_E_WRONG_RELEASE},
        {"a byte of the delta damaged", [&] { return WriteWholeFile(path, installed); },
         [&](std::string& bytes) { bytes[deltaData + 30] ^= 0x40; }, UPDATE_E_READ},
        {"a delta header cut short", [&] { return WriteWholeFile(path, installed); },
         [](std::string& bytes) { PutU32(bytes, EntrySizeAt(1), 20); }, UPDATE_E_READ},
        {"a malformed stream under a fitting checksum",
         [&] { return WriteWholeFile(path, installed); }, [](std::string&) {}, UPDATE_E_READ,
         &malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.prepare());
        std::string updater = UpdaterFileBytes(
            Image(),
            PackageBytes({{"a.dat", "a", false}, {"game.dat", c.stored ? *c.stored : delta, true}},
                         Checksums::CRC32C));
        c.damage(updater);
        const std::map<std::string, std::string> before = SnapshotTree(game);
        EXPECT_EQ(Run(updater), c.status);
        if (c.status == UPDATE_OK) {
            EXPECT_EQ(Game("game.dat"), installed.substr(0, 20) + "1.01 and more");
            EXPECT_EQ(Game("a.dat"), "a");
            EXPECT_EQ(GameFiles(), (std::vector<std::string>{"a.dat", "game.dat", "uninst.lst"}));
            ASSERT_TRUE(DeleteFileA((game + "\\a.dat").c_str()));
            ASSERT_TRUE(WriteWholeFile(game + "\\uninst.lst", LIST_BEFORE));
        } else {
            EXPECT_TRUE(SnapshotTree(game) == before);
        }
    }
}

// A delta whose file keeps its size: only applying it tells an installed old file from a new one
// that an interrupted run put in place already, or from a third file of the same size. The delta
// shifts the file, so that applied to the new file it makes yet another: the new file is told by
// its checksum, not by the delta happening to make it again.
TEST_F(ApplyUpdatePackageTest, AnEqualSizedDeltaTellsTheNewFileFromAnotherRelease) {
    const std::string installed = Bytes(200000, 6);
    const std::string made = installed.substr(4) + "1.01";
    const std::string delta = DeltaBytes(installed, installed.size() - 4, "1.01", 0x100000, 0, 4);
    const std::string updater =
        UpdaterFileBytes(Image(), PackageBytes({{"game.dat", delta, true}}));
    const struct {
        const char* what;
        std::string before;
        DWORD status;
    } cases[] = {{"the release it was made for", installed, UPDATE_OK},
                 {"the file it makes", made, UPDATE_OK},
                 {"another file of that size", Bytes(200000, 7), UPDATE_E_WRONG_RELEASE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteWholeFile(game + "\\game.dat", c.before));
        ASSERT_TRUE(WriteWholeFile(game + "\\uninst.lst", LIST_BEFORE));
        EXPECT_EQ(Run(updater), c.status);
        EXPECT_TRUE(Game("game.dat") == (c.status == UPDATE_OK ? made : c.before));
        EXPECT_EQ(GameFiles(), (std::vector<std::string>{"game.dat", "uninst.lst"}));
    }
}

// A delta applies to its target as installed: a second entry for the same target, in any case,
// could leave a target that no run can make, so such a package is damaged.
TEST_F(ApplyUpdatePackageTest, ADeltaWithASecondEntryForItsTargetIsRefused) {
    const std::string installed = Bytes(100000, 5);
    ASSERT_TRUE(WriteWholeFile(game + "\\d.pak", installed));
    const std::map<std::string, std::string> before = SnapshotTree(game);
    const std::string delta = DeltaBytes(installed, 1000, "new");
    EXPECT_EQ(Install({{"d.pak", "whole first"}, {"D.PAK", delta, true}}), UPDATE_E_READ);
    EXPECT_EQ(Install({{"D.pak", delta, true}, {"d.PAK", delta, true}}), UPDATE_E_READ);
    EXPECT_TRUE(SnapshotTree(game) == before);
    EXPECT_EQ(Install({{"e.pak", "e"}, {"d.pak", delta, true}}), UPDATE_OK);
}

// Windows of the delta's stream are decoded one after another, each from its own source segment.
TEST_F(ApplyUpdatePackageTest, ALargeDeltaOfManyWindowsArrivesWhole) {
    const std::string installed = Bytes(5 * 0x100000 + 77, 9);
    ASSERT_TRUE(WriteWholeFile(game + "\\big.pak", installed));
    const std::string added = Bytes(0x180000, 2);
    const std::string delta = DeltaBytes(installed, 3 * 0x100000 + 5, added, 0x100000);
    EXPECT_EQ(Install({{"big.pak", delta, true}}), UPDATE_OK);
    EXPECT_TRUE(Game("big.pak") == installed.substr(0, 3 * 0x100000 + 5) + added);
}

}  // namespace

namespace {

// Bytes without a period, so that a read from a wrong place of the installed file never happens
// to give the right bytes.
std::string RandomBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

const DWORD PLAYER_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// Compressed entries, with the game folder laid out afresh for each case: its files read-only and
// hidden, attributes that a refused update must leave as they were and a replacement must clear.
class CompressedEntryTest : public ApplyUpdatePackageTest {
  protected:
    // Each file with its bytes; one without bytes is absent.
    void LayOut(const std::vector<std::pair<std::string, std::optional<std::string>>>& files) {
        ScratchFolder::RemoveTree(game);
        ASSERT_TRUE(CreateDirectoryA(game.c_str(), nullptr));
        ASSERT_TRUE(WriteWholeFile(game + "\\uninst.lst", LIST_BEFORE));
        for (const auto& file : files) {
            if (!file.second) continue;
            const std::string path = game + "\\" + file.first;
            ASSERT_TRUE(WriteWholeFile(path, *file.second));
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), PLAYER_ATTRIBUTES));
        }
    }
    // Every file and folder of the game, with its bytes and attributes.
    std::map<std::string, std::string> State() {
        std::map<std::string, std::string> state = SnapshotTree(game);
        for (auto& entry : state)
            entry.second += "|" + std::to_string(Attributes(game + "\\" + entry.first));
        return state;
    }
    // The list after an update that carried names, each new to it.
    static std::string ListWith(const std::vector<std::string>& names) {
        std::string list = LIST_BEFORE.substr(0, 25);
        for (const std::string& name : names) list += name + "\n";
        return list + '\0';
    }
};

// A whole compressed file states what it replaces, as an expecting entry does, or replaces whatever
// is there. Its frame has raw blocks and an RLE block. A target that is the new file already is
// left as it is (its attributes show that it was not written again) wherever the entry names what
// it replaces.
TEST_F(CompressedEntryTest, AWholeFileInstallsOnlyOverWhatItsHeaderAllows) {
    const std::string previous = RandomBytes(70000, 1);
    const std::string made = RandomBytes(0x40000, 5) + std::string(0x20000, 'z') + "tail";
    const std::string other = RandomBytes(previous.size(), 2);
    const bool replaced = true, untouched = false;
    const struct {
        const char* what;
        uint32_t previous;
        std::optional<std::string> before;
        DWORD status;
        bool rewritten = false;  // the target was written, and so has only the archive attribute
    } cases[] = {
        {"over the file it replaces", EXPECT_FILE, previous, UPDATE_OK, replaced},
        {"over the file it makes", EXPECT_FILE, made, UPDATE_OK, untouched},
        {"over another file of the replaced file's size", EXPECT_FILE, other,
         UPDATE_E_WRONG_RELEASE},
        {"over another file of the new file's size", EXPECT_FILE, RandomBytes(made.size(), 3),
         UPDATE_E_WRONG_RELEASE},
        {"over an empty file", EXPECT_FILE, "", UPDATE_E_WRONG_RELEASE},
        {"where the file it replaces is missing", EXPECT_FILE, std::nullopt,
         UPDATE_E_WRONG_RELEASE},
        {"expecting no file, where there is none", EXPECT_NO_FILE, std::nullopt, UPDATE_OK,
         replaced},
        {"expecting no file, over the file it makes", EXPECT_NO_FILE, made, UPDATE_OK, untouched},
        {"expecting no file, over a file", EXPECT_NO_FILE, previous, UPDATE_E_WRONG_RELEASE},
        {"expecting no file, over an empty file", EXPECT_NO_FILE, "", UPDATE_E_WRONG_RELEASE},
        {"over whatever is there, where there is nothing", EXPECT_ANY, std::nullopt, UPDATE_OK,
         replaced},
        {"over whatever is there: another file", EXPECT_ANY, other, UPDATE_OK, replaced},
        {"over whatever is there: the file it makes", EXPECT_ANY, made, UPDATE_OK, replaced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LayOut({{"x.dat", c.before}});
        const CompressedEntry entry =
            CompressedWhole(made, c.previous, c.previous == EXPECT_FILE ? previous : "");
        const std::map<std::string, std::string> before = State();
        const DWORD laidOut = Attributes(game + "\\x.dat");
        EXPECT_EQ(Run(UpdaterFileBytes(Image(),
                                       PackageBytes({{"w.dat", "w"}, Compressed("x.dat", entry)}))),
                  c.status);
        if (c.status != UPDATE_OK) {
            EXPECT_EQ(State(), before);
            continue;
        }
        EXPECT_TRUE(Game("x.dat") == made);
        if (c.rewritten) {
            EXPECT_EQ(Attributes(game + "\\x.dat"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
        } else {
            ASSERT_NE(laidOut & FILE_ATTRIBUTE_READONLY, 0u);
            EXPECT_EQ(Attributes(game + "\\x.dat"), laidOut);
        }
        EXPECT_EQ(Game("w.dat"), "w");
        EXPECT_EQ(GameFiles(), (std::vector<std::string>{"uninst.lst", "w.dat", "x.dat"}));
        EXPECT_EQ(List(), ListWith({"w.dat", "x.dat"}));
    }
}

// A compressed delta makes the new file from the installed one: an installed file missing or of
// another size is known before anything is staged, one of other bytes by the result's checksum.
// Each update that succeeds is run twice: the second run finds the new file in place, whether its
// size tells it (a delta that grows the file) or only applying the delta does (one that keeps it).
TEST_F(CompressedEntryTest, ADeltaAppliesOnlyToTheReleaseItWasMadeFor) {
    const std::string installed = "installed release, 1.00" + RandomBytes(300000, 4);
    std::string changed = installed;
    changed[100000] ^= 1;
    // Adds to the whole installed file, two bytes changed, and takes the new ending.
    std::string grownFile = installed + "1.01 and more";
    grownFile[21] = '1';
    grownFile[200000] ^= 0x80;
    const CompressedEntry grown = CompressedDelta(installed, grownFile);
    // Shifts the file by four bytes: one taken, a seek past three, the rest added, four taken.
    const std::string shiftedFile = installed.substr(4) + "1.01";
    const uint32_t size = static_cast<uint32_t>(installed.size());
    const CompressedEntry shifted =
        CompressedDelta(installed, shiftedFile, {{0, 1, 5}, {size - 5, 4, 0}});
    const CompressedEntry emptied = CompressedDelta(installed, "");
    const CompressedEntry fromEmpty = CompressedDelta("", "made from nothing");
    const struct {
        const char* what;
        const CompressedEntry& delta;
        std::optional<std::string> before;
        DWORD status;
    } cases[] = {
        {"a grown file, over its release", grown, installed, UPDATE_OK},
        {"a grown file, over another release of the same size", grown, changed,
         UPDATE_E_WRONG_RELEASE},
        {"a grown file, over another size", grown, installed + "x", UPDATE_E_WRONG_RELEASE},
        {"a grown file, over an empty file", grown, "", UPDATE_E_WRONG_RELEASE},
        {"a grown file, where its release is missing", grown, std::nullopt, UPDATE_E_WRONG_RELEASE},
        {"a shifted file, over its release", shifted, installed, UPDATE_OK},
        {"a shifted file, over another release of that size", shifted, changed,
         UPDATE_E_WRONG_RELEASE},
        {"an emptied file, over its release", emptied, installed, UPDATE_OK},
        {"an emptied file, over another size", emptied, installed.substr(1),
         UPDATE_E_WRONG_RELEASE},
        {"a file made from an empty one", fromEmpty, "", UPDATE_OK},
        {"a file made from an empty one, over another", fromEmpty, "x", UPDATE_E_WRONG_RELEASE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LayOut({{"d.pak", c.before}});
        const std::string updater =
            UpdaterFileBytes(Image(), PackageBytes({{"w.dat", "w"}, Compressed("d.pak", c.delta)}));
        const std::map<std::string, std::string> before = State();
        EXPECT_EQ(Run(updater), c.status);
        if (c.status != UPDATE_OK) {
            EXPECT_EQ(State(), before);
            continue;
        }
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "the first run" : "the second run");
            if (run == 1) {
                EXPECT_EQ(Run(updater), UPDATE_OK);
            }
            EXPECT_TRUE(Game("d.pak") == c.delta.target);
            EXPECT_EQ(Attributes(game + "\\d.pak"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
            EXPECT_EQ(Game("w.dat"), "w");
            EXPECT_EQ(GameFiles(), (std::vector<std::string>{"d.pak", "uninst.lst", "w.dat"}));
            EXPECT_EQ(List(), ListWith({"w.dat", "d.pak"}));
        }
    }
}

// A delta larger than the output buffer (256 KiB) and than a read of the installed file (1 MiB),
// whose records seek forwards and backwards across the installed file: both buffers are filled
// again and again, and a read position at the very end is allowed. The diff frame is mostly RLE
// blocks of zeros, as a recompiled program's is.
TEST_F(CompressedEntryTest, ALargeDeltaThatSeeksBothWaysArrivesWhole) {
    const std::string installed = RandomBytes(3 * 0x100000 + 123, 9);
    const int32_t size = static_cast<int32_t>(installed.size());
    const std::vector<DeltaRecord> records = {
        {0x50000, 1000, 0x120000},     // forwards, past the piece read
        {0x30000, 0, -0x1A0000},       // back to the start
        {0x180000, 0x60000, 0x40000},  // more than a read and than the output buffer at once
        {0, 70000, -0x100000},         // extra bytes only, then backwards by a read
        {static_cast<uint32_t>(size - 0xC0000), 5, 0},  // to the end of the installed file
        {0, 3, -size},                                  // from the very end back to the start
        {10, 0, size - 10},                             // and once more to the end
    };
    std::string made = installed.substr(0, 0x50000) + RandomBytes(1000, 1) +
                       installed.substr(0x170000, 0x30000) + installed.substr(0, 0x180000) +
                       RandomBytes(0x60000, 2) + RandomBytes(70000, 3) + installed.substr(0xC0000) +
                       "tail!" + "end" + installed.substr(0, 10);
    for (size_t i = 0; i < 0x50000; i += 4099) made[i] ^= 0x5A;
    const CompressedEntry delta = CompressedDelta(installed, made, records);
    ASSERT_LT(delta.frames[1].size(), made.size() / 4) << "the diff's zeros are RLE blocks";
    LayOut({{"big.pak", installed}});
    EXPECT_EQ(Run(UpdaterFileBytes(Image(), PackageBytes({Compressed("big.pak", delta)}))),
              UPDATE_OK);
    EXPECT_EQ(Game("big.pak").size(), made.size());
    EXPECT_TRUE(Game("big.pak") == made);
    EXPECT_EQ(GameFiles(), (std::vector<std::string>{"big.pak", "uninst.lst"}));
}

// Damage to a compressed entry's stored bytes shows in their CRC-32C before anything is staged;
// stored bytes that their CRC-32C proves but that are malformed in themselves (as a hostile or
// broken tool may write) are found while the entry is staged. Either way the package is damaged,
// and everything is left as it was, the first entry's staged file removed again.
TEST_F(CompressedEntryTest, DamagedOrMalformedStoredBytesWriteNothing) {
    const std::string installed = RandomBytes(200000, 6);
    std::string target = installed + "1.01";
    target[1000] ^= 1;
    const uint32_t size = static_cast<uint32_t>(installed.size());
    const std::string previousW = "old w", newW = RandomBytes(0x30000, 7);
    // Streams from records that the target's length does not decide.
    const auto byRecords = [&](std::vector<DeltaRecord> records) {
        return [=](CompressedEntry& delta, CompressedEntry&) {
            delta = CompressedDelta(installed, target, records);
        };
    };
    const auto byStreams = [&](std::function<void(DeltaStreams&)> change) {
        return [=](CompressedEntry& delta, CompressedEntry&) {
            DeltaStreams streams = MakeDeltaStreams(installed, target, {{size, 4, 0}});
            change(streams);
            delta = CompressedDeltaOf(installed, target, streams);
        };
    };
    using Change = std::function<void(CompressedEntry & delta, CompressedEntry & whole)>;
    const Change none = [](CompressedEntry&, CompressedEntry&) {};
    const auto flip = [](size_t entry, size_t at) {
        return [=](std::string& updater) {
            updater[CompressedHeaderAt(updater, PACKAGE_OFFSET, entry) + at] ^= 0x04;
        };
    };
    const std::function<void(std::string&)> intact = [](std::string&) {};
    const size_t frames = sizeof(CompressedHeader);
    const struct {
        const char* what;
        Change change;
        std::function<void(std::string&)> damage;
        DWORD status;
    } cases[] = {
        {"intact", none, intact, UPDATE_OK},
        // Damage in the download.
        {"a byte of the delta's diff frame changed", none, flip(1, frames + 40), UPDATE_E_READ},
        {"a byte of the whole file's frame changed", none, flip(2, frames + 5000), UPDATE_E_READ},
        {"a byte of the whole file's stated size changed", none, flip(2, 24), UPDATE_E_READ},
        // Malformed frames under fitting checksums.
        {"the delta's control frame with another magic",
         [](CompressedEntry& delta, CompressedEntry&) { delta.frames[0][0] ^= 1; }, intact,
         UPDATE_E_READ},
        {"the whole file's frame with another magic",
         [](CompressedEntry&, CompressedEntry& whole) { whole.frames[0][3] ^= 0x10; }, intact,
         UPDATE_E_READ},
        {"the whole file's frame declaring a byte more than the header",
         [&](CompressedEntry&, CompressedEntry& whole) {
             whole.frames[0] = ZstdFrame(newW, ZSTD_BLOCK_LIMIT, newW.size() + 1);
         },
         intact, UPDATE_E_READ},
        {"the whole file's frame declaring a byte less than it holds",
         [&](CompressedEntry&, CompressedEntry& whole) {
             whole.frames[0] = ZstdFrame(newW, ZSTD_BLOCK_LIMIT, newW.size() - 1);
         },
         intact, UPDATE_E_READ},
        {"the whole file's frame a byte short of the header's file",
         [&](CompressedEntry&, CompressedEntry& whole) {
             whole.frames[0] = ZstdFrame(newW.substr(1));
         },
         intact, UPDATE_E_READ},
        {"the whole file's frame cut short inside its last block",
         [](CompressedEntry&, CompressedEntry& whole) { whole.frames[0].pop_back(); }, intact,
         UPDATE_E_READ},
        {"the whole file's frame followed by a byte",
         [](CompressedEntry&, CompressedEntry& whole) { whole.frames[0] += '\0'; }, intact,
         UPDATE_E_READ},
        {"a block of the reserved type",
         [&](CompressedEntry&, CompressedEntry& whole) {
             whole.frames[0] = ZstdFrameHeader(static_cast<uint32_t>(newW.size())) +
                               ZstdBlockHeader(true, ZstdBlockType::RESERVED, 1) + "x";
         },
         intact, UPDATE_E_READ},
        {"the whole file's frame making another file than its header states",
         [&](CompressedEntry&, CompressedEntry& whole) {
             std::string other = newW;
             other[0x20000] ^= 1;
             whole.frames[0] = ZstdFrame(other);
         },
         intact, UPDATE_E_READ},
        {"the delta's diff frame declaring more than the file made",
         [&](CompressedEntry& delta, CompressedEntry&) {
             const DeltaStreams streams = MakeDeltaStreams(installed, target, {{size, 4, 0}});
             delta.frames[1] = ZstdFrame(streams.diff, ZSTD_BLOCK_LIMIT, target.size() + 1);
         },
         intact, UPDATE_E_READ},
        {"the delta's frames a byte moved between them",
         [](CompressedEntry& delta, CompressedEntry&) {
             delta.alter = [](CompressedHeader& h) {
                 --h.frameSizes[0];
                 ++h.frameSizes[1];
             };
         },
         intact, UPDATE_E_READ},
        {"a record reading past the installed file", byRecords({{size + 1, 3, 0}}), intact,
         UPDATE_E_READ},
        {"a record seeking before the installed file", byRecords({{0, 1, -1}, {size, 3, 0}}),
         intact, UPDATE_E_READ},
        {"a record seeking past the installed file",
         byRecords({{10, 0, static_cast<int32_t>(size) - 9}, {size - 10, 4, 0}}), intact,
         UPDATE_E_READ},
        // A record that only moves the read position is sound: the first may need to.
        {"a record adding and taking nothing", byRecords({{0, 0, 0}, {size, 4, 0}}), intact,
         UPDATE_OK},
        {"records making a byte more than the header states", byRecords({{size, 5, 0}}), intact,
         UPDATE_E_READ},
        {"records making a byte less than the header states", byRecords({{size, 3, 0}}), intact,
         UPDATE_E_READ},
        {"a diff stream not used up", byStreams([](DeltaStreams& s) { s.diff += 'd'; }), intact,
         UPDATE_E_READ},
        {"an extra stream not used up", byStreams([](DeltaStreams& s) { s.extra += 'e'; }), intact,
         UPDATE_E_READ},
        {"a control stream ending inside a record",
         byStreams([](DeltaStreams& s) { s.control += '\x01'; }), intact, UPDATE_E_READ},
        // The record's first number in five bytes, a bit set above the 32nd: taken as 32 bits,
        // the record would be sound.
        {"a number of more than 32 bits", byStreams([=](DeltaStreams& s) {
             s.control.clear();
             for (int shift = 0; shift < 28; shift += 7)
                 s.control += static_cast<char>(0x80 | ((size >> shift) & 0x7F));
             s.control += static_cast<char>(0x10 | size >> 28);
             s.control += std::string("\x04\x00", 2);
         }),
         intact, UPDATE_E_READ},
        // A delta made wrongly shows as an installed file of another release: the two cannot be
        // told apart by the result.
        {"a diff stream that makes another file",
         byStreams([](DeltaStreams& s) { s.diff[7] ^= 1; }), intact, UPDATE_E_WRONG_RELEASE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LayOut({{"d.pak", installed}, {"w.pak", previousW}});
        CompressedEntry delta = CompressedDelta(installed, target, {{size, 4, 0}});
        CompressedEntry whole = CompressedWhole(newW, EXPECT_FILE, previousW);
        c.change(delta, whole);
        std::string updater = UpdaterFileBytes(Image(), PackageBytes({{"first", "1"},
                                                                      Compressed("d.pak", delta),
                                                                      Compressed("w.pak", whole),
                                                                      {"third", "3"}}));
        c.damage(updater);
        const std::map<std::string, std::string> before = State();
        EXPECT_EQ(Run(updater), c.status);
        if (c.status != UPDATE_OK) {
            EXPECT_EQ(State(), before);
            continue;
        }
        EXPECT_TRUE(Game("d.pak") == target);
        EXPECT_TRUE(Game("w.pak") == newW);
        EXPECT_EQ(GameFiles(),
                  (std::vector<std::string>{"d.pak", "first", "third", "uninst.lst", "w.pak"}));
        EXPECT_EQ(List(), ListWith({"first", "d.pak", "w.pak", "third"}));
    }
}

}  // namespace
