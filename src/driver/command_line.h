#pragma once

#include "join_path.h"

// What the command line asks of the updater. A double-click gives it no arguments, and so none of
// this: the player is asked, and the registry names the game folder.
struct Switches {
    bool silent;       // /S: no box at all, Yes assumed; the exit status is the only outcome
    bool folderGiven;  // /D=folder: that game folder instead of the registry's
};

// Reads the arguments after the program name (the UTF-16 of GetCommandLineW), in the conventions
// of Windows installers, and fills switches and, for /D=, folder. Arguments are separated by
// spaces or tabs, and each may be enclosed in double quotes ("/S", "/D=C:\Program Files\Game"):
//   /S or /s        silent;
//   /D=folder       (D in either case) the folder is the rest of the line, spaces included, without
//                   the spaces and tabs after it: it comes last, after any /S;
//   /D="folder"     or the whole argument quoted: the folder ends at the closing quote, and other
//                   arguments may follow.
// folder is zero-filled and takes the units as given, at most PATH_BUFFER_SIZE of them, for
// IsUsableInstalledFolder to judge as it judges the registry's value: a longer one is left without
// its NUL. Returns false for anything else: another argument, a /D= given twice, a quote inside a
// folder (no folder name holds one) or one that is not closed.
bool ReadSwitches(const char16_t* arguments, Switches* switches,
                  char16_t (&folder)[PATH_BUFFER_SIZE]);
