#pragma once
// The header and directory of an updater file as text for people and as JSON for scripts.

#include <string>
#include <vector>

#include "updater_directory.h"

// A table with each entry's name, offset, size, the file range [start, end) of its data, its
// CRC-32C and its kind: whole over whatever is there, whole replacing the file its expectation
// header names or where no file is (from directory.expectations), a delta with the size and
// CRC-32C of the file it applies to and of the file it makes (from directory.deltas), or unknown;
// then whether the file is signed, with the file range of its certificate table.
std::string FormatListing(const std::string& path, const UpdaterDirectory& directory);
// The same facts as one JSON object. Names are shown decoded from Shift_JIS, bytes that do not
// decode as \xNN (see StoredNameText), and also as the hex of their exact bytes. "applies_to" and
// "makes" are null where no header states them; "replaces" is null for a file written over
// whatever is there, else {"file": false}, {"file": true, "size": N, "crc32c": "..."} or, where
// no header can say, {"file": null}; "header" is null or the header's state in a word. sha256,
// the whole file's digest in hexadecimal, follows "file_size" for a download page; left out when
// empty.
std::string FormatListingJson(const std::string& path, const UpdaterDirectory& directory,
                              const std::string& sha256 = std::string());

// What a listing would show past the end of the file, one line each naming path: entries whose
// data runs past it and a certificate table that does; empty for a file that is whole. A listing of
// such a file would show ranges that are not there, as if it were sound.
std::vector<std::string> FindCutShort(const std::string& path, const UpdaterDirectory& directory);
