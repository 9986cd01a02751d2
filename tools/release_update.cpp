#include "release_update.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "compression.h"
#include "delta_entry.h"
#include "entry_name.h"
#include "json_text.h"
#include "package_format.h"
#include "platform.h"
#include "release_extras.h"

namespace {

// Wide enough for every name that fits an entry, quoted, with a Shift_JIS character or two.
const size_t NAME_COLUMN = 20;

// How a file goes whose delta could not be made: it would be a delta or whole, by the delta's size
// and speed.
const char NOT_DECIDED[] = "not decided: its delta could not be made";

uint64_t UpdaterSize(const ReleaseUpdate& update) {
    uint64_t size = PackageDataStart(static_cast<uint32_t>(update.diff.changes.size()));
    for (const ReleaseEntry& entry : update.entries) size += entry.storedSize;
    return size;
}

// Carries a file compressed where that is smaller than carrying it uncompressed: whole, or as a
// compressed delta from the previous release's file where there is one.
void ChooseCompressed(const ReleaseChange& change, const ReleaseItem* before,
                      const ReleaseUpdateOptions& options, const std::string& made,
                      ReleaseUpdate* update, ReleaseEntry* entry) {
    CompressionRequest request;
    request.newPath = change.file.path;
    request.level = options.smallest ? COMPRESSION_LEVEL_SMALLEST : COMPRESSION_LEVEL;
    request.previous = options.anyRelease                ? EXPECT_ANY
                       : change.kind == RELEASE_FILE_NEW ? EXPECT_NO_FILE
                                                         : EXPECT_FILE;
    if (request.previous == EXPECT_FILE && before != nullptr) request.previousPath = before->path;
    if (request.previous == EXPECT_FILE && before == nullptr) request.previous = EXPECT_ANY;
    request.wholeOnly =
        change.size > MAX_UPDATER_FILE_SIZE || change.previousSize > MAX_UPDATER_FILE_SIZE;
    if (change.size > MAX_UPDATER_FILE_SIZE) return;  // refused with the update's size
    update->madeDeltas.Add(made);
    CompressionResult result;
    std::string error;
    if (!MakeCompressedEntry(request, made, &result, &error)) {
        update->problems.push_back(error + "; --uncompressed carries every file uncompressed");
        entry->deltaNotMade = true;
        return;
    }
    if (result.storedSize >= entry->storedSize) return;
    entry->compressed = true;
    entry->compressedForm = result.form;
    entry->storedSize = result.storedSize;
    entry->madeCompressed = made;
}

// Decides how each change is carried, making the deltas that may be worth it: a file too small to
// save 4 KiB, or beyond what an entry holds, is carried whole without running the encoder.
void ChooseEntries(const ReleaseTree& previous, const ReleaseUpdateOptions& options,
                   ReleaseUpdate* update) {
    const std::vector<ReleaseChange>& changes = update->diff.changes;
    const std::string prefix =
        options.deltaPathPrefix.empty() ? TemporaryPathPrefix() : options.deltaPathPrefix;
    update->entries.assign(changes.size(), ReleaseEntry());
    // An encoder that cannot be started is named once, and no other delta is tried.
    bool encoderMissing = false;
    for (size_t i = 0; i < changes.size(); ++i) {
        const ReleaseChange& change = changes[i];
        ReleaseEntry& entry = update->entries[i];
        const auto before = previous.find(FoldedEntryName(change.file.name));
        // Whole, unless a delta is made below.
        entry.storedSize = change.size;
        if (!options.anyRelease) {
            entry.storedSize += sizeof(ExpectationHeader);
            entry.replaces = change.kind == RELEASE_FILE_NEW ? Replaces::NO_FILE : Replaces::FILE;
            if (before != previous.end()) entry.previousPath = before->second.path;
        }
        if (!options.whole && !options.uncompressed && CanCompress()) {
            ChooseCompressed(change, before == previous.end() ? nullptr : &before->second, options,
                             prefix + "compressed-" + std::to_string(i), update, &entry);
            continue;
        }
        if (options.whole || options.anyRelease || change.kind != RELEASE_FILE_CHANGED ||
            !DeltaIsWorthIt(sizeof(DeltaHeader), change.size) ||
            change.size > MAX_UPDATER_FILE_SIZE || change.previousSize > MAX_UPDATER_FILE_SIZE ||
            before == previous.end()) {
            continue;
        }
        if (encoderMissing) {
            entry.deltaNotMade = true;
            continue;
        }
        const std::string made = prefix + "delta-" + std::to_string(i);
        update->madeDeltas.Add(made);
        std::string error;
        std::unique_ptr<FILE, FileCloser> stored;
        uint64_t storedSize = 0;
        DeltaApplyWork work;
        if (!MakeDeltaEntry(before->second.path, change.file.path, made, &work, &error,
                            &encoderMissing)) {
            update->problems.push_back(error + "; --whole carries every file whole");
            entry.deltaNotMade = true;
            continue;
        }
        stored.reset(OpenFile(made, "rb"));
        if (!stored || !GetFileSize64(stored.get(), &storedSize)) {
            update->problems.push_back(CannotOpen(made));
            entry.deltaNotMade = true;
            continue;
        }
        if (!DeltaIsWorthIt(storedSize, change.size)) continue;
        // A delta that would keep the player waiting longer than it spares them is not carried.
        const DeltaSpeed speed = WeighDeltaSpeed(work);
        entry.speedNote = DescribeDeltaSpeed(speed);
        if (!speed.fastEnough) {
            entry.slowDeltaSize = storedSize;
            continue;
        }
        entry.delta = true;
        entry.storedSize = storedSize;
        entry.replaces = Replaces::ANYTHING;
        entry.previousPath = before->second.path;
        entry.madeDelta = made;
    }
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
    // A release that could not be read whole may well hold the changes that seem to be missing.
    if (changes.empty()) {
        if (update->problems.empty()) {
            update->problems.push_back(nextFolder + ": no file is new or changed since " +
                                       previousFolder + "; there is nothing to update");
        }
        return;
    }
    if (changes.size() > MAX_PACKAGE_FILES) {
        std::string names;
        for (const ReleaseChange& change : changes) {
            names += (names.empty() ? "" : ", ") + QuotedName(change.file.name);
        }
        const size_t unchanged = update->diff.unchanged.size();
        update->problems.push_back(
            nextFolder + ": " + std::to_string(changes.size()) +
            " files are new or changed; an updater carries at most " +
            std::to_string(MAX_PACKAGE_FILES) + ": " + names + "; " +
            (unchanged == 0 ? std::string("no file is unchanged")
             : unchanged == 1
                 ? std::string("the 1 unchanged file is left out already")
                 : "the " + std::to_string(unchanged) + " unchanged files are left out already") +
            ", so these " + std::to_string(changes.size()) +
            " must become fewer: pack small files into an archive that the game reads, so that "
            "an update replaces a few archives, or ship two updaters that players run in order");
    }
    for (const ReleaseChange& change : changes) {
        for (const std::string& problem :
             {ProblemWithNewName(change.file.name),
              ProblemWithFolders(change.file.name, previous, previousFolder)}) {
            if (!problem.empty()) update->problems.push_back(change.file.path + ": " + problem);
        }
    }
    const uint64_t size = UpdaterSize(*update);
    if (size > MAX_UPDATER_FILE_SIZE) {
        update->problems.push_back(nextFolder + ": the updater would be " + std::to_string(size) +
                                   " bytes; it must stay below 2 GiB (" +
                                   std::to_string(MAX_UPDATER_FILE_SIZE + 1) + " bytes)");
    }
}

const char* WholeText(Replaces replaces) {
    switch (replaces) {
        case Replaces::NO_FILE:
            return "whole, where no file is";
        case Replaces::FILE:
            return "whole, replacing the previous file";
        case Replaces::ANYTHING:
            break;
    }
    return "whole, over whatever is there";
}

// What a file carried replaces, as JSON: null where it overwrites whatever is there or is not
// carried at all.
std::string ReplacesJson(const ReleaseChange& change, const ReleaseEntry* entry) {
    if (entry == nullptr) return "null";
    if (entry->delta || entry->replaces == Replaces::FILE) {
        return "{\"file\": true, \"size\": " + std::to_string(change.previousSize) + "}";
    }
    return entry->replaces == Replaces::NO_FILE ? "{\"file\": false}" : "null";
}

// Why a changed file goes as it does where its delta is slow: a delta carried all the same,
// because a player waits less for it than for the download it spares, or the delta left unused.
// Empty for every other file.
std::string SpeedNote(const ReleaseEntry& entry) {
    if (entry.speedNote.empty()) return std::string();
    if (entry.delta) return entry.speedNote;
    return "a delta of " + std::to_string(entry.slowDeltaSize) + " bytes would be " +
           entry.speedNote;
}

// A publisher who gives the folders in the wrong order builds a downgrade without an error; then
// every changed file (of two or more) is older in NEW than in PREVIOUS.
void WarnOfSwappedReleases(const std::string& previous, const std::string& next,
                           const ReleaseTree& previousTree, ReleaseUpdate* update) {
    const ReleaseDiff& diff = update->diff;
    size_t older = 0, changed = 0;
    for (const ReleaseChange& change : diff.changes) {
        if (change.kind == RELEASE_FILE_NEW) continue;
        ++changed;
        int64_t nextTime = 0, previousTime = 0;
        const auto before = previousTree.find(FoldedEntryName(change.file.name));
        if (before != previousTree.end() && GetModifiedTime(change.file.path, &nextTime) &&
            GetModifiedTime(before->second.path, &previousTime) && nextTime < previousTime) {
            ++older;
        }
    }
    // One file put back to an older copy is a publisher's choice; every one of several is not.
    if (changed >= 2 && older == changed) {
        update->warnings.push_back(next + ": every changed file is older here than in " + previous +
                                   "; are PREVIOUS and NEW swapped? (give the earlier release "
                                   "first)");
    }
}

// A changed file whose name differs from the previous one's in case alone is the same file to
// Windows, which replaces its content and keeps its name as it was; the uninstall list, which
// compares case, gains the new spelling as a line of its own.
void WarnOfNamesInAnotherCase(const std::string& previous, const ReleaseTree& previousTree,
                              ReleaseUpdate* update) {
    for (const ReleaseChange& change : update->diff.changes) {
        const auto before = previousTree.find(FoldedEntryName(change.file.name));
        if (change.kind != RELEASE_FILE_CHANGED || before == previousTree.end() ||
            before->second.name == change.file.name) {
            continue;
        }
        const std::string old = QuotedName(before->second.name);
        update->warnings.push_back(
            change.file.path + ": " + QuotedName(change.file.name) + " is " + old + " in " +
            previous + "; the players' file keeps the name " + old +
            " (Windows replaces the content, not the case of the name), and the uninstall list "
            "gains the line " +
            QuotedName(change.file.name));
    }
}

bool Excluded(const std::string& name, const ReleaseUpdateOptions& options) {
    for (const std::string& pattern : options.exclude) {
        if (MatchesExcludePattern(name, pattern)) return true;
    }
    return false;
}

}  // namespace

