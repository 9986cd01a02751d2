// The message boxes with the system's calls recorded (message_box_seam.h): where the system can
// convert from code page 932 every box is the Unicode one with the Japanese text; where it cannot,
// the same bytes go to the ANSI box with the same caption and style; the question counts only Yes
// either way.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "driver_texts.h"
#include "expected_texts.h"
#include "message_box.h"
#include "message_box_seam.h"

namespace {

struct BoxKind {
    const char* name;
    std::function<void(const char*)> show;
    UINT style;
};

const BoxKind BOX_KINDS[] = {
    {"information", ShowInfo, MB_OK | MB_ICONINFORMATION},
    {"warning", ShowWarning, MB_OK | MB_ICONWARNING},
    {"question", AskYesNo, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2},
};

TEST(MessageBoxTest, UnicodeWhereCodePage932ConvertsTheBytesAsTheyAreWhereNot) {
    for (const BoxKind& kind : BOX_KINDS) {
        for (const bool hasShiftJis : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (hasShiftJis ? "" : ", without code page 932"));
            StartBoxRecording(hasShiftJis, IDOK);
            // The longest message: it must fit the conversion whole.
            kind.show(MSG_GAME_RUNNING);
            ASSERT_EQ(RecordedBoxes().size(), 1u);
            const RecordedBox& box = RecordedBoxes()[0];
            EXPECT_EQ(box.unicode, hasShiftJis);
            if (hasShiftJis) {
                EXPECT_EQ(box.wideText, std::wstring(EXPECTED_GAME_RUNNING));
                EXPECT_EQ(box.wideCaption, L"Lantern Waltz");
            } else {
                EXPECT_EQ(box.text, MSG_GAME_RUNNING);
                EXPECT_EQ(box.caption, "Lantern Waltz");
            }
            EXPECT_EQ(box.style, kind.style);
        }
    }
}

TEST(MessageBoxTest, OnlyYesAnswersTheQuestionWithOrWithoutCodePage932) {
    const struct {
        int answer;
        bool yes;
    } answers[] = {{IDYES, true}, {IDNO, false}, {0 /* the box failed */, false}};
    for (const bool hasShiftJis : {true, false}) {
        for (const auto& answer : answers) {
            SCOPED_TRACE("answer " + std::to_string(answer.answer) +
                         (hasShiftJis ? "" : ", without code page 932"));
            StartBoxRecording(hasShiftJis, answer.answer);
            EXPECT_EQ(AskYesNo(MSG_CONFIRM), answer.yes);
            EXPECT_EQ(RecordedBoxes().size(), 1u);
        }
    }
}

}  // namespace
