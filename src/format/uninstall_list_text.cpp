#include "uninstall_list_text.h"

#include <string.h>

bool AppendMissingNames(char* list, uint32_t size, uint32_t capacity, const char* const* names,
                        uint32_t* newSize) {
    if (size == 0 || size > capacity || list[size - 1] != '\0') return false;
    if (memchr(list, '\0', size - 1) != nullptr) return false;

    // The lines appended end as the list's first line does, so that an uninstaller that wrote the
    // list with CRLF reads the new lines as it reads its own. A list without a line feed gets the
    // line feed alone.
    const char* firstLineFeed = static_cast<const char*>(memchr(list, '\n', size - 1));
    const bool crlf =
        firstLineFeed != nullptr && firstLineFeed != list && firstLineFeed[-1] == '\r';
    const uint32_t ending = crlf ? 2 : 1;

    uint32_t end = size - 1;  // the final NUL, where the next line goes
    for (const char* const* name = names; *name != nullptr; ++name) {
        if (strstr(list, *name) != nullptr) continue;
        const size_t length = strlen(*name);
        // A last line without its line ending would otherwise run into the first new name, and
        // the uninstaller would find neither; a last line that ends in a carriage return alone
        // needs only the line feed.
        uint32_t unended = 0;
        if (end != 0 && list[end - 1] != '\n') unended = list[end - 1] == '\r' ? 1 : ending;
        if (unended + length + ending + 1 > capacity - end) {  // the name, its ending and the NUL
            list[size - 1] = '\0';
            return false;
        }
        if (unended == 2) list[end++] = '\r';
        if (unended != 0) list[end++] = '\n';
        memcpy(list + end, *name, length);
        end += static_cast<uint32_t>(length);
        if (crlf) list[end++] = '\r';
        list[end++] = '\n';
        list[end] = '\0';
    }
    *newSize = end + 1;
    return true;
}
