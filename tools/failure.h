#pragma once
// How the tool's functions report a failure: the problem in one line, naming the file concerned,
// and false as the result.

#include <string>

inline bool Fail(std::string* error, const std::string& text) {
    *error = text;
    return false;
}
