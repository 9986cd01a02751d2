#include "temporary_path.h"

bool IsUpdaterOwnComponent(const char16_t* component, size_t length) {
    size_t tildes = 0;
    while (tildes < length && component[tildes] == '~') ++tildes;
    if (length != 0 && tildes == length) return true;
    if (length != 2 || tildes != 1) return false;
    // Windows compares names without regard to case.
    char16_t code = component[1];
    if (code >= 'a' && code <= 'z') code = static_cast<char16_t>(code - 'a' + 'A');
    return (code >= '0' && code <= '9') || (code >= 'A' && code <= RECORD_CODE);
}

bool OwnPathBeside(const char16_t (&path)[PATH_BUFFER_SIZE], char16_t code,
                   char16_t (&own)[PATH_BUFFER_SIZE]) {
    size_t lastComponent = 0;
    size_t length = 0;
    for (; length < PATH_BUFFER_SIZE && path[length] != 0; ++length) {
        if (IsNameSeparator(path[length])) lastComponent = length + 1;
    }
    own[0] = 0;
    if (lastComponent + 2 >= PATH_BUFFER_SIZE) return false;
    for (size_t i = 0; i < lastComponent; ++i) own[i] = path[i];
    own[lastComponent] = '~';
    own[lastComponent + 1] = code;
    own[lastComponent + 2] = 0;
    return true;
}
