#pragma once
// Writing the files an updater carries into a folder on the build machine.

#include <stdio.h>

#include <string>

// Creates folder if needed and writes every carried file under it, in directory order, with the
// subfolders its name gives (backslashes become the build machine's separator). The whole package
// is refused before anything is written when a name would leave the folder (IsSafeEntryName) or
// some data lies outside the file or does not give its checksum. On failure returns false with the
// problem in one line naming the file concerned. Progress is drawn on progressTo when it is not
// null.
//
// A delta entry makes its file from the previous release's: previous is that release's folder,
// where each delta finds the file its name gives. Without it, a package with delta entries is
// refused, naming them; with it, each of those files must be the one its delta was made from.
// Both are known before anything is written.
bool ExtractUpdater(const std::string& path, const std::string& folder, FILE* progressTo,
                    std::string* error, const std::string& previous = std::string());
