#include "release_tree.h"

#include <errno.h>
#include <string.h>

#include <vector>

#include "entry_name.h"
#include "failure.h"
#include "platform.h"

namespace {

bool ReadFolder(const std::string& path, const std::string& prefix, ReleaseTree* tree,
                std::string* error) {
    std::vector<FolderItem> items;
    if (!ListFolderItems(path, &items)) {
        return Fail(error, path + ": cannot read the folder: " + strerror(errno));
    }
    for (const FolderItem& item : items) {
        const std::string itemPath = path + HOST_PATH_SEPARATOR + item.name;
        switch (item.kind) {
            case FOLDER_ITEM_FILE:
            case FOLDER_ITEM_FOLDER:
                break;
            case FOLDER_ITEM_FOLDER_LINK:
                return Fail(error, itemPath +
                                       ": a link to a folder; put the folder itself into the "
                                       "release");
            case FOLDER_ITEM_OTHER:
                return Fail(error, itemPath + ": neither a file nor a folder");
        }
        if (item.name.find('\\') != std::string::npos) {
            return Fail(error, itemPath +
                                   ": the name holds a backslash, which the updater would "
                                   "take for a folder separator");
        }
#if !defined(_WIN32)
        // Here file names are bytes of the system's own encoding (UTF-8 as a rule), which the
        // updater would read in the player's Windows code page as another name.
        for (unsigned char c : item.name) {
            if (c >= 0x80) {
                return Fail(error, itemPath +
                                       ": the name holds bytes outside ASCII, which the updater "
                                       "would read in the player's Windows code page as another "
                                       "name; rename the file, or carry it with \"updpack build "
                                       "--add\" under its name in that code page (932)");
            }
        }
#endif
        const std::string name = prefix.empty() ? item.name : prefix + "\\" + item.name;
        const bool isFolder = item.kind == FOLDER_ITEM_FOLDER;
        const auto added = tree->insert({FoldedEntryName(name), {name, itemPath, isFolder}});
        if (!added.second) {
            return Fail(error, itemPath + ": the name " + QuotedName(name) + " and " +
                                   QuotedName(added.first->second.name) + " of " +
                                   added.first->second.path +
                                   " give one file on Windows, which ignores ASCII case");
        }
        if (isFolder && !ReadFolder(itemPath, name, tree, error)) return false;
    }
    return true;
}

}  // namespace

bool ReadReleaseTree(const std::string& folder, ReleaseTree* tree, std::string* error) {
    tree->clear();
    return ReadFolder(folder, "", tree, error);
}
