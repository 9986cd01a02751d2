#include "message_box.h"

#include <windows.h>

#include "driver_texts.h"

namespace {

// The messages are Shift_JIS whatever the player's Windows uses for ANSI text.
const UINT SHIFT_JIS_CODE_PAGE = 932;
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

bool FromShiftJis(const char* bytes, wchar_t (&text)[WIDE_TEXT_SIZE]) {
    return MultiByteToWideChar(SHIFT_JIS_CODE_PAGE, MB_ERR_INVALID_CHARS, bytes, -1, text,
                               WIDE_TEXT_SIZE) != 0;
}

// Shown as Unicode, the Japanese reads right on Windows of any language. A system that cannot
// convert from code page 932 (one installed without East Asian support) gets the bytes as they
// are, which read right there only when its own code page is 932.
int ShowMessageBox(const char* text, UINT style) {
    wchar_t wideText[WIDE_TEXT_SIZE];
    wchar_t wideCaption[WIDE_TEXT_SIZE];
    if (!FromShiftJis(text, wideText) || !FromShiftJis(PRODUCT_NAME, wideCaption)) {
        return MessageBoxA(nullptr, text, PRODUCT_NAME, style);
    }
    return MessageBoxW(nullptr, wideText, wideCaption, style);
}

}  // namespace

void ShowInfo(const char* text) {
    ShowMessageBox(text, MB_OK | MB_ICONINFORMATION);
}

void ShowWarning(const char* text) {
    ShowMessageBox(text, MB_OK | MB_ICONWARNING);
}

bool AskYesNo(const char* text) {
    return ShowMessageBox(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}
