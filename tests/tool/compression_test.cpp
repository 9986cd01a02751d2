// Compressed entries on the publisher's side: the form chosen for each kind of file, the stored
// bytes given back by the updater's own decoder, and updaters built with them listed, verified and
// extracted as the updater reads them.
#include "compression.h"

#include <gtest/gtest.h>

#include <random>

#include "build_updater.h"
#include "extract_updater.h"
#include "list_updater.h"
#include "package_reader.h"
#include "tool_test_files.h"
#include "updater_directory.h"
#include "verify_updater.h"

namespace {

std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// Text that compresses, as a game's script does.
std::string Script(size_t lines, uint32_t seed) {
    std::mt19937 random(seed);
    const char* const words[] = {"lantern", "waltz", "night", "kettle", "copper", "door", "rain"};
    std::string text;
    for (size_t i = 0; i < lines; ++i) {
        for (int w = random() % 8 + 2; w != 0; --w) text += std::string(words[random() % 7]) + " ";
        text += "\r\n";
    }
    return text;
}

uint32_t GetU32(const std::string& bytes, size_t at) {
    uint32_t value;
    memcpy(&value, &bytes[at], 4);
    return value;
}

// A recompiled program: the old code with every 32-bit value near a moved address shifted, and
// some code inserted.
std::pair<std::string, std::string> RecompiledPair() {
    std::string old = RandomBytes(600000, 7);
    for (size_t at = 0; at + 4 <= old.size(); at += 16) PutU32(old, at, 0x00401000 + at);
    std::string next = old.substr(0, 300000) + RandomBytes(5000, 8) + old.substr(300000);
    for (size_t at = 0; at + 4 <= next.size(); at += 16) PutU32(next, at, GetU32(next, at) + 0x40);
    return {old, next};
}

struct FormCase {
    const char* what;
    std::string previous;  // empty: no previous file
    std::string next;
    uint32_t previousKind;
    uint32_t form;       // the form the tool keeps
    double mostOfWhole;  // the stored bytes' largest share of the file
};

class CompressionTest : public testing::TestWithParam<FormCase> {
  protected:
    NativeScratchFolder scratch;
};

TEST_P(CompressionTest, KeepsTheSmallerFormAndTheDecoderGivesTheFileBack) {
    if (!CanCompress()) GTEST_SKIP() << "built without libzstd";
    const FormCase& c = GetParam();
    WriteFile(scratch / "new", c.next);
    CompressionRequest request;
    request.newPath = scratch / "new";
    request.previous = c.previousKind;
    if (!c.previous.empty()) {
        WriteFile(scratch / "old", c.previous);
        request.previousPath = scratch / "old";
    }
    CompressionResult result;
    std::string error;
    ASSERT_TRUE(MakeCompressedEntry(request, scratch / "stored", &result, &error)) << error;
    const std::string stored = ReadFile(scratch / "stored");
    EXPECT_EQ(result.storedSize, stored.size());
    EXPECT_EQ(result.form, c.form);
    EXPECT_LE(stored.size(), c.mostOfWhole * c.next.size() + sizeof(CompressedHeader) + 64);
    CompressedHeader h;
    memcpy(&h, stored.data(), sizeof h);
    EXPECT_EQ(h.previous, c.previousKind);
    EXPECT_EQ(h.targetSize, c.next.size());
    EXPECT_EQ(h.previousSize, c.previous.size());
    EXPECT_EQ(uint64_t{h.frameSizes[0]} + h.frameSizes[1] + h.frameSizes[2] + sizeof h,
              stored.size());

    FILE* package = fopen((scratch / "stored").c_str(), "rb");
    FILE* out = fopen((scratch / "made").c_str(), "wb");
    ASSERT_TRUE(package != nullptr && out != nullptr);
    EXPECT_TRUE(DecodeCompressedStored(package, 0, static_cast<uint32_t>(stored.size()),
                                       c.previous.empty() ? "" : scratch / "old", out, &error))
        << error;
    fclose(out);
    fclose(package);
    EXPECT_EQ(ReadFile(scratch / "made"), c.next);
}

const std::pair<std::string, std::string> RECOMPILED = RecompiledPair();

INSTANTIATE_TEST_SUITE_P(
    Forms, CompressionTest,
    testing::Values(FormCase{"a new script", "", Script(20000, 1), EXPECT_NO_FILE, COMPRESSED_WHOLE,
                             0.2},
                    FormCase{"a script over whatever is there", "", Script(20000, 2), EXPECT_ANY,
                             COMPRESSED_WHOLE, 0.2},
                    FormCase{"an empty file", "", "", EXPECT_NO_FILE, COMPRESSED_WHOLE, 1},
                    FormCase{"a recompiled program", RECOMPILED.first, RECOMPILED.second,
                             EXPECT_FILE, COMPRESSED_DELTA, 0.05},
                    FormCase{"a script with lines edited", Script(20000, 3),
                             Script(9000, 3) + "edited\r\n" + Script(20000, 3).substr(400000),
                             EXPECT_FILE, COMPRESSED_DELTA, 0.05},
                    FormCase{"a file that has nothing of its previous one", RandomBytes(100000, 4),
                             Script(20000, 5), EXPECT_FILE, COMPRESSED_WHOLE, 0.2},
                    FormCase{"random bytes, a byte changed", RandomBytes(300000, 6),
                             RandomBytes(150000, 6) + "x" + RandomBytes(300000, 6).substr(150001),
                             EXPECT_FILE, COMPRESSED_DELTA, 0.01}),
    [](const testing::TestParamInfo<FormCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p) {
            if (isalnum(static_cast<unsigned char>(*p))) name += *p;
        }
        return name;
    });

