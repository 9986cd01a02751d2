// An updater ended while it stages a large file, or while it puts the staged files in place, as
// when the player ends it from the task manager: no clean-up runs, yet every target is the old
// file or the whole new one, the list is untouched, and the next run finishes the update and leaves
// nothing of the updater's own behind. And one target that cannot be replaced leaves every target
// as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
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
// as soon as the moment to end it has come.
class Killer {
  public:
    explicit Killer(std::function<bool()> moment) : moment_(moment) {}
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
            for (DWORD start = GetTickCount(); GetTickCount() - start < 60000 && !killed_;) {
                if (moment_()) killed_ = TerminateProcess(child_, KILLED) != 0;
                Sleep(0);
            }
        });
    }
    bool Killed() {
        if (watcher_.joinable()) watcher_.join();
        return killed_;
    }

  private:
    std::function<bool()> moment_;
    HANDLE child_ = nullptr;
    std::thread watcher_;
    std::atomic<bool> killed_{false};
};

// A game installed as its installer leaves it, the updater beside it, and runs of that updater
// answered Yes, each run to its end or ended at a chosen moment.
class InstalledGameTest : public testing::Test {
  protected:
    ScratchFolder scratch;
    std::string game = scratch / "game";
    std::string updater = scratch / "setup.exe";

    void Install(const std::vector<CarriedFile>& files) {
        ASSERT_TRUE(CreateFolder(game));
        for (const CarriedFile& file : files) {
            ASSERT_TRUE(WriteWholeFile(game + "\\" + file.name, file.data));
        }
        ASSERT_TRUE(WriteWholeFile(game + "\\uninst.lst", LIST_BEFORE));
        RemoveProductKey();
        ASSERT_TRUE(SetInstalledFolder(game));
    }
    void Ship(const std::vector<CarriedFile>& files) {
        const std::string image = ReadWholeFile(ProgramFolder() + "\\setup.exe");
        ASSERT_TRUE(WriteWholeFile(
            updater, UpdaterFileBytes(image, PackageBytes(files, Checksums::CRC32C))));
    }
    void TearDown() override { RemoveProductKey(); }

    DriveResult Run(std::function<void(const ShownDialog&)> onDialog = nullptr) {
        DriveOptions options;
        options.answer = IDYES;
        options.timeoutMs = 60000;
        options.onDialog = onDialog;
        return DriveProgram("\"" + updater + "\"", options);
    }
    // Ends the updater as soon as moment() holds, and checks that it was ended there.
    void RunKilledWhen(std::function<bool()> moment) {
        Killer killer(moment);
        const DriveResult run = Run([&](const ShownDialog& shown) { killer.OnDialog(shown); });
        ASSERT_TRUE(killer.Killed()) << "the run ended before that moment: " << ReportText(run);
        EXPECT_EQ(run.exitCode, KILLED);
        EXPECT_EQ(ReadWholeFile(game + "\\uninst.lst"), LIST_BEFORE);
        EXPECT_TRUE(FileExists(game + "\\~W")) << "a killed run leaves the record of its files";
    }
    // Each new file was just staged, so putting it over its old one waits for the system to send
    // its data to the disk (ext4 does so for a file renamed over another): the updater is ended
    // once the first old file is kept (as "~G"), while the replacements still wait. Where a run
    // ends before that moment anyway, the game is laid out again and the run repeated. True when a
    // run was ended there.
    bool KillWhilePuttingInPlace(const std::vector<CarriedFile>& installed,
                                 const std::vector<CarriedFile>& shipped) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            ScratchFolder::RemoveTree(game);
            Install(installed);
            Ship(shipped);
            if (testing::Test::HasFatalFailure()) return false;
            Killer killer([&] { return FileExists(game + "\\~G"); });
            const DriveResult run = Run([&](const ShownDialog& shown) { killer.OnDialog(shown); });
            if (killer.Killed()) {
                EXPECT_EQ(run.exitCode, KILLED);
                return true;
            }
        }
        return false;
    }
    // The next run finishes the update and leaves nothing of the updater's own.
    void ExpectTheNextRunFinishes(const std::vector<std::string>& files) {
        const DriveResult next = Run();
        EXPECT_EQ(next.exitCode, UPDATE_OK) << ReportText(next);
        EXPECT_EQ(ListFolder(game), files);
    }
};

