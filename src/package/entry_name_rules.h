#pragma once
// The rules a carried file's name must keep before the updater writes it, in one place: the updater
// refuses a name that breaks any of them, and the publisher's tool puts the broken rule into words.

#include <stddef.h>
#include <stdint.h>

#include "package_format.h"
#include "temporary_path.h"

// The rules in the order they are tested; the first one broken is the one reported.
enum EntryNameRule {
    ENTRY_NAME_SAFE = 0,
    ENTRY_NAME_NOT_TERMINATED,  // no NUL within the 16 bytes of the field
    ENTRY_NAME_EMPTY,
    ENTRY_NAME_ABSOLUTE,             // starts with a backslash or slash
    ENTRY_NAME_COLON,                // a drive letter or a stream name
    ENTRY_NAME_CONTROL_CHARACTER,    // a byte below 0x20
    ENTRY_NAME_FORBIDDEN_CHARACTER,  // * ? " < > |
    ENTRY_NAME_EMPTY_COMPONENT,      // a doubled or trailing separator
    ENTRY_NAME_DOT_DOT_COMPONENT,    // "..", which leads out of the folder
    ENTRY_NAME_DOT_COMPONENT,        // "."
    ENTRY_NAME_DOTS_AND_SPACES,      // a component of dots and spaces only, such as "..." or ". ."
    ENTRY_NAME_TRAILING_DOT_OR_SPACE,  // Windows would drop it and write another name
    ENTRY_NAME_DEVICE,                 // NUL, CON.txt, COM1, ...: Windows would write to a device
    ENTRY_NAME_TEMPORARY_COMPONENT,    // only tildes, as the updater's temporary files are named
    ENTRY_NAME_LIST_TEMPORARY,         // the name the new uninstall list is written under
    ENTRY_NAME_RULE_COUNT
};

// Where in the name the broken rule shows: the offending byte, or the offending component (its
// length is 0 for an empty component).
struct EntryNamePart {
    uint32_t start;
    uint32_t length;
};

// The first rule that the name in the field breaks, ENTRY_NAME_SAFE when it keeps them all. Where
// part is not null it receives the place of the fault. Components are split at every backslash
// and slash byte, which can only split more finely than Windows does for a Shift_JIS name, never
// less.
EntryNameRule FindBrokenEntryNameRule(const char (&name)[PACKAGE_NAME_FIELD_SIZE],
                                      EntryNamePart* part);

inline bool IsSafeEntryName(const char (&name)[PACKAGE_NAME_FIELD_SIZE]) {
    return FindBrokenEntryNameRule(name, nullptr) == ENTRY_NAME_SAFE;
}

// True when a name component (length bytes, no separator) names a Windows device in every folder:
// CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 (and COM or LPT with a superscript 1, 2 or 3),
// CONIN$, CONOUT$ or CLOCK$, in any case, with or without an extension.
bool IsDeviceName(const char* component, size_t length);
