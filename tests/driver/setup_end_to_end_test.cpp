// The real setup.exe, padded and with a package appended, run as the player meets it: the test
// sets the registry, starts the updater, reads every message box it shows, answers it and checks
// the full exit status and what was written.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "box_font.h"
#include "dialog_driver.h"
#include "expected_texts.h"
#include "game_folder_test.h"
#include "game_registry.h"
#include "exit_status.h"
#include "package_format.h"
#include "updater_file.h"
#include "win32_files.h"

namespace {

// Spelled out here rather than taken from the driver, so that a typo there fails a test.
const char UPDATER_MUTEX[] = "Updater for LanternWaltz is executing.";
const char GAME_MUTEX[] = "Velmor General Interpreter for LanternWaltz is executing.";

const DWORD STATUS_NOT_INSTALLED = 0xFFFFFFFF;
const DWORD STATUS_GAME_RUNNING = 0xFFFFFFFE;
const DWORD STATUS_DECLINED = 0xFFFFFFFD;
const DWORD STATUS_ALREADY_RUNNING = 0xFFFFFFFC;
const DWORD STATUS_BAD_COMMAND_LINE = 0xFFFFFFFB;

const std::string LIST_BEFORE("game.exe\nsave\\slot1.dat\n\0", 25);

// A folder (Windows path) named by UPDATER_SCREENSHOTS keeps a screenshot of every kind of box,
// named after it (scripts/screenshots makes the README's from them); empty when none is asked for.
std::string ScreenshotsFolder() {
    const char* folder = getenv("UPDATER_SCREENSHOTS");
    return folder != nullptr ? folder : "";
}

void ExpectDialog(const ShownDialog& shown, const ExpectedText& text, DialogIcon icon) {
    EXPECT_EQ(Utf8(shown.text), Utf8(InThisRunsLanguage(text)));
    // Readable where it is shown: no character that the box's font would draw as an empty square.
    EXPECT_EQ(UndrawableCharacters(shown.text), 0u) << Utf8(shown.text);
    if (!shown.screenshot.empty()) {
        const std::string kept = ScreenshotsFolder() + "\\" + text.box + ".bmp";
        EXPECT_TRUE(CopyFileA(shown.screenshot.c_str(), kept.c_str(), FALSE)) << kept;
    }
    EXPECT_STREQ(IconName(shown.icon), IconName(icon));
    if (icon == DialogIcon::QUESTION) {
        EXPECT_EQ(shown.buttons, (std::vector<int>{IDYES, IDNO}));
        EXPECT_STREQ(ButtonName(shown.defaultButton), "no");
    } else {
        EXPECT_EQ(shown.buttons, (std::vector<int>{IDOK}));
        EXPECT_STREQ(ButtonName(shown.defaultButton), "ok");
    }
}

class SetupTest : public GameFolderTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CreateGameFolder(LIST_BEFORE));
        ASSERT_TRUE(WriteWholeFile(game + "\\game.exe", "old game"));
        RemoveProductKey();
        ASSERT_TRUE(SetInstalledFolder(game));
    }
    void TearDown() override { RemoveProductKey(); }

    static std::string Image() {
        const std::string image = ReadWholeFile(ProgramFolder() + "\\setup.exe");
        EXPECT_GT(image.size(), 0u);
        EXPECT_LE(image.size(), PACKAGE_OFFSET);
        return image;
    }
    static std::vector<CarriedFile> Files() {
        return {{"game.exe", "new game, longer than the old one"},
                {"readme.txt", "\x83\x89\x83\x93\r\n"},
                {"data\\stage1.dat", std::string("\0\x01\xFF\x80 stage", 11)}};
    }
    static std::string UpdaterBytes() { return UpdaterFileBytes(Image(), PackageBytes(Files())); }

    // Runs the updater; at every box, checks that nothing has been written before the player
    // answered Yes.
    DriveResult Run(const std::string& updaterBytes, int answer,
                    std::function<void(const ShownDialog&)> onDialog = nullptr) {
        EXPECT_TRUE(WriteWholeFile(updater, updaterBytes));
        const std::map<std::string, std::string> before = SnapshotTree(scratch.Path());
        bool answeredYes = false;
        DriveOptions options;
        options.answer = answer;
        if (!ScreenshotsFolder().empty()) {
            options.shotsFolder = ScreenshotsFolder() + "\\raw";
            CreateDirectoryA(ScreenshotsFolder().c_str(), nullptr);
            CreateDirectoryA(options.shotsFolder.c_str(), nullptr);
        }
        options.onDialog = [&](const ShownDialog& shown) {
            if (!answeredYes) {
                EXPECT_TRUE(SnapshotTree(scratch.Path()) == before) << "written before Yes";
            }
            if (onDialog) onDialog(shown);
            answeredYes |= shown.pressed == IDYES;
        };
        const DriveResult result = DriveProgram("\"" + updater + "\"", options);
        EXPECT_TRUE(result.started);
        EXPECT_FALSE(result.timedOut);
        if (!answeredYes) {
            EXPECT_TRUE(SnapshotTree(scratch.Path()) == before) << "written without Yes";
        }
        return result;
    }
};

