#include "previous_release.h"

#include <errno.h>
#include <string.h>

#include <memory>
#include <vector>

#include "entry_name.h"
#include "platform.h"
#include "stream_copy.h"

bool FindPreviousFile(const std::string& folder, const std::string& name, PreviousFileKind* kind,
                      std::string* path, std::string* problem) {
    *path = folder;
    for (size_t start = 0;;) {
        const size_t stop = FindNameSeparator(name, start);
        const std::string component = name.substr(start, stop - start);
        std::vector<FolderItem> items;
        if (!ListFolderItems(*path, &items)) {
            *problem = *path + ": cannot read the folder: " + strerror(errno);
            return false;
        }
        const FolderItem* found = nullptr;
        for (const FolderItem& item : items) {
            if (component.empty() || !SameEntryName(item.name, component)) continue;
            if (found != nullptr) {
                *problem = *path + ": \"" + found->name + "\" and \"" + item.name +
                           "\" give one file on Windows, which compares names without regard to "
                           "case; keep one of them";
                return false;
            }
            found = &item;
        }
        if (found == nullptr) {
            *kind = PREVIOUS_NOTHING;
            return true;
        }
        *path += HOST_PATH_SEPARATOR + found->name;
        const bool isFolder =
            found->kind == FOLDER_ITEM_FOLDER || found->kind == FOLDER_ITEM_FOLDER_LINK;
        if (stop == std::string::npos) {
            *kind = isFolder ? PREVIOUS_FOLDER : PREVIOUS_FILE;
            return true;
        }
        // A file where the name has a folder: nothing can lie below it.
        if (!isFolder) {
            *kind = PREVIOUS_NOTHING;
            return true;
        }
        start = stop + 1;
    }
}

bool ReadPreviousFile(const std::string& path, uint32_t* size, uint32_t* crc,
                      std::string* problem) {
    std::unique_ptr<FILE, FileCloser> file(OpenFile(path, "rb"));
    uint64_t size64 = 0;
    if (!file || !GetFileSize64(file.get(), &size64)) {
        *problem = CannotOpen(path);
        return false;
    }
    if (size64 > UINT32_MAX) {
        *problem = path + ": the file is " + std::to_string(size64) +
                   " bytes; an expectation header states at most " + std::to_string(UINT32_MAX) +
                   " bytes of the file it replaces";
        return false;
    }
    *crc = 0;
    if (!ChecksumBytes(file.get(), size64, crc)) {
        *problem = path + ": cannot read: " + strerror(errno);
        return false;
    }
    *size = static_cast<uint32_t>(size64);
    return true;
}
