#pragma once
// Where the updater writes a carried file before putting it in place of its target.

#include <stddef.h>

#include "join_path.h"

// True for a name component made only of tildes, the form of every temporary file of the updater;
// no carried name may hold such a component.
bool IsTemporaryComponent(const char16_t* component, size_t length);

// The temporary file beside target: the same path with every unit of its last component replaced
// by a tilde. It is as long as the target's path, so it fits wherever that fits, and the same on
// every run, so that a later run finds and removes what a killed run left behind.
void TemporaryPathFor(const char16_t (&target)[PATH_BUFFER_SIZE],
                      char16_t (&temporary)[PATH_BUFFER_SIZE]);
