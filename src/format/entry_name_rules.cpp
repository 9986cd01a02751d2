#include "entry_name_rules.h"

#include "shift_jis.h"
#include "upper_case.h"

namespace {

bool EqualsIgnoringAsciiCase(const char16_t* units, size_t length, const char* upper) {
    for (size_t i = 0; i < length; ++i) {
        const char16_t c = UpperCaseAscii(units[i]);
        if (upper[i] == '\0' || c != static_cast<unsigned char>(upper[i])) return false;
    }
    return upper[length] == '\0';
}

bool IsColon(char16_t c) {
    return c == ':';
}

bool IsControlCharacter(char16_t c) {
    return c < 0x20;
}

bool IsForbiddenCharacter(char16_t c) {
    return c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

bool IsSeparator(char16_t c) {
    return IsNameSeparator(c);
}

// The first unit of name[0, length) for which test holds, or length.
uint32_t FindUnit(const char16_t* name, uint32_t length, bool (*test)(char16_t)) {
    uint32_t i = 0;
    while (i < length && !test(name[i])) ++i;
    return i;
}

EntryNameRule FindBrokenComponentRule(const char16_t* component, uint32_t length) {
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
    const char16_t last = component[length - 1];
    if (last == '.' || last == ' ') return ENTRY_NAME_TRAILING_DOT_OR_SPACE;
    if (IsDeviceName(component, length)) return ENTRY_NAME_DEVICE;
    if (IsUpdaterOwnComponent(component, length)) return ENTRY_NAME_TEMPORARY_COMPONENT;
    return ENTRY_NAME_SAFE;
}

}  // namespace

bool IsDeviceName(const char16_t* component, size_t length) {
    // Windows looks only at the part before the first dot, without trailing spaces.
    size_t stem = 0;
    while (stem < length && component[stem] != '.') ++stem;
    while (stem > 0 && component[stem - 1] == ' ') --stem;
    static const char* const devices[] = {"CON",    "PRN",     "AUX",   "NUL",
                                          "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : devices) {
        if (EqualsIgnoringAsciiCase(component, stem, device)) return true;
    }
    // The digit may also be a superscript one, two or three, which Windows takes for devices too.
    const char16_t digit = stem == 4 ? component[3] : 0;
    const bool isDigit =
        (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    return isDigit && (EqualsIgnoringAsciiCase(component, 3, "COM") ||
                       EqualsIgnoringAsciiCase(component, 3, "LPT"));
}

EntryNameRule FindBrokenDecodedNameRule(const char16_t* name, uint32_t length,
                                        EntryNamePart* part) {
    EntryNamePart unused;
    if (part == nullptr) part = &unused;
    *part = {0, length};
    if (length == 0) return ENTRY_NAME_EMPTY;
    if (IsNameSeparator(name[0])) return ENTRY_NAME_ABSOLUTE;

    struct UnitRule {
        EntryNameRule rule;
        bool (*test)(char16_t c);
    };
    static const UnitRule unitRules[] = {
        {ENTRY_NAME_COLON, IsColon},
        {ENTRY_NAME_CONTROL_CHARACTER, IsControlCharacter},
        {ENTRY_NAME_FORBIDDEN_CHARACTER, IsForbiddenCharacter},
    };
    for (const UnitRule& unitRule : unitRules) {
        const uint32_t at = FindUnit(name, length, unitRule.test);
        if (at != length) {
            *part = {at, 1};
            return unitRule.rule;
        }
    }

    uint32_t start = 0;
    for (;;) {
        const uint32_t stop = start + FindUnit(name + start, length - start, IsSeparator);
        const EntryNameRule rule = FindBrokenComponentRule(name + start, stop - start);
        if (rule != ENTRY_NAME_SAFE) {
            *part = {start, stop - start};
            return rule;
        }
        if (stop == length) break;
        start = stop + 1;
    }
    *part = {0, length};
    // The list is the player's record of this installation, which the updater extends: a carried
    // list would replace it with the publisher's. Its new text is written under uninst.tmp, which
    // a folder of that name would block.
    const uint32_t first = FindUnit(name, length, IsSeparator);
    if (EqualsIgnoringAsciiCase(name, first, UNINSTALL_LIST_NAME_UPPER) ||
        EqualsIgnoringAsciiCase(name, first, UNINSTALL_LIST_TEMP_NAME_UPPER)) {
        *part = {0, first};
        return ENTRY_NAME_UNINSTALL_LIST;
    }
    return ENTRY_NAME_SAFE;
}

EntryNameRule FindBrokenEntryNameRule(const char (&field)[PACKAGE_NAME_FIELD_SIZE],
                                      EntryNamePart* part, EntryName* name) {
    EntryNamePart unused;
    if (part == nullptr) part = &unused;
    EntryName decoded;
    if (name == nullptr) name = &decoded;
    name->units[0] = 0;
    name->length = 0;

    uint32_t bytes = 0;
    while (bytes < PACKAGE_NAME_FIELD_SIZE && field[bytes] != '\0') ++bytes;
    *part = {0, bytes};
    if (bytes == PACKAGE_NAME_FIELD_SIZE) return ENTRY_NAME_NOT_TERMINATED;
    if (bytes == 0) return ENTRY_NAME_EMPTY;
    const uint32_t length = DecodeShiftJis(field, bytes, name->units, PACKAGE_NAME_FIELD_SIZE - 1);
    if (length == 0) return ENTRY_NAME_NOT_SHIFT_JIS;
    name->units[length] = 0;
    name->length = length;
    return FindBrokenDecodedNameRule(name->units, length, part);
}
