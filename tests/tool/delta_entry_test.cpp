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
    ASSERT_TRUE(MakeDeltaEntry(oldPath, newPath, deltaPath, &error)) << error;
    const std::string stored = ReadFile(deltaPath);
    EXPECT_LT(stored.size(), 40000u);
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
    ASSERT_TRUE(MakeDeltaEntry(oldPath, newPath, deltaPath, &error)) << error;
    EXPECT_TRUE(ReadFile(deltaPath) == stored);
}

TEST_F(DeltaEntryTest, AppliesOnlyToTheFileItWasMadeFrom) {
    std::string error;
    ASSERT_TRUE(MakeDeltaEntry(oldPath, newPath, deltaPath, &error)) << error;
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

TEST(DeltaIsWorthItTest, SavesAtLeastATenthAndFourKiB) {
    EXPECT_TRUE(DeltaIsWorthIt(900, 100000));
    EXPECT_TRUE(DeltaIsWorthIt(90000, 100000));
    EXPECT_FALSE(DeltaIsWorthIt(90001, 100000));
    EXPECT_FALSE(DeltaIsWorthIt(100, 4000));  // saves less than 4 KiB
}

TEST(DeltaEntryFailures, NameTheMissingFile) {
    NativeScratchFolder scratch;
    WriteFile(scratch / "new", "new");
    std::string error;
    EXPECT_FALSE(MakeDeltaEntry(scratch / "missing", scratch / "new", scratch / "d", &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(scratch / "d"));
}

}  // namespace
