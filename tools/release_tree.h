#pragma once
// A release of the game as the publisher keeps it: a folder on the build machine holding the
// game's files as they are installed. Each file is named as the updater names it, relative to the
// folder with backslashes between folders.

#include <map>
#include <string>

struct ReleaseItem {
    std::string name;  // relative, with backslashes; text (see platform.h)
    std::string path;  // where the build machine holds it
    bool isFolder;
};

// Every file and folder of a release, keyed by FoldedEntryName, so that a name is found whatever
// its case and the keys are in one fixed order.
using ReleaseTree = std::map<std::string, ReleaseItem>;

// Reads the release in folder with all its subfolders. False, with the problem in one line naming
// the path concerned, when a folder cannot be read, when it holds something other than files and
// folders (a link to a folder is refused, since it may lead back into the release; a link to a
// file counts as that file), when a name holds a backslash (the updater would take it for a
// folder separator) or is not UTF-8 text, or when two names give one file on Windows.
bool ReadReleaseTree(const std::string& folder, ReleaseTree* tree, std::string* error);
