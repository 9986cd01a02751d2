#pragma once
// Every exit status of setup.exe in one place. The installation's result codes are what
// ApplyUpdatePackage returns and the driver passes on; the small negative ones are outcomes the
// driver decides itself. The README's table of exit statuses follows this file, and scripts/try
// reads each status's name and meaning from it: keep one constant a line, its meaning after "//".

#include <stdint.h>

// Result codes of ApplyUpdatePackage (compared as unsigned).
const uint32_t UPDATE_OK = 0;                         // every file written, the list extended
const uint32_t UPDATE_E_READ = 0x80000001;            // the package is damaged or unreadable
const uint32_t UPDATE_E_TOO_MANY_FILES = 0x80000002;  // the package lists more than 16 files
const uint32_t UPDATE_E_CREATE = 0x80000003;          // a file could not be written in the folder
const uint32_t UPDATE_E_UNINSTALL_LIST = 0x80000004;  // every file written, uninst.lst not updated
const uint32_t UPDATE_E_WRONG_RELEASE = 0x80000005;   // not the release this update was made for

// Outcomes decided by the driver.
const int32_t EXIT_NOT_INSTALLED = -1;     // the game is not installed
const int32_t EXIT_GAME_RUNNING = -2;      // the game, its launcher or its uninstaller is running
const int32_t EXIT_DECLINED = -3;          // the player answered No
const int32_t EXIT_ALREADY_RUNNING = -4;   // another copy of the updater is at work
const int32_t EXIT_BAD_COMMAND_LINE = -5;  // the command line holds more than /S and /D=folder

// Every status above, as the process's 32-bit exit code: anything else (an exception code such as
// 0xC0000005) means that setup.exe crashed.
const uint32_t EVERY_EXIT_STATUS[] = {UPDATE_OK,
                                      UPDATE_E_READ,
                                      UPDATE_E_TOO_MANY_FILES,
                                      UPDATE_E_CREATE,
                                      UPDATE_E_UNINSTALL_LIST,
                                      UPDATE_E_WRONG_RELEASE,
                                      static_cast<uint32_t>(EXIT_NOT_INSTALLED),
                                      static_cast<uint32_t>(EXIT_GAME_RUNNING),
                                      static_cast<uint32_t>(EXIT_DECLINED),
                                      static_cast<uint32_t>(EXIT_ALREADY_RUNNING),
                                      static_cast<uint32_t>(EXIT_BAD_COMMAND_LINE)};
