#pragma once

#include "join_path.h"

// Reads where the game is installed, as UTF-16: the REG_SZ value "InstalledFolder" under
// HKEY_LOCAL_MACHINE\Software\<maker>\<product>. True only when the value exists, has exactly that
// type and IsUsableInstalledFolder accepts what it holds.
bool ReadInstalledFolder(char16_t (&folder)[PATH_BUFFER_SIZE], const char* maker,
                         const char* product);
