// Makes every platform call of a typical update fail in turn: once, for good from that call on (the
// clean-up too, as when a disk goes away), and by ending the process there with no clean-up at all.
// After each run it checks that the result is the one that failure calls for, that nothing is
// leaked, and that no file is lost: every target is its old file or its whole new one, and the
// uninstall list its old text or its new one. A normal run after each must then finish the update
// and leave no temporary file anywhere.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "apply_update_package.h"
#include "exit_status.h"
#include "fault_plan.h"
#include "game_folder_test.h"
#include "package_format.h"
#include "test_bytes.h"
#include "updater_file.h"
#include "win32_files.h"

namespace {

struct Target {
    std::string name;
    bool existedBefore;
    std::string before;
    std::string after;
    bool delta = false;      // carried as a delta from before, which after begins with
    bool expecting = false;  // carried whole, stating that it replaces before (or no file)
    // Either of the two, compressed (C32Z): a delta of three frames, or the file in one.
    bool compressed = false;
};

const std::string DELTA_SOURCE = Bytes(0x50000, 3);
// A compressed delta's installed file and its new release: records that seek backwards, output
// larger than its buffer, so that it is written more than once.
const std::string COMPRESSED_SOURCE = Bytes(0x48000, 4);
const std::string COMPRESSED_TARGET = COMPRESSED_SOURCE.substr(0, 0x20000) + Bytes(0x100, 5) +
                                      COMPRESSED_SOURCE.substr(0x8000, 0x30000) + "new ending";

const std::string LIST_BEFORE("game.exe\n\0", 10);

// Every target is its whole new file or its old one; none is partial or missing.
bool EachNewOrOld(const std::string& states) {
    return states.find('X') == std::string::npos;
}

// The record as it is written, under a name the system chooses ("~W" and up to four hex digits,
// ".tmp"), before it is put in place: a run killed meanwhile leaves it, and no later run takes it
// for the record.
bool IsRecordDraft(const std::string& path) {
    const std::string last = path.substr(path.find_last_of('\\') + 1);
    return last.size() > 6 && last.size() <= 10 && last.compare(0, 2, "~W") == 0 &&
           _stricmp(last.c_str() + last.size() - 4, ".tmp") == 0;
}

// The updater's own files: a staged or kept file ("~0" to "~V"), its record ("~W") or a draft of
// it, the list's new text, or an older updater's temporary file (tildes only).
bool IsTemporaryFile(const std::string& path) {
    if (IsRecordDraft(path)) return true;
    const std::string last = path.substr(path.find_last_of('\\') + 1);
    if (!last.empty() && last.find_first_not_of('~') == std::string::npos) return true;
    return last.size() == 2 && last[0] == '~' &&
           ((last[1] >= '0' && last[1] <= '9') || (last[1] >= 'A' && last[1] <= 'W'));
}

// Every kind of call that the seam makes fail, each of which a typical update must meet.
// GetModuleFileNameW and free are observed, never failed.
const std::set<std::string> KINDS_THAT_FAIL = {"CreateFileW",        "CreateHardLinkW",
                                               "ReadFile",           "WriteFile",
                                               "SetFilePointer",     "GetFileSize",
                                               "FlushFileBuffers",   "CloseHandle",
                                               "DeleteFileW",        "SetFileAttributesW",
                                               "GetFileAttributesW", "MoveFileExW",
                                               "GetTempFileNameW",   "malloc"};

class FaultInjectionTest : public GameFolderTest {
  protected:
    // A file larger than the copy buffer, so that reads and writes of one file fail midway too.
    // a.dat, read-only, and c.txt state what they replace, so their targets are read before
    // anything is staged.
    std::vector<Target> targets = {
        {"a.dat", true, "old a", "new a", false, true},
        {"data\\b.pak", true, "old b", Bytes(0x100000 * 2 + 0x8000, 7)},
        {"empty", false, "", ""},
        {"c.txt", false, "", "ccc", false, true},
        {"d.pak", true, DELTA_SOURCE, DELTA_SOURCE.substr(0, 0x48000) + "new tail", true},
        {"z.pak", true, COMPRESSED_SOURCE, COMPRESSED_TARGET, true, false, true},
        {"w.bin", true, "old w", Bytes(0x30000, 6) + std::string(0x8000, 'w'), false, true, true}};
    std::string listAfter =
        LIST_BEFORE.substr(0, 9) + "a.dat\ndata\\b.pak\nempty\nc.txt\nd.pak\nz.pak\nw.bin\n" + '\0';
    // Every target its new file.
    const std::string allNew = std::string(targets.size(), 'A');