bool PlanReleaseUpdate(const std::string& previous, const std::string& next,
                       const ReleaseUpdateOptions& options, ReleaseUpdate* update,
                       std::string* error) {
    *update = ReleaseUpdate();
    ReleaseTree previousTree, nextTree;
    if (!ReadReleaseTree(previous, &previousTree, &update->problems, error) ||
        !ReadReleaseTree(next, &nextTree, &update->problems, error)) {
        return false;
    }
    DiffReleases(previousTree, nextTree, &update->diff);
    update->problems.insert(update->problems.end(), update->diff.problems.begin(),
                            update->diff.problems.end());
    // A release folder as installed holds the list, but it is the players' own record, which their
    // updater extends and would refuse to replace: it is never carried. Nor is what is no part of
    // the game, or what the publisher excludes.
    std::vector<ReleaseChange>& changes = update->diff.changes;
    for (auto change = changes.begin(); change != changes.end();) {
        std::string why;
        if (IsUninstallListName(change->file.name)) {
            why =
                "the uninstall list, which each player's updater extends with the names it "
                "writes; left out of the update";
        } else if (!Excluded(change->file.name, options)) {
            const std::string extra = WhyNotPartOfTheGame(change->file.name, change->file.path);
            if (extra.empty()) {
                ++change;
                continue;
            }
            why = "no part of the game: " + extra + "; left out of the update";
        }
        if (!why.empty()) update->warnings.push_back(change->file.path + ": " + why);
        update->leftOut.push_back(*change);
        change = changes.erase(change);
    }
    // Files that a release no longer has stay with the players; what was never part of the game
    // goes unmentioned.
    std::vector<ReleaseChange>& removedFiles = update->diff.removedFiles;
    for (auto removed = removedFiles.begin(); removed != removedFiles.end();) {
        if (Excluded(removed->file.name, options) ||
            !WhyNotPartOfTheGame(removed->file.name, removed->file.path).empty()) {
            removed = removedFiles.erase(removed);
        } else {
            ++removed;
        }
    }
    WarnOfSwappedReleases(previous, next, previousTree, update);
    // Release folders given a level too deep (data) build an updater that writes to the top of the
    // game folder; the list lies at the top of every installed game.
    const std::pair<const std::string*, const ReleaseTree*> releases[] = {
        {&previous, &previousTree}, {&next, &nextTree}};
    for (const auto& release : releases) {
        const auto list = release.second->find(FoldedEntryName("uninst.lst"));
        if (list == release.second->end() || list->second.isFolder) {
            update->warnings.push_back(
                *release.first +
                ": no uninst.lst at its top, which every installed game has; is this the game's "
                "top folder, as its installer leaves it?");
        }
    }
    for (const ReleaseChange& removed : update->diff.removedFiles) {
        update->warnings.push_back(removed.file.path + ": not in " + next +
                                   "; an update cannot remove files, so players keep it");
    }
    for (const ReleaseItem& folder : update->diff.newEmptyFolders) {
        update->warnings.push_back(folder.path +
                                   ": a new folder with no files; an update cannot create it");
    }
    WarnOfNamesInAnotherCase(previous, previousTree, update);
    ChooseEntries(previousTree, options, update);
    FindProblems(previous, next, previousTree, update);
    return true;
}

