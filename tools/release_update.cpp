#include "release_update.h"

#include <stdio.h>

#include "entry_name.h"
#include "package_format.h"

namespace {

// Wide enough for every name that fits an entry, quoted, with a Shift_JIS character or two.
const size_t NAME_COLUMN = 20;

uint64_t UpdaterSize(const ReleaseDiff& diff) {
    uint64_t size = PackageDataStart(static_cast<uint32_t>(diff.changes.size()));
    for (const ReleaseChange& change : diff.changes) size += change.size;
    return size;
}

// The problem with a name's folders: the updater writes into folders that exist and makes none.
std::string ProblemWithFolders(const std::string& name, const ReleaseTree& previous,
                               const std::string& previousFolder) {
    for (size_t at = FindNameSeparator(name, 0); at != std::string::npos;
         at = FindNameSeparator(name, at + 1)) {
        const std::string folder = name.substr(0, at);
        const auto found = previous.find(FoldedEntryName(folder));
        if (found == previous.end() || !found->second.isFolder) {
            return "the folder " + QuotedName(folder) + " is not in " + previousFolder +
                   "; the updater creates no folders, so it could not write " + QuotedName(name);
        }
    }
    const auto same = previous.find(FoldedEntryName(name));
    if (same != previous.end() && same->second.isFolder) {
        return same->second.path + " is a folder; the updater cannot put a file in its place";
    }
    return std::string();
}

void FindProblems(const std::string& previousFolder, const std::string& nextFolder,
                  const ReleaseTree& previous, ReleaseUpdate* update) {
    const std::vector<ReleaseChange>& changes = update->diff.changes;
    if (changes.empty()) {
        update->problems.push_back(nextFolder + ": no file is new or changed since " +
                                   previousFolder + "; there is nothing to update");
        return;
    }
    if (changes.size() > MAX_PACKAGE_FILES) {
        std::string names;
        for (const ReleaseChange& change : changes) {
            names += (names.empty() ? "" : ", ") + QuotedName(change.file.name);
        }
        update->problems.push_back(nextFolder + ": " + std::to_string(changes.size()) +
                                   " files are new or changed; an updater carries at most " +
                                   std::to_string(MAX_PACKAGE_FILES) + ": " + names);
    }
    for (const ReleaseChange& change : changes) {
        std::string problem = ProblemWithNewName(change.file.name);
        if (problem.empty())
            problem = ProblemWithFolders(change.file.name, previous, previousFolder);
        if (!problem.empty()) update->problems.push_back(change.file.path + ": " + problem);
    }
    const uint64_t size = UpdaterSize(update->diff);
    if (size > MAX_UPDATER_FILE_SIZE) {
        update->problems.push_back(nextFolder + ": the updater would be " + std::to_string(size) +
                                   " bytes; it must stay below 2 GiB (" +
                                   std::to_string(MAX_UPDATER_FILE_SIZE + 1) + " bytes)");
    }
}

}  // namespace

bool PlanReleaseUpdate(const std::string& previous, const std::string& next, ReleaseUpdate* update,
                       std::string* error) {
    *update = ReleaseUpdate();
    ReleaseTree previousTree, nextTree;
    if (!ReadReleaseTree(previous, &previousTree, error) ||
        !ReadReleaseTree(next, &nextTree, error) ||
        !DiffReleases(previousTree, nextTree, &update->diff, error)) {
        return false;
    }
    // A release folder as installed holds the list, but it is the players' own record, which their
    // updater extends and would refuse to replace: it is never carried.
    std::vector<ReleaseChange>& changes = update->diff.changes;
    for (auto change = changes.begin(); change != changes.end();) {
        if (!IsUninstallListName(change->file.name)) {
            ++change;
            continue;
        }
        update->warnings.push_back(change->file.path +
                                   ": the uninstall list, which each player's updater extends "
                                   "with the names it writes; left out of the update");
        change = changes.erase(change);
    }
    for (const ReleaseItem& removed : update->diff.removedFiles) {
        update->warnings.push_back(removed.path + ": not in " + next +
                                   "; an update cannot remove files, so players keep it");
    }
    for (const ReleaseItem& folder : update->diff.newEmptyFolders) {
        update->warnings.push_back(folder.path +
                                   ": a new folder with no files; an update cannot create it");
    }
    FindProblems(previous, next, previousTree, update);
    return true;
}

std::string FormatReleasePlan(const std::string& previous, const std::string& next,
                              const ReleaseUpdate& update) {
    const std::vector<ReleaseChange>& changes = update.diff.changes;
    std::string plan = previous + " -> " + next + ": " + std::to_string(changes.size()) +
                       (changes.size() == 1 ? " file" : " files") + " to carry, an updater of " +
                       std::to_string(UpdaterSize(update.diff)) + " bytes\n";
    for (const ReleaseChange& change : changes) {
        std::string name = QuotedName(change.file.name);
        const size_t columns = NameColumns(name);
        if (columns < NAME_COLUMN) name.append(NAME_COLUMN - columns, ' ');
        char size[24];
        snprintf(size, sizeof size, " %10llu\n", static_cast<unsigned long long>(change.size));
        plan += std::string("  ") + (change.kind == RELEASE_FILE_NEW ? "new     " : "changed ") +
                name + size;
    }
    return plan;
}

std::vector<PackageInput> ReleaseUpdateInputs(const ReleaseUpdate& update) {
    std::vector<PackageInput> inputs;
    for (const ReleaseChange& change : update.diff.changes) {
        inputs.push_back({change.file.name, change.file.path});
    }
    return inputs;
}
