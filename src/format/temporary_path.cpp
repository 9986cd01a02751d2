#include "temporary_path.h"

#include "upper_case.h"

bool IsUpdaterOwnComponent(const char16_t* component, size_t length) {
    size_t tildes = 0;
    while (tildes < length && component[tildes] == '~') ++tildes;
    if (length != 0 && tildes == length) return true;
    if (length != 2 || tildes != 1) return false;
    // Windows compares names without regard to case.
    const char16_t code = UpperCaseAscii(component[1]);
    return (code >= '0' && code <= '9') || (code >= 'A' && code <= RECORD_CODE);
}

bool OwnPathBeside(const char16_t (&path)[PATH_BUFFER_SIZE], char16_t code,
                   char16_t (&own)[PATH_BUFFER_SIZE]) {
    size_t length = 0;
    const size_t lastComponent = LastComponentStart(path, PATH_BUFFER_SIZE, &length);
    own[0] = 0;
    if (lastComponent + 2 >= PATH_BUFFER_SIZE) return false;
    for (size_t i = 0; i < lastComponent; ++i) own[i] = path[i];
    own[lastComponent] = '~';
    own[lastComponent + 1] = code;
    own[lastComponent + 2] = 0;
    return true;
}