TEST_F(InstalledGameTest, KilledWhileStagingEveryTargetIsOld) {
    ASSERT_NO_FATAL_FAILURE(Install({{"game.exe", "old game"}, {"big.pak", "old big"}}));
    const std::string big(192 * 0x100000, 'N');
    ASSERT_NO_FATAL_FAILURE(
        Ship({{"game.exe", "new game"}, {"big.pak", big}, {"last.txt", "last"}}));
    const std::string staged = game + "\\~1";  // where big.pak, the second entry, is staged
    ASSERT_NO_FATAL_FAILURE(RunKilledWhen([&] { return SizeOf(staged) >= 0x100000; }));
    EXPECT_EQ(ReadWholeFile(game + "\\game.exe"), "old game");
    EXPECT_EQ(ReadWholeFile(game + "\\big.pak"), "old big");
    EXPECT_FALSE(FileExists(game + "\\last.txt"));
    EXPECT_TRUE(FileExists(staged)) << "a killed run cleans nothing up";

    ExpectTheNextRunFinishes({"big.pak", "game.exe", "last.txt", "uninst.lst"});
    EXPECT_TRUE(ReadWholeFile(game + "\\big.pak") == big);
    EXPECT_EQ(ReadWholeFile(game + "\\uninst.lst"),
              std::string("game.exe\nbig.pak\nlast.txt\n\0", 27));
}

// A delta is applied into the staged file from the installed one: ended there, the installed
// file is untouched, and the next run applies the delta again.
TEST_F(InstalledGameTest, KilledWhileApplyingADeltaEveryTargetIsOld) {
    const std::string installed(96 * 0x100000, 'I');
    ASSERT_NO_FATAL_FAILURE(Install({{"game.exe", "old game"}, {"big.pak", installed}}));
    ASSERT_NO_FATAL_FAILURE(
        Ship({{"game.exe", "new game"},
              {"big.pak", DeltaBytes(installed, installed.size() - 10, "new ending"), true}}));
    const std::string staged = game + "\\~1";  // where big.pak, the second entry, is made
    ASSERT_NO_FATAL_FAILURE(RunKilledWhen([&] { return SizeOf(staged) >= 0x100000; }));
    EXPECT_TRUE(ReadWholeFile(game + "\\big.pak") == installed);
    EXPECT_EQ(ReadWholeFile(game + "\\game.exe"), "old game");

    ExpectTheNextRunFinishes({"big.pak", "game.exe", "uninst.lst"});
    EXPECT_TRUE(ReadWholeFile(game + "\\big.pak") ==
                installed.substr(0, installed.size() - 10) + "new ending");
}

// A compressed delta likewise, its output gathered and written a buffer at a time while its
// frames are decoded: ended there, the next run decodes it again from the installed file. The
// diff's zeros are RLE blocks, so that the updater file stays small while the file is large.
TEST_F(InstalledGameTest, KilledWhileDecodingACompressedDeltaEveryTargetIsOld) {
    const std::string installed = Bytes(96 * 0x100000, 3);
    const std::string made = installed.substr(0, 0x100000) + "new middle" +
                             installed.substr(0x100000, installed.size() - 0x100000 - 10) +
                             "new ending";
    const uint32_t size = static_cast<uint32_t>(installed.size());
    ASSERT_NO_FATAL_FAILURE(Install({{"game.exe", "old game"}, {"big.pak", installed}}));
    ASSERT_NO_FATAL_FAILURE(
        Ship({{"game.exe", "new game"},
              Compressed("big.pak", CompressedDelta(installed, made,
                                                    {{0x100000, 10, 0}, {size - 0x100000, 0, 0}})),
              {"last.txt", "last"}}));
    const std::string staged = game + "\\~1";  // where big.pak, the second entry, is made
    ASSERT_NO_FATAL_FAILURE(RunKilledWhen([&] { return SizeOf(staged) >= 0x100000; }));
    EXPECT_TRUE(ReadWholeFile(game + "\\big.pak") == installed);
    EXPECT_EQ(ReadWholeFile(game + "\\game.exe"), "old game");
    EXPECT_FALSE(FileExists(game + "\\last.txt"));
    EXPECT_TRUE(FileExists(staged)) << "a killed run cleans nothing up";

    ExpectTheNextRunFinishes({"big.pak", "game.exe", "last.txt", "uninst.lst"});
    EXPECT_TRUE(ReadWholeFile(game + "\\big.pak") == made);
    EXPECT_EQ(ReadWholeFile(game + "\\uninst.lst"),
              std::string("game.exe\nbig.pak\nlast.txt\n\0", 27));
}

