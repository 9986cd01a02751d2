#pragma once
// The release that an update is made from, as a folder on the build machine: the file that each
// carried name gives there, found as Windows finds it, and the size and CRC-32C that an expecting
// entry states of it.

#include <stdint.h>

#include <string>

enum PreviousFileKind {
    PREVIOUS_NOTHING,  // the release has nothing under the name
    PREVIOUS_FILE,     // a file (or a link to one)
    PREVIOUS_FOLDER,   // a folder, where no file can be written
};

// Finds what the release in folder holds under the name text (folders separated by "\\" or "/"),
// each component matched without regard to case as Windows matches it (SameEntryName), so that
// "Data\\Game.exe" finds data/game.exe on Linux as the updater finds it on the players' machines.
// path receives where it lies. False, with the problem in one line naming the path, when a folder
// on the way cannot be read or holds two items that Windows takes for one.
bool FindPreviousFile(const std::string& folder, const std::string& name, PreviousFileKind* kind,
                      std::string* path, std::string* problem);

// The size and CRC-32C of the file at path, as an expectation header states them. False, with the
// problem in one line naming path, when it cannot be read or is larger than the header's 32 bits
// can state.
bool ReadPreviousFile(const std::string& path, uint32_t* size, uint32_t* crc, std::string* problem);
