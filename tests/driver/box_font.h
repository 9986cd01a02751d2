#pragma once
// The font in which message boxes draw their text, as this prefix's settings give it (the message
// font of the non-client metrics), and what it can draw: a character without a glyph in it, with
// no other font to stand in, is drawn as an empty square.

#include <string>

// How many characters of text the message font has no glyph for.
size_t UndrawableCharacters(const std::wstring& text);
// How many font families offer the Japanese character set (SHIFTJIS_CHARSET).
int JapaneseFontFamilies();
