#pragma once
// An update made from two releases: what it carries, what it cannot do, and whether the updater
// could carry it at all. Deciding all of it before anything is written lets a dry run show the same
// plan and the same refusals as the real build.

#include <string>
#include <vector>

#include "build_updater.h"
#include "release_diff.h"
#include "temporary_files.h"

// How a file new or changed is carried.
struct ReleaseEntry {
    bool delta = false;
    // The delta's stored bytes, or, carried whole, the file's size with its expectation header.
    uint64_t storedSize = 0;
    // Carried whole: what the file replaces, the previous release's file or no file, or, for an
    // update to any release, whatever is there.
    Replaces replaces = Replaces::ANYTHING;
    std::string previousPath;  // the file a delta applies to, or the file that replaces names
    std::string madeDelta;     // the delta's stored bytes
    // For a changed file whose delta applies more slowly than DELTA_MAX_SLOWDOWN allows, how much
    // (DescribeDeltaSpeed); and, where that carries it whole, the size of the delta left unused.
    std::string speedNote;
    uint64_t slowDeltaSize = 0;
    // A delta was to be weighed but could not be made (the update's problems say why): how the
    // file would go is not decided, and storedSize is the whole file's, the most it could take.
    bool deltaNotMade = false;
    // Carried compressed (compression.h): whole (replacing as replaces says) or, where compressed
    // is COMPRESSED_DELTA, as a compressed delta from previousPath; storedSize is then the stored
    // bytes made at madeCompressed.
    bool compressed = false;
    uint32_t compressedForm = 0;
    std::string madeCompressed;
};

struct ReleaseUpdateOptions {
    // Every file is carried whole; otherwise a changed file is carried as a delta from the
    // previous release's when DeltaIsWorthIt, which takes the encoder's run to know.
    bool whole = false;
    // For players of any release: every file whole, written over whatever is there. Otherwise a
    // file carried whole states what it replaces, the previous release's file or, for a new file,
    // no file, and the updater refuses a game of another release.
    bool anyRelease = false;
    // Where the deltas are made: this followed by a name of their own; when empty, the system's
    // temporary folder (TemporaryPathPrefix).
    std::string deltaPathPrefix;
    // Where this tool compresses (CanCompress), each file goes in its smallest form: uncompressed,
    // or compressed whole or as a compressed delta. These spend more time for smaller files
    // (COMPRESSION_LEVEL_SMALLEST), or keep every file uncompressed, carried as before compressed
    // entries: whole or as a VCDIFF delta.
    bool smallest = false;
    bool uncompressed = false;
    // Files of either release left out without a word (MatchesExcludePattern).
    std::vector<std::string> exclude;
};

struct ReleaseUpdate {
    ReleaseDiff diff;
    // How each of diff.changes is carried, in the same order.
    std::vector<ReleaseEntry> entries;
    // The deltas made for entries, removed with the update.
    TemporaryFiles madeDeltas;
    // Files new or changed that the update leaves out all the same: the uninstall list, files that
    // are no part of the game (WhyNotPartOfTheGame) and what --exclude names.
    std::vector<ReleaseChange> leftOut;
    // What the update leaves as it is, one line each naming the path: removed files, which stay on
    // the players' machines, new empty folders, which the updater cannot create, the uninstall
    // list at the top of the release, which is never carried, and a changed file whose name
    // differs from the previous one's in case alone, which keeps its old name on Windows.
    std::vector<std::string> warnings;
    // Why the update cannot be built, one line each naming the path; empty when it can. Checked:
    // both releases read whole (see ReadReleaseTree), every file readable, at least one file to
    // carry, at most MAX_PACKAGE_FILES, each name with a Shift_JIS form of at
    // most 15 bytes that the updater accepts, every folder of a name present in the previous
    // release (the updater creates none), no file where the previous release has a folder, every
    // delta made, and a result below 2 GiB, with the deltas' real sizes.
    std::vector<std::string> problems;
};

// Reads both releases and decides the update from previous to next. False, with the problem in
// one line naming the folder, when a release folder cannot be read at all; every other problem
// is in update->problems.
bool PlanReleaseUpdate(const std::string& previous, const std::string& next,
                       const ReleaseUpdateOptions& options, ReleaseUpdate* update,
                       std::string* error);

// Refuses an output inside either release folder: it would be written into the release, where the
// next update from it would take it for a file of the game.
void CheckUpdaterOutput(const std::string& output, const std::string& previous,
                        const std::string& next, ReleaseUpdate* update);

// The plan for people: a line with the number of files and the size of the updater (at most that
// size where a delta could not be made), then each file carried: new or changed, its name as the
// updater writes it, its size, the sizes in one column whatever the names' length, and how it
// goes: whole (replacing the previous file, where no file is, or over whatever is there), as a
// delta of so many bytes, or not decided, where its delta could not be made.
std::string FormatReleasePlan(const std::string& previous, const std::string& next,
                              const ReleaseUpdate& update);

// The plan for scripts, as one JSON object: the folders, the number of files carried and the size
// of the updater, every file of either release with its status (new, changed, unchanged, removed
// or left-out), its sizes in each and, for a file carried, its kind (whole or delta), the size
// of its delta, what it replaces (null: whatever is there or not carried; {"file": false}; or
// {"file": true, "size": N}) and the plan's note on a slow delta, then the warnings and the
// refusals as printed. A file whose delta could not be made has the kind null and a note that
// says so.
std::string FormatReleasePlanJson(const std::string& previous, const std::string& next,
                                  const ReleaseUpdate& update);

// The files to carry, for BuildUpdater.
std::vector<PackageInput> ReleaseUpdateInputs(const ReleaseUpdate& update);
