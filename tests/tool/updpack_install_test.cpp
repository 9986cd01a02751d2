// An updater built by the tool's library from the probe image, run for real: the package that the
// tool writes is the package that the updater installs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_updater.h"
#include "delta_entry.h"
#include "embedded_fixtures.h"
#include "extract_updater.h"
#include "exit_status.h"
#include "fixture_data.h"
#include "game_folder_test.h"
#include "package_format.h"
#include "updater_file.h"
#include "verify_updater.h"
#include "win32_files.h"

namespace {

const std::string LIST_BEFORE("C:\\Game\\game.exe\nold.dat\n\0", 26);

class UpdpackInstallTest : public GameFolderTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CreateGameFolder(LIST_BEFORE));
        ASSERT_TRUE(CreateDirectoryA((scratch / "in").c_str(), nullptr));
    }

    void Build(const std::vector<CarriedFile>& files) {
        std::vector<PackageInput> inputs;
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string path = scratch / ("in\\" + std::to_string(i));
            ASSERT_TRUE(WriteWholeFile(path, files[i].data));
            inputs.push_back({files[i].name, path});
        }
        std::string error;
        ASSERT_TRUE(
            BuildUpdater(ProgramFolder() + "\\apply_probe.exe", inputs, updater, nullptr, &error))
            << error;
    }
    DWORD Install() { return RunProgram(updater, "\"" + game + "\""); }
    std::string Game(const std::string& name) { return ReadWholeFile(game + "\\" + name); }
};

const std::vector<CarriedFile> RELEASE = {
    {"old.dat", "new version"},
    {"data\\x.pak", Bytes(3 * 0x100000 + 17, 1)},
    {"readme.txt", "hello\r\n"},
};

TEST_F(UpdpackInstallTest, UpdaterInstallsTheFilesAndExtendsTheList) {
    Build(RELEASE);
    // The linker's own image passes the same checks as the test images of the native build.
    EXPECT_EQ(VerifyUpdater(updater), std::vector<std::string>{});

    EXPECT_EQ(Install(), UPDATE_OK);
    for (const CarriedFile& file : RELEASE) EXPECT_EQ(Game(file.name), file.data) << file.name;
    EXPECT_EQ(Game("uninst.lst"), LIST_BEFORE.substr(0, 25) + "data\\x.pak\nreadme.txt\n" + '\0');
    EXPECT_EQ(ListFolder(game),
              (std::vector<std::string>{"data", "old.dat", "readme.txt", "uninst.lst"}));
}

TEST_F(UpdpackInstallTest, JapaneseNamesAreInstalledUnderTheirRealNames) {
    // The tool stores them in Shift_JIS; ソ's second byte, 5C, separates nothing.
    Build({{"ソフト.dat", "soft"}, {"data\\セーブ.dat", "save"}});
    EXPECT_EQ(VerifyUpdater(updater), std::vector<std::string>{});
    EXPECT_EQ(Install(), UPDATE_OK);
    EXPECT_EQ(Game("ソフト.dat"), "soft");
    EXPECT_EQ(Game("data\\セーブ.dat"), "save");
    EXPECT_EQ(ListFolder(game), (std::vector<std::string>{"data", "uninst.lst", "ソフト.dat"}));
}

TEST_F(UpdpackInstallTest, RebuildReplacesTheEarlierUpdater) {
    // rename() cannot replace a file on Windows; the tool must still put the new build in place.
    Build({{"old.dat", "first build"}});
    Build({{"old.dat", "second build"}});
    EXPECT_EQ(ListFolder(scratch.Path()), (std::vector<std::string>{"game", "in", "setup.exe"}));
    EXPECT_EQ(Install(), UPDATE_OK);
    EXPECT_EQ(Game("old.dat"), "second build");
}

