// Built without the seam's macros, so the real conversion is called here.
#include "message_box_seam.h"

#undef MultiByteToWideChar
#undef MessageBoxA
#undef MessageBoxW
#undef GetUserDefaultUILanguage

namespace {

struct Recording {
    bool hasShiftJis = true;
    int answer = IDOK;
    LANGID language = MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN);
    std::vector<RecordedBox> boxes;
};

Recording& TheRecording() {
    static Recording recording;
    return recording;
}

}  // namespace

void StartBoxRecording(bool hasShiftJis, int answer, LANGID language) {
    TheRecording() = Recording{hasShiftJis, answer, language, {}};
}

LANGID WINAPI SeamGetUserDefaultUILanguage() {
    return TheRecording().language;
}

const std::vector<RecordedBox>& RecordedBoxes() {
    return TheRecording().boxes;
}

int WINAPI SeamMultiByteToWideChar(UINT codePage, DWORD flags, LPCCH bytes, int byteCount,
                                   LPWSTR text, int textSize) {
    if (codePage == 932 && !TheRecording().hasShiftJis) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return MultiByteToWideChar(codePage, flags, bytes, byteCount, text, textSize);
}

int WINAPI SeamMessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT style) {
    RecordedBox box;
    box.text = text;
    box.caption = caption;
    box.style = style;
    TheRecording().boxes.push_back(box);
    return TheRecording().answer;
}

int WINAPI SeamMessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT style) {
    RecordedBox box;
    box.unicode = true;
    box.wideText = text;
    box.wideCaption = caption;
    box.style = style;
    TheRecording().boxes.push_back(box);
    return TheRecording().answer;
}
