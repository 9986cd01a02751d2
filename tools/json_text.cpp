/*
 * Quotes text as a JSON string: quotes, backslashes and control bytes are escaped, and valid UTF-8
 * is passed through unchanged.
 */
#include "json_text.h"

#include <stdio.h>

#include "shift_jis_text.h"

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : Utf8CharacterLength(text, i);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            json += static_cast<char>(c);
        } else if (c >= 0x80 && length != 0) {
            json.append(text, i, length);
            i += length;
            continue;
        } else {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            json += escape;
        }
        ++i;
    }
    return json + "\"";
}