// The updater started as a launcher starts it, with arguments after its quoted path. Silent runs
// write without a Yes, so unlike Run this checks nothing at the boxes.
DriveResult RunWithArguments(const std::string& updaterPath, const std::string& arguments,
                             int answer = IDYES) {
    DriveOptions options;
    options.answer = answer;
    options.timeoutMs = 30000;
    const DriveResult result = DriveProgram("\"" + updaterPath + "\" " + arguments, options);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut) << "it waited for a player";
    return result;
}

// Both names stay taken while the updater talks to the player, so the game, its launcher and its
// uninstaller see it as running.
bool NameIsTaken(const char* mutexName) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName);
    const bool taken = GetLastError() == ERROR_ALREADY_EXISTS;
    if (mutex != nullptr) CloseHandle(mutex);
    return taken;
}

// These tests run once under a Japanese locale and once under a Western one, where the ANSI code
// page is not 932 and a box that showed the Shift_JIS bytes as ANSI text would read as nonsense.
// The run names the code page it is meant to have; a program started as the updater is started
// must get it, so that the Western run cannot pass by running under code page 932 after all.
TEST(RunLocaleTest, TheUpdaterGetsTheCodePageOfThisRun) {
    char expected[16] = "";
    ASSERT_GT(GetEnvironmentVariableA("UPDATER_EXPECTED_CODE_PAGE", expected, sizeof expected), 0u)
        << "UPDATER_EXPECTED_CODE_PAGE must name the ANSI code page of this run";
    DriveOptions options;
    options.timeoutMs = 20000;
    const DriveResult probe =
        DriveProgram("\"" + ProgramFolder() + "\\code_page_probe.exe\"", options);
    ASSERT_TRUE(probe.started);
    EXPECT_EQ(probe.exitCode, strtoul(expected, nullptr, 10));
}

// The run names the fonts its prefix must have: "some" Japanese font, where the Japanese boxes
// read, or "none", as on a Western machine without one, where Japanese would be empty squares.
// So the run without Japanese fonts cannot pass with a Japanese font after all, and the test of
// every box's glyphs is shown to catch the squares there.
TEST(RunFontsTest, ThePrefixHasTheJapaneseFontsOfThisRun) {
    const char* expected = getenv("UPDATER_EXPECTED_JAPANESE_FONTS");
    ASSERT_NE(expected, nullptr) << "UPDATER_EXPECTED_JAPANESE_FONTS must be some or none";
    const std::wstring japanese = EXPECTED_CONFIRM.japanese;
    if (strcmp(expected, "none") == 0) {
        EXPECT_EQ(JapaneseFontFamilies(), 0);
        EXPECT_EQ(UndrawableCharacters(japanese), japanese.size());
    } else {
        EXPECT_GT(JapaneseFontFamilies(), 0);
        EXPECT_EQ(UndrawableCharacters(japanese), 0u);
    }
    EXPECT_EQ(UndrawableCharacters(EXPECTED_CONFIRM.english), 0u);
}

