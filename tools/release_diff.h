#pragma once
// What changed from one release of the game to the next: the files that are new or whose bytes
// differ, which an update carries, and the files that are gone, which it cannot remove.

#include <stdint.h>

#include <string>
#include <vector>

#include "release_tree.h"

enum ReleaseChangeKind { RELEASE_FILE_NEW, RELEASE_FILE_CHANGED };

struct ReleaseChange {
    ReleaseChangeKind kind;
    ReleaseItem file;  // in the new release
    uint64_t size;
};

struct ReleaseDiff {
    std::vector<ReleaseChange> changes;     // in the order of the trees' keys
    std::vector<ReleaseItem> removedFiles;  // files of the previous release that the new one lacks
    std::vector<ReleaseItem> newEmptyFolders;
};

// Compares the files of next with those of previous under the same name, as Windows compares names
// (see SameEntryName): a file is new when previous has no file of that name, changed when the
// bytes differ in size or content.
// False, with the problem in one line naming the file, when a file cannot be read.
bool DiffReleases(const ReleaseTree& previous, const ReleaseTree& next, ReleaseDiff* diff,
                  std::string* error);
