#include "entry_name.h"

#include <stdio.h>
#include <string.h>

#include "package_reader.h"
#include "platform.h"
#include "shift_jis_text.h"

namespace {

std::string Escape(unsigned char c) {
    char escape[5];
    snprintf(escape, sizeof escape, "\\x%02X", c);
    return escape;
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// Text as shown: UTF-8 characters as they are, control characters and other bytes as \xNN.
std::string ShownText(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : Utf8CharacterLength(text, i);
        if (length == 0 || IsControl(c)) {
            shown += Escape(c);
            ++i;
        } else {
            shown.append(text, i, length);
            i += length;
        }
    }
    return shown;
}

std::string UnitsText(const char16_t* units, size_t length) {
    std::string text;
    Utf16ToUtf8(std::u16string(units, length), &text);
    return text;
}

bool IsShiftJisLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The characters of text that have no Shift_JIS form, quoted, for a message.
std::string CharactersWithoutShiftJis(const std::string& text) {
    std::string found;
    std::string bytes;
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8CharacterLength(text, i);
        const std::string character = text.substr(i, length ? length : 1);
        if (EncodeName(character, &bytes) != NAME_ENCODED) {
            found += (found.empty() ? "" : ", ") + QuotedName(character);
        }
        i += character.size();
    }
    return found;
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

std::string DescribeBrokenRule(EntryNameRule rule, const EntryName& name, EntryNamePart part) {
    const auto piece = [&] {
        if (part.start > name.length || part.length > name.length - part.start)
            return std::string();
        return ShownText(UnitsText(name.units + part.start, part.length));
    };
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
            return "contains '" + piece() + "', which Windows forbids in file names";
        case ENTRY_NAME_EMPTY_COMPONENT:
            return "has an empty folder component (a doubled or trailing separator)";
        case ENTRY_NAME_DOT_DOT_COMPONENT:
            return "has a \"..\" component, which leads out of the folder";
        case ENTRY_NAME_DOT_COMPONENT:
            return "has a \".\" component";
        case ENTRY_NAME_DOTS_AND_SPACES:
            return "has the component \"" + piece() +
                   "\" (only dots and spaces, which Windows treats as \".\" or \"..\")";
        case ENTRY_NAME_TRAILING_DOT_OR_SPACE:
            return "has the component \"" + piece() +
                   "\", which ends with a dot or a space that Windows would drop";
        case ENTRY_NAME_DEVICE:
            return "has the component \"" + piece() +
                   "\", which Windows takes for a device, not a file";
        case ENTRY_NAME_TEMPORARY_COMPONENT:
            return "has the component \"" + piece() +
                   "\", the form of the updater's own files (only tildes, or \"~0\" to \"~W\")";
        case ENTRY_NAME_UNINSTALL_LIST:
            if (part.length < name.length) {
                return "lies in the folder \"" + piece() +
                       "\", which would block the uninstall list or the name its new text is "
                       "written under";
            }
            if (FoldedEntryName(UnitsText(name.units, name.length)) == "UNINST.LST") {
                return "is the game's uninstall list, the player's record of what was installed, "
                       "which the updater extends with the names it writes and never replaces";
            }
            return "is the name under which the updater writes the uninstall list's new text, "
                   "so the updater never writes a carried file under it";
        case ENTRY_NAME_RULE_COUNT:
            break;
    }
    return "is refused by the updater";
}

std::string DescribeUnsafeName(const char (&field)[PACKAGE_NAME_FIELD_SIZE]) {
    EntryNamePart part;
    EntryName name;
    const EntryNameRule rule = FindBrokenEntryNameRule(field, &part, &name);
    return DescribeBrokenRule(rule, name, part);
}

