#pragma once
// Force-included into a test-only build of the message boxes: each box is recorded and answered
// instead of shown, the system can be made to lack code page 932, as Windows installed without
// East Asian support does, and its user interface can be given any language. The updater is built
// from the same source without this header.

#include <windows.h>

#include <string>
#include <vector>

struct RecordedBox {
    bool unicode = false;  // MessageBoxW; otherwise MessageBoxA
    std::string text;      // the ANSI box's bytes
    std::string caption;
    std::wstring wideText;  // the Unicode box's text
    std::wstring wideCaption;
    UINT style = 0;
};

// Forgets the boxes recorded so far. Without Shift_JIS, every conversion from code page 932 fails
// as it does on such a system; each box returns answer; the user interface's language is language.
void StartBoxRecording(bool hasShiftJis, int answer, LANGID language);
const std::vector<RecordedBox>& RecordedBoxes();

int WINAPI SeamMultiByteToWideChar(UINT codePage, DWORD flags, LPCCH bytes, int byteCount,
                                   LPWSTR text, int textSize);
int WINAPI SeamMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
int WINAPI SeamMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style);
LANGID WINAPI SeamGetUserDefaultUILanguage();

#define MultiByteToWideChar SeamMultiByteToWideChar
#define MessageBoxA SeamMessageBoxA
#define MessageBoxW SeamMessageBoxW
#define GetUserDefaultUILanguage SeamGetUserDefaultUILanguage