TEST_F(SetupTest, YesWritesEveryFileExtendsTheListAndReportsDone) {
    int boxes = 0;
    const DriveResult result = Run(UpdaterBytes(), IDYES, [&](const ShownDialog&) {
        ++boxes;
        EXPECT_TRUE(NameIsTaken(GAME_MUTEX)) << "at box " << boxes;
        EXPECT_TRUE(NameIsTaken(UPDATER_MUTEX)) << "at box " << boxes;
    });
    EXPECT_EQ(boxes, 2);
    EXPECT_FALSE(NameIsTaken(GAME_MUTEX));
    EXPECT_FALSE(NameIsTaken(UPDATER_MUTEX));
    ASSERT_EQ(result.dialogs.size(), 2u);
    ExpectDialog(result.dialogs[0], EXPECTED_CONFIRM, DialogIcon::QUESTION);
    ExpectDialog(result.dialogs[1], EXPECTED_DONE, DialogIcon::INFORMATION);
    EXPECT_EQ(result.exitCode, UPDATE_OK);
    for (const CarriedFile& file : Files()) {
        EXPECT_EQ(ReadWholeFile(game + "\\" + file.name), file.data) << file.name;
    }
    EXPECT_EQ(ReadWholeFile(game + "\\uninst.lst"),
              LIST_BEFORE.substr(0, 24) + "readme.txt\ndata\\stage1.dat\n" + '\0');
    EXPECT_EQ(ListFolder(scratch.Path()), (std::vector<std::string>{"game", "setup.exe"}));
}

TEST_F(SetupTest, NoEndsWithoutFurtherMessage) {
    const DriveResult result = Run(UpdaterBytes(), IDNO);
    ASSERT_EQ(result.dialogs.size(), 1u);
    ExpectDialog(result.dialogs[0], EXPECTED_CONFIRM, DialogIcon::QUESTION);
    EXPECT_EQ(result.exitCode, STATUS_DECLINED);
}

TEST_F(SetupTest, EnterAtTheQuestionDeclines) {
    const DriveResult result = Run(UpdaterBytes(), ANSWER_ENTER);
    ASSERT_EQ(result.dialogs.size(), 1u);
    EXPECT_EQ(result.exitCode, STATUS_DECLINED);
}

TEST_F(SetupTest, EveryWayOfNotBeingInstalledWarnsAndWritesNothing) {
    const struct {
        const char* situation;
        std::function<bool()> prepare;
    } cases[] = {
        {"missing key", [] { return true; }},
        {"missing value",
         [] { return SetFolderValue("OtherValue", REG_SZ, std::string("C:\\x\0", 5)); }},
        {"REG_EXPAND_SZ", [&] { return SetFolderValue(FOLDER_VALUE, REG_EXPAND_SZ, game + '\0'); }},
        {"REG_BINARY", [&] { return SetFolderValue(FOLDER_VALUE, REG_BINARY, game + '\0'); }},
        {"longer than the buffer",
         [] {
             return SetFolderValue(FOLDER_VALUE, REG_SZ, "C:\\" + std::string(297, 'x') + '\0');
         }},
        // 260 bytes and no NUL: Wine's query then asks for 261 bytes, so this comes out as a value
        // longer than the buffer. A query that returns 260 bytes without a NUL is met by
        // logic_tests' InstalledFolderValue cases.
        {"260 bytes without NUL",
         [] { return SetFolderValue(FOLDER_VALUE, REG_SZ, "C:\\" + std::string(257, 'x')); }},
        // An empty or relative folder would put the files wherever the updater was started.
        {"empty", [] { return SetInstalledFolder(""); }},
        {"relative", [] { return SetInstalledFolder("LanternWaltz"); }},
        {"drive-relative", [] { return SetInstalledFolder("C:LanternWaltz"); }},
    };
    for (const auto& notInstalled : cases) {
        SCOPED_TRACE(notInstalled.situation);
        RemoveProductKey();
        ASSERT_TRUE(notInstalled.prepare());
        const DriveResult result = Run(UpdaterBytes(), IDYES);
        ASSERT_EQ(result.dialogs.size(), 1u);
        ExpectDialog(result.dialogs[0], EXPECTED_NOT_INSTALLED, DialogIcon::WARNING);
        EXPECT_EQ(result.exitCode, STATUS_NOT_INSTALLED);
    }
}