std::string ProblemWithNewName(const std::string& text, std::string* stored) {
    if (text.empty()) return "the name is empty";
    if (text.find('\0') != std::string::npos) {
        return "the name " + QuotedName(text) + " contains a NUL byte";
    }
    // The updater and the uninstall list see the name as stored: written with "/", it would
    // still be the same file to Windows, but a second line of the list, so "\\" is stored.
    std::string withBackslashes = text;
    for (char& c : withBackslashes) {
        if (c == '/') c = '\\';
    }
    std::string bytes;
    switch (EncodeName(withBackslashes, &bytes)) {
        case NAME_ENCODED:
            break;
        case NAME_NOT_UTF8:
            return "the name " + QuotedName(text) + " is not UTF-8 text";
        case NAME_NOT_SHIFT_JIS:
            return "the name " + QuotedName(text) +
                   " has no Shift_JIS form (code page 932), in which packages store names: " +
                   CharactersWithoutShiftJis(text) + (" has none");
    }
    if (bytes.size() >= PACKAGE_NAME_FIELD_SIZE) {
        return "the name " + QuotedName(text) + " is " + std::to_string(bytes.size()) +
               " bytes long" + (bytes == withBackslashes ? "" : " in Shift_JIS") + "; at most " +
               std::to_string(PACKAGE_NAME_FIELD_SIZE - 1) + " bytes fit";
    }
    char field[PACKAGE_NAME_FIELD_SIZE];
    FillNameField(bytes, field);
    EntryNamePart part;
    EntryName decoded;
    const EntryNameRule rule = FindBrokenEntryNameRule(field, &part, &decoded);
    if (rule != ENTRY_NAME_SAFE) {
        return "the name " + QuotedName(text) + " would be refused by the updater: it " +
               DescribeBrokenRule(rule, decoded, part);
    }
    if (stored != nullptr) *stored = bytes;
    return std::string();
}

bool IsUninstallListName(const std::string& text) {
    if (text.find_first_of("\\/") != std::string::npos) return false;  // a folder of that name
    std::string bytes;
    if (EncodeName(text, &bytes) != NAME_ENCODED || bytes.size() >= PACKAGE_NAME_FIELD_SIZE) {
        return false;
    }
    char field[PACKAGE_NAME_FIELD_SIZE];
    FillNameField(bytes, field);
    return FindBrokenEntryNameRule(field, nullptr) == ENTRY_NAME_UNINSTALL_LIST;
}

bool SameEntryName(const std::string& a, const std::string& b) {
    return FoldedEntryName(a) == FoldedEntryName(b);
}

std::string FoldedEntryName(const std::string& text) {
    std::u16string units;
    std::string folded;
    if (Utf8ToUtf16(text, &units)) {
        for (char16_t& unit : units) unit = FoldNameUnit(unit);
        if (Utf16ToUtf8(units, &folded)) return folded;
    }
    // Text that is not UTF-8 is the same only as itself, whichever separator it writes.
    folded = text;
    for (char& c : folded) {
        if (c == '/') c = '\\';
    }
    return folded;
}

std::string LastNameComponent(const std::string& text) {
    const size_t at = text.find_last_of("\\/");
    return at == std::string::npos ? text : text.substr(at + 1);
}

bool IsFolderOf(const std::string& folder, const std::string& name) {
    for (size_t at = FindNameSeparator(name, 0); at != std::string::npos;
         at = FindNameSeparator(name, at + 1)) {
        if (SameEntryName(name.substr(0, at), folder)) return true;
    }
    return false;
}

size_t FindNameSeparator(const std::string& text, size_t start) {
    return text.find_first_of("\\/", start);
}

std::string PathUnderFolder(const std::string& folder, const std::string& name) {
    std::string path = folder + HOST_PATH_SEPARATOR + name;
    for (size_t at = FindNameSeparator(path, folder.size() + 1); at != std::string::npos;
         at = FindNameSeparator(path, at + 1)) {
        path[at] = HOST_PATH_SEPARATOR;
    }
    return path;
}

std::string QuotedName(const std::string& text) {
    return "\"" + ShownText(text) + "\"";
}

std::string StoredNameText(const std::string& stored) {
    std::string shown;
    std::string text;
    for (size_t i = 0; i < stored.size();) {
        const unsigned char c = static_cast<unsigned char>(stored[i]);
        const size_t length = IsShiftJisLeadByte(c) && i + 1 < stored.size() ? 2 : 1;
        if (DecodeName(stored.substr(i, length), &text)) {
            shown += ShownText(text);
            i += length;
        } else {
            shown += Escape(c);
            ++i;
        }
    }
    return shown;
}

size_t NameColumns(const std::string& text) {
    size_t columns = 0;
    std::string bytes;
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8CharacterLength(text, i);
        const bool wide = length > 1 &&
                          EncodeName(text.substr(i, length), &bytes) == NAME_ENCODED &&
                          bytes.size() == 2;
        columns += wide ? 2 : 1;
        i += length ? length : 1;
    }
    return columns;
}
