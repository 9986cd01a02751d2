#include "temporary_path.h"

bool IsTemporaryComponent(const char16_t* component, size_t length) {
    size_t i = 0;
    while (i < length && component[i] == '~') ++i;
    return length != 0 && i == length;
}

void TemporaryPathFor(const char16_t (&target)[PATH_BUFFER_SIZE],
                      char16_t (&temporary)[PATH_BUFFER_SIZE]) {
    size_t lastComponent = 0;
    size_t i = 0;
    for (; i < PATH_BUFFER_SIZE - 1 && target[i] != 0; ++i) {
        temporary[i] = target[i];
        if (IsNameSeparator(target[i])) lastComponent = i + 1;
    }
    temporary[i] = 0;
    while (lastComponent < i) temporary[lastComponent++] = '~';
}
