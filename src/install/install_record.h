#pragma once
// The record of the targets that one run replaces, with their attributes before it. Beside each
// target the run makes files of its own (the new file staged, the old one kept: temporary_path.h),
// and the record lies in the game folder while any of them may exist: it is put in place whole
// before the first of them is made and removed after the last is gone, so that the next run knows
// what a killed one left, and gives the attributes it had cleared back. A file of the player's is
// never taken for the updater's own.

#include <stdint.h>

#include "join_path.h"
#include "package_format.h"

const uint32_t INSTALL_RECORD_MAGIC = 0x3252574C;  // "LWR2"
// The record of older updaters, which named the own files themselves, relative to the game folder,
// with neither their targets nor attributes.
const uint32_t OLDER_INSTALL_RECORD_MAGIC = 0x3152574C;  // "LWR1"
const uint32_t OLDER_INSTALL_RECORD_SLOT_UNITS = 20;     // a carried name's folder and "~X", a NUL

struct OlderInstallRecord {
    uint32_t magic;
    uint32_t count;
    char16_t names[2 * MAX_PACKAGE_FILES][OLDER_INSTALL_RECORD_SLOT_UNITS];
    uint32_t checksum;  // CRC-32C of everything before it
};

struct RecordedTarget {
    char16_t name[PACKAGE_NAME_FIELD_SIZE];  // relative to the game folder, NUL-terminated
    uint32_t attributes;  // before the run; INVALID_FILE_ATTRIBUTES when it had no file
};

// Target i of the record has the own files of entry i (STAGED_CODES[i], KEPT_CODES[i]).
struct InstallRecord {
    uint32_t magic;
    uint32_t count;
    RecordedTarget targets[MAX_PACKAGE_FILES];
    uint32_t checksum;  // CRC-32C of everything before it
};

// The paths of target name (inside folder) and of entry i's own files beside it. False when one
// would not fit.
bool OwnPathsOfTarget(const char16_t* folder, const char16_t* name, uint32_t i,
                      char16_t (&target)[PATH_BUFFER_SIZE], char16_t (&staged)[PATH_BUFFER_SIZE],
                      char16_t (&kept)[PATH_BUFFER_SIZE]);

// Removes one file the updater made (a staged or kept file, or a target it had created); true when
// it is gone. A kept old file may still carry the target's read-only attribute, with which it
// could not be deleted.
bool RemoveOwnFile(const char16_t* path);

// True when both paths name one file: a kept name of a target that has not been replaced.
bool IsSameFile(const char16_t* a, const char16_t* b);

// Puts the record in place under recordPath, a name that must not exist, whole and flushed: it is
// written under a new name in folder first, so that no run ends with an empty or partial file under
// recordPath. On false nothing of it is left.
bool WriteInstallRecord(const char16_t* folder, const char16_t* recordPath, InstallRecord& record);

enum RecordFound {
    RECORD_NONE,         // no file of that name
    RECORD_SOUND,        // the record, read whole
    RECORD_OLDER_SOUND,  // an older updater's record, read whole
    RECORD_DAMAGED,      // the updater's record by its magic, but its names cannot be trusted
    RECORD_NOT_OURS      // some other file, or one that cannot be read: never touched
};

// Either record, as found.
union FoundRecord {
    InstallRecord record;
    OlderInstallRecord older;
};

RecordFound ReadInstallRecord(const char16_t* recordPath, FoundRecord* found);

// Removes the own files of every target on a sound record, and gives back the attributes of a
// target that was not replaced: its kept name is still the target, or (without hard links, where
// nothing is kept) its staged file is still there. True when none is left.
bool RemoveRecordedLeftovers(const char16_t* folder, const InstallRecord& record);

// Removes the files that an older updater's sound record names, each one of the updater's own
// names. True when none is left.
bool RemoveOlderRecordedLeftovers(const char16_t* folder, const OlderInstallRecord& older);
