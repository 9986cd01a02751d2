// Runs natively and on Windows alike: both builds must fold names as the file system does, the
// native one through its C library, the Windows one through the system.
#include "package_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "package_kinds.h"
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
        // A compressed entry is bound whatever it replaces, even over whatever is there.
        {"compressed entries beside other files",
         PackageBytes({{"a.pak", "a"},
                       Compressed("z.pak", CompressedWhole("new")),
                       Compressed("d.pak", CompressedDelta(OLD, "new"))}),
         PACKAGE_SOUND},
        {"a whole file and a compressed one of its file",
         PackageBytes({{"z.pak", "whole"}, Compressed("Z.PAK", CompressedWhole("new"))}),
         PACKAGE_BOUND_ENTRY_SHARES_FILE},
        {"a compressed delta and a whole file of its file",
         PackageBytes({Compressed("d/e.pak", CompressedDelta(OLD, "new")), {"D\\E.pak", "x"}}),
         PACKAGE_BOUND_ENTRY_SHARES_FILE},
        {"two compressed entries of one file",
         PackageBytes({Compressed("z.pak", CompressedWhole("mid")),
                       Compressed("z.pak", CompressedWhole("new"))}),
         PACKAGE_BOUND_ENTRY_SHARES_FILE},
        {"a compressed entry and a VCDIFF delta of one file",
         PackageBytes({Compressed("d.pak", CompressedWhole("new")), {"d.pak", delta, true}}),
         PACKAGE_BOUND_ENTRY_SHARES_FILE},
    };
    for (const auto& c : cases) {
        PackageReading reading;
        EXPECT_EQ(Read(c.package, &reading), c.verdict) << c.what;
    }
}

const std::string NEW = Bytes(3000, 8);

CompressedEntry Altered(CompressedEntry entry, std::function<void(CompressedHeader&)> alter) {
    entry.alter = alter;
    return entry;
}

CompressedEntry WithFrames(CompressedEntry entry, std::vector<std::string> frames) {
    entry.frames = frames;
    return entry;
}

