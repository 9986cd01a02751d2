#include "message_box.h"

#include <windows.h>

#include "shift_jis.h"

namespace {

// Each byte of a Shift_JIS string gives at most one UTF-16 unit, so the longest message, with its
// NUL, fits here.
const int WIDE_TEXT_SIZE = 128;
static_assert(sizeof MSG_GAME_RUNNING <= WIDE_TEXT_SIZE &&
                  sizeof MSG_NOT_INSTALLED <= WIDE_TEXT_SIZE &&
                  sizeof MSG_CONFIRM <= WIDE_TEXT_SIZE && sizeof MSG_DONE <= WIDE_TEXT_SIZE &&
                  sizeof MSG_DAMAGED <= WIDE_TEXT_SIZE &&
                  sizeof MSG_CANNOT_UPDATE <= WIDE_TEXT_SIZE &&
                  sizeof MSG_UNINSTALL_LIST_FAILED <= WIDE_TEXT_SIZE &&
                  sizeof PRODUCT_NAME <= WIDE_TEXT_SIZE,
              "a message would not fit the Unicode buffer");
static_assert(sizeof MSG_GAME_RUNNING_ENGLISH <= WIDE_TEXT_SIZE &&
                  sizeof MSG_NOT_INSTALLED_ENGLISH <= WIDE_TEXT_SIZE &&
                  sizeof MSG_CONFIRM_ENGLISH <= WIDE_TEXT_SIZE &&
                  sizeof MSG_DONE_ENGLISH <= WIDE_TEXT_SIZE &&
                  sizeof MSG_DAMAGED_ENGLISH <= WIDE_TEXT_SIZE &&
                  sizeof MSG_CANNOT_UPDATE_ENGLISH <= WIDE_TEXT_SIZE &&
                  sizeof MSG_UNINSTALL_LIST_FAILED_ENGLISH <= WIDE_TEXT_SIZE,
              "an English message would not fit the Unicode buffer");

bool FromShiftJis(const char* bytes, wchar_t (&text)[WIDE_TEXT_SIZE]) {
    return MultiByteToWideChar(SHIFT_JIS_CODE_PAGE, MB_ERR_INVALID_CHARS, bytes, -1, text,
                               WIDE_TEXT_SIZE) != 0;
}

// The design's Japanese on a Japanese user interface, English on every other. The user interface
// language is the one Windows draws its own texts in, the box's buttons among them, so the text
// reads in the language of its Yes and No; and a Windows that shows Japanese has a font for it,
// while a Western one may have none. GetUserDefaultUILanguage exists since Windows 2000.
const char* InPlayersLanguage(const Message& message) {
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? message.japanese
                                                                      : message.english;
}

// Shown as Unicode, the Japanese reads right on Windows of any language. A system that cannot
// convert from code page 932 (one installed without East Asian support) gets the bytes as they
// are, which read right there only when its own code page is 932; the English reads right
// everywhere.
int ShowMessageBox(const Message& message, UINT style) {
    const char* text = InPlayersLanguage(message);
    wchar_t wideText[WIDE_TEXT_SIZE];
    wchar_t wideCaption[WIDE_TEXT_SIZE];
    if (!FromShiftJis(text, wideText) || !FromShiftJis(PRODUCT_NAME, wideCaption)) {
        return MessageBoxA(nullptr, text, PRODUCT_NAME, style);
    }
    return MessageBoxW(nullptr, wideText, wideCaption, style);
}

}  // namespace

void ShowInfo(const Message& message) {
    ShowMessageBox(message, MB_OK | MB_ICONINFORMATION);
}

void ShowWarning(const Message& message) {
    ShowMessageBox(message, MB_OK | MB_ICONWARNING);
}

bool AskYesNo(const Message& message) {
    return ShowMessageBox(message, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}
