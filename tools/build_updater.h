#pragma once
// Writing an updater file: the executable image, zeros up to PACKAGE_OFFSET, the package header,
// the directory, then each carried file's data in directory order.

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

// What a whole file's target must hold before the update for the updater to install the file.
enum class Replaces {
    ANYTHING,  // nothing is stated: the file overwrites whatever is there ("C32C")
    NO_FILE,   // stated in an expectation header ("C32E"): installed only where no file is
    FILE,      // stated in an expectation header: installed only over the file at previousPath
};

struct PackageInput {
    PackageInput(std::string name_, std::string path_, std::string deltaFrom_ = std::string(),
                 std::string madeDelta_ = std::string())
        : name(std::move(name_)),
          path(std::move(path_)),
          deltaFrom(std::move(deltaFrom_)),
          madeDelta(std::move(madeDelta_)) {}

    std::string name;  // the text of the name the updater installs it under, folders separated
                       // by backslashes; stored in Shift_JIS
    std::string path;  // where the build machine holds the file
    // When not empty, the entry is carried as a delta from this file, the one that the players
    // have installed under name, to the file at path.
    std::string deltaFrom;
    // The delta's stored bytes if they are made already (MakeDeltaEntry from deltaFrom to path);
    // when empty, the build makes them beside the output and removes them when it ends.
    std::string madeDelta;
    // For a whole file: what it replaces, and where the build machine holds the file it replaces
    // when that is Replaces::FILE. A delta states the file it applies to in its own header.
    Replaces replaces = Replaces::ANYTHING;
    std::string previousPath;
    // Carried compressed (compression.h): whole, stating what it replaces as above, or, where the
    // input names a file it replaces (deltaFrom, or previousPath with Replaces::FILE), as a
    // compressed delta from it when that is smaller. madeCompressed holds the stored bytes if they
    // are made already (MakeCompressedEntry); when empty, the build makes them at compression
    // level compressionLevel.
    bool compress = false;
    int compressionLevel = 19;
    std::string madeCompressed;
};

// Makes every whole input state what the release in folder holds under its name, as the updater
// will find it (FindPreviousFile): the file there, or no file where it has none. Deltas are left as
// they are. Each problem goes to problems, one line naming the path: a folder where a file goes,
// or a folder that cannot be read.
void ExpectPreviousRelease(const std::string& folder, std::vector<PackageInput>* inputs,
                           std::vector<std::string>* problems);

// How the command that builds names the way out when the image cannot install an entry's kind.
struct BuildFixes {
    std::string forDeltas = "carry the file whole";
    std::string forExpectations = "build without --previous";
    std::string forCompressed = "build without --compress";
};

// What a build found and wrote.
struct BuildReport {
    // What is built all the same but may not be what was meant, one line each naming the input.
    std::vector<std::string> warnings;
    // Why nothing was written, one line each naming the file concerned: every problem found among
    // the image, the names and the inputs, not only the first.
    std::vector<std::string> problems;
    uint64_t size = 0;      // of the file written
    size_t checksums = 0;   // entries that carry a CRC-32C of their data
    size_t deltas = 0;      // entries carried as a delta
    size_t expecting = 0;   // whole entries that state what they replace
    size_t compressed = 0;  // entries carried compressed
};

// Writes the updater file to outputPath through a temporary file in the same folder that is put in
// its place at the end. Everything that can be refused is refused before that file is created.
// On failure returns false with the problems in report; no temporary file remains and an existing
// output is left as it was. The same inputs always give the same bytes. Progress is drawn on
// progressTo when it is not null.
//
// The inputs come from a person's command line, where NAME and PATH are easily given the wrong way
// round: a name that is a file on this machine while the path does not exist is refused as looking
// swapped, and one that is a file other than the path's, although both exist, is warned of.
//
// An image whose marker (package_kinds.h) lacks a kind that an input needs is refused, one line
// for each kind naming its entries, the image's format and the fix that fixes gives.
bool BuildUpdater(const std::string& imagePath, const std::vector<PackageInput>& inputs,
                  const std::string& outputPath, FILE* progressTo, BuildReport* report,
                  const BuildFixes& fixes = BuildFixes());
// The same, with the problems in error, one a line, and the warnings dropped.
bool BuildUpdater(const std::string& imagePath, const std::vector<PackageInput>& inputs,
                  const std::string& outputPath, FILE* progressTo, std::string* error);