// The header of a compressed entry, second in its package: each form and each previous that is
// sound, then every field changed (its checksum taken again, so that only the rule under test can
// find the change) or damaged.
TEST(ReadPackageTest, JudgesEveryFieldOfACompressedHeader) {
    const CompressedEntry whole = CompressedWhole(NEW, EXPECT_FILE, OLD);
    const CompressedEntry noFile = CompressedWhole(NEW, EXPECT_NO_FILE);
    const CompressedEntry anyFile = CompressedWhole(NEW);
    const CompressedEntry delta = CompressedDelta(OLD, NEW);
    const auto package = [](const CompressedEntry& entry) {
        return PackageBytes({{"a.pak", "a"}, Compressed("z.pak", entry)});
    };
    const auto damaged = [&](const CompressedEntry& entry,
                             std::function<void(std::string&)> damage) {
        std::string bytes = package(entry);
        damage(bytes);
        return bytes;
    };
    const size_t header = CompressedHeaderAt(package(whole), 0, 1);
    // A C32Z entry of fewer bytes than a header.
    std::string shortEntry =
        PackageBytes({{"a.pak", "a"}, {"z.pak", std::string(47, 'z')}}, Checksums::CRC32C);
    memcpy(&shortEntry[16 + 32 + 28], "C32Z", 4);
    const struct {
        const char* what;
        std::string package;
        HeaderState state;
    } cases[] = {
        {"a whole file over the file it replaces", package(whole), HEADER_KNOWN},
        {"a whole file over an empty file", package(CompressedWhole(NEW, EXPECT_FILE, "")),
         HEADER_KNOWN},
        {"a whole file where no file is", package(noFile), HEADER_KNOWN},
        {"a whole file over whatever is there", package(anyFile), HEADER_KNOWN},
        {"an empty whole file", package(CompressedWhole("")), HEADER_KNOWN},
        {"a delta", package(delta), HEADER_KNOWN},
        {"a delta to an empty file", package(CompressedDelta(OLD, "")), HEADER_KNOWN},
        {"fewer stored bytes than a header", shortEntry, HEADER_SHORT},
        {"another magic", package(Altered(whole, [](CompressedHeader& h) { h.magic ^= 1; })),
         HEADER_UNKNOWN},
        {"a later version",
         package(Altered(delta, [](CompressedHeader& h) { h.version = COMPRESSED_VERSION + 1; })),
         HEADER_UNKNOWN},
        {"version 0", package(Altered(anyFile, [](CompressedHeader& h) { h.version = 0; })),
         HEADER_UNKNOWN},
        {"a form of neither kind",
         package(Altered(whole, [](CompressedHeader& h) { h.form = COMPRESSED_DELTA + 1; })),
         HEADER_DAMAGED},
        {"a whole file's frame called a delta",
         package(Altered(whole, [](CompressedHeader& h) { h.form = COMPRESSED_DELTA; })),
         HEADER_DAMAGED},
        {"a delta's frames called a whole file",
         package(Altered(delta, [](CompressedHeader& h) { h.form = COMPRESSED_WHOLE; })),
         HEADER_DAMAGED},
        {"an unknown previous",
         package(Altered(whole, [](CompressedHeader& h) { h.previous = EXPECT_ANY + 1; })),
         HEADER_DAMAGED},
        {"no file expected, with a previous size",
         package(Altered(noFile, [](CompressedHeader& h) { h.previousSize = 1; })), HEADER_DAMAGED},
        {"no file expected, with a previous checksum",
         package(Altered(noFile, [](CompressedHeader& h) { h.previousChecksum = 1; })),
         HEADER_DAMAGED},
        {"any file, with a previous size",
         package(Altered(anyFile, [](CompressedHeader& h) { h.previousSize = 1; })),
         HEADER_DAMAGED},
        {"any file, with a previous checksum",
         package(Altered(anyFile, [](CompressedHeader& h) { h.previousChecksum = 1; })),
         HEADER_DAMAGED},
        {"a delta from no file",
         package(Altered(delta,
                         [](CompressedHeader& h) {
                             h.previous = EXPECT_NO_FILE;
                             h.previousSize = h.previousChecksum = 0;
                         })),
         HEADER_DAMAGED},
        {"a delta from whatever is there",
         package(Altered(delta,
                         [](CompressedHeader& h) {
                             h.previous = EXPECT_ANY;
                             h.previousSize = 0;
                             h.previousChecksum = 0;
                         })),
         HEADER_DAMAGED},
        {"a frame one byte short of the stored bytes",
         package(Altered(whole, [](CompressedHeader& h) { --h.frameSizes[0]; })), HEADER_DAMAGED},
        {"a frame one byte past the stored bytes",
         package(Altered(whole, [](CompressedHeader& h) { ++h.frameSizes[0]; })), HEADER_DAMAGED},
        {"a delta's last frame one byte short",
         package(Altered(delta, [](CompressedHeader& h) { --h.frameSizes[2]; })), HEADER_DAMAGED},
        {"a delta's frames one byte moved between them",
         package(Altered(delta,
                         [](CompressedHeader& h) {
                             --h.frameSizes[0];
                             ++h.frameSizes[1];
                         })),
         HEADER_KNOWN},  // the frames' own bytes show it, when they are decoded
        {"a frame of 0xFFFFFFFF bytes",
         package(Altered(delta, [](CompressedHeader& h) { h.frameSizes[2] = 0xFFFFFFFF; })),
         HEADER_DAMAGED},
        // Their sum in 32 bits is the stored size again.
        {"frame sizes that wrap around",
         package(Altered(delta,
                         [](CompressedHeader& h) {
                             h.frameSizes[1] += 0x80000000;
                             h.frameSizes[2] += 0x80000000;
                         })),
         HEADER_DAMAGED},
        {"bytes after the last frame",
         package(WithFrames(delta, {delta.frames[0], delta.frames[1], delta.frames[2], "x"})),
         HEADER_DAMAGED},
        {"a whole file without its frame", package(WithFrames(anyFile, {})), HEADER_DAMAGED},
        {"a whole file with a second frame",
         package(WithFrames(anyFile, {anyFile.frames[0], ZstdFrame("")})), HEADER_DAMAGED},
        {"a whole file whose frame is counted second",
         package(WithFrames(anyFile, {"", anyFile.frames[0]})), HEADER_DAMAGED},
        {"a delta without its control frame",
         package(WithFrames(delta, {"", delta.frames[1], delta.frames[2]})), HEADER_DAMAGED},
        {"a delta without its diff frame",
         package(WithFrames(delta, {delta.frames[0], "", delta.frames[2]})), HEADER_DAMAGED},
        {"a delta without its extra frame",
         package(WithFrames(delta, {delta.frames[0], delta.frames[1], ""})), HEADER_DAMAGED},
        {"a delta's frames that all hold nothing",
         package(WithFrames(delta, {ZstdFrame(""), ZstdFrame(""), ZstdFrame("")})), HEADER_KNOWN},
        {"the header's checksum changed",
         damaged(whole, [&](std::string& bytes) { bytes[header + 44] ^= 0x10; }), HEADER_DAMAGED},
        {"a stated size changed after the checksum was taken",
         damaged(delta, [&](std::string& bytes) { bytes[header + 24] ^= 0x01; }), HEADER_DAMAGED},
        // The checksum covers the name: a header moved to another entry shows too.
        {"the entry renamed", damaged(whole, [](std::string& bytes) { bytes[16 + 32] = 'y'; }),
         HEADER_DAMAGED},
    };
    for (const auto& c : cases) {
        PackageReading reading;
        EXPECT_EQ(Read(c.package, &reading),
                  c.state == HEADER_KNOWN ? PACKAGE_SOUND : PACKAGE_COMPRESSED_HEADER)
            << c.what;
        EXPECT_EQ(reading.entries[1].kind, ENTRY_COMPRESSED) << c.what;
        EXPECT_EQ(reading.entries[1].compressed.state, c.state) << c.what;
        EXPECT_EQ(reading.entries[0].compressed.state, HEADER_NONE) << c.what;
    }
}