void CheckUpdaterOutput(const std::string& output, const std::string& previous,
                        const std::string& next, ReleaseUpdate* update) {
    for (const std::string& release : {next, previous}) {
        if (!IsInsideFolder(output, release)) continue;
        update->problems.push_back(output + ": the updater would be written into the release in " +
                                   release +
                                   ", where an update from it would carry it as a file of the "
                                   "game; write it outside both release folders");
        return;
    }
}

std::string FormatReleasePlan(const std::string& previous, const std::string& next,
                              const ReleaseUpdate& update) {
    const std::vector<ReleaseChange>& changes = update.diff.changes;
    const bool undecided =
        std::any_of(update.entries.begin(), update.entries.end(),
                    [](const ReleaseEntry& entry) { return entry.deltaNotMade; });
    std::string plan = previous + " -> " + next + ": " + std::to_string(changes.size()) +
                       (changes.size() == 1 ? " file" : " files") + " to carry, an updater of " +
                       (undecided ? "at most " : "") + std::to_string(UpdaterSize(update)) +
                       " bytes\n";
    // A name longer than the column widens it, so that the sizes stay in one column.
    size_t width = NAME_COLUMN;
    for (const ReleaseChange& change : changes) {
        const size_t columns = NameColumns(QuotedName(change.file.name)) + 1;
        if (columns > width) width = columns;
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        const ReleaseChange& change = changes[i];
        std::string name = QuotedName(change.file.name);
        name.append(width - NameColumns(name), ' ');
        char size[96];
        const ReleaseEntry& entry = update.entries[i];
        if (entry.compressed && entry.compressedForm == COMPRESSED_DELTA) {
            snprintf(size, sizeof size, " %10llu  compressed delta of %llu bytes",
                     static_cast<unsigned long long>(change.size),
                     static_cast<unsigned long long>(entry.storedSize));
        } else if (entry.compressed) {
            // "compressed to N bytes, where no file is", and so on.
            snprintf(size, sizeof size, " %10llu  compressed to %llu bytes%s",
                     static_cast<unsigned long long>(change.size),
                     static_cast<unsigned long long>(entry.storedSize),
                     strchr(WholeText(entry.replaces), ','));
        } else if (entry.delta) {
            snprintf(size, sizeof size, " %10llu  delta of %llu bytes",
                     static_cast<unsigned long long>(change.size),
                     static_cast<unsigned long long>(entry.storedSize));
        } else {
            snprintf(size, sizeof size, " %10llu  %s", static_cast<unsigned long long>(change.size),
                     entry.deltaNotMade ? NOT_DECIDED : WholeText(entry.replaces));
        }
        const std::string note = SpeedNote(entry);
        plan += std::string("  ") + (change.kind == RELEASE_FILE_NEW ? "new     " : "changed ") +
                name + size + (note.empty() ? "" : " (" + note + ")") + "\n";
    }
    return plan;
}

