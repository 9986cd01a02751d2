#include "command_line.h"

namespace {

bool IsSeparator(char16_t unit) {
    return unit == ' ' || unit == '\t';
}

bool EndsArgument(char16_t unit) {
    return unit == 0 || IsSeparator(unit);
}

}  // namespace

bool ReadSwitches(const char16_t* p, Switches* switches, char16_t (&folder)[PATH_BUFFER_SIZE]) {
    switches->silent = false;
    switches->folderGiven = false;
    for (uint32_t i = 0; i < PATH_BUFFER_SIZE; ++i) folder[i] = 0;
    for (;;) {
        while (IsSeparator(*p)) ++p;
        if (*p == 0) return true;
        bool quoted = *p == '"';
        if (quoted) ++p;
        if (p[0] != '/') return false;
        const char16_t letter = p[1] | 0x20;  // either case
        if (letter == 's') {
            switches->silent = true;
            p += 2;
        } else if (letter == 'd' && p[2] == '=' && !switches->folderGiven) {
            p += 3;
            if (!quoted && *p == '"') {
                quoted = true;
                ++p;
            }
            const char16_t* start = p;
            while (*p != 0 && *p != '"') ++p;
            const char16_t* end = p;
            if (quoted != (*p == '"')) return false;
            if (!quoted) {
                while (end != start && IsSeparator(end[-1])) --end;
            }
            for (uint32_t i = 0; start + i != end && i < PATH_BUFFER_SIZE; ++i)
                folder[i] = start[i];
            switches->folderGiven = true;
            if (!quoted) return true;
        } else {
            return false;
        }
        if (quoted) {
            if (*p != '"') return false;
            ++p;
        }
        if (!EndsArgument(*p)) return false;
    }
}
