#include "release_tree.h"

#include <errno.h>
#include <string.h>

#include <vector>

#include "entry_name.h"
#include "failure.h"
#include "platform.h"
#include "shift_jis_text.h"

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
        // Names are compared, and carried, as text: bytes in another encoding would be another
        // name, or none, on the player's Windows. (On Windows they are UTF-16, read as text.)
        std::u16string units;
        if (!Utf8ToUtf16(item.name, &units)) {
            return Fail(error, path + ": the name " + QuotedName(item.name) +
                                   " is not UTF-8 text; rename the file");
        }
        if (item.name.find('\\') != std::string::npos) {
            return Fail(error, itemPath +
                                   ": the name holds a backslash, which the updater would "
                                   "take for a folder separator");
        }
        const std::string name = prefix.empty() ? item.name : prefix + "\\" + item.name;
        const bool isFolder = item.kind == FOLDER_ITEM_FOLDER;
        const auto added = tree->insert({FoldedEntryName(name), {name, itemPath, isFolder}});
        if (!added.second) {
            return Fail(
                error,
                itemPath + ": the name " + QuotedName(name) + " and " +
                    QuotedName(added.first->second.name) + " of " + added.first->second.path +
                    " give one file on Windows, which compares names without regard to case");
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
