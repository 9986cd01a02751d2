#pragma once
// The driver's fixed texts. The messages are Shift_JIS (code page 932) bytes, which the message
// boxes turn into Unicode; the Japanese beside each is what the player reads on a Japanese user
// interface. Every other player reads the English text of the same box, plain ASCII, which is
// Shift_JIS too and reads the same in every code page.
// Every name here is a constant, so the program still keeps no state of its own.

const char PRODUCT_NAME[] = "Lantern Waltz";  // caption of every box, last key component
const char MAKER_NAME[] = "Copper Kettle";
const char SOFTWARE_KEY_NAME[] = "Software";
const wchar_t INSTALLED_FOLDER_VALUE_NAME[] = L"InstalledFolder";

const char UPDATER_MUTEX_NAME[] = "Updater for LanternWaltz is executing.";
// Held by the game, its launcher and its uninstaller; the updater holds it too while it works.
const char GAME_MUTEX_NAME[] = "Velmor General Interpreter for LanternWaltz is executing.";
// ゲーム、ランチャー、アンインストーラーのいずれかが実行中なのでアップデートを行えません (86 bytes)
const char MSG_GAME_RUNNING[] =
    "\x83\x51\x81\x5B\x83\x80\x81\x41\x83\x89\x83\x93\x83\x60\x83\x83\x81\x5B\x81\x41"
    "\x83\x41\x83\x93\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5B\x83\x89\x81\x5B\x82\xCC"
    "\x82\xA2\x82\xB8\x82\xEA\x82\xA9\x82\xAA\x8E\xC0\x8D\x73\x92\x86\x82\xC8\x82\xCC"
    "\x82\xC5\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67\x82\xF0\x8D\x73\x82\xA6"
    "\x82\xDC\x82\xB9\x82\xF1";
// ゲームがインストールされていないのでアップデートを行えません (60 bytes)
const char MSG_NOT_INSTALLED[] =
    "\x83\x51\x81\x5B\x83\x80\x82\xAA\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5B\x83\x8B"
    "\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xC8\x82\xA2\x82\xCC\x82\xC5\x83\x41\x83\x62"
    "\x83\x76\x83\x66\x81\x5B\x83\x67\x82\xF0\x8D\x73\x82\xA6\x82\xDC\x82\xB9\x82\xF1";
// アップデートを行いますか？ (26 bytes)
const char MSG_CONFIRM[] =
    "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67\x82\xF0\x8D\x73\x82\xA2\x82\xDC"
    "\x82\xB7\x82\xA9\x81\x48";
// アップデートが完了しました (26 bytes)
const char MSG_DONE[] =
    "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67\x82\xAA\x8A\xAE\x97\xB9\x82\xB5"
    "\x82\xDC\x82\xB5\x82\xBD";
// アップデートプログラムが破損している可能性があります (52 bytes)
const char MSG_DAMAGED[] =
    "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67\x83\x76\x83\x8D\x83\x4F\x83\x89"
    "\x83\x80\x82\xAA\x94\x6A\x91\xB9\x82\xB5\x82\xC4\x82\xA2\x82\xE9\x89\xC2\x94\x5C"
    "\x90\xAB\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7";
// 何らかの要因によりアップデートが行えません (42 bytes)
const char MSG_CANNOT_UPDATE[] =
    "\x89\xBD\x82\xE7\x82\xA9\x82\xCC\x97\x76\x88\xF6\x82\xC9\x82\xE6\x82\xE8\x83\x41"
    "\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67\x82\xAA\x8D\x73\x82\xA6\x82\xDC\x82\xB9"
    "\x82\xF1";
// アンインストレーションファイルの更新に失敗しました (50 bytes)
const char MSG_UNINSTALL_LIST_FAILED[] =
    "\x83\x41\x83\x93\x83\x43\x83\x93\x83\x58\x83\x67\x83\x8C\x81\x5B\x83\x56\x83\x87"
    "\x83\x93\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x8D\x58\x90\x56\x82\xC9\x8E\xB8"
    "\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";

// The same messages in English, for every user interface but a Japanese one.
const char MSG_GAME_RUNNING_ENGLISH[] =
    "The update cannot be performed because the game, its launcher or its uninstaller is running.";
const char MSG_NOT_INSTALLED_ENGLISH[] =
    "The update cannot be performed because the game is not installed.";
const char MSG_CONFIRM_ENGLISH[] = "Do you want to perform the update?";
const char MSG_DONE_ENGLISH[] = "The update is complete.";
const char MSG_DAMAGED_ENGLISH[] = "The update program may be damaged.";
const char MSG_CANNOT_UPDATE_ENGLISH[] = "The update cannot be performed for some reason.";
const char MSG_UNINSTALL_LIST_FAILED_ENGLISH[] = "Updating the uninstallation file failed.";

// One box's text in both languages.
struct Message {
    const char* japanese;
    const char* english;
};

const Message BOX_GAME_RUNNING = {MSG_GAME_RUNNING, MSG_GAME_RUNNING_ENGLISH};
const Message BOX_NOT_INSTALLED = {MSG_NOT_INSTALLED, MSG_NOT_INSTALLED_ENGLISH};
const Message BOX_CONFIRM = {MSG_CONFIRM, MSG_CONFIRM_ENGLISH};
const Message BOX_DONE = {MSG_DONE, MSG_DONE_ENGLISH};
const Message BOX_DAMAGED = {MSG_DAMAGED, MSG_DAMAGED_ENGLISH};
const Message BOX_CANNOT_UPDATE = {MSG_CANNOT_UPDATE, MSG_CANNOT_UPDATE_ENGLISH};
const Message BOX_UNINSTALL_LIST_FAILED = {MSG_UNINSTALL_LIST_FAILED,
                                           MSG_UNINSTALL_LIST_FAILED_ENGLISH};
