#pragma once

#include <stdint.h>

// Writes every file of the package carried in the running executable into folder (an absolute
// path in UTF-16), then adds their names to the folder's uninstall list. Returns UPDATE_OK or one
// of the UPDATE_E_* codes of exit_status.h.
uint32_t ApplyUpdatePackage(const char16_t* folder);