TEST_F(SetupTest, AFolderOf259BytesIsInstalled) {
    ASSERT_TRUE(SetInstalledFolder("C:\\" + std::string(256, 'x')));
    const DriveResult result = Run(UpdaterBytes(), IDNO);
    ASSERT_EQ(result.dialogs.size(), 1u);
    ExpectDialog(result.dialogs[0], EXPECTED_CONFIRM, DialogIcon::QUESTION);
    EXPECT_EQ(result.exitCode, STATUS_DECLINED);
}

// The game mutex is tested before the registry is read: with the game running, even a missing
// installation is reported as the game running.
TEST_F(SetupTest, RunningGameWarnsBeforeTheRegistryIsRead) {
    RemoveProductKey();
    HANDLE gameMutex = CreateMutexA(nullptr, TRUE, GAME_MUTEX);
    ASSERT_NE(gameMutex, nullptr);
    const DriveResult result = Run(UpdaterBytes(), IDYES);
    CloseHandle(gameMutex);
    ASSERT_EQ(result.dialogs.size(), 1u);
    ExpectDialog(result.dialogs[0], EXPECTED_GAME_RUNNING, DialogIcon::WARNING);
    EXPECT_EQ(result.exitCode, STATUS_GAME_RUNNING);
}

TEST_F(SetupTest, ASecondCopyEndsAtOnceAndSilently) {
    DriveResult second;
    const DriveResult first = Run(UpdaterBytes(), IDNO, [&](const ShownDialog&) {
        DriveOptions options;
        options.timeoutMs = 20000;
        second = DriveProgram("\"" + updater + "\"", options);
    });
    EXPECT_TRUE(second.started);
    EXPECT_FALSE(second.timedOut) << "it waited for the first copy";
    EXPECT_TRUE(second.dialogs.empty());
    EXPECT_EQ(second.exitCode, STATUS_ALREADY_RUNNING);
    ASSERT_EQ(first.dialogs.size(), 1u);
    EXPECT_EQ(first.exitCode, STATUS_DECLINED);
}

TEST_F(SetupTest, TheUpdaterMutexIsGivenUpAtTheEnd) {
    EXPECT_EQ(Run(UpdaterBytes(), IDNO).exitCode, STATUS_DECLINED);
    HANDLE updaterMutex = CreateMutexA(nullptr, TRUE, UPDATER_MUTEX);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(updaterMutex);
    HANDLE gameMutex = CreateMutexA(nullptr, TRUE, GAME_MUTEX);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(gameMutex);
}

TEST_F(SetupTest, EveryFailedUpdateShowsItsOwnWarning) {
    const struct {
        const char* situation;
        std::function<std::string()> updaterBytes;
        DWORD status;
        ExpectedText text;
    } cases[] = {
        {"data cut short",
         [] {
             std::string bytes = UpdaterBytes();
             bytes.resize(bytes.size() - 3);
             return bytes;
         },
         UPDATE_E_READ, EXPECTED_DAMAGED},
        {"17 entries",
         [] {
             std::string bytes = UpdaterBytes();
             PutU32(bytes, ENTRY_COUNT_AT, 17);
             return bytes;
         },
         UPDATE_E_TOO_MANY_FILES, EXPECTED_DAMAGED},
        {"folder that does not exist",
         [] {
             return UpdaterFileBytes(Image(), PackageBytes({{"nothere\\a.dat", "a"}}));
         },
         UPDATE_E_CREATE, EXPECTED_CANNOT_UPDATE},
        {"an installed file of another release",
         [] {
             return UpdaterFileBytes(
                 Image(),
                 PackageBytes({{"game.exe", DeltaBytes("the release before", 4, " new"), true}}));
         },
         UPDATE_E_WRONG_RELEASE, EXPECTED_CANNOT_UPDATE},
        {"no uninstall list",
         [&] {
             DeleteFileA((game + "\\uninst.lst").c_str());
             return UpdaterBytes();
         },
         UPDATE_E_UNINSTALL_LIST, EXPECTED_UNINSTALL_LIST_FAILED},
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.situation);
        const DriveResult result = Run(failure.updaterBytes(), IDYES);
        ASSERT_EQ(result.dialogs.size(), 2u);
        ExpectDialog(result.dialogs[0], EXPECTED_CONFIRM, DialogIcon::QUESTION);
        ExpectDialog(result.dialogs[1], failure.text, DialogIcon::WARNING);
        EXPECT_EQ(result.exitCode, failure.status);
    }
}

