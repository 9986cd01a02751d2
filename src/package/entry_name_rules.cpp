#include "entry_name_rules.h"

namespace {

bool EqualsIgnoringAsciiCase(const char* bytes, size_t length, const char* upper) {
    for (size_t i = 0; i < length; ++i) {
        char c = bytes[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i] || upper[i] == '\0') return false;
    }
    return upper[length] == '\0';
}

bool IsForbiddenCharacter(char c) {
    return c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

// The first byte of name[0, length) for which test holds, or length.
template <typename Test>
uint32_t FindByte(const char* name, uint32_t length, Test test) {
    uint32_t i = 0;
    while (i < length && !test(name[i])) ++i;
    return i;
}

EntryNameRule FindBrokenComponentRule(const char* component, uint32_t length) {
    if (length == 0) return ENTRY_NAME_EMPTY_COMPONENT;
    uint32_t dots = 0;
    uint32_t spaces = 0;
    for (uint32_t i = 0; i < length; ++i) {
        dots += component[i] == '.';
        spaces += component[i] == ' ';
    }
    if (dots == length && length == 2) return ENTRY_NAME_DOT_DOT_COMPONENT;
    if (dots == length && length == 1) return ENTRY_NAME_DOT_COMPONENT;
    if (dots + spaces == length) return ENTRY_NAME_DOTS_AND_SPACES;
    const char last = component[length - 1];
    if (last == '.' || last == ' ') return ENTRY_NAME_TRAILING_DOT_OR_SPACE;
    if (IsDeviceName(component, length)) return ENTRY_NAME_DEVICE;
    if (IsTemporaryComponent(component, length)) return ENTRY_NAME_TEMPORARY_COMPONENT;
    return ENTRY_NAME_SAFE;
}

}  // namespace

bool IsDeviceName(const char* component, size_t length) {
    // Windows looks only at the part before the first dot, without trailing spaces.
    size_t stem = 0;
    while (stem < length && component[stem] != '.') ++stem;
    while (stem > 0 && component[stem - 1] == ' ') --stem;
    const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : devices) {
        if (EqualsIgnoringAsciiCase(component, stem, device)) return true;
    }
    // The digit may also be a superscript one, two or three: the bytes 0xB9, 0xB2 and 0xB3 in the
    // Western code page, which Windows takes for devices too.
    const unsigned char digit = static_cast<unsigned char>(stem == 4 ? component[3] : 0);
    const bool isDigit =
        (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    return isDigit && (EqualsIgnoringAsciiCase(component, 3, "COM") ||
                       EqualsIgnoringAsciiCase(component, 3, "LPT"));
}

EntryNameRule FindBrokenEntryNameRule(const char (&name)[PACKAGE_NAME_FIELD_SIZE],
                                      EntryNamePart* part) {
    EntryNamePart unused;
    if (part == nullptr) part = &unused;
    const uint32_t length =
        FindByte(name, PACKAGE_NAME_FIELD_SIZE, [](char c) { return c == '\0'; });
    *part = {0, length};
    if (length == PACKAGE_NAME_FIELD_SIZE) return ENTRY_NAME_NOT_TERMINATED;
    if (length == 0) return ENTRY_NAME_EMPTY;
    if (IsNameSeparator(name[0])) return ENTRY_NAME_ABSOLUTE;

    struct ByteRule {
        EntryNameRule rule;
        bool (*test)(char c);
    };
    const ByteRule byteRules[] = {
        {ENTRY_NAME_COLON, [](char c) { return c == ':'; }},
        {ENTRY_NAME_CONTROL_CHARACTER, [](char c) { return static_cast<unsigned char>(c) < 0x20; }},
        {ENTRY_NAME_FORBIDDEN_CHARACTER, IsForbiddenCharacter},
    };
    for (const ByteRule& byteRule : byteRules) {
        const uint32_t at = FindByte(name, length, byteRule.test);
        if (at != length) {
            *part = {at, 1};
            return byteRule.rule;
        }
    }

    uint32_t start = 0;
    for (;;) {
        const uint32_t stop = start + FindByte(name + start, length - start, IsNameSeparator);
        const EntryNameRule rule = FindBrokenComponentRule(name + start, stop - start);
        if (rule != ENTRY_NAME_SAFE) {
            *part = {start, stop - start};
            return rule;
        }
        if (stop == length) break;
        start = stop + 1;
    }
    *part = {0, length};
    // The updater writes its new uninstall list under this name before putting it in place.
    if (EqualsIgnoringAsciiCase(name, length, UNINSTALL_LIST_TEMP_NAME_UPPER)) {
        return ENTRY_NAME_LIST_TEMPORARY;
    }
    return ENTRY_NAME_SAFE;
}
