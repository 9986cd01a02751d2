// Runs natively and on Windows alike: both builds must fold names as the file system does, the
// native one through its C library, the Windows one through the system.
#include "package_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater_file.h"

namespace {

TEST(SameFileNameTest, FoldsEveryLetterAndBothSeparators) {
    const struct {
        const char16_t* a;
        const char16_t* b;
        bool same;
    } cases[] = {
        {u"data\\x.pak", u"DATA\\X.PAK", true},
        {u"ａ.pak", u"Ａ.pak", true},  // full width
        {u"αω.dat", u"ΑΩ.dat", true},  // Greek
        {u"яё.dat", u"ЯЁ.dat", true},  // Cyrillic
        {u"a/b.dat", u"A\\B.dat", true},
        {u"a/b.dat", u"a/b.dat", true},
        {u"Ａ.pak", u"A.pak", false},  // a full-width letter is another letter
        {u"a.pak", u"b.pak", false},
        {u"a.pak", u"a.pak ", false},
        {u"a\\b", u"a-b", false},
    };
    for (const auto& c : cases) {
        const std::u16string a = c.a, b = c.b;
        const auto length = [](const std::u16string& s) { return static_cast<uint32_t>(s.size()); };
        EXPECT_EQ(SameFileName(a.data(), length(a), b.data(), length(b)), c.same)
            << std::string(a.begin(), a.end());
        EXPECT_EQ(SameFileName(b.data(), length(b), a.data(), length(a)), c.same);
    }
}

struct MemoryFile {
    std::string bytes;
};

bool ReadMemory(void* context, uint32_t position, void* buffer, uint32_t count) {
    const std::string& bytes = static_cast<MemoryFile*>(context)->bytes;
    if (position > bytes.size() || count > bytes.size() - position) return false;
    memcpy(buffer, bytes.data() + position, count);
    return true;
}

PackageVerdict Read(const std::string& package, PackageReading* reading) {
    MemoryFile file = {UpdaterFileBytes(std::string(), package)};
    return ReadPackage({&file, static_cast<uint32_t>(file.bytes.size()), ReadMemory}, reading);
}

const std::string OLD = Bytes(5000, 3);

TEST(ReadPackageTest, GivesTheFirstRuleBrokenAndJudgesEveryEntry) {
    std::string tooShortDelta = PackageBytes({{"d.pak", "short", true}});
    std::string unknownDelta = PackageBytes({{"d.pak", DeltaBytes(OLD, 10, "x"), true}});
    PutU32(unknownDelta, PackageDataStart(1) - PACKAGE_OFFSET + 4, DELTA_VERSION + 1);
    std::string outside = PackageBytes({{"a.pak", "a"}});
    PutU32(outside, EntrySizeAt(0) - PACKAGE_OFFSET, 2);
    std::string tooMany = PackageBytes({});
    PutU32(tooMany, 12, MAX_PACKAGE_FILES + 1);
    const std::string delta = DeltaBytes(OLD, 10, "x");
    // A tag of a later kind, and the original layout's zero tag with stray checksum bytes.
    std::string laterKind = PackageBytes({{"a.pak", "a"}}, Checksums::CRC32C);
    PutU32(laterKind, EntryChecksumKindAt(0) - PACKAGE_OFFSET, 0x46323343);  // "C32F"
    std::string zeroTag = PackageBytes({{"a.pak", "a"}});
    PutU32(zeroTag, EntryChecksumAt(0) - PACKAGE_OFFSET, 0x12345678);
    // Expecting entries: a header changed in any field fails its own checksum, wherever the
    // entry's checksum is mended to fit the change.
    const CarriedFile expecting = {"e.pak", "new", false, true, true, "old"};
    const CarriedFile expectingNone = {"n.pak", "new", false, true, false, ""};
    const size_t header = PackageDataStart(1) - PACKAGE_OFFSET;
    std::string expectingSizeChanged = PackageBytes({expecting});
    PutU32(expectingSizeChanged, header + 8, 4);
    std::string expectingUnknown = PackageBytes({expecting});
    PutU32(expectingUnknown, header + 4, EXPECTATION_VERSION + 1);
    std::string expectingShort = PackageBytes({{"e.pak", "short", false, false}});
    memcpy(&expectingShort[EntryChecksumKindAt(0) - PACKAGE_OFFSET], "C32E", 4);
    std::string expectingNoneWithSize = PackageBytes({expecting});
    PutU32(expectingNoneWithSize, header + 24, EXPECT_NO_FILE);
    // The header's checksum and the entry's made to fit again, so that only the rule under test
    // can find the change.
    const auto mend = [header](std::string package) {
        const std::string countAndName = package.substr(12, 4) + package.substr(16, 16);
        PutU32(package, header + 28, BitwiseCrc32c(countAndName + package.substr(header, 28)));
        PutU32(package, 16 + 24, BitwiseCrc32c(countAndName + package.substr(header)));
        return package;
    };
    std::string expectingOtherLength = PackageBytes({expecting});
    PutU32(expectingOtherLength, header + 16, 4);
    expectingOtherLength = mend(expectingOtherLength);
    std::string expectingNoneWithSizeMended = mend(expectingNoneWithSize);
    std::string expectingMisstated = PackageBytes({expecting});
    PutU32(expectingMisstated, header + 20, BitwiseCrc32c("other"));
    expectingMisstated = mend(expectingMisstated);
    std::string expectingRenamed = PackageBytes({expecting});
    expectingRenamed[16] = 'f';  // the header's checksum covers the name
    const struct {
        const char* what;
        std::string package;
        PackageVerdict verdict;
    } cases[] = {
        {"whole files and a delta", PackageBytes({{"a.pak", "a"}, {"d.pak", delta, true}}),
         PACKAGE_SOUND},
        {"two whole files of one name", PackageBytes({{"a.pak", "a"}, {"A.PAK", "b"}}),
         PACKAGE_SOUND},
        {"too many files", tooMany, PACKAGE_TOO_MANY_FILES},
        {"a name refused", PackageBytes({{"..\\a.pak", "a"}}), PACKAGE_NAME_REFUSED},
        {"a kind this reader does not know", laterKind, PACKAGE_UNKNOWN_KIND},
        {"a zero tag with checksum bytes", zeroTag, PACKAGE_SOUND},
        {"data past the end", outside, PACKAGE_DATA_OUTSIDE},
        {"expecting a file, and expecting none",
         PackageBytes({expecting, expectingNone, {"a.pak", "a"}}), PACKAGE_SOUND},
        {"an expectation header changed", expectingSizeChanged, PACKAGE_EXPECTATION_HEADER},
        {"an expectation header of an unknown version", expectingUnknown,
         PACKAGE_EXPECTATION_HEADER},
        {"an expecting entry shorter than its header", expectingShort, PACKAGE_EXPECTATION_HEADER},
        {"an expectation header that gives another length", expectingOtherLength,
         PACKAGE_EXPECTATION_HEADER},
        {"expecting no file, with a previous size", expectingNoneWithSizeMended,
         PACKAGE_EXPECTATION_HEADER},
        {"an expecting entry renamed", expectingRenamed, PACKAGE_EXPECTATION_HEADER},
        // Found when the file is copied, as damage to the file's bytes is.
        {"an expectation header that misstates the new file's CRC", expectingMisstated,
         PACKAGE_SOUND},
        {"every checksum mended after a change of nothing", mend(PackageBytes({expecting})),
         PACKAGE_SOUND},
        {"an expecting entry and another of its file",
         PackageBytes({{"a.pak", "whole"}, {"A.PAK", "new", false, true, true, "old"}}),
         PACKAGE_BOUND_ENTRY_SHARES_FILE},
        {"two expecting entries of one file",
         PackageBytes({{"a.pak", "mid", false, true, true, "old"},
                       {"A.PAK", "new", false, true, true, "old"}}),
         PACKAGE_BOUND_ENTRY_SHARES_FILE},
        {"a delta shorter than its header", tooShortDelta, PACKAGE_DELTA_HEADER},
        {"a delta of an unknown version", unknownDelta, PACKAGE_DELTA_HEADER},
        {"a delta and a whole file, ASCII case",
         PackageBytes({{"d.pak", "whole"}, {"D.PAK", delta, true}}),
         PACKAGE_BOUND_ENTRY_SHARES_FILE},
        {"a delta and a whole file, full-width case",
         PackageBytes({{"\x82\x81.pak", "whole"}, {"\x82\x60.pak", delta, true}}),
         PACKAGE_BOUND_ENTRY_SHARES_FILE},
        {"a delta and a whole file, slash and backslash",
         PackageBytes({{"d\\e.pak", delta, true}, {"D/e.pak", "whole"}}),
         PACKAGE_BOUND_ENTRY_SHARES_FILE},
    };
    for (const auto& c : cases) {
        PackageReading reading;
        EXPECT_EQ(Read(c.package, &reading), c.verdict) << c.what;
    }
}

TEST(ReadPackageTest, NamesTheEarlierEntryOfTheSameFileAndOfAFolderClash) {
    PackageReading reading;
    ASSERT_EQ(
        Read(PackageBytes({{"a", "1"}, {"b.pak", "2"}, {"A\\x", "3"}, {"B.PAK", "4"}}), &reading),
        PACKAGE_SOUND);
    ASSERT_EQ(reading.entryCount, 4u);
    const uint32_t expected[][2] = {
        {NO_ENTRY, NO_ENTRY}, {NO_ENTRY, NO_ENTRY}, {NO_ENTRY, 0}, {1, NO_ENTRY}};
    for (uint32_t i = 0; i < reading.entryCount; ++i) {
        EXPECT_EQ(reading.entries[i].sameFileAs, expected[i][0]) << i;
        EXPECT_EQ(FindFolderClash(reading, i), expected[i][1]) << i;
    }
}

}  // namespace
