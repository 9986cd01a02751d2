#pragma once
// The header and directory of an updater file as text for people and as JSON for scripts.

#include <string>

#include "updater_directory.h"

// A table with each entry's name, offset, size and the file range [start, end) of its data, and
// whether the file is signed, with the file range of its certificate table.
std::string FormatListing(const std::string& path, const UpdaterDirectory& directory);
// The same facts as one JSON object. Names are shown decoded from Shift_JIS, bytes that do not
// decode as \xNN (see StoredNameText), and also as the hex of their exact bytes.
std::string FormatListingJson(const std::string& path, const UpdaterDirectory& directory);