std::string FormatReleasePlanJson(const std::string& previous, const std::string& next,
                                  const ReleaseUpdate& update) {
    // Every file once, in one order whatever its status: the order of the trees' keys.
    std::vector<std::pair<const ReleaseChange*, const char*>> files;
    for (const ReleaseChange& change : update.diff.changes) {
        files.push_back({&change, change.kind == RELEASE_FILE_NEW ? "new" : "changed"});
    }
    const auto carried = [&update](const ReleaseChange* change) -> const ReleaseEntry* {
        const std::vector<ReleaseChange>& changes = update.diff.changes;
        if (changes.empty() || change < &changes.front() || change > &changes.back()) {
            return nullptr;
        }
        return &update.entries[static_cast<size_t>(change - &changes.front())];
    };
    for (const ReleaseChange& change : update.diff.unchanged)
        files.push_back({&change, "unchanged"});
    for (const ReleaseChange& change : update.diff.removedFiles)
        files.push_back({&change, "removed"});
    for (const ReleaseChange& change : update.leftOut) files.push_back({&change, "left-out"});
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return FoldedEntryName(a.first->file.name) < FoldedEntryName(b.first->file.name);
    });
    const auto size = [](uint64_t value, bool known) {
        return known ? std::to_string(value) : std::string("null");
    };
    const auto lines = [](const std::vector<std::string>& texts) {
        std::string json;
        for (size_t i = 0; i < texts.size(); ++i) {
            json += (i == 0 ? "\n    " : ",\n    ") + JsonString(texts[i]);
        }
        return json.empty() ? std::string("[]") : "[" + json + "\n  ]";
    };
    std::string json = "{\n";
    json += "  \"previous\": " + JsonString(previous) + ",\n";
    json += "  \"next\": " + JsonString(next) + ",\n";
    json += "  \"file_count\": " + std::to_string(update.diff.changes.size()) + ",\n";
    json += "  \"updater_size\": " + std::to_string(UpdaterSize(update)) + ",\n";
    json += "  \"files\": [";
    for (size_t i = 0; i < files.size(); ++i) {
        const ReleaseChange& change = *files[i].first;
        const ReleaseChangeKind kind = change.kind;
        json += i == 0 ? "\n" : ",\n";
        json += "    {\"name\": " + JsonString(change.file.name) + ", \"status\": \"" +
                files[i].second +
                "\", \"size\": " + size(change.size, kind != RELEASE_FILE_REMOVED) +
                ", \"previous_size\": " + size(change.previousSize, kind != RELEASE_FILE_NEW);
        const ReleaseEntry* entry = carried(files[i].first);
        const bool undecided = entry != nullptr && entry->deltaNotMade;
        json += std::string(", \"kind\": ") +
                (entry == nullptr || undecided ? "null"
                 : entry->compressed && entry->compressedForm == COMPRESSED_DELTA
                     ? "\"compressed delta\""
                 : entry->compressed ? "\"compressed\""
                 : entry->delta      ? "\"delta\""
                                     : "\"whole\"") +
                ", \"delta_size\": " +
                size(entry != nullptr ? entry->storedSize : 0, entry != nullptr && entry->delta) +
                ", \"stored_size\": " +
                size(entry != nullptr ? entry->storedSize : 0, entry != nullptr && !undecided) +
                ", \"replaces\": " + ReplacesJson(change, entry) + ", \"note\": " +
                (undecided                                        ? JsonString(NOT_DECIDED)
                 : entry != nullptr && !SpeedNote(*entry).empty() ? JsonString(SpeedNote(*entry))
                                                                  : std::string("null")) +
                "}";
    }
    json += files.empty() ? "],\n" : "\n  ],\n";
    json += "  \"warnings\": " + lines(update.warnings) + ",\n";
    json += "  \"refusals\": " + lines(update.problems) + "\n}\n";
    return json;
}

std::vector<PackageInput> ReleaseUpdateInputs(const ReleaseUpdate& update) {
    std::vector<PackageInput> inputs;
    for (size_t i = 0; i < update.diff.changes.size(); ++i) {
        const ReleaseChange& change = update.diff.changes[i];
        const ReleaseEntry& entry = update.entries[i];
        inputs.push_back(entry.delta ? PackageInput(change.file.name, change.file.path,
                                                    entry.previousPath, entry.madeDelta)
                                     : PackageInput(change.file.name, change.file.path));
        if (!entry.delta) {
            inputs.back().replaces = entry.replaces;
            inputs.back().previousPath = entry.previousPath;
        }
        if (entry.compressed) {
            inputs.back().compress = true;
            inputs.back().madeCompressed = entry.madeCompressed;
        }
    }
    return inputs;
}
