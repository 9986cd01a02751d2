#pragma once

// Adds the names of the null-terminated array to "uninst.lst" in folder. True when the list was
// read, extended and put back in full; on false the list is as it was, byte for byte.
bool MergeUninstallList(const char* folder, const char* const* names);
