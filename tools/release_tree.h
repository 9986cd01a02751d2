#pragma once
// A release of the game as the publisher keeps it: a folder on the build machine holding the
// game's files as they are installed. Each file is named as the updater names it, relative to the
// folder with backslashes between folders.

#include <map>
#include <string>
#include <vector>

struct ReleaseItem {
    std::string name;  // relative, with backslashes; text (see platform.h)
    std::string path;  // where the build machine holds it
    bool isFolder;
};

// Every file and folder of a release, keyed by FoldedEntryName, so that a name is found whatever
// its case and the keys are in one fixed order.
using ReleaseTree = std::map<std::string, ReleaseItem>;

// Reads the release in folder with all its subfolders. False, with the problem in one line naming
// the folder, when folder itself cannot be read. Everything else is added to problems, one line
// each naming the path concerned, and left out of the tree, so that all are known at once: a
// subfolder that cannot be read, something other than files and folders (a link to a folder is
// refused, since it may lead back into the release; a link to a file counts as that file), a name
// that holds a backslash (the updater would take it for a folder separator) or is not UTF-8 text,
// and two names that give one file on Windows.
bool ReadReleaseTree(const std::string& folder, ReleaseTree* tree,
                     std::vector<std::string>* problems, std::string* error);