TEST_F(InstalledGameTest, KilledWhilePuttingInPlaceEveryTargetIsOldOrNew) {
    const std::vector<std::string> names = {"a.pak", "b.pak", "c.pak"};
    const std::string newBig(64 * 0x100000, 'N');
    std::vector<CarriedFile> installed, shipped;
    for (const std::string& name : names) {
        installed.push_back({name, "old " + name});
        shipped.push_back({name, newBig});
    }
    installed.push_back({"game.exe", "old game"});
    shipped.push_back({"game.exe", "new game"});
    ASSERT_TRUE(KillWhilePuttingInPlace(installed, shipped))
        << "every run ended before it could be interrupted";
    EXPECT_EQ(ReadWholeFile(game + "\\uninst.lst"), LIST_BEFORE);
    EXPECT_TRUE(FileExists(game + "\\~W")) << "a killed run leaves the record of its files";
    for (const std::string& name : names) {
        const std::string bytes = ReadWholeFile(game + "\\" + name);
        EXPECT_TRUE(bytes == newBig || bytes == "old " + name) << name << ": " << bytes.size();
    }
    const std::string gameExe = ReadWholeFile(game + "\\game.exe");
    EXPECT_TRUE(gameExe == "new game" || gameExe == "old game") << gameExe;

    ExpectTheNextRunFinishes({"a.pak", "b.pak", "c.pak", "game.exe", "uninst.lst"});
    EXPECT_TRUE(ReadWholeFile(game + "\\c.pak") == newBig);
}

// The record of a killed run, damaged afterwards (a bad sector, a write torn by a power cut): its
// names cannot be trusted, yet the next run tells its own files by what they hold, each new file
// staged by its checksum, each kept one by being its target still or the file its entry replaces,
// and finishes the update with nothing of the updater's left.
TEST_F(InstalledGameTest, KilledWhilePuttingInPlaceThenTheRecordDamagedTheNextRunFinishes) {
    const std::vector<std::string> names = {"a.pak", "b.pak", "c.pak"};
    const std::string newBig(64 * 0x100000, 'N');
    const std::pair<const char*, std::function<void(std::string&)>> damages[] = {
        {"a name changed", [](std::string& record) { record[9] ^= 0x20; }},
        {"torn", [](std::string& record) { record.resize(100); }},
    };
    std::vector<CarriedFile> installed, shipped;
    for (const std::string& name : names) {
        installed.push_back({name, "old " + name});
        shipped.push_back({name, newBig, false, true, true, "old " + name});
    }
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.first);
        ASSERT_TRUE(KillWhilePuttingInPlace(installed, shipped))
            << "every run ended before it could be interrupted";
        std::string record = ReadWholeFile(game + "\\~W");
        ASSERT_EQ(record.substr(0, 4), "LWR2");
        damage.second(record);
        ASSERT_TRUE(WriteWholeFile(game + "\\~W", record));

        ExpectTheNextRunFinishes({"a.pak", "b.pak", "c.pak", "uninst.lst"});
        for (const std::string& name : names) {
            EXPECT_TRUE(ReadWholeFile(game + "\\" + name) == newBig) << name;
        }
    }
}

// A target held open in the middle of the directory: the targets before it were replaced and are
// put back, the one after it never touched.
TEST_F(InstalledGameTest, ATargetHeldOpenInTheMiddleLeavesEveryTargetAsItWas) {
    ASSERT_NO_FATAL_FAILURE(Install({{"a.dat", "old a"}, {"busy.dat", "old busy"}}));
    ASSERT_TRUE(SetFileAttributesA((game + "\\a.dat").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_NO_FATAL_FAILURE(
        Ship({{"a.dat", "new a"}, {"new.dat", "n"}, {"busy.dat", "new busy"}, {"z.dat", "z"}}));
    const std::map<std::string, std::string> before = SnapshotTree(game);
    const DWORD attributes = Attributes(game + "\\a.dat");
    HANDLE holder = CreateFileA((game + "\\busy.dat").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const DriveResult result = Run();
    CloseHandle(holder);
    EXPECT_EQ(result.exitCode, UPDATE_E_CREATE) << ReportText(result);
    EXPECT_EQ(SnapshotTree(game), before);
    EXPECT_EQ(Attributes(game + "\\a.dat"), attributes);
}

}  // namespace
