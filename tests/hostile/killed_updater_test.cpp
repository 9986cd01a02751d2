// An updater ended while it copies a large file, as when the player ends it from the task manager:
// no clean-up runs, yet every target is the old file or the whole new one, the list is untouched,
// and the next run finishes the update and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dialog_driver.h"
#include "exit_status.h"
#include "game_registry.h"
#include "package_format.h"
#include "updater_file.h"
#include "win32_files.h"

namespace {

const DWORD KILLED = 0xDEAD;
const std::string LIST_BEFORE("game.exe\n\0", 10);

uint64_t SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
}

// While the question is open, finds the updater's process; once Yes is pressed, a watcher ends it
// as soon as the temporary file of the large target holds a first MiB.
class Killer {
  public:
    explicit Killer(const std::string& temporary) : temporary_(temporary) {}
    ~Killer() {
        if (watcher_.joinable()) watcher_.join();
        if (child_ != nullptr) CloseHandle(child_);
    }

    void OnDialog(const ShownDialog& shown) {
        if (shown.icon != DialogIcon::QUESTION || child_ != nullptr) return;
        DWORD id = 0;
        GetWindowThreadProcessId(FindWindowA("#32770", "Lantern Waltz"), &id);
        child_ = OpenProcess(PROCESS_TERMINATE, FALSE, id);
        if (child_ == nullptr) return;
        watcher_ = std::thread([this] {
            for (int i = 0; i < 30000 && !killed_; ++i) {
                if (SizeOf(temporary_) >= 0x100000) killed_ = TerminateProcess(child_, KILLED) != 0;
                Sleep(1);
            }
        });
    }
    bool Killed() {
        if (watcher_.joinable()) watcher_.join();
        return killed_;
    }

  private:
    std::string temporary_;
    HANDLE child_ = nullptr;
    std::thread watcher_;
    std::atomic<bool> killed_{false};
};

TEST(KilledUpdaterTest, EveryTargetIsOldOrNewAndTheNextRunFinishes) {
    ScratchFolder scratch;
    const std::string game = scratch / "game";
    ASSERT_TRUE(CreateDirectoryA(game.c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(game + "\\game.exe", "old game"));
    ASSERT_TRUE(WriteWholeFile(game + "\\big.pak", "old big"));
    ASSERT_TRUE(WriteWholeFile(game + "\\uninst.lst", LIST_BEFORE));
    RemoveProductKey();
    ASSERT_TRUE(SetInstalledFolder(game));

    const std::string big(192 * 0x100000, 'N');
    const std::vector<CarriedFile> files = {
        {"game.exe", "new game"}, {"big.pak", big}, {"last.txt", "last"}};
    const std::string image = ReadWholeFile(ProgramFolder() + "\\setup.exe");
    ASSERT_TRUE(WriteWholeFile(scratch / "setup.exe",
                               UpdaterFileBytes(image, PackageBytes(files, Checksums::CRC32C))));
    const std::string temporary = game + "\\~1";  // where big.pak, the second entry, is staged

    DriveOptions options;
    options.answer = IDYES;
    options.timeoutMs = 60000;
    Killer killer(temporary);
    options.onDialog = [&](const ShownDialog& shown) { killer.OnDialog(shown); };
    const DriveResult killedRun = DriveProgram("\"" + scratch / "setup.exe" + "\"", options);
    ASSERT_TRUE(killer.Killed()) << "the copy ended before it could be interrupted: "
                                 << ReportText(killedRun);
    EXPECT_EQ(killedRun.exitCode, KILLED);
    // Killed while staging: no target has been touched yet.
    EXPECT_EQ(ReadWholeFile(game + "\\game.exe"), "old game");
    EXPECT_EQ(ReadWholeFile(game + "\\big.pak"), "old big");
    EXPECT_FALSE(FileExists(game + "\\last.txt"));
    EXPECT_EQ(ReadWholeFile(game + "\\uninst.lst"), LIST_BEFORE);
    EXPECT_TRUE(FileExists(temporary)) << "a killed run cleans nothing up";
    EXPECT_TRUE(FileExists(game + "\\~W")) << "and leaves the record of its own files";

    options.onDialog = nullptr;
    const DriveResult nextRun = DriveProgram("\"" + scratch / "setup.exe" + "\"", options);
    EXPECT_EQ(nextRun.exitCode, UPDATE_OK) << ReportText(nextRun);
    EXPECT_EQ(ListFolder(game),
              (std::vector<std::string>{"big.pak", "game.exe", "last.txt", "uninst.lst"}));
    EXPECT_TRUE(ReadWholeFile(game + "\\big.pak") == big);
    EXPECT_EQ(ReadWholeFile(game + "\\uninst.lst"),
              std::string("game.exe\nbig.pak\nlast.txt\n\0", 27));
    RemoveProductKey();
}

}  // namespace
