#pragma once
// The record of the files that one run makes beside the targets (staged new files, kept old
// ones). It is written and flushed before the first of them is created and removed after the last
// of them is gone, so that a run killed at any instant leaves a record of everything it left, and
// the next run removes exactly that: a file of the player's is never taken for the updater's own.

#include <stdint.h>

#include "join_path.h"
#include "package_format.h"

const uint32_t INSTALL_RECORD_MAGIC = 0x3152574C;  // "LWR1"
const uint32_t INSTALL_RECORD_SLOT_UNITS = 20;     // a carried name's folder and "~X", with a NUL

struct InstallRecord {
    uint32_t magic;
    uint32_t count;
    // Paths relative to the game folder.
    char16_t names[2 * MAX_PACKAGE_FILES][INSTALL_RECORD_SLOT_UNITS];
    uint32_t checksum;  // CRC-32C of everything before it
};

// Adds path (inside folder, whose length is folderLength units) to the record. False when it does
// not fit a slot.
bool AddToInstallRecord(InstallRecord& record, const char16_t* path, uint32_t folderLength);

// Removes one file the updater made (a staged or kept file, or a target it had created); true when
// it is gone. A kept old file may still carry the target's read-only attribute, with which it
// could not be deleted.
bool RemoveOwnFile(const char16_t* path);

// Writes the record under path (a name that must not exist) and flushes it. On false nothing of
// it is left.
bool WriteInstallRecord(const char16_t* path, InstallRecord& record);

// Removes what the run that wrote the record at recordPath left behind, then the record. True when
// nothing of the updater's own is left (also when there was no record); false when something could
// not be removed, or a file of that name is not a record of the updater's, which is left alone.
bool RemoveLeftovers(const char16_t* folder, const char16_t (&recordPath)[PATH_BUFFER_SIZE]);
