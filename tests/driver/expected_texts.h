#pragma once
// What the player must read, written out here as Unicode independently of the driver's Shift_JIS
// bytes, so that a wrong byte in the driver shows up as a wrong text: each box's Japanese, for a
// Japanese user interface, and its English, for every other.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

struct ExpectedText {
    const char* box;  // a name for the box, as its screenshots are named
    const wchar_t* japanese;
    const wchar_t* english;
};

const ExpectedText EXPECTED_GAME_RUNNING = {
    "game-running",
    L"ゲーム、ランチャー、アンインストーラーのいずれかが実行中なのでアップデートを行えません",
    L"The update cannot be performed because the game, its launcher or its uninstaller is "
    L"running."};
const ExpectedText EXPECTED_NOT_INSTALLED = {
    "not-installed", L"ゲームがインストールされていないのでアップデートを行えません",
    L"The update cannot be performed because the game is not installed."};
const ExpectedText EXPECTED_CONFIRM = {"question", L"アップデートを行いますか？",
                                       L"Do you want to perform the update?"};
const ExpectedText EXPECTED_DONE = {"done", L"アップデートが完了しました",
                                    L"The update is complete."};
const ExpectedText EXPECTED_DAMAGED = {"damaged",
                                       L"アップデートプログラムが破損している可能性があります",
                                       L"The update program may be damaged."};
const ExpectedText EXPECTED_CANNOT_UPDATE = {"cannot-update",
                                             L"何らかの要因によりアップデートが行えません",
                                             L"The update cannot be performed for some reason."};
const ExpectedText EXPECTED_UNINSTALL_LIST_FAILED = {
    "list-failed", L"アンインストレーションファイルの更新に失敗しました",
    L"Updating the uninstallation file failed."};

// The text in the language that the boxes of this run must speak: UPDATER_EXPECTED_BOX_LANGUAGE,
// "japanese" or "english", set by each run of the tests to match its Wine locale.
inline const wchar_t* InThisRunsLanguage(const ExpectedText& text) {
    const char* language = getenv("UPDATER_EXPECTED_BOX_LANGUAGE");
    if (language != nullptr && strcmp(language, "japanese") == 0) return text.japanese;
    if (language != nullptr && strcmp(language, "english") == 0) return text.english;
    ADD_FAILURE() << "UPDATER_EXPECTED_BOX_LANGUAGE must be japanese or english";
    return L"";
}