    void SetUp() override {
        std::vector<CarriedFile> files;
        for (const Target& t : targets) {
            if (t.compressed) {
                files.push_back(Compressed(
                    t.name,
                    t.delta
                        ? CompressedDelta(t.before, t.after,
                                          {{0x20000, 0x100, -0x18000}, {0x30000, 10, 0}})
                        : CompressedWhole(t.after, t.existedBefore ? EXPECT_FILE : EXPECT_NO_FILE,
                                          t.before, 0x10000)));
                continue;
            }
            files.push_back(
                {t.name,
                 // Copies short enough to go through the decoder's cache of the installed file.
                 t.delta ? DeltaBytes(t.before, 0x48000, t.after.substr(0x48000), 0x100000, 0x1000)
                         : t.after,
                 t.delta, t.expecting, t.existedBefore, t.before});
        }
        ASSERT_TRUE(WriteWholeFile(updater,
                                   UpdaterFileBytes("MZ", PackageBytes(files, Checksums::CRC32C))));
    }

    void LayOutGame() {
        ScratchFolder::RemoveTree(game);
        ASSERT_NO_FATAL_FAILURE(CreateGameFolder(LIST_BEFORE));
        for (const Target& t : targets) {
            if (t.existedBefore) {
                ASSERT_TRUE(WriteWholeFile(game + "\\" + t.name, t.before));
            }
        }
        // A read-only target, whose attribute must come back with it.
        ASSERT_TRUE(SetFileAttributesA((game + "\\a.dat").c_str(), FILE_ATTRIBUTE_READONLY));
    }

    // Every file and folder of the game with its bytes and attributes.
    std::map<std::string, std::string> FolderState() {
        std::map<std::string, std::string> state = SnapshotTree(game);
        for (auto& entry : state)
            entry.second += "|" + std::to_string(Attributes(game + "\\" + entry.first));
        return state;
    }

    // 'A' the whole new file, 'B' the old one as it was, 'X' neither, in directory order.
    std::string TargetStates() {
        std::string states;
        for (const Target& t : targets) {
            const std::string path = game + "\\" + t.name;
            const bool exists = FileExists(path);
            const std::string bytes = ReadWholeFile(path);
            if (exists && bytes == t.after) {
                states += 'A';
            } else if (exists == t.existedBefore && bytes == t.before) {
                states += 'B';
            } else {
                states += 'X';
            }
        }
        return states;
    }
    // The files of the game folder that only the updater's temporary files look like; a draft of
    // the record only where drafts is true.
    std::vector<std::string> TemporaryFiles(bool drafts = true) {
        std::vector<std::string> found;
        for (const auto& entry : SnapshotTree(game)) {
            const std::string& path = entry.first;
            const std::string last = path.substr(path.find_last_of('\\') + 1);
            if ((last == "uninst.tmp" || IsTemporaryFile(path)) &&
                (drafts || !IsRecordDraft(path))) {
                found.push_back(path);
            }
        }
        return found;
    }

