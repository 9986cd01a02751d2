#pragma once
// The rules a carried file's name must keep before the updater writes it, in one place: the updater
// refuses a name that breaks any of them, and the publisher's tool puts the broken rule into words.
// They judge the name as Windows will see it: the field's Shift_JIS bytes decoded to UTF-16, so
// that the second byte of a double-byte character (ソ is 83 5C) is part of it, never a separator.

#include <stddef.h>
#include <stdint.h>

#include "package_format.h"
#include "temporary_path.h"

// The rules in the order they are tested; the first one broken is the one reported.
enum EntryNameRule {
    ENTRY_NAME_SAFE = 0,
    ENTRY_NAME_NOT_TERMINATED,  // no NUL within the 16 bytes of the field
    ENTRY_NAME_EMPTY,
    ENTRY_NAME_NOT_SHIFT_JIS,        // bytes that are no Shift_JIS text
    ENTRY_NAME_ABSOLUTE,             // starts with a backslash or slash
    ENTRY_NAME_COLON,                // a drive letter or a stream name
    ENTRY_NAME_CONTROL_CHARACTER,    // a character below U+0020
    ENTRY_NAME_FORBIDDEN_CHARACTER,  // * ? " < > |
    ENTRY_NAME_EMPTY_COMPONENT,      // a doubled or trailing separator
    ENTRY_NAME_DOT_DOT_COMPONENT,    // "..", which leads out of the folder
    ENTRY_NAME_DOT_COMPONENT,        // "."
    ENTRY_NAME_DOTS_AND_SPACES,      // a component of dots and spaces only, such as "..." or ". ."
    ENTRY_NAME_TRAILING_DOT_OR_SPACE,  // Windows would drop it and write another name
    ENTRY_NAME_DEVICE,                 // NUL, CON.txt, COM1, ...: Windows would write to a device
    ENTRY_NAME_TEMPORARY_COMPONENT,    // the updater's own names: only tildes, or "~0" to "~W"
    ENTRY_NAME_UNINSTALL_LIST,  // uninst.lst, or uninst.tmp under which its new text is written
    ENTRY_NAME_RULE_COUNT
};

// A carried name as Windows sees it: UTF-16 units, NUL-terminated. A Shift_JIS byte never gives
// more than one unit, so the field's 15 bytes of name always fit.
struct EntryName {
    char16_t units[PACKAGE_NAME_FIELD_SIZE];
    uint32_t length;
};

// Where in the name the broken rule shows, in units of the decoded name: the offending character,
// or the offending component (its length is 0 for an empty component). For the first three rules,
// which come before decoding, it is the whole field's bytes up to its NUL.
struct EntryNamePart {
    uint32_t start;
    uint32_t length;
};

// The first rule that the name in the field breaks, ENTRY_NAME_SAFE when it keeps them all. Where
// part is not null it receives the place of the fault; where name is not null it receives the
// decoded name (empty when the bytes could not be decoded).
EntryNameRule FindBrokenEntryNameRule(const char (&field)[PACKAGE_NAME_FIELD_SIZE],
                                      EntryNamePart* part, EntryName* name = nullptr);

inline bool IsSafeEntryName(const char (&field)[PACKAGE_NAME_FIELD_SIZE]) {
    return FindBrokenEntryNameRule(field, nullptr) == ENTRY_NAME_SAFE;
}

// The rules that judge a decoded name (every rule after ENTRY_NAME_NOT_SHIFT_JIS).
EntryNameRule FindBrokenDecodedNameRule(const char16_t* name, uint32_t length, EntryNamePart* part);

// True when a name component (length units, no separator) names a Windows device in every folder:
// CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 (and COM or LPT with a superscript 1, 2 or 3),
// CONIN$, CONOUT$ or CLOCK$, in any case, with or without an extension.
bool IsDeviceName(const char16_t* component, size_t length);
