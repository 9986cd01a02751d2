// The updater's entry point: one straight run from the mutex guards to the outcome message.
#include <windows.h>

#include "command_line.h"
#include "driver_texts.h"
#include "installed_folder.h"
#include "installed_folder_value.h"
#include "message_box.h"
#include "apply_update_package.h"
#include "exit_status.h"
#include "wide_text.h"

namespace {

// Creates the named mutex, asking to own it. True only when this call made the name: an existing
// name, or no mutex at all, means someone else holds it.
bool CreateNewMutex(const char* name, HANDLE* mutex) {
    *mutex = CreateMutexA(nullptr, TRUE, name);
    return GetLastError() == ERROR_SUCCESS && *mutex != nullptr;
}

void ShowOutcome(uint32_t result) {
    switch (result) {
        case UPDATE_OK:
            ShowInfo(BOX_DONE);
            break;
        case UPDATE_E_READ:
        case UPDATE_E_TOO_MANY_FILES:
            ShowWarning(BOX_DAMAGED);
            break;
        case UPDATE_E_CREATE:
        case UPDATE_E_WRONG_RELEASE:
            ShowWarning(BOX_CANNOT_UPDATE);
            break;
        case UPDATE_E_UNINSTALL_LIST:
            ShowWarning(BOX_UNINSTALL_LIST_FAILED);
            break;
    }
}

}  // namespace

// The run is one chain of tests in a fixed order; each failed test picks the status and at most one
// message (none when silent), and the handles obtained so far are closed last, game mutex first.
// The double-click passes no arguments; a launcher may pass /S and /D=folder (command_line.h).
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR arguments, int) {
    char16_t folder[PATH_BUFFER_SIZE];
    Switches switches;
    if (!ReadSwitches(FromWide(arguments), &switches, folder)) {
        // Before anything else, and silently: a mistyped switch must not update the registry's
        // folder in place of the one meant, nor wait for a player who is not there.
        return EXIT_BAD_COMMAND_LINE;
    }
    HANDLE updaterMutex;
    HANDLE gameMutex = nullptr;
    int32_t status;
    if (!CreateNewMutex(UPDATER_MUTEX_NAME, &updaterMutex)) {
        // Silent: the other copy is already talking to the player.
        status = EXIT_ALREADY_RUNNING;
    } else if (!CreateNewMutex(GAME_MUTEX_NAME, &gameMutex)) {
        if (!switches.silent) ShowWarning(BOX_GAME_RUNNING);
        status = EXIT_GAME_RUNNING;
    } else if (switches.folderGiven ? !IsUsableInstalledFolder(folder)
                                    : !ReadInstalledFolder(folder, MAKER_NAME, PRODUCT_NAME)) {
        if (!switches.silent) ShowWarning(BOX_NOT_INSTALLED);
        status = EXIT_NOT_INSTALLED;
    } else if (!switches.silent && !AskYesNo(BOX_CONFIRM)) {
        status = EXIT_DECLINED;
    } else {
        const uint32_t result = ApplyUpdatePackage(folder);
        if (!switches.silent) ShowOutcome(result);
        status = static_cast<int32_t>(result);
    }
    if (gameMutex != nullptr) CloseHandle(gameMutex);
    if (updaterMutex != nullptr) CloseHandle(updaterMutex);
    return status;
}