// What a compressed header says of its target, in the words of a delta's header or of an
// expectation header: the updater checks the installed game, and tells its own files, by these.
TEST(ReadPackageTest, ACompressedHeaderSaysWhatItsTargetHoldsAsADeltaOrAnExpectationDoes) {
    PackageReading reading;
    ASSERT_EQ(Read(PackageBytes({Compressed("w.pak", CompressedWhole(NEW, EXPECT_FILE, OLD)),
                                 Compressed("n.pak", CompressedWhole(NEW, EXPECT_NO_FILE)),
                                 Compressed("a.pak", CompressedWhole(NEW)),
                                 Compressed("d.pak", CompressedDelta(OLD, NEW)),
                                 {"c.pak", "c"}},
                                Checksums::CRC32C),
                   &reading),
              PACKAGE_SOUND);
    const uint32_t oldSize = static_cast<uint32_t>(OLD.size()), oldCrc = BitwiseCrc32c(OLD);
    const uint32_t newSize = static_cast<uint32_t>(NEW.size()), newCrc = BitwiseCrc32c(NEW);
    const struct {
        bool expects;
        uint32_t previous, previousSize, previousCrc;
        bool delta;
    } expected[] = {{true, EXPECT_FILE, oldSize, oldCrc, false},
                    {true, EXPECT_NO_FILE, 0, 0, false},
                    {false, 0, 0, 0, false},
                    {false, 0, 0, 0, true},
                    {false, 0, 0, 0, false}};
    for (uint32_t i = 0; i < reading.entryCount; ++i) {
        SCOPED_TRACE(i);
        ExpectationHeader expectation = {};
        ASSERT_EQ(ExpectationViewOf(reading.entries[i], &expectation), expected[i].expects);
        if (expected[i].expects) {
            EXPECT_EQ(expectation.previous, expected[i].previous);
            EXPECT_EQ(expectation.previousSize, expected[i].previousSize);
            EXPECT_EQ(expectation.previousChecksum, expected[i].previousCrc);
            EXPECT_EQ(expectation.targetSize, newSize);
            EXPECT_EQ(expectation.targetChecksum, newCrc);
        }
        DeltaHeader delta = {};
        ASSERT_EQ(DeltaViewOf(reading.entries[i], &delta), expected[i].delta);
        if (expected[i].delta) {
            EXPECT_EQ(delta.sourceSize, oldSize);
            EXPECT_EQ(delta.sourceChecksum, oldCrc);
            EXPECT_EQ(delta.targetSize, newSize);
            EXPECT_EQ(delta.targetChecksum, newCrc);
        }
    }
}

// The image's marker (res/package_kinds.rc) names a bit for every kind that the reader accepts,
// so that the tool joins compressed entries only to an image that installs them.
TEST(ImageKindOfTest, EveryTagTheReaderAcceptsHasItsOwnBitInTheMarker) {
    const struct {
        const char* tag;
        EntryKind kind;
    } tags[] = {{"\0\0\0\0", ENTRY_WHOLE},
                {"C32C", ENTRY_WHOLE_CRC32C},
                {"C32D", ENTRY_DELTA},
                {"C32E", ENTRY_WHOLE_EXPECTING},
                {"C32Z", ENTRY_COMPRESSED}};
    uint32_t bits = 0;
    for (const auto& t : tags) {
        PackageEntry entry = {};
        memcpy(&entry.checksumKind, t.tag, 4);
        EXPECT_EQ(KindOfEntry(entry), t.kind) << t.tag;
        const uint32_t bit = ImageKindOf(t.kind);
        EXPECT_EQ(bit & (bit - 1), 0u) << t.tag << ": one bit";
        EXPECT_EQ(bits & bit, 0u) << t.tag << ": a bit of its own";
        bits |= bit;
    }
    EXPECT_EQ(bits, static_cast<uint32_t>(IMAGE_KINDS));
    EXPECT_EQ(ImageKindOf(ENTRY_COMPRESSED), static_cast<uint32_t>(IMAGE_KIND_COMPRESSED));
    EXPECT_EQ(ImageKindOf(ENTRY_UNKNOWN_KIND), 0u);
    EXPECT_EQ(PACKAGE_FORMAT_VERSION, 4);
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
