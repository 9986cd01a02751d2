#pragma once
// The names of the files the updater makes beside the targets while it installs: each carried
// file is first staged under a name of its own in its target's folder, and an old target is kept
// under another until every target is in place. A record of those names lies in the game folder,
// so that a later run removes what a killed run left, and nothing else.

#include <stddef.h>

#include "join_path.h"
#include "package_format.h"

// The updater's names are a tilde and one code, "~0" to "~W": no carried name may hold such a
// component, nor one made only of tildes (the form of older updaters' temporary files).
constexpr char16_t STAGED_CODES[] = u"0123456789ABCDEF";  // the new file of entry i
constexpr char16_t KEPT_CODES[] = u"GHIJKLMNOPQRSTUV";    // the old file of entry i
constexpr char16_t RECORD_CODE = u'W';                    // the record, in the game folder
static_assert(sizeof STAGED_CODES / sizeof STAGED_CODES[0] == MAX_PACKAGE_FILES + 1,
              "one staged name for each entry the format allows");
static_assert(sizeof KEPT_CODES / sizeof KEPT_CODES[0] == MAX_PACKAGE_FILES + 1,
              "one kept name for each entry the format allows");
// IsUpdaterOwnComponent takes every code from "0" to "9" and "A" to RECORD_CODE for the updater's.
static_assert(STAGED_CODES[9] == u'9' && STAGED_CODES[10] == u'A' &&
                  KEPT_CODES[0] == STAGED_CODES[MAX_PACKAGE_FILES - 1] + 1 &&
                  RECORD_CODE == KEPT_CODES[MAX_PACKAGE_FILES - 1] + 1,
              "the codes run without a gap from 0 to RECORD_CODE");

bool IsUpdaterOwnComponent(const char16_t* component, size_t length);

// The path beside path (which names a file) whose last component is the tilde and code. False,
// with an empty string, when it would not fit: it is at most one unit longer than path.
bool OwnPathBeside(const char16_t (&path)[PATH_BUFFER_SIZE], char16_t code,
                   char16_t (&own)[PATH_BUFFER_SIZE]);
