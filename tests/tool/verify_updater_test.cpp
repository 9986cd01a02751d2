// Verifying updater files: each kind of damage is named, and nothing else is.
#include "verify_updater.h"

#include <gtest/gtest.h>

#include <functional>

#include "build_updater.h"
#include "tool_test_files.h"
#include "updater_file.h"

namespace {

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
