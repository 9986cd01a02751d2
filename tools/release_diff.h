#pragma once
// What changed from one release of the game to the next: the files that are new or whose bytes
// differ, which an update carries, and the files that are gone, which it cannot remove.

#include <stdint.h>

#include <string>
#include <vector>

#include "release_tree.h"

enum ReleaseChangeKind {
    RELEASE_FILE_NEW,
    RELEASE_FILE_CHANGED,
    RELEASE_FILE_UNCHANGED,
    RELEASE_FILE_REMOVED,
};

struct ReleaseChange {
    ReleaseChangeKind kind;
    ReleaseItem file;       // in the new release; in the previous one for a removed file
    uint64_t size;          // in the new release; 0 for a removed file
    uint64_t previousSize;  // in the previous release; 0 for a new file
};

struct ReleaseDiff {
    std::vector<ReleaseChange> changes;    // new and changed, in the order of the trees' keys
    std::vector<ReleaseChange> unchanged;  // in the same order
    std::vector<ReleaseChange>
        removedFiles;  // files of the previous release that the new one lacks
    std::vector<ReleaseItem> newEmptyFolders;
    // Files that could not be read, one line each naming the path; they are in no list above.
    std::vector<std::string> problems;
};

// Compares the files of next with those of previous under the same name, as Windows compares names
// (see SameEntryName): a file is new when previous has no file of that name, changed when the
// bytes differ in size or content.
void DiffReleases(const ReleaseTree& previous, const ReleaseTree& next, ReleaseDiff* diff);