TEST_F(UpdpackInstallTest, ExtractWritesWhatTheUpdaterInstalls) {
    Build(RELEASE);
    std::string error;
    ASSERT_TRUE(ExtractUpdater(updater, scratch / "out", nullptr, &error)) << error;
    EXPECT_EQ(ListFolder(scratch / "out"),
              (std::vector<std::string>{"data", "old.dat", "readme.txt"}));
    for (const CarriedFile& file : RELEASE) {
        EXPECT_EQ(ReadWholeFile(scratch / ("out\\" + file.name)), file.data) << file.name;
    }
}

// The tool's delta from the installed file to the new one. xdelta3 does not run under Wine, so the
// stream is one it made natively from the same two files, as the tool runs it without secondary
// compression or application header (tests/logic/vcdiff); the tool checks it with the updater's
// decoder and carries it as it carries its own.
class UpdpackDeltaInstallTest : public UpdpackInstallTest {
  protected:
    const std::string source = vcdiff_fixture::Source();
    const std::string target = vcdiff_fixture::Target();

    void BuildDelta() {
        const std::string stream = scratch / "in\\stream.vcdiff";
        const EmbeddedFixture* made = nullptr;
        for (size_t i = 0; i < EMBEDDED_FIXTURE_COUNT; ++i) {
            if (std::string(EMBEDDED_FIXTURES[i].name) == "level9-source-noappheader") {
                made = &EMBEDDED_FIXTURES[i];
            }
        }
        ASSERT_NE(made, nullptr);
        ASSERT_TRUE(WriteWholeFile(
            stream, std::string(reinterpret_cast<const char*>(made->bytes), made->size)));
        ASSERT_TRUE(CreateDirectoryA((scratch / "previous").c_str(), nullptr));
        ASSERT_TRUE(WriteWholeFile(scratch / "previous\\old.dat", source));
        ASSERT_TRUE(WriteWholeFile(scratch / "in\\new.dat", target));
        ASSERT_TRUE(WriteWholeFile(scratch / "in\\readme.txt", "hello\r\n"));
        std::string error;
        const std::string stored = scratch / "in\\old.dat.delta";
        ASSERT_TRUE(WrapDeltaStream(scratch / "previous\\old.dat", scratch / "in\\new.dat", stream,
                                    stored, nullptr, &error))
            << error;
        ASSERT_TRUE(BuildUpdater(ProgramFolder() + "\\apply_probe.exe",
                                 {PackageInput("old.dat", scratch / "in\\new.dat",
                                               scratch / "previous\\old.dat", stored),
                                  PackageInput("readme.txt", scratch / "in\\readme.txt")},
                                 updater, nullptr, &error))
            << error;
    }
};

TEST_F(UpdpackDeltaInstallTest, InstallsTheNewFileFromTheInstalledOne) {
    BuildDelta();
    ASSERT_TRUE(WriteWholeFile(game + "\\old.dat", source));
    EXPECT_EQ(VerifyUpdater(updater, nullptr, scratch / "previous"), std::vector<std::string>{});
    EXPECT_EQ(Install(), UPDATE_OK);
    EXPECT_TRUE(Game("old.dat") == target);
    EXPECT_EQ(Game("readme.txt"), "hello\r\n");
    // extract makes the same file from the previous release's, through Windows paths.
    std::string error;
    ASSERT_TRUE(ExtractUpdater(updater, scratch / "out", nullptr, &error, scratch / "previous"))
        << error;
    EXPECT_TRUE(ReadWholeFile(scratch / "out\\old.dat") == target);
}

TEST_F(UpdpackDeltaInstallTest, AnotherInstalledFileIsNotTheReleaseAndStaysAsItWas) {
    BuildDelta();
    std::string other = source;
    other[100] ^= 1;
    ASSERT_TRUE(WriteWholeFile(game + "\\old.dat", other));
    EXPECT_EQ(Install(), UPDATE_E_WRONG_RELEASE);
    EXPECT_TRUE(Game("old.dat") == other);
    EXPECT_EQ(ListFolder(game), (std::vector<std::string>{"data", "old.dat", "uninst.lst"}));
}

}  // namespace
