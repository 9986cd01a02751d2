#pragma once

// Adds the names of the null-terminated array to "uninst.lst" in folder (a UTF-16 path). The names
// are the carried names' Shift_JIS bytes, as the list is a byte file. True when the list was read,
// extended and put back in full; on false the list is as it was, byte for byte.
bool MergeUninstallList(const char16_t* folder, const char* const* names);
