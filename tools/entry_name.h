#pragma once
// Names of carried files as the tool handles them. The publisher gives a name as text (UTF-8, see
// shift_jis_text.h); a package stores it as Shift_JIS bytes. Whether the updater accepts a name is
// decided by FindBrokenEntryNameRule alone; these helpers only put its answer into words, convert
// and compare names.

#include <stddef.h>

#include <string>

#include "entry_name_rules.h"
#include "package_format.h"

// The stored name held by a directory entry's field, up to its first NUL (all 16 bytes if none).
std::string NameInField(const char (&field)[PACKAGE_NAME_FIELD_SIZE]);
// The field that holds the stored name, NUL-padded; name must be shorter than the field.
void FillNameField(const std::string& name, char (&field)[PACKAGE_NAME_FIELD_SIZE]);

// The broken rule in words, as the end of a sentence ("starts with ..."); name is the decoded name
// that breaks it and part where (both from FindBrokenEntryNameRule). Every rule has a sentence of
// its own.
std::string DescribeBrokenRule(EntryNameRule rule, const EntryName& name, EntryNamePart part);
// Why the updater refuses the name in field, in the words of DescribeBrokenRule.
std::string DescribeUnsafeName(const char (&field)[PACKAGE_NAME_FIELD_SIZE]);

// Empty string when a new entry may carry the name text, and then stored receives its Shift_JIS
// bytes, with every "/" stored as "\\"; otherwise the problem in plain words, naming it as given.
std::string ProblemWithNewName(const std::string& text, std::string* stored = nullptr);
// True when the name text is the game's uninstall list (or the name its new text is written
// under), which no package may carry.
bool IsUninstallListName(const std::string& text);

// Two name texts give the same file on Windows when they are equal once each UTF-16 unit is upper
// cased (see UpperCaseUnits) and "/" is taken for "\": "Data\X.PAK" and "data/x.pak", "Ａ.txt" and
// "ａ.txt". Text that is not UTF-8 is the same only as itself.
bool SameEntryName(const std::string& a, const std::string& b);
// The name text as compared: two names give the same file exactly when their folded names are
// equal, so it serves as a key where SameEntryName would mean comparing every pair.
std::string FoldedEntryName(const std::string& text);
// True when name lies in a subfolder that is named folder ("a" for "a\\b" or "A/b\\c"): the
// updater could not write both, one as a file and the other inside it as a folder.
bool IsFolderOf(const std::string& folder, const std::string& name);

// The first backslash or slash at or after start in a name text, or npos. (In text, unlike in
// Shift_JIS bytes, these bytes are never part of another character.)
size_t FindNameSeparator(const std::string& text, size_t start);
// What follows the last "/" or "\\" of text, or all of it.
std::string LastNameComponent(const std::string& text);

// Where the file that a name text gives lies under folder on the build machine: the name's
// separators become the build machine's.
std::string PathUnderFolder(const std::string& folder, const std::string& name);

// A name text in quotes for messages and listings: bytes that are not UTF-8 and control
// characters appear as \xNN.
std::string QuotedName(const std::string& text);
// A stored name as text, unquoted: each Shift_JIS character decoded, bytes that do not decode and
// control characters as \xNN.
std::string StoredNameText(const std::string& stored);
inline std::string QuotedStoredName(const std::string& stored) {
    return "\"" + StoredNameText(stored) + "\"";
}

// How many columns the text takes in a listing: a character with a double-byte Shift_JIS form is
// a wide one, two columns, as Japanese consoles show it; every other character takes one.
size_t NameColumns(const std::string& text);
