/*
 * Walks a release folder depth first and records each file and folder in the tree under its
 * case-folded name. Every refused item becomes one line in problems instead of stopping the walk.
 * ReadReleaseTree clears the tree and first checks that the top folder can be listed, which is its
 * only hard failure. ReadFolder then recurses, building each name from its parent's name with
 * backslashes.
 */
#include "release_tree.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "entry_name.h"
#include "failure.h"
#include "platform.h"
#include "shift_jis_text.h"

namespace {

// prefix is the parent's updater name and is empty at the top. A subfolder that cannot be listed
// adds a problem, and its siblings are still read.
void ReadFolder(const std::string& path, const std::string& prefix, ReleaseTree* tree,
                std::vector<std::string>* problems) {
    std::vector<FolderItem> items;
    if (!ListFolderItems(path, &items)) {
        problems->push_back(path + ": cannot read the folder: " + strerror(errno));
        return;
    }
    // In one order, so that the problems are listed the same way on every run.
    std::sort(items.begin(), items.end(),
              [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
    for (const FolderItem& item : items) {
        const std::string itemPath = path + HOST_PATH_SEPARATOR + item.name;
        switch (item.kind) {
            case FOLDER_ITEM_FILE:
            case FOLDER_ITEM_FOLDER:
                break;
            case FOLDER_ITEM_FOLDER_LINK:
                problems->push_back(itemPath +
                                    ": a link to a folder; put the folder itself into the release");
                continue;
            case FOLDER_ITEM_OTHER:
                problems->push_back(itemPath + ": neither a file nor a folder");
                continue;
        }
        // Names are compared, and carried, as text: bytes in another encoding would be another
        // name, or none, on the player's Windows. (On Windows they are UTF-16, read as text.)
        std::u16string units;
        if (!Utf8ToUtf16(item.name, &units)) {
            problems->push_back(path + ": the name " + QuotedName(item.name) +
                                " is not UTF-8 text; rename the file");
            continue;
        }
        if (item.name.find('\\') != std::string::npos) {
            problems->push_back(itemPath +
                                ": the name holds a backslash, which the updater would take for a "
                                "folder separator");
            continue;
        }
        const std::string name = prefix.empty() ? item.name : prefix + "\\" + item.name;
        const bool isFolder = item.kind == FOLDER_ITEM_FOLDER;
        // On a folded-name collision the map keeps the entry seen first, and the later item is
        // reported against it.
        const auto added = tree->insert({FoldedEntryName(name), {name, itemPath, isFolder}});
        if (!added.second) {
            problems->push_back(
                itemPath + ": the name " + QuotedName(name) + " and " +
                QuotedName(added.first->second.name) + " of " + added.first->second.path +
                " give one file on Windows, which compares names without regard to case");
            continue;
        }
        // Recursion happens only after the folder was added, so the contents of a refused
        // duplicate folder are never read.
        if (isFolder) ReadFolder(itemPath, name, tree, problems);
    }
}

}  // namespace

bool ReadReleaseTree(const std::string& folder, ReleaseTree* tree,
                     std::vector<std::string>* problems, std::string* error) {
    tree->clear();
    std::vector<FolderItem> items;
    if (!ListFolderItems(folder, &items)) {
        // errno is read right after the failing listing, before any other call can change it.
        return Fail(error, folder + ": cannot read the folder: " + strerror(errno));
    }
    // The empty prefix keeps top-level names free of a leading backslash.
    ReadFolder(folder, "", tree, problems);
    return true;
}
