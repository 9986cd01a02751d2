// Verifying updater files: each kind of damage is named, and nothing else is.
#include "verify_updater.h"

#include <gtest/gtest.h>

#include <functional>

#include "build_updater.h"
#include "tool_test_files.h"
#include "updater_file.h"

namespace {

std::string Hex8(uint32_t value) {
    char text[9];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

const std::vector<CarriedFile> FILES = {{"a.dat", "first"}, {"data\\b.pak", Bytes(300, 2)}};

struct Damage {
    const char* what;
    std::function<void(std::string&)> change;
    std::vector<std::string> problems;  // a part of each line reported, in order
};

class VerifyDamageTest : public testing::TestWithParam<Damage> {
  protected:
    NativeScratchFolder scratch;
};

TEST_P(VerifyDamageTest, NamesEveryProblemAndNothingElse) {
    std::string bytes =
        UpdaterFileBytes(MarkedTestPeImage(), PackageBytes(FILES, Checksums::CRC32C));
    GetParam().change(bytes);
    const std::string path = scratch / "setup.exe";
    WriteFile(path, bytes);
    ExpectProblems(VerifyUpdater(path), path, GetParam().problems);
}

// Damage that renames an entry, or sets a 32-bit field of the file.
std::function<void(std::string&)> Renaming(size_t entry, const std::string& name) {
    return [entry, name](std::string& bytes) { SetName(bytes, entry, name); };
}
std::function<void(std::string&)> Setting(size_t at, uint32_t value) {
    return [at, value](std::string& bytes) { PutU32(bytes, at, value); };
}

const size_t DATA_START = PackageDataStart(2);

const Damage DAMAGES[] = {
    {"Intact", [](std::string&) {}, {}},
    {"ShorterThanTheHeader",
     [](std::string& bytes) { bytes.resize(PACKAGE_OFFSET + 15); },
     {"65551 bytes, too short to hold the package header that ends at 65552"}},
    {"ImageNotAnExecutable",
     [](std::string& bytes) { bytes[1] = 'X'; },
     {"the image: not a Windows executable: no \"MZ\""}},
    {"ImageReachingIntoThePackage",
     Setting(TEST_SECTIONS_AT + 16, PACKAGE_OFFSET),
     {"the executable image extends to offset 66048, past the package at 65536"}},
    {"PaddingNotZero",
     [](std::string& bytes) {
         bytes[TEST_IMAGE_END + 5] = 1;
         bytes[PACKAGE_OFFSET - 1] = 1;
     },
     {"2 bytes of the padding between the image's end (1024) and 65536 are not zero, the first "
      "at offset 1029"}},
    {"WrongMagic",
     [](std::string& bytes) { bytes[PACKAGE_OFFSET] = 'p'; },
     {"does not start with \"PackFile    \""}},
    {"SeventeenEntries",
     Setting(ENTRY_COUNT_AT, 17),
     {"counts 17 files; the updater accepts at most 16"}},
    {"DirectoryPastTheEnd",
     [](std::string& bytes) {
         PutU32(bytes, ENTRY_COUNT_AT, 16);
         bytes.resize(PackageDataStart(16) - 1);
     },
     {"the directory of 16 entries ends at 66064, past the end of the file (66063 bytes)"}},
    {"NameLeavingTheFolder",
     Renaming(1, "..\\b.pak"),
     {"entry 1 \"..\\b.pak\": the updater refuses the name: it has a \"..\" component",
      "entry 1 \"..\\b.pak\": its name or data does not match its checksum"}},
    {"NameWithoutNul",
     Renaming(0, "sixteen.chars.xx"),
     {"entry 0 \"sixteen.chars.xx\": the updater refuses the name: it has no terminating NUL",
      "entry 0 \"sixteen.chars.xx\": its name or data does not match its checksum"}},
    {"EmptyName",
     Renaming(0, ""),
     {"it is empty", "entry 0 \"\": its name or data does not match its checksum"}},
    {"DataPastTheEnd",
     Setting(EntrySizeAt(1), 301),
     {"entry 1 \"data\\b.pak\": its data (offset 5, size 301) runs from " +
      std::to_string(DATA_START + 5) + " to " + std::to_string(DATA_START + 306) +
      ", past the end of the file at " + std::to_string(DATA_START + 305)}},
    {"OffsetThatWrapsAround4GiB",
     Setting(EntryOffsetAt(0), 0xFFFFFFFF),
     {"entry 0 \"a.dat\": its data (offset 4294967295, size 5)"}},
    {"SameNameTwice",
     Renaming(1, "A.DAT"),
     {"entry 1 \"A.DAT\": names the same file as entry 0 \"a.dat\"",
      "entry 1 \"A.DAT\": its name or data does not match its checksum"}},
    {"NameUsedAsAFileAndAsAFolder",
     Renaming(0, "Data"),
     {"entry 1 \"data\\b.pak\": uses the name of entry 0 \"Data\" as a file and as a folder",
      "entry 0 \"Data\": its name or data does not match its checksum"}},
    // The checksum covers the name and the count too, so a damaged directory shows.
    {"NameChanged",
     Renaming(0, "b.dat"),
     {"entry 0 \"b.dat\": its name or data does not match its checksum"}},
    {"CountLowered",
     Setting(ENTRY_COUNT_AT, 1),
     {"entry 0 \"a.dat\": its name or data does not match its checksum"}},
    {"DataByteChanged",
     [](std::string& bytes) { bytes[DATA_START + 5 + 200] ^= 0x10; },
     {"entry 1 \"data\\b.pak\": its name or data does not match its checksum (CRC-32C "}},
    {"OffsetMovedInsideTheFile",
     [](std::string& bytes) { PutU32(bytes, EntryOffsetAt(1), 4); },
     {"entry 1 \"data\\b.pak\": its name or data does not match its checksum"}},
    {"ChecksumChanged",
     [](std::string& bytes) { bytes[EntryChecksumAt(0)] ^= 1; },
     {"entry 0 \"a.dat\": its name or data does not match its checksum"}},
    // Packages written before entries carried checksums, or by another writer.
    {"NoChecksums",
     [](std::string& bytes) {
         for (size_t i = 0; i < 2; ++i) memset(&bytes[EntryChecksumAt(i)], 0, 8);
         bytes[DATA_START + 5 + 200] ^= 0x10;
     },
     {}},
    // A kind this updater does not know is refused, never installed unchecked.
    {"UnknownChecksumKind",
     [](std::string& bytes) {
         bytes[EntryChecksumKindAt(1)] = 'X';
         bytes[DATA_START + 5 + 200] ^= 0x10;
     },
     {"entry 1 \"data\\b.pak\": its kind \"X32C\" is none that the updater knows; the updater "
      "refuses the package"}},
    {"SeveralAtOnce",
     [](std::string& bytes) {
         bytes[0] = 0;
         SetName(bytes, 0, "C:\\a");
         PutU32(bytes, EntrySizeAt(0), 1000);
         SetName(bytes, 1, "c:/A");
     },
     {"not a Windows executable",
      "entry 0 \"C:\\a\": the updater refuses the name: it contains a colon",
      "entry 0 \"C:\\a\": its data", "entry 1 \"c:/A\": the updater refuses the name",
      "entry 1 \"c:/A\": names the same file as entry 0",
      "entry 1 \"c:/A\": its name or data does not match its checksum"}},
};

INSTANTIATE_TEST_SUITE_P(Damages, VerifyDamageTest, testing::ValuesIn(DAMAGES),
                         [](const testing::TestParamInfo<Damage>& info) {
                             return std::string(info.param.what);
                         });

// A delta entry's stored bytes as they would be read: the structure of each is checked, and a
// damaged one is named once, by its checksum.
struct DeltaDamage {
    const char* what;
    std::function<void(std::string& stored)> change;  // before the package is laid out
    bool damageAfterBuilding;
    std::vector<std::string> problems;
};

class VerifyDeltaTest : public testing::TestWithParam<DeltaDamage> {
  protected:
    NativeScratchFolder scratch;
};

TEST_P(VerifyDeltaTest, NamesEveryProblemAndNothingElse) {
    std::string stored = DeltaBytes(Bytes(5000, 3), 4000, "added");
    GetParam().change(stored);
    std::string bytes = UpdaterFileBytes(
        MarkedTestPeImage(), PackageBytes({{"a.dat", "first"}, {"data\\b.pak", stored, true}}));
    if (GetParam().damageAfterBuilding) bytes.back() ^= 0x01;
    const std::string path = scratch / "setup.exe";
    WriteFile(path, bytes);
    ExpectProblems(VerifyUpdater(path), path, GetParam().problems);
}

const DeltaDamage DELTA_DAMAGES[] = {
    {"Intact", [](std::string&) {}, false, {}},
    {"ShorterThanItsHeader",
     [](std::string& stored) { stored.resize(23); },
     false,
     {"entry 1 \"data\\b.pak\": a delta of 23 bytes, shorter than its header (24 bytes)"}},
    {"UnknownMagic",
     [](std::string& stored) { stored[0] = 'X'; },
     false,
     {"entry 1 \"data\\b.pak\": a delta whose header has an unknown magic or version"}},
    {"UnknownVersion",
     [](std::string& stored) { PutU32(stored, 4, DELTA_VERSION + 1); },
     false,
     {"entry 1 \"data\\b.pak\": a delta whose header has an unknown magic or version"}},
    {"DamagedAfterBuilding",
     [](std::string&) {},
     true,
     {"entry 1 \"data\\b.pak\": its name or data does not match its checksum"}},
};

INSTANTIATE_TEST_SUITE_P(Deltas, VerifyDeltaTest, testing::ValuesIn(DELTA_DAMAGES),
                         [](const testing::TestParamInfo<DeltaDamage>& info) {
                             return std::string(info.param.what);
                         });

// An expecting entry: "data\\b.pak", 300 bytes that replace a file of 200, after "a.dat" that
// goes where no file is.
std::vector<CarriedFile> ExpectingFiles() {
    CarriedFile added = {"a.dat", "first"};
    added.expecting = true;
    CarriedFile replacing = {"data\\b.pak", Bytes(300, 2)};
    replacing.expecting = replacing.expectsFile = true;
    replacing.previous = Bytes(200, 7);
    return {added, replacing};
}

const size_t B_HEADER_AT = PackageDataStart(2) + sizeof(ExpectationHeader) + 5;

// Sets a field of entry 1's expectation header, then the entry's CRC-32C as a writer would that
// got the header wrong: only the header's own checksum can show it.
std::function<void(std::string&)> WritingHeaderField(size_t field, uint32_t value) {
    return [field, value](std::string& bytes) {
        PutU32(bytes, B_HEADER_AT + field, value);
        const uint32_t size = 300 + sizeof(ExpectationHeader);
        PutU32(bytes, EntryChecksumAt(1),
               BitwiseCrc32c(bytes.substr(ENTRY_COUNT_AT, 4) + bytes.substr(EntryNameAt(1), 16) +
                             bytes.substr(B_HEADER_AT, size)));
    };
}

// The same with the header's own checksum made right again, so that the field itself is judged.
std::function<void(std::string&)> StatingHeaderField(size_t field, uint32_t value) {
    return [field, value](std::string& bytes) {
        PutU32(bytes, B_HEADER_AT + field, value);
        WritingHeaderField(
            28, BitwiseCrc32c(bytes.substr(ENTRY_COUNT_AT, 4) + bytes.substr(EntryNameAt(1), 16) +
                              bytes.substr(B_HEADER_AT, 28)))(bytes);
    };
}

class VerifyExpectationTest : public testing::TestWithParam<Damage> {
  protected:
    NativeScratchFolder scratch;
};

TEST_P(VerifyExpectationTest, NamesEveryProblemAndNothingElse) {
    std::string bytes = UpdaterFileBytes(MarkedTestPeImage(), PackageBytes(ExpectingFiles()));
    GetParam().change(bytes);
    const std::string path = scratch / "setup.exe";
    WriteFile(path, bytes);
    ExpectProblems(VerifyUpdater(path), path, GetParam().problems);
}

const std::string REFUSED = "; the updater would refuse the package";

const Damage EXPECTATION_DAMAGES[] = {
    {"Intact", [](std::string&) {}, {}},
    // Damage after building shows once, by the entry's checksum, which covers the header too.
    {"HeaderDamagedAfterBuilding",
     [](std::string& bytes) { bytes[B_HEADER_AT + 8] ^= 1; },
     {"entry 1 \"data\\b.pak\": its name or data does not match its checksum"}},
    {"FileDamagedAfterBuilding",
     [](std::string& bytes) { bytes.back() ^= 1; },
     {"entry 1 \"data\\b.pak\": its name or data does not match its checksum"}},
    {"ShorterThanItsHeader",
     [](std::string& bytes) {
         bytes.resize(B_HEADER_AT + 31);
         PutU32(bytes, EntrySizeAt(1), 31);
         PutU32(bytes, EntryChecksumAt(1),
                BitwiseCrc32c(bytes.substr(ENTRY_COUNT_AT, 4) + bytes.substr(EntryNameAt(1), 16) +
                              bytes.substr(B_HEADER_AT)));
     },
     {"entry 1 \"data\\b.pak\": its 31 bytes are shorter than its expectation header (32 "
      "bytes)" +
      REFUSED}},
    {"UnknownMagic",
     WritingHeaderField(0, 0x58585858),
     {"entry 1 \"data\\b.pak\": its expectation header has an unknown magic or version" + REFUSED}},
    {"UnknownVersion",
     WritingHeaderField(4, EXPECTATION_VERSION + 1),
     {"entry 1 \"data\\b.pak\": its expectation header has an unknown magic or version" + REFUSED}},
    {"HeaderWrittenWrongly",
     WritingHeaderField(8, 201),
     {"entry 1 \"data\\b.pak\": its expectation header does not match its checksum ("}},
    {"TargetSizeNotTheFilesAfterIt",
     StatingHeaderField(16, 299),
     {"entry 1 \"data\\b.pak\": its expectation header states a file of 299 bytes, but 300 bytes "
      "follow it" +
      REFUSED}},
    {"NoFileWithASize",
     [](std::string& bytes) { StatingHeaderField(24, EXPECT_NO_FILE)(bytes); },
     {"entry 1 \"data\\b.pak\": its expectation header states no file before the update, yet a "
      "size or CRC-32C of one" +
      REFUSED}},
    {"NeitherFileNorNoFile",
     StatingHeaderField(24, 2),
     {"entry 1 \"data\\b.pak\": its expectation header states neither a file nor no file before "
      "the update (2)" +
      REFUSED}},
    {"TargetChecksumNotTheFilesAfterIt",
     StatingHeaderField(20, 0x12345678),
     {"entry 1 \"data\\b.pak\": the file after its expectation header gives CRC-32C " +
      Hex8(BitwiseCrc32c(Bytes(300, 2))) + ", not the 12345678 that the header states"}},
};

INSTANTIATE_TEST_SUITE_P(Expectations, VerifyExpectationTest,
                         testing::ValuesIn(EXPECTATION_DAMAGES),
                         [](const testing::TestParamInfo<Damage>& info) {
                             return std::string(info.param.what);
                         });

// With the previous release, every expectation is compared with what it holds under the name.
struct PreviousRelease {
    const char* what;
    std::function<void(NativeScratchFolder&)> make;  // the release in "1.00"
    std::vector<std::string> problems;
};

class VerifyPreviousTest : public testing::TestWithParam<PreviousRelease> {
  protected:
    NativeScratchFolder scratch;
};

TEST_P(VerifyPreviousTest, NamesEveryExpectationTheReleaseDoesNotMeet) {
    const std::string path = scratch / "setup.exe";
    WriteFile(path, UpdaterFileBytes(MarkedTestPeImage(), PackageBytes(ExpectingFiles())));
    std::filesystem::create_directories(scratch / "1.00/data");
    GetParam().make(scratch);
    ExpectProblems(VerifyUpdater(path, nullptr, scratch / "1.00"), path, GetParam().problems);
}

const std::string B_REPLACES =
    "the file it replaces (200 bytes, CRC-32C " + Hex8(BitwiseCrc32c(Bytes(200, 7))) + ")";

const PreviousRelease PREVIOUS_RELEASES[] = {
    {"TheRelease",
     [](NativeScratchFolder& s) { WriteFile(s / "1.00/data/b.pak", Bytes(200, 7)); },
     {}},
    // Found as Windows finds it, whatever the case.
    {"TheReleaseInAnotherCase",
     [](NativeScratchFolder& s) {
         std::filesystem::rename(s / "1.00/data", s / "1.00/Data");
         WriteFile(s / "1.00/Data/B.PAK", Bytes(200, 7));
     },
     {}},
    {"FileMissing",
     [](NativeScratchFolder&) {},
     {"/1.00 has no file \"data\\b.pak\", where it expects " + B_REPLACES}},
    {"AnotherFile",
     [](NativeScratchFolder& s) { WriteFile(s / "1.00/data/b.pak", Bytes(201, 7)); },
     {"/1.00/data/b.pak (201 bytes, CRC-32C " + Hex8(BitwiseCrc32c(Bytes(201, 7))) + ") is not " +
      B_REPLACES}},
    {"AFileWhereNoneIsExpected",
     [](NativeScratchFolder& s) {
         WriteFile(s / "1.00/data/b.pak", Bytes(200, 7));
         WriteFile(s / "1.00/a.dat", "old");
     },
     {"/1.00/a.dat (3 bytes, CRC-32C " + Hex8(BitwiseCrc32c("old")) +
      ") is there, where it expects no file"}},
    {"AlreadyTheNewRelease",
     [](NativeScratchFolder& s) { WriteFile(s / "1.00/data/b.pak", Bytes(300, 2)); },
     {"/1.00/data/b.pak (300 bytes, CRC-32C " + Hex8(BitwiseCrc32c(Bytes(300, 2))) +
      ") is already the file it carries: is "}},
    {"AFolderWhereTheFileGoes",
     [](NativeScratchFolder& s) { std::filesystem::create_directory(s / "1.00/data/b.pak"); },
     {"/1.00/data/b.pak is a folder, where it expects " + B_REPLACES}},
};

INSTANTIATE_TEST_SUITE_P(Releases, VerifyPreviousTest, testing::ValuesIn(PREVIOUS_RELEASES),
                         [](const testing::TestParamInfo<PreviousRelease>& info) {
                             return std::string(info.param.what);
                         });

TEST(VerifyUpdaterTest, FileOf2GiBIsBeyondTheUpdatersReach) {
    NativeScratchFolder scratch;
    const std::string path = scratch / "setup.exe";
    WriteFile(path, UpdaterFileBytes(MarkedTestPeImage(), PackageBytes(FILES)));
    std::filesystem::resize_file(path, MAX_UPDATER_FILE_SIZE + 1);  // sparse, not written
    const std::vector<std::string> problems = VerifyUpdater(path);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("2147483648 bytes; the updater cannot address files of 2 GiB"),
              std::string::npos)
        << problems[0];
}

TEST(VerifyUpdaterTest, MissingFile) {
    NativeScratchFolder scratch;
    const std::vector<std::string> problems = VerifyUpdater(scratch / "none.exe");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("none.exe: cannot read: No such file"), std::string::npos);
}

}  // namespace
