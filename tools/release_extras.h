#pragma once
// Files that lie in a release folder without being part of the game: what a file manager, an
// editor or the publisher's own builds leave there, and what the publisher names with --exclude.
// diff leaves them out, so that none of them takes one of the updater's places or reaches the
// players.

#include <string>
#include <vector>

// Why the file at path, named name in its release, is no part of the game, in words that finish
// "left out of the update: ..."; empty when it may be. Known by its name: "Thumbs.db" and
// "desktop.ini" (Windows's folder views), ".DS_Store" (macOS's), an editor's backup (a name ending
// in "~", ".bak", ".swp" or ".orig", or "#" at both ends); and by its content: an updater file,
// which begins with an executable image and holds a package at offset 65536.
std::string WhyNotPartOfTheGame(const std::string& name, const std::string& path);

// True when the name of a file in a release (backslashes between folders) matches the pattern of
// --exclude: "*" stands for any run of characters, "?" for one, without regard to case, "/" and
// "\" alike; a pattern without a separator is matched against the file's last component, one with
// a separator against the whole name.
bool MatchesExcludePattern(const std::string& name, const std::string& pattern);
