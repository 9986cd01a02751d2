#include "release_extras.h"

#include <string.h>

#include <memory>

#include "entry_name.h"
#include "package_format.h"
#include "platform.h"
#include "updater_directory.h"

namespace {

bool EndsWith(const std::string& text, const char* end) {
    const size_t length = strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// An executable image ("MZ") with the package header's magic at the package's offset.
bool IsUpdaterFile(const std::string& path) {
    std::unique_ptr<FILE, FileCloser> file(OpenFile(path, "rb"));
    uint64_t size = 0;
    char start[2];
    return file && GetFileSize64(file.get(), &size) &&
           fread(start, 1, sizeof start, file.get()) == sizeof start && start[0] == 'M' &&
           start[1] == 'Z' && HoldsPackage(file.get(), size);
}

// The next character after the one that starts at text, a UTF-8 sequence of one or more bytes.
const char* NextCharacter(const char* text) {
    do ++text;
    while ((*text & 0xC0) == 0x80);
    return text;
}

// Glob matching over folded text: "*" any run, "?" one character. Each "*" met gives up the one
// before it, so a pattern of many stars costs at most the text's length times the pattern's.
bool Matches(const char* text, const char* pattern) {
    const char* star = nullptr;    // just after the last "*" met
    const char* resume = nullptr;  // where the text goes on when that "*" takes one more character
    while (*text != '\0') {
        if (*pattern == '*') {
            star = ++pattern;
            resume = text;
        } else if (*pattern == '?') {
            text = NextCharacter(text);
            ++pattern;
        } else if (*pattern == *text) {
            ++text;
            ++pattern;
        } else if (star != nullptr) {
            pattern = star;
            text = resume = NextCharacter(resume);
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

}  // namespace

std::string WhyNotPartOfTheGame(const std::string& name, const std::string& path) {
    const std::string last = FoldedEntryName(LastNameComponent(name));
    if (last == FoldedEntryName("Thumbs.db") || last == FoldedEntryName("desktop.ini")) {
        return "Windows keeps its folder views in it";
    }
    if (last == FoldedEntryName(".DS_Store")) return "macOS keeps its folder views in it";
    if (EndsWith(last, "~") || EndsWith(last, ".BAK") || EndsWith(last, ".SWP") ||
        EndsWith(last, ".ORIG") || (last.size() > 1 && last.front() == '#' && last.back() == '#')) {
        return "an editor's backup, by its name";
    }
    if (IsUpdaterFile(path)) return "an updater file, by its content";
    return std::string();
}

bool MatchesExcludePattern(const std::string& name, const std::string& pattern) {
    const bool whole = pattern.find_first_of("\\/") != std::string::npos;
    const std::string text = FoldedEntryName(whole ? name : LastNameComponent(name));
    return Matches(text.c_str(), FoldedEntryName(pattern).c_str());
}
