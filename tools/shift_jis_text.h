#pragma once
// The publisher's text and the names a package stores. The tool's own text is UTF-8 on every
// platform: updpack.exe converts its arguments and the file system's names at the edge (see
// platform.h). A package stores each name as Shift_JIS (code page 932) bytes, which the updater
// decodes to UTF-16 whatever the player's Windows uses. Every conversion is the platform's own:
// iconv in the native tool (shift_jis_text_iconv.cpp), Windows's converters in updpack.exe
// (shift_jis_text_win32.cpp); names are decoded by the updater's own DecodeShiftJis.

#include <stddef.h>

#include <string>

// False when text is not valid UTF-8 (overlong forms and encoded surrogates included).
bool Utf8ToUtf16(const std::string& text, std::u16string* units);
// False when units hold a surrogate without its pair.
bool Utf16ToUtf8(const std::u16string& units, std::string* text);
// The Shift_JIS bytes of units, with no best fit; false when a character has no form there.
bool Utf16ToShiftJis(const std::u16string& units, std::string* bytes);
// Each unit in upper case by UpperCaseUnit, as Windows compares file names: "ａ" is "Ａ", "α" is
// "Α", "а" is "А". Surrogates are left as they are.
std::u16string UpperCaseUnits(const std::u16string& units);

enum NameEncoding { NAME_ENCODED, NAME_NOT_UTF8, NAME_NOT_SHIFT_JIS };

// The bytes that a package stores for the publisher's name text. NAME_NOT_SHIFT_JIS also when
// the bytes would decode to another name (a character that the converter would only approximate,
// such as "¥" as the backslash), since the updater would write that other name.
NameEncoding EncodeName(const std::string& text, std::string* bytes);
// The text of a stored name; false when the bytes are not valid Shift_JIS.
bool DecodeName(const std::string& bytes, std::string* text);

// The length of the UTF-8 character that starts at text[at], or 0 when no valid one does.
size_t Utf8CharacterLength(const std::string& text, size_t at);
