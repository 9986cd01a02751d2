#include "installed_folder_value.h"

bool IsUsableInstalledFolder(const char16_t (&folder)[PATH_BUFFER_SIZE]) {
    size_t length = 0;
    while (length < PATH_BUFFER_SIZE && folder[length] != 0) ++length;
    if (length == PATH_BUFFER_SIZE) return false;
    const char16_t drive = static_cast<char16_t>(folder[0] | 0x20);
    if (drive >= 'a' && drive <= 'z' && folder[1] == ':') {
        return folder[2] == '\\' || folder[2] == '/';
    }
    return folder[0] == '\\' && folder[1] == '\\';
}