    // What every fault must leave, and what the normal run after it must make of that.
    void ExpectNothingLostAndANormalRunFinishes() {
        const std::string states = TargetStates();
        EXPECT_TRUE(EachNewOrOld(states)) << states;
        const std::string list = ReadWholeFile(game + "\\uninst.lst");
        EXPECT_TRUE(list == LIST_BEFORE || list == listAfter) << list;

        StartFaultRun(0, FaultMode::ONE_OFF, updater);
        EXPECT_EQ(ApplyUpdatePackage(Utf16(game).c_str()), UPDATE_OK);
        EXPECT_EQ(TargetStates(), allNew);
        EXPECT_EQ(ReadWholeFile(game + "\\uninst.lst"), listAfter);
        // A draft of the record that a killed run left, or one a failed delete kept, is a file
        // like any other to the next run; every other own file is gone.
        EXPECT_EQ(TemporaryFiles(false), std::vector<std::string>{});
        EXPECT_EQ(OpenHandleCount(), 0);
        EXPECT_EQ(LiveAllocationCount(), 0);
    }
};

bool ConcernsTheList(const FaultCall& call) {
    const std::string& p = call.path;
    auto endsWith = [&p](const std::string& tail) {
        return p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0;
    };
    return endsWith("\\uninst.lst") || endsWith("\\uninst.tmp");
}

// Reading the package fails as a damaged package; the own file's close comes last of all.
bool ConcernsThePackage(const FaultCall& call, const std::string& own) {
    return call.path == own && call.operation != "CloseHandle";
}

const char* ModeName(FaultMode mode) {
    switch (mode) {
        case FaultMode::ONE_OFF:
            return "one-off";
        case FaultMode::LASTING:
            return "lasting";
        case FaultMode::CRASH:
            break;
    }
    return "crash";
}

// The program itself, started again to crash at one call: "--crash-at N GAME UPDATER".
const char CRASH_SWITCH[] = "--crash-at";

class EveryCallTest : public FaultInjectionTest, public testing::WithParamInterface<FaultMode> {};

TEST_P(EveryCallTest, FailsInTurnAndNothingIsLost) {
    const FaultMode mode = GetParam();
    LayOutGame();
    StartFaultRun(0, FaultMode::ONE_OFF, updater);
    ASSERT_EQ(ApplyUpdatePackage(Utf16(game).c_str()), UPDATE_OK);
    ASSERT_EQ(TargetStates(), allNew);
    ASSERT_EQ(ReadWholeFile(game + "\\uninst.lst"), listAfter);
    const std::vector<FaultCall> normalCalls = FaultCalls();
    const unsigned callCount = static_cast<unsigned>(normalCalls.size());

    std::map<std::string, int> failedOperations;
    for (unsigned failAt = 1; failAt <= callCount; ++failAt) {
        const FaultCall& failed = normalCalls[failAt - 1];
        SCOPED_TRACE(std::string(ModeName(mode)) + " fault at call " + std::to_string(failAt) +
                     ": " + failed.operation + " " + failed.path);
        ++failedOperations[failed.operation];
        LayOutGame();
        if (mode == FaultMode::CRASH) {
            const DWORD status =
                RunProgram(ProgramFolder() + "\\fault_injection_tests.exe",
                           std::string(CRASH_SWITCH) + " " + std::to_string(failAt) + " \"" + game +
                               "\" \"" + updater + "\"");
            EXPECT_EQ(status, FAULT_CRASH_STATUS);
        } else {
            const std::map<std::string, std::string> before = FolderState();
            StartFaultRun(failAt, mode, updater);
            const uint32_t result = ApplyUpdatePackage(Utf16(game).c_str());
            ASSERT_EQ(FirstFailedCall(), static_cast<int>(failAt - 1));
            EXPECT_EQ(OpenHandleCount(), 0);
            EXPECT_EQ(LiveAllocationCount(), 0);
            if (ConcernsThePackage(failed, updater)) {
                EXPECT_EQ(result, UPDATE_E_READ);
            } else if (ConcernsTheList(failed)) {
                // A failed close or delete alone costs nothing: the new text was flushed before.
                const bool harmless =
                    mode == FaultMode::ONE_OFF &&
                    (failed.operation == "DeleteFileW" || failed.operation == "CloseHandle");
                EXPECT_EQ(result, harmless ? UPDATE_OK : UPDATE_E_UNINSTALL_LIST);
            }
            if (result == UPDATE_OK || result == UPDATE_E_UNINSTALL_LIST) {
                EXPECT_EQ(TargetStates(), allNew);
                EXPECT_EQ(ReadWholeFile(game + "\\uninst.lst"),
                          result == UPDATE_OK ? listAfter : LIST_BEFORE);
            } else if (mode == FaultMode::ONE_OFF) {
                // Nothing replaced unless everything could be: the folder is as it was, to the
                // attributes, with nothing of the updater's left.
                EXPECT_EQ(FolderState(), before);
            } else {
                EXPECT_EQ(ReadWholeFile(game + "\\uninst.lst"), LIST_BEFORE);
            }
            if (mode == FaultMode::ONE_OFF && failed.operation != "DeleteFileW") {
                // Only a delete that failed may leave a file of the updater's own behind.
                EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
            }
        }
        ExpectNothingLostAndANormalRunFinishes();
    }

    printf("fault points exercised, %s: %u (", ModeName(mode), callCount);
    for (const auto& entry : failedOperations) printf(" %s %d", entry.first.c_str(), entry.second);
    printf(" )\n");
    std::set<std::string> kinds;
    for (const auto& entry : failedOperations) kinds.insert(entry.first);
    EXPECT_EQ(kinds, KINDS_THAT_FAIL) << "each kind must fail at least once, and no other";
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryCallTest,
                         testing::Values(FaultMode::ONE_OFF, FaultMode::LASTING, FaultMode::CRASH),
                         [](const testing::TestParamInfo<FaultMode>& info) {
                             return info.param == FaultMode::ONE_OFF   ? std::string("OneOff")
                                    : info.param == FaultMode::LASTING ? std::string("Lasting")
                                                                       : std::string("Crash");
                         });

// Two failures in one run: a second one while the first is being undone, which the sweep above,
// failing one call a run, never meets.
class SecondFailureTest : public GameFolderTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(WriteWholeFile(
            updater, UpdaterFileBytes("MZ", PackageBytes({{"a.dat", "new a"}, {"b.dat", "new b"}},
                                                         Checksums::CRC32C))));
    }
    void LayOut() {
        ScratchFolder::RemoveTree(game);
        ASSERT_NO_FATAL_FAILURE(CreateGameFolder(LIST_BEFORE));
        ASSERT_TRUE(WriteWholeFile(game + "\\a.dat", "old a"));
        ASSERT_TRUE(SetFileAttributesA((game + "\\a.dat").c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(WriteWholeFile(game + "\\b.dat", "old b"));
    }
    // The number (from 1) of the nth call of operation on a path ending in tail, in the calls of
    // the run that failing makes fail; 0 when there is none.
    unsigned CallOf(const std::set<unsigned>& failing, const std::string& operation,
                    const std::string& tail, int nth) {
        LayOut();
        StartFaultRunFailing(failing, updater);
        ApplyUpdatePackage(Utf16(game).c_str());
        const std::vector<FaultCall>& calls = FaultCalls();
        for (size_t i = 0; i < calls.size(); ++i) {
            const std::string& path = calls[i].path;
            if (calls[i].operation == operation && path.size() >= tail.size() &&
                path.compare(path.size() - tail.size(), tail.size(), tail) == 0 && nth-- == 0) {
                return static_cast<unsigned>(i + 1);
            }
        }
        return 0;
    }
    uint32_t RunFailing(const std::set<unsigned>& failing) {
        LayOut();
        before = SnapshotTree(game);
        attributes = Attributes(game + "\\a.dat");
        StartFaultRunFailing(failing, updater);
        return ApplyUpdatePackage(Utf16(game).c_str());
    }
    std::map<std::string, std::string> before;
    DWORD attributes = 0;
};

// A target whose attributes cannot be read is not taken for absent: replaced unkept, a put-back
// would delete it.
TEST_F(SecondFailureTest, ATargetWhoseAttributesCannotBeReadIsLeftAsItIs) {
    const unsigned attributesOfA = CallOf({}, "GetFileAttributesW", "\\a.dat", 0);
    const unsigned moveOntoB = CallOf({}, "MoveFileExW", "\\b.dat", 0);
    ASSERT_NE(attributesOfA, 0u);
    ASSERT_NE(moveOntoB, 0u);
    EXPECT_EQ(RunFailing({attributesOfA, moveOntoB}), UPDATE_E_CREATE);
    EXPECT_EQ(SnapshotTree(game), before);
    EXPECT_EQ(Attributes(game + "\\a.dat"), attributes);
}

// A put-back that fails leaves that target new and its old file kept, on the record: never lost,
// and the next run finishes the update.
TEST_F(SecondFailureTest, APutBackThatFailsKeepsTheOldFile) {
    const unsigned moveOntoB = CallOf({}, "MoveFileExW", "\\b.dat", 0);
    ASSERT_NE(moveOntoB, 0u);
    const unsigned putBackA = CallOf({moveOntoB}, "MoveFileExW", "\\a.dat", 1);
    ASSERT_GT(putBackA, moveOntoB);
    EXPECT_EQ(RunFailing({moveOntoB, putBackA}), UPDATE_E_CREATE);
    EXPECT_EQ(ReadWholeFile(game + "\\a.dat"), "new a");
    EXPECT_EQ(ReadWholeFile(game + "\\~G"), "old a");
    EXPECT_EQ(ReadWholeFile(game + "\\b.dat"), "old b");
    EXPECT_TRUE(FileExists(game + "\\~W")) << "the kept file is on the record";

    StartFaultRun(0, FaultMode::ONE_OFF, updater);
    EXPECT_EQ(ApplyUpdatePackage(Utf16(game).c_str()), UPDATE_OK);
    EXPECT_EQ(ListFolder(game), (std::vector<std::string>{"a.dat", "b.dat", "data", "uninst.lst"}));
}

// The kept name of a target whose replacement failed, removed only at the clean-up: the target,
// the same file, gets its attributes back after it.
TEST_F(SecondFailureTest, AKeptNameRemovedLateGivesTheTargetItsAttributesBack) {
    const unsigned moveOntoA = CallOf({}, "MoveFileExW", "\\a.dat", 0);
    ASSERT_NE(moveOntoA, 0u);
    const unsigned deleteKept = CallOf({moveOntoA}, "DeleteFileW", "\\~G", 0);
    ASSERT_GT(deleteKept, moveOntoA);
    EXPECT_EQ(RunFailing({moveOntoA, deleteKept}), UPDATE_E_CREATE);
    EXPECT_EQ(SnapshotTree(game), before);
    EXPECT_EQ(Attributes(game + "\\a.dat"), attributes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], CRASH_SWITCH) == 0) {
        StartFaultRun(static_cast<unsigned>(atoi(argv[2])), FaultMode::CRASH, argv[4]);
        return static_cast<int>(ApplyUpdatePackage(Utf16(argv[3]).c_str()));
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
