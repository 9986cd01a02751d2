#pragma once
// A test that installs into a game folder as its installer leaves it: a scratch folder that holds
// the game folder and, beside it, the updater file.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "win32_files.h"

class GameFolderTest : public testing::Test {
  protected:
    ScratchFolder scratch;
    std::string game = scratch / "game";
    std::string updater = scratch / "setup.exe";

    // The game folder with a "data" subfolder, for carried names with a folder, and the uninstall
    // list. Call it from SetUp through ASSERT_NO_FATAL_FAILURE.
    void CreateGameFolder(const std::string& uninstallList) {
        ASSERT_TRUE(CreateFolder(game));
        ASSERT_TRUE(CreateFolder(game + "\\data"));
        ASSERT_TRUE(WriteWholeFile(game + "\\uninst.lst", uninstallList));
    }
};
