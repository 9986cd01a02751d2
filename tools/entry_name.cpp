#include "entry_name.h"

#include <stdio.h>
#include <string.h>

namespace {

char FoldedNameByte(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    if (c == '/') return '\\';
    return c;
}

}  // namespace

std::string NameInField(const char (&field)[PACKAGE_NAME_FIELD_SIZE]) {
    const void* nul = memchr(field, '\0', PACKAGE_NAME_FIELD_SIZE);
    const size_t length =
        nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : PACKAGE_NAME_FIELD_SIZE;
    return std::string(field, length);
}

void FillNameField(const std::string& name, char (&field)[PACKAGE_NAME_FIELD_SIZE]) {
    memset(field, 0, PACKAGE_NAME_FIELD_SIZE);
    memcpy(field, name.data(), name.size() < PACKAGE_NAME_FIELD_SIZE ? name.size() : 0);
}

std::string DescribeBrokenRule(EntryNameRule rule, const std::string& name, EntryNamePart part) {
    const std::string piece = name.substr(part.start, part.length);
    switch (rule) {
        case ENTRY_NAME_SAFE:
            break;
        case ENTRY_NAME_NOT_TERMINATED:
            return "has no terminating NUL within its 16 bytes";
        case ENTRY_NAME_EMPTY:
            return "is empty";
        case ENTRY_NAME_NOT_SHIFT_JIS:
            return "is not valid Shift_JIS text";
        case ENTRY_NAME_ABSOLUTE:
            return "starts with a backslash or slash, so it is absolute";
        case ENTRY_NAME_COLON:
            return "contains a colon (a drive letter or a stream name)";
        case ENTRY_NAME_CONTROL_CHARACTER:
            return "contains a control character";
        case ENTRY_NAME_FORBIDDEN_CHARACTER:
            return "contains '" + piece + "', which Windows forbids in file names";
        case ENTRY_NAME_EMPTY_COMPONENT:
            return "has an empty folder component (a doubled or trailing separator)";
        case ENTRY_NAME_DOT_DOT_COMPONENT:
            return "has a \"..\" component, which leads out of the folder";
        case ENTRY_NAME_DOT_COMPONENT:
            return "has a \".\" component";
        case ENTRY_NAME_DOTS_AND_SPACES:
            return "has the component \"" + piece +
                   "\" (only dots and spaces, which Windows treats as \".\" or \"..\")";
        case ENTRY_NAME_TRAILING_DOT_OR_SPACE:
            return "has the component \"" + piece +
                   "\", which ends with a dot or a space that Windows would drop";
        case ENTRY_NAME_DEVICE:
            return "has the component \"" + piece +
                   "\", which Windows takes for a device, not a file";
        case ENTRY_NAME_TEMPORARY_COMPONENT:
            return "has the component \"" + piece +
                   "\" (only tildes), the form of the updater's temporary files";
        case ENTRY_NAME_UNINSTALL_LIST:
            return "is the game's uninstall list (or the name its new text is written under), "
                   "which the updater extends and never replaces";
        case ENTRY_NAME_RULE_COUNT:
            break;
    }
    return "is refused by the updater";
}

std::string DescribeUnsafeName(const char (&field)[PACKAGE_NAME_FIELD_SIZE]) {
    EntryNamePart part;
    const EntryNameRule rule = FindBrokenEntryNameRule(field, &part);
    return DescribeBrokenRule(rule, NameInField(field), part);
}

std::string ProblemWithNewName(const std::string& name) {
    if (name.empty()) return "the name is empty";
    if (name.size() >= PACKAGE_NAME_FIELD_SIZE) {
        return "the name " + QuotedName(name) + " is " + std::to_string(name.size()) +
               " bytes long; at most " + std::to_string(PACKAGE_NAME_FIELD_SIZE - 1) + " bytes fit";
    }
    if (name.find('\0') != std::string::npos) {
        return "the name " + QuotedName(name) + " contains a NUL byte";
    }
    char field[PACKAGE_NAME_FIELD_SIZE];
    FillNameField(name, field);
    EntryNamePart part;
    const EntryNameRule rule = FindBrokenEntryNameRule(field, &part);
    if (rule != ENTRY_NAME_SAFE) {
        return "the name " + QuotedName(name) + " would be refused by the updater: it " +
               DescribeBrokenRule(rule, name, part);
    }
    return std::string();
}

bool SameEntryName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (IsShiftJisLeadByte(a[i]) && i + 1 < a.size()) {
            // A double-byte character has no case, and its second byte is no separator.
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            ++i;
        } else if (FoldedNameByte(a[i]) != FoldedNameByte(b[i])) {
            return false;
        }
    }
    return true;
}

std::string FoldedEntryName(const std::string& name) {
    std::string folded = name;
    for (size_t i = 0; i < folded.size(); ++i) {
        if (IsShiftJisLeadByte(folded[i])) {
            ++i;
        } else {
            folded[i] = FoldedNameByte(folded[i]);
        }
    }
    return folded;
}

bool IsFolderOf(const std::string& folder, const std::string& name) {
    for (size_t at = FindNameSeparator(name, 0); at != std::string::npos;
         at = FindNameSeparator(name, at + 1)) {
        if (SameEntryName(name.substr(0, at), folder)) return true;
    }
    return false;
}

bool IsShiftJisLeadByte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC);
}

size_t FindNameSeparator(const std::string& name, size_t start) {
    for (size_t i = start; i < name.size(); ++i) {
        if (IsShiftJisLeadByte(name[i])) {
            ++i;
        } else if (IsNameSeparator(name[i])) {
            return i;
        }
    }
    return std::string::npos;
}

std::string QuotedName(const std::string& name) {
    std::string quoted = "\"";
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            quoted += static_cast<char>(c);
        } else {
            char escape[5];
            snprintf(escape, sizeof escape, "\\x%02X", c);
            quoted += escape;
        }
    }
    return quoted + "\"";
}
