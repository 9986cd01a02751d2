// Delta entries as the tool makes them: with Debian's xdelta3, checked by the updater's decoder,
// and applied again for verify and extract.
#include "delta_entry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform.h"
#include "tool_test_files.h"

namespace {

// A release's large file, and the next release: bytes changed in scattered places and a run
// inserted, as a game's archive changes between two releases.
std::string OldRelease() {
    std::string bytes(0x300000, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string NewRelease(const std::string& old) {
    std::string bytes = old;
    for (size_t at = 1000; at < bytes.size(); at += 40000) bytes[at] ^= 0x5A;
    bytes.insert(0x180000, std::string(8192, 'N'));
    return bytes;
}

class DeltaEntryTest : public testing::Test {
  protected:
    NativeScratchFolder scratch;
    std::string oldPath = scratch / "old.pak";
    std::string newPath = scratch / "new.pak";
    std::string deltaPath = scratch / "new.pak.delta";
    void SetUp() override {
        WriteFile(oldPath, OldRelease());
        WriteFile(newPath, NewRelease(OldRelease()));
    }
    // Applies the stored bytes at deltaPath to old, as verify and extract do.
    bool Apply(const std::string& old, std::string* result, std::string* error) {
        std::unique_ptr<FILE, FileCloser> stored(OpenFile(deltaPath, "rb"));
        const std::string outPath = scratch / "applied";
        std::unique_ptr<FILE, FileCloser> out(OpenFile(outPath, "wb"));
        const uint32_t size = static_cast<uint32_t>(ReadFile(deltaPath).size());
        const bool applied = ApplyDeltaEntry(stored.get(), 0, size, old, out.get(), error);
        out.reset();
        *result = ReadFile(outPath);
        return applied;
    }
};

TEST_F(DeltaEntryTest, IsSmallAndMakesTheNewFileFromTheOld) {
    std::string error;
    DeltaApplyWork work;
    ASSERT_TRUE(MakeDeltaEntry(oldPath, newPath, deltaPath, &work, &error)) << error;
    const std::string stored = ReadFile(deltaPath);
    EXPECT_LT(stored.size(), 40000u);
    // What the decoder did while the delta was checked, for diff to weigh its speed.
    EXPECT_EQ(work.storedSize, stored.size());
    EXPECT_EQ(work.newSize, NewRelease(OldRelease()).size());
    EXPECT_GT(work.sourceReads, 0u);
    EXPECT_GE(work.sourceBytesRead, work.sourceReads);
    EXPECT_TRUE(DeltaIsWorthIt(stored.size(), NewRelease(OldRelease()).size()));
    DeltaHeader header;
    memcpy(&header, stored.data(), sizeof header);
    EXPECT_EQ(header.magic, DELTA_MAGIC);
    EXPECT_EQ(header.sourceSize, OldRelease().size());
    EXPECT_EQ(header.targetSize, NewRelease(OldRelease()).size());
    EXPECT_EQ(ListTree(scratch.Path()),
              (std::vector<std::string>{"new.pak", "new.pak.delta", "old.pak"}));

    std::string result;
    ASSERT_TRUE(Apply(oldPath, &result, &error)) << error;
    EXPECT_TRUE(result == NewRelease(OldRelease()));

    // The same files give the same bytes.
    ASSERT_TRUE(MakeDeltaEntry(oldPath, newPath, deltaPath, nullptr, &error)) << error;
    EXPECT_TRUE(ReadFile(deltaPath) == stored);
}

TEST_F(DeltaEntryTest, AppliesOnlyToTheFileItWasMadeFrom) {
    std::string error;
    ASSERT_TRUE(MakeDeltaEntry(oldPath, newPath, deltaPath, nullptr, &error)) << error;
    std::string other = OldRelease();
    other[5] ^= 1;
    WriteFile(scratch / "other.pak", other);
    std::string result;
    EXPECT_FALSE(Apply(scratch / "other.pak", &result, &error));
    EXPECT_NE(error.find("is not the file the delta was made from"), std::string::npos) << error;

    std::string damaged = ReadFile(deltaPath);
    damaged[damaged.size() / 2] ^= 0x20;
    WriteFile(deltaPath, damaged);
    EXPECT_FALSE(Apply(oldPath, &result, &error));
}

// Both edges exactly: a tenth of the new file saved, and 4096 bytes saved.
TEST(DeltaIsWorthItTest, SavesAtLeastATenthAndFourKiB) {
    const struct {
        uint64_t delta, whole;
        bool worth;
    } cases[] = {
        {900, 100000, true},    {90000, 100000, true},  // saves 10% exactly
        {90001, 100000, false},                         // a byte less
        {1000, 5096, true},                             // saves 4096 bytes exactly, and 80%
        {1001, 5096, false},                            // a byte less
        {100, 4000, false},                             // saves less than 4 KiB
        {0, 4096, true},        {0, 4095, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeltaIsWorthIt(c.delta, c.whole), c.worth) << c.delta << " for " << c.whole;
    }
}

TEST(DeltaEntryFailures, NameTheMissingFile) {
    NativeScratchFolder scratch;
    WriteFile(scratch / "new", "new");
    std::string error;
    EXPECT_FALSE(
        MakeDeltaEntry(scratch / "missing", scratch / "new", scratch / "d", nullptr, &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(scratch / "d"));
}

}  // namespace

// Work counted on real deltas (see the README's "Speed and memory"), and made-up ones either side.
TEST(WeighDeltaSpeedTest, CarriesADeltaUnlessItKeepsThePlayerWaitingLonger) {
    const double MIB = 1048576;
    struct Case {
        const char* name;
        DeltaApplyWork work;
        bool fastEnough;
        const char* note;  // the start of DescribeDeltaSpeed's words, or "" for none
    } cases[] = {
        {"a 1 GiB archive with 1% changed: long copies, read once",
         {1u << 30, 11000000, 1100, uint64_t(1100 * MIB)},
         true,
         ""},
        {"a recompiled 99 MiB program: slower, but spares 88 MB",
         {103778720, 15457485, 59961, uint64_t(441.8 * MIB)},
         true,
         "about 3.1 times as slow"},
        {"a 32 MiB archive reordered in 256-byte chunks: spares 33 MB",
         {33554432, 877000, 63162, uint64_t(408 * MIB)},
         true,
         "about 3.1 times as slow"},
        {"scattered reads that spare only 2 MB",
         {10 << 20, 8 << 20, 200000, 800 << 20},
         false,
         "about 12.6 times as slow"},
        {"the same reads in a file ten times as large, sparing 104 MB",
         {100 << 20, 100000, 200000, 800 << 20},
         true,
         "about 3.5 times as slow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeltaSpeed speed = WeighDeltaSpeed(c.work);
        EXPECT_EQ(speed.fastEnough, c.fastEnough) << speed.slowdown << " " << speed.addedSeconds;
        const std::string note = DescribeDeltaSpeed(speed);
        EXPECT_EQ(note.substr(0, strlen(c.note)), c.note) << note;
        EXPECT_EQ(note.empty(), *c.note == '\0');
        EXPECT_EQ(speed.slowdown > DELTA_MAX_SLOWDOWN, !note.empty());
    }
}