// A delta entry makes the new file from the installed one, and only from the release it was
// made for: any other installed file ends with its own status and the cannot-update box, with
// every target as it was; damaged delta bytes end as damaged.
TEST_F(SetupTest, DeltaUpdatesInstallOnlyOverTheirRelease) {
    const std::string installed = "Lantern Waltz 1.00 data " + std::string(100000, 'd');
    const std::string delta = DeltaBytes(installed, 24, "1.01");
    const std::string path = game + "\\data\\stage1.dat";
    const struct {
        const char* situation;
        std::function<bool()> prepare;
        size_t damagedByte;  // in the updater file, 0 for none
        DWORD status;
        ExpectedText text;
    } cases[] = {
        {"the release it was made for", [&] { return WriteWholeFile(path, installed); }, 0,
         UPDATE_OK, EXPECTED_DONE},
        {"one byte changed",
         [&] { return WriteWholeFile(path, "Lantern Waltz 1.0X" + installed.substr(18)); }, 0,
         UPDATE_E_WRONG_RELEASE, EXPECTED_CANNOT_UPDATE},
        {"another size", [&] { return WriteWholeFile(path, installed + "!"); }, 0,
         UPDATE_E_WRONG_RELEASE, EXPECTED_CANNOT_UPDATE},
        {"missing", [&] { return DeleteFileA(path.c_str()) || !FileExists(path); }, 0,
         UPDATE_E_WRONG_RELEASE, EXPECTED_CANNOT_UPDATE},
        {"damaged delta bytes", [&] { return WriteWholeFile(path, installed); },
         PackageDataStart(2) + 3 + 40, UPDATE_E_READ, EXPECTED_DAMAGED},
        // The download is proven before what it says is compared with the installed file.
        {"a damaged installed size in the delta header",
         [&] { return WriteWholeFile(path, installed); }, PackageDataStart(2) + 3 + 8,
         UPDATE_E_READ, EXPECTED_DAMAGED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        ASSERT_TRUE(WriteWholeFile(game + "\\game.exe", "old game"));
        ASSERT_TRUE(WriteWholeFile(game + "\\uninst.lst", LIST_BEFORE));
        ASSERT_TRUE(c.prepare());
        std::string bytes = UpdaterFileBytes(
            Image(), PackageBytes({{"game.exe", "new"}, {"data\\stage1.dat", delta, true}},
                                  Checksums::CRC32C));
        if (c.damagedByte != 0) bytes[c.damagedByte] ^= 0x10;
        const std::map<std::string, std::string> before = SnapshotTree(game);
        const DriveResult result = Run(bytes, IDYES);
        EXPECT_EQ(result.exitCode, c.status);
        ASSERT_EQ(result.dialogs.size(), 2u);
        ExpectDialog(result.dialogs[1], c.text,
                     c.status == UPDATE_OK ? DialogIcon::INFORMATION : DialogIcon::WARNING);
        if (c.status == UPDATE_OK) {
            EXPECT_EQ(ReadWholeFile(path), installed.substr(0, 24) + "1.01");
            EXPECT_EQ(ReadWholeFile(game + "\\game.exe"), "new");
        } else {
            EXPECT_TRUE(SnapshotTree(game) == before);
        }
    }
}

// Windows takes a letter and its other case for one file, full-width letters too, and "/" for
// "\": a package that carries a whole file and a delta under two such names would make one file
// twice, so it is refused as damaged, with nothing written.
TEST_F(SetupTest, AWholeFileAndADeltaThatNameOneFileAreDamaged) {
    const std::string installed = "Lantern Waltz 1.00 archive " + std::string(1000, 'a');
    const struct {
        const char* situation;
        std::string installedName;         // UTF-8, under the game folder
        std::string wholeName, deltaName;  // Shift_JIS
    } cases[] = {
        {"full-width letters", "data\\\xEF\xBC\xA1.pak", "data\\\x82\x81.pak",
         "data\\\x82\x60.pak"},
        {"ASCII letters", "data\\A.pak", "data\\a.pak", "data\\A.pak"},
        {"a slash for a backslash", "data\\A.pak", "data/A.pak", "data\\A.pak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        ASSERT_TRUE(CreateDirectoryA((game + "\\data").c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(WriteWholeFile(game + "\\" + c.installedName, installed));
        const std::string bytes = UpdaterFileBytes(
            Image(), PackageBytes({{c.wholeName, "whole"},
                                   {c.deltaName, DeltaBytes(installed, 20, "1.01"), true}},
                                  Checksums::CRC32C));
        const std::map<std::string, std::string> before = SnapshotTree(game);
        const DriveResult result = Run(bytes, IDYES);
        EXPECT_EQ(result.exitCode, UPDATE_E_READ);
        ASSERT_EQ(result.dialogs.size(), 2u);
        ExpectDialog(result.dialogs[1], EXPECTED_DAMAGED, DialogIcon::WARNING);
        EXPECT_TRUE(SnapshotTree(game) == before);
        const std::u16string installedPath = Utf16(game + "\\" + c.installedName);
        ASSERT_TRUE(DeleteFileW(reinterpret_cast<const wchar_t*>(installedPath.c_str())));
    }
}

// A player's folders and the carried names may be in any language: the updater reaches them
// through Windows's Unicode functions and reads carried names as Shift_JIS, whatever the system's
// code page. Folder names here are UTF-8; carried names are Shift_JIS bytes.
TEST_F(SetupTest, FoldersAndNamesInAnyLanguage) {
    const std::string save = "\x83\x5A\x81\x5B\x83\x75.dat";  // セーブ.dat
    const std::string soft = "\x83\x5C\x83\x74\x83\x67.dat";  // ソフト.dat, 0x5C second bytes
    const struct {
        const char* situation;
        std::string gameFolder;
        std::string updaterFolder;  // "" for beside the game folder
        std::vector<CarriedFile> files;
        DWORD status;
        std::map<std::string, std::string> written;  // UTF-8 name in the game folder, bytes
        std::string listAdded;
    } cases[] = {
        {"a Japanese game folder",
         "ゲーム",
         "",
         {{"game.exe", "new game"}},
         UPDATE_OK,
         {{"game.exe", "new game"}},
         ""},
        {"a game folder outside code page 932",
         "Łódź ゲーム",
         "",
         {{"a.dat", "a"}},
         UPDATE_OK,
         {{"a.dat", "a"}},
         "a.dat\n"},
        {"the updater in a Japanese folder",
         "game",
         "ダウンロード",
         {{"a.dat", "a"}},
         UPDATE_OK,
         {{"a.dat", "a"}},
         "a.dat\n"},
        {"the updater in a folder outside code page 932",
         "game",
         "Pobrane Ł",
         {{"a.dat", "a"}},
         UPDATE_OK,
         {{"a.dat", "a"}},
         "a.dat\n"},
        {"carried Japanese names",
         "ゲーム",
         "",
         {{save, "save"}, {soft, "soft"}, {"data\\" + soft, "data soft"}},
         UPDATE_OK,
         {{"セーブ.dat", "save"}, {"ソフト.dat", "soft"}, {"data\\ソフト.dat", "data soft"}},
         save + "\n" + soft + "\n" + "data\\" + soft + "\n"},
        // A lead byte followed by '.', which cannot be its second byte.
        {"a name that is not Shift_JIS", "game", "", {{"\x83.dat", "x"}}, UPDATE_E_READ, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        ScratchFolder player;
        const std::string gameFolder = player / c.gameFolder;
        ASSERT_TRUE(CreateFolder(gameFolder));
        ASSERT_TRUE(CreateFolder(gameFolder + "\\data"));
        ASSERT_TRUE(WriteWholeFile(gameFolder + "\\uninst.lst", LIST_BEFORE));
        ASSERT_TRUE(WriteWholeFile(gameFolder + "\\game.exe", "old game"));
        ASSERT_TRUE(SetInstalledFolder(gameFolder));
        std::string updaterFolder = player.Path();
        if (!c.updaterFolder.empty()) {
            updaterFolder = player / c.updaterFolder;
            ASSERT_TRUE(CreateFolder(updaterFolder));
        }
        const std::string updaterPath = updaterFolder + "\\setup.exe";
        ASSERT_TRUE(WriteWholeFile(updaterPath, UpdaterFileBytes(Image(), PackageBytes(c.files))));
        const std::map<std::string, std::string> before = SnapshotTree(gameFolder);

        DriveOptions options;
        options.answer = IDYES;
        const DriveResult result = DriveProgram("\"" + updaterPath + "\"", options);
        ASSERT_TRUE(result.started);
        EXPECT_EQ(result.exitCode, c.status);
        ASSERT_EQ(result.dialogs.size(), 2u);
        ExpectDialog(result.dialogs[1], c.status == UPDATE_OK ? EXPECTED_DONE : EXPECTED_DAMAGED,
                     c.status == UPDATE_OK ? DialogIcon::INFORMATION : DialogIcon::WARNING);

        std::map<std::string, std::string> expected = before;
        for (const auto& file : c.written) expected[file.first] = file.second;
        if (c.status == UPDATE_OK) {
            expected["uninst.lst"] = LIST_BEFORE.substr(0, 24) + c.listAdded + '\0';
        }
        EXPECT_EQ(SnapshotTree(gameFolder), expected);
    }
}

// /S: no box at all, Yes assumed, and the exit status is the outcome; every check still applies,
// the mutexes first.
TEST_F(SetupTest, SilentShowsNoBoxAndEndsWithTheOutcome) {
    HANDLE held = nullptr;
    const struct {
        const char* situation;
        const char* arguments;
        std::function<std::string()> prepare;  // gives the updater's bytes
        DWORD status;
    } cases[] = {
        {"an update", "/S", [] { return UpdaterBytes(); }, UPDATE_OK},
        {"in lower case, quoted", "\"/s\"", [] { return UpdaterBytes(); }, UPDATE_OK},
        {"a damaged updater", "/S",
         [] {
             std::string bytes = UpdaterBytes();
             bytes.resize(bytes.size() - 3);
             return bytes;
         },
         UPDATE_E_READ},
        {"no uninstall list", "/S",
         [&] {
             DeleteFileA((game + "\\uninst.lst").c_str());
             return UpdaterBytes();
         },
         UPDATE_E_UNINSTALL_LIST},
        {"not installed", "/S",
         [] {
             RemoveProductKey();
             return UpdaterBytes();
         },
         STATUS_NOT_INSTALLED},
        {"the game running", "/S",
         [&] {
             held = CreateMutexA(nullptr, TRUE, GAME_MUTEX);
             return UpdaterBytes();
         },
         STATUS_GAME_RUNNING},
        {"another copy at work", "/S",
         [&] {
             held = CreateMutexA(nullptr, TRUE, UPDATER_MUTEX);
             return UpdaterBytes();
         },
         STATUS_ALREADY_RUNNING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        ScratchFolder::RemoveTree(game);
        ASSERT_NO_FATAL_FAILURE(CreateGameFolder(LIST_BEFORE));
        ASSERT_TRUE(WriteWholeFile(game + "\\game.exe", "old game"));
        ASSERT_TRUE(SetInstalledFolder(game));
        ASSERT_TRUE(WriteWholeFile(updater, c.prepare()));
        const DriveResult result = RunWithArguments(updater, c.arguments);
        if (held != nullptr) CloseHandle(held);
        held = nullptr;
        EXPECT_EQ(result.exitCode, c.status);
        EXPECT_TRUE(result.dialogs.empty()) << ReportText(result);
        const bool written = c.status == UPDATE_OK || c.status == UPDATE_E_UNINSTALL_LIST;
        EXPECT_EQ(ReadWholeFile(game + "\\game.exe"),
                  written ? Files()[0].data : std::string("old game"));
    }
}

// /D=folder: that folder instead of the registry's, judged as the registry's value is; the
// registry is not read, and a folder named in any language arrives whole.
TEST_F(SetupTest, TheFolderOnTheCommandLineTakesThePlaceOfTheRegistrys) {
    const std::string given = scratch / "Lantern Waltz ゲーム Łódź";
    const struct {
        const char* situation;
        std::string arguments;
        DWORD status;
        std::vector<const ExpectedText*> boxes;
    } cases[] = {
        {"asked", "/D=" + given, UPDATE_OK, {&EXPECTED_CONFIRM, &EXPECTED_DONE}},
        {"silent, the folder last", "/S /D=" + given, UPDATE_OK, {}},
        {"silent, the folder quoted first", "\"/D=" + given + "\" /S", UPDATE_OK, {}},
        {"a folder that does not exist",
         "/D=" + given + "\\missing",
         UPDATE_E_CREATE,
         {&EXPECTED_CONFIRM, &EXPECTED_CANNOT_UPDATE}},
        {"empty", "/D=", STATUS_NOT_INSTALLED, {&EXPECTED_NOT_INSTALLED}},
        {"relative", "/D=Lantern Waltz", STATUS_NOT_INSTALLED, {&EXPECTED_NOT_INSTALLED}},
        {"longer than 259 units",
         "/D=C:\\" + std::string(257, 'x'),
         STATUS_NOT_INSTALLED,
         {&EXPECTED_NOT_INSTALLED}},
        {"silent and relative", "/S /D=Lantern Waltz", STATUS_NOT_INSTALLED, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        ASSERT_TRUE(CreateFolder(given));
        ASSERT_TRUE(WriteWholeFile(given + "\\uninst.lst", LIST_BEFORE));
        ASSERT_TRUE(WriteWholeFile(given + "\\game.exe", "old game"));
        ASSERT_TRUE(CreateFolder(given + "\\data"));
        const std::map<std::string, std::string> registrysFolder = SnapshotTree(game);
        ASSERT_TRUE(WriteWholeFile(updater, UpdaterBytes()));
        const DriveResult result = RunWithArguments(updater, c.arguments);
        EXPECT_EQ(result.exitCode, c.status);
        ASSERT_EQ(result.dialogs.size(), c.boxes.size()) << ReportText(result);
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            ExpectDialog(result.dialogs[i], *c.boxes[i],
                         c.boxes[i] == &EXPECTED_CONFIRM ? DialogIcon::QUESTION
                         : c.boxes[i] == &EXPECTED_DONE  ? DialogIcon::INFORMATION
                                                         : DialogIcon::WARNING);
        }
        EXPECT_EQ(ReadWholeFile(given + "\\game.exe"),
                  c.status == UPDATE_OK ? Files()[0].data : std::string("old game"));
        EXPECT_TRUE(SnapshotTree(game) == registrysFolder) << "the registry's folder was written";
        ScratchFolder::RemoveTree(given);
    }
}

// Anything but /S and /D= ends the updater before it does anything else: no box, no write, and a
// status of its own, so that a launcher's mistake neither updates another folder nor waits.
TEST_F(SetupTest, AnUnknownArgumentEndsAtOnceWithoutABoxOrAWrite) {
    const char* const refused[] = {"/X", "-S", "/S /silent", "/S /D=\"C:\\Games", "/S/D=C:\\x"};
    ASSERT_TRUE(WriteWholeFile(updater, UpdaterBytes()));
    const std::map<std::string, std::string> before = SnapshotTree(scratch.Path());
    for (const char* arguments : refused) {
        SCOPED_TRACE(arguments);
        const DriveResult result = RunWithArguments(updater, arguments);
        EXPECT_EQ(result.exitCode, STATUS_BAD_COMMAND_LINE);
        EXPECT_TRUE(result.dialogs.empty()) << ReportText(result);
        EXPECT_TRUE(SnapshotTree(scratch.Path()) == before);
    }
}

}  // namespace
