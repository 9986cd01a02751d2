// The messages are stored as Shift_JIS bytes; decoded with code page 932 they must read as the
// Japanese the player is meant to see, with the byte counts of the message table, and as the
// English of the same box: plain ASCII, one byte a character, so that it reads the same whatever
// the code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "driver_texts.h"
#include "expected_texts.h"

namespace {

std::wstring FromShiftJis(const char* bytes) {
    const int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, -1, nullptr, 0);
    if (length <= 0) return L"<not valid Shift_JIS>";
    std::wstring text(length, L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, -1, &text[0], length);
    text.resize(length - 1);
    return text;
}

TEST(DriverTextsTest, EveryMessageIsItsJapaneseTextInShiftJisAndItsEnglishInAscii) {
    const struct {
        const char* name;
        const Message& message;
        size_t storedSize;
        size_t byteCount;
        const ExpectedText& expected;
    } messages[] = {
        {"GAME_RUNNING", BOX_GAME_RUNNING, sizeof MSG_GAME_RUNNING, 86, EXPECTED_GAME_RUNNING},
        {"NOT_INSTALLED", BOX_NOT_INSTALLED, sizeof MSG_NOT_INSTALLED, 60, EXPECTED_NOT_INSTALLED},
        {"CONFIRM", BOX_CONFIRM, sizeof MSG_CONFIRM, 26, EXPECTED_CONFIRM},
        {"DONE", BOX_DONE, sizeof MSG_DONE, 26, EXPECTED_DONE},
        {"DAMAGED", BOX_DAMAGED, sizeof MSG_DAMAGED, 52, EXPECTED_DAMAGED},
        {"CANNOT_UPDATE", BOX_CANNOT_UPDATE, sizeof MSG_CANNOT_UPDATE, 42, EXPECTED_CANNOT_UPDATE},
        {"UNINSTALL_LIST_FAILED", BOX_UNINSTALL_LIST_FAILED, sizeof MSG_UNINSTALL_LIST_FAILED, 50,
         EXPECTED_UNINSTALL_LIST_FAILED},
    };
    for (const auto& message : messages) {
        SCOPED_TRACE(message.name);
        EXPECT_EQ(message.storedSize, message.byteCount + 1);
        EXPECT_EQ(strlen(message.message.japanese), message.byteCount);
        EXPECT_EQ(FromShiftJis(message.message.japanese), std::wstring(message.expected.japanese));

        // One byte a character, each decoding to itself: nothing but ASCII.
        const std::wstring english = FromShiftJis(message.message.english);
        EXPECT_EQ(english, std::wstring(message.expected.english));
        EXPECT_EQ(english.size(), strlen(message.message.english));
    }
}

}  // namespace