class CompressedUpdaterTest : public testing::Test {
  protected:
    NativeScratchFolder scratch;
    void SetUp() override {
        if (!CanCompress()) GTEST_SKIP() << "built without libzstd";
        WriteFile(scratch / "setup.exe", MarkedTestPeImage());
        std::filesystem::create_directories(scratch / "1.00");
        WriteFile(scratch / "1.00/game.exe", RECOMPILED.first);
        WriteFile(scratch / "script.txt", Script(5000, 9));
        WriteFile(scratch / "game.exe", RECOMPILED.second);
    }
    std::vector<PackageInput> Inputs() {
        std::vector<PackageInput> inputs = {{"game.exe", scratch / "game.exe"},
                                            {"data\\script.txt", scratch / "script.txt"}};
        inputs[0].replaces = Replaces::FILE;
        inputs[0].previousPath = scratch / "1.00/game.exe";
        for (PackageInput& input : inputs) input.compress = true;
        return inputs;
    }
};

TEST_F(CompressedUpdaterTest, BuildsWhatTheUpdaterReadsAndVerifyAndExtractGiveTheFilesBack) {
    std::string error;
    BuildReport report;
    ASSERT_TRUE(
        BuildUpdater(scratch / "setup.exe", Inputs(), scratch / "out.exe", nullptr, &report))
        << testing::PrintToString(report.problems);
    EXPECT_EQ(report.compressed, 2u);

    FILE* file = fopen((scratch / "out.exe").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    UpdaterDirectory directory;
    ASSERT_TRUE(ReadUpdaterDirectory(file, scratch / "out.exe", &directory, &error)) << error;
    fclose(file);
    // The headers are sealed for their entries: the updater's reading finds them sound.
    EXPECT_EQ(directory.verdict, PACKAGE_SOUND);
    EXPECT_EQ(directory.reading.entries[0].compressed.header.form, COMPRESSED_DELTA);
    EXPECT_EQ(directory.reading.entries[1].compressed.header.form, COMPRESSED_WHOLE);
    EXPECT_EQ(directory.reading.entries[1].compressed.header.previous, EXPECT_ANY);
    const std::string listing = FormatListing(scratch / "out.exe", directory);
    EXPECT_NE(listing.find("compressed delta from"), std::string::npos) << listing;
    EXPECT_NE(listing.find("compressed whole"), std::string::npos) << listing;

    EXPECT_EQ(VerifyUpdater(scratch / "out.exe", nullptr, scratch / "1.00", false),
              std::vector<std::string>());
    ASSERT_TRUE(
        ExtractUpdater(scratch / "out.exe", scratch / "x", nullptr, &error, scratch / "1.00"))
        << error;
    EXPECT_EQ(ReadFile(scratch / "x/game.exe"), RECOMPILED.second);
    EXPECT_EQ(ReadFile(scratch / "x/data/script.txt"), ReadFile(scratch / "script.txt"));
    // Without the previous release the delta cannot be made, and nothing is written.
    EXPECT_FALSE(ExtractUpdater(scratch / "out.exe", scratch / "y", nullptr, &error));
    EXPECT_NE(error.find("--previous"), std::string::npos) << error;
}

TEST_F(CompressedUpdaterTest, VerifyNamesFramesThatDoNotGiveTheFileBackAndAWrongRelease) {
    std::string error;
    ASSERT_TRUE(BuildUpdater(scratch / "setup.exe", Inputs(), scratch / "out.exe", nullptr, &error))
        << error;
    // Another previous release: the delta makes another file.
    std::filesystem::create_directories(scratch / "0.99");
    std::string other = RECOMPILED.first;
    other[1000] ^= 1;
    WriteFile(scratch / "0.99/game.exe", other);
    const std::vector<std::string> problems =
        VerifyUpdater(scratch / "out.exe", nullptr, scratch / "0.99", false);
    ASSERT_EQ(problems.size(), 1u) << testing::PrintToString(problems);
    EXPECT_NE(problems[0].find("makes another file"), std::string::npos) << problems[0];
}

TEST_F(CompressedUpdaterTest, AnImageWithoutTheKindIsRefusedNamingTheFix) {
    WriteFile(scratch / "old-setup.exe", MarkedTestPeImage(3, 15));
    BuildReport report;
    EXPECT_FALSE(
        BuildUpdater(scratch / "old-setup.exe", Inputs(), scratch / "out.exe", nullptr, &report));
    ASSERT_EQ(report.problems.size(), 1u) << testing::PrintToString(report.problems);
    EXPECT_NE(report.problems[0].find("as compressed files"), std::string::npos);
    EXPECT_NE(report.problems[0].find("build without --compress"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(scratch / "out.exe"));
}

}  // namespace
