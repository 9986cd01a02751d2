// Extracting refuses a package as a whole, before writing anything, when a name would leave the
// folder, data lies outside the file or does not match its checksum.
#include "extract_updater.h"

#include <gtest/gtest.h>

#include "tool_test_files.h"
#include "updater_file.h"

namespace {

// Each test gets a fresh scratch folder holding the updater file "setup.exe" and, as the
// extraction target, the not yet existing folder "out".
class ExtractUpdaterTest : public testing::Test {
  protected:
    NativeScratchFolder scratch;
    std::string updater = scratch / "setup.exe";
    std::string folder = scratch / "out";

    // Writes the given bytes as the updater file before each extraction, so one test can call this
    // several times with different bytes; the result and error text are ExtractUpdater's own.
    bool Extract(const std::string& bytes, std::string* error) {
        WriteFile(updater, bytes);
        return ExtractUpdater(updater, folder, nullptr, error);
    }
};

TEST_F(ExtractUpdaterTest, RefusesANameThatLeavesTheFolderBeforeWritingAnything) {
    std::string error;
    EXPECT_FALSE(
        Extract(UpdaterFileBytes(TestPeImage(), PackageBytes({{"a.dat", "a"}, {"..\\evil", "x"}})),
                &error));
    EXPECT_NE(error.find("setup.exe: entry 1 \"..\\evil\": refused, the name has a \"..\" "
                         "component"),
              std::string::npos)
        << error;
    // Only "setup.exe" is left in the scratch folder: even the valid entry 0 "a.dat" was not
    // written and "out" was never created, so the refusal came before any writing.
    EXPECT_EQ(ListTree(scratch.Path()), std::vector<std::string>{"setup.exe"});
}

TEST_F(ExtractUpdaterTest, RefusesDataOutsideTheFile) {
    std::string bytes = UpdaterFileBytes(TestPeImage(), PackageBytes({{"a.dat", "abc"}}));
    // Dropping the last byte cuts the end of "abc", the package's only data, so the entry's stated
    // size of 3 reaches one byte past the file.
    bytes.pop_back();
    std::string error;
    EXPECT_FALSE(Extract(bytes, &error));
    EXPECT_NE(error.find("entry 0 \"a.dat\": its data runs past the end of the file"),
              std::string::npos)
        << error;
    EXPECT_EQ(ListTree(scratch.Path()), std::vector<std::string>{"setup.exe"});
}

TEST_F(ExtractUpdaterTest, RefusesDataThatDoesNotMatchItsChecksumBeforeWritingAnything) {
    std::string bytes = UpdaterFileBytes(
        TestPeImage(),
        PackageBytes({{"a.dat", "intact"}, {"b.dat", "damaged"}}, Checksums::CRC32C));
    // The last byte belongs to "damaged", so only entry 1 fails its CRC-32C while entry 0 still
    // matches; "a.dat" must not be written either.
    bytes.back() ^= 0x20;
    std::string error;
    EXPECT_FALSE(Extract(bytes, &error));
    EXPECT_NE(
        error.find("entry 1 \"b.dat\": refused, its name or data does not match its checksum"),
        std::string::npos)
        << error;
    EXPECT_EQ(ListTree(scratch.Path()), std::vector<std::string>{"setup.exe"});
}

// An expecting entry's header is judged as the updater judges it, and the file after it must be the
// one it states; a writer's fault is caught though the entry's own checksum matches.
TEST_F(ExtractUpdaterTest, RefusesAnExpectingEntryWhoseHeaderOrFileIsWrong) {
    CarriedFile file = {"a.dat", "carried"};
    file.expecting = true;
    const std::string intact = UpdaterFileBytes(TestPeImage(), PackageBytes({file}));
    // In a one-entry package the entry's data starts here, and for an expecting entry that data
    // opens with the ExpectationHeader, followed by the carried file.
    const size_t at = PackageDataStart(1);
    const struct {
        // The cases flip one bit at byte 4, at byte 8 and at the first byte past the header (the
        // carried file), and each reaches a different refusal.
        size_t offset;  // from the header's start
        const char* message;
    } cases[] = {
        {4, "entry 0 \"a.dat\": refused, its expectation header is missing or unknown"},
        {8, "entry 0 \"a.dat\": refused, its expectation header is damaged"},
        {sizeof(ExpectationHeader),
         "entry 0 \"a.dat\": refused, the file after its expectation header is not the one the "
         "header states (CRC-32C "},
    };
    for (const auto& c : cases) {
        std::string bytes = intact;
        bytes[at + c.offset] ^= 1;
        // Recomputes entry 0's checksum over the 4-byte entry count, the 16-byte name field and
        // every byte from the data start, so the entry's own checksum matches and only the
        // header's judgement can refuse.
        PutU32(bytes, EntryChecksumAt(0),
               BitwiseCrc32c(bytes.substr(ENTRY_COUNT_AT, 4) + bytes.substr(EntryNameAt(0), 16) +
                             bytes.substr(at)));
        std::string error;
        EXPECT_FALSE(Extract(bytes, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Every refused case leaves nothing but the updater file behind.
        EXPECT_EQ(ListTree(scratch.Path()), std::vector<std::string>{"setup.exe"});
    }
    std::string error;
    // The unchanged bytes extract, and "a.dat" holds only "carried": the expectation header is not
    // written into the file.
    ASSERT_TRUE(Extract(intact, &error)) << error;
    EXPECT_EQ(ReadFile(folder + "/a.dat"), "carried");
}

TEST_F(ExtractUpdaterTest, RefusesTheImageAloneAsSuch) {
    std::string error;
    // The bare test image, with no package appended, gets its own message rather than a generic
    // format error.
    EXPECT_FALSE(Extract(TestPeImage(), &error));
    EXPECT_NE(error.find(": this is the updater image alone, with no package"), std::string::npos)
        << error;
}

TEST_F(ExtractUpdaterTest, RefusesAFileTooShortForThePackageHeader) {
    std::string error;
    // These 17 bytes cannot even hold the package header, so no executable parsing is reached.
    EXPECT_FALSE(Extract("not an executable", &error));
    EXPECT_NE(error.find("too short to hold the package header"), std::string::npos) << error;
}

TEST_F(ExtractUpdaterTest, ReadsDataWhereverTheDirectoryPutsIt) {
    // Out of order and shared, as the updater allows.
    std::string bytes = UpdaterFileBytes(TestPeImage(), PackageBytes({{"a", "0123"}, {"b", "45"}}));
    // The package data is "012345": "a" becomes offset 4, size 2 ("45") and "b" offset 1, size 5
    // ("12345"), so "b" lies before "a" and both share bytes 4 and 5.
    PutU32(bytes, EntryOffsetAt(0), 4);
    PutU32(bytes, EntrySizeAt(0), 2);
    PutU32(bytes, EntryOffsetAt(1), 1);
    PutU32(bytes, EntrySizeAt(1), 5);
    std::string error;
    ASSERT_TRUE(Extract(bytes, &error)) << error;
    EXPECT_EQ(ReadFile(folder + "/a"), "45");
    EXPECT_EQ(ReadFile(folder + "/b"), "12345");
}

TEST_F(ExtractUpdaterTest, WritesTheDecodedNamesSplitWhereWindowsSplitsThem) {
    // "ソフト.dat" has 0x5C as the second byte of its first character: one file, as on Windows.
    const std::string bytes =
        UpdaterFileBytes(TestPeImage(), PackageBytes({{"\x83\x5C\x83\x74\x83\x67.dat", "s"},
                                                      {"\x83\x5A\x81\x5B\x83\x75\\\x95\x5C", "t"},
                                                      {"d\\x", "x"}}));
    std::string error;
    ASSERT_TRUE(Extract(bytes, &error)) << error;
    // The 0x5C inside ソ does not split "ソフト.dat", while the real backslash in the second name
    // makes the folder セーブ; the names on disk are the UTF-8 forms of the decoded Shift_JIS.
    EXPECT_EQ(ListTree(folder),
              (std::vector<std::string>{"d/", "d/x", "セーブ/", "セーブ/表", "ソフト.dat"}));
    EXPECT_EQ(ReadFile(folder + "/ソフト.dat"), "s");
    EXPECT_EQ(ReadFile(folder + "/セーブ/表"), "t");
}

TEST_F(ExtractUpdaterTest, ReportsAFolderThatCannotBeCreated) {
    // A plain file named "data" sits in the target folder, which is set to the scratch folder so
    // that "data\\x" would need "data" as a folder.
    WriteFile(scratch / "data", "a file where a folder should be");
    folder = scratch.Path();
    std::string error;
    EXPECT_FALSE(
        Extract(UpdaterFileBytes(TestPeImage(), PackageBytes({{"data\\x", "x"}})), &error));
    EXPECT_NE(error.find("/data: is a file, where \"data\\x\" needs a folder"), std::string::npos)
        << error;
}

}  // namespace
