#include "release_diff.h"

#include <errno.h>
#include <string.h>

#include <memory>

#include "failure.h"
#include "platform.h"
#include "stream_copy.h"

namespace {

using File = std::unique_ptr<FILE, FileCloser>;

bool OpenSized(const std::string& path, File* file, uint64_t* size, std::string* error) {
    file->reset(OpenFile(path, "rb"));
    if (!*file || !GetFileSize64(file->get(), size)) {
        return Fail(error, CannotOpen(path));
    }
    return true;
}

// Reads both files through one bounded buffer each, whatever their size.
bool SameBytes(const std::string& previousPath, const std::string& nextPath, File& next,
               uint64_t size, bool* same, uint64_t* previousSize, std::string* error) {
    File previous;
    if (!OpenSized(previousPath, &previous, previousSize, error)) return false;
    *same = *previousSize == size;
    std::vector<char> previousBytes(COPY_BUFFER_SIZE), nextBytes(COPY_BUFFER_SIZE);
    for (uint64_t done = 0; *same && done < size;) {
        const size_t length = static_cast<size_t>(
            size - done < COPY_BUFFER_SIZE ? size - done : uint64_t{COPY_BUFFER_SIZE});
        if (fread(previousBytes.data(), 1, length, previous.get()) != length) {
            return Fail(error,
                        previousPath + ": cannot read all " + std::to_string(size) + " bytes");
        }
        if (fread(nextBytes.data(), 1, length, next.get()) != length) {
            return Fail(error, nextPath + ": cannot read all " + std::to_string(size) + " bytes");
        }
        *same = memcmp(previousBytes.data(), nextBytes.data(), length) == 0;
        done += length;
    }
    return true;
}

bool HasItemsBelow(const ReleaseTree& tree, const std::string& folderKey) {
    const std::string prefix = folderKey + "\\";
    const auto first = tree.lower_bound(prefix);
    return first != tree.end() && first->first.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void DiffReleases(const ReleaseTree& previous, const ReleaseTree& next, ReleaseDiff* diff) {
    *diff = ReleaseDiff();
    std::string error;
    for (const auto& [key, item] : next) {
        const auto before = previous.find(key);
        const bool hadFile = before != previous.end() && !before->second.isFolder;
        if (item.isFolder) {
            const bool hadFolder = before != previous.end() && before->second.isFolder;
            if (!hadFolder && !HasItemsBelow(next, key)) {
                diff->newEmptyFolders.push_back(item);
            }
            continue;
        }
        File file;
        uint64_t size = 0;
        if (!OpenSized(item.path, &file, &size, &error)) {
            diff->problems.push_back(error);
            continue;
        }
        bool same = false;
        uint64_t previousSize = 0;
        if (hadFile &&
            !SameBytes(before->second.path, item.path, file, size, &same, &previousSize, &error)) {
            diff->problems.push_back(error);
            continue;
        }
        const ReleaseChangeKind kind = same      ? RELEASE_FILE_UNCHANGED
                                       : hadFile ? RELEASE_FILE_CHANGED
                                                 : RELEASE_FILE_NEW;
        (same ? diff->unchanged : diff->changes).push_back({kind, item, size, previousSize});
    }
    for (const auto& [key, item] : previous) {
        const auto after = next.find(key);
        if (item.isFolder || (after != next.end() && !after->second.isFolder)) continue;
        File file;
        uint64_t size = 0;
        if (!OpenSized(item.path, &file, &size, &error)) {
            diff->problems.push_back(error);
            continue;
        }
        diff->removedFiles.push_back({RELEASE_FILE_REMOVED, item, 0, size});
    }
}
