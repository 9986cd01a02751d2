#pragma once
// Every exit status of setup.exe in one place. The installation's result codes are what
// ApplyUpdatePackage returns and the driver passes on; the small negative ones are outcomes the
// driver decides itself. The README's table of exit statuses and scripts/demo follow this file.

#include <stdint.h>

// Result codes of ApplyUpdatePackage (compared as unsigned).
const uint32_t UPDATE_OK = 0;
const uint32_t UPDATE_E_READ = 0x80000001;            // the package is damaged or unreadable
const uint32_t UPDATE_E_TOO_MANY_FILES = 0x80000002;  // more than MAX_PACKAGE_FILES entries
const uint32_t UPDATE_E_CREATE = 0x80000003;          // a target could not be written
const uint32_t UPDATE_E_UNINSTALL_LIST = 0x80000004;  // every file written, the list not

// Outcomes decided by the driver.
const int32_t EXIT_NOT_INSTALLED = -1;
const int32_t EXIT_GAME_RUNNING = -2;
const int32_t EXIT_DECLINED = -3;
const int32_t EXIT_ALREADY_RUNNING = -4;  // another copy of the updater is at work
