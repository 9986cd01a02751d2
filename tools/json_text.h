#pragma once
// Text as a JSON string, for the listings and plans that the tool gives to scripts.

#include <string>

// The text quoted as a JSON string. UTF-8 characters go into the string as they are; a byte that
// is not part of one (a path on Linux need not be UTF-8) is taken for its Latin-1 character, so
// that the string stays valid.
std::string JsonString(const std::string& text);
