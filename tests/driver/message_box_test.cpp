// The message boxes with the system's calls recorded (message_box_seam.h): on a Japanese user
// interface the box shows the Japanese text, on every other the English; where the system can
// convert from code page 932 every box is the Unicode one; where it cannot, the same bytes go to
// the ANSI box with the same caption and style; the question counts only Yes either way.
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
    std::function<void(const Message&)> show;
    UINT style;
};

const BoxKind BOX_KINDS[] = {
    {"information", ShowInfo, MB_OK | MB_ICONINFORMATION},
    {"warning", ShowWarning, MB_OK | MB_ICONWARNING},
    {"question", AskYesNo, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2},
};

const LANGID JAPANESE_JAPAN = MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN);

TEST(MessageBoxTest, UnicodeWhereCodePage932ConvertsTheBytesAsTheyAreWhereNot) {
    for (const BoxKind& kind : BOX_KINDS) {
        for (const bool hasShiftJis : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (hasShiftJis ? "" : ", without code page 932"));
            StartBoxRecording(hasShiftJis, IDOK, JAPANESE_JAPAN);
            // The longest message: it must fit the conversion whole.
            kind.show(BOX_GAME_RUNNING);
            ASSERT_EQ(RecordedBoxes().size(), 1u);
            const RecordedBox& box = RecordedBoxes()[0];
            EXPECT_EQ(box.unicode, hasShiftJis);
            if (hasShiftJis) {
                EXPECT_EQ(box.wideText, std::wstring(EXPECTED_GAME_RUNNING.japanese));
                EXPECT_EQ(box.wideCaption, L"Lantern Waltz");
            } else {
                EXPECT_EQ(box.text, MSG_GAME_RUNNING);
                EXPECT_EQ(box.caption, "Lantern Waltz");
            }
            EXPECT_EQ(box.style, kind.style);
        }
    }
}

// Japanese in any of its regions shows the design's texts; any other language, East Asian ones
// among them, the English.
TEST(MessageBoxTest, TheUserInterfacesLanguageChoosesJapaneseOrEnglish) {
    const struct {
        const char* name;
        LANGID language;
        bool japanese;
    } languages[] = {
        {"Japanese (Japan)", JAPANESE_JAPAN, true},
        {"Japanese, no region", MAKELANGID(LANG_JAPANESE, SUBLANG_NEUTRAL), true},
        {"English (United States)", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), false},
        {"German (Germany)", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), false},
        {"Chinese (Simplified)", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), false},
        {"Korean", MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), false},
    };
    for (const auto& language : languages) {
        for (const bool hasShiftJis : {true, false}) {
            SCOPED_TRACE(std::string(language.name) +
                         (hasShiftJis ? "" : ", without code page 932"));
            StartBoxRecording(hasShiftJis, IDOK, language.language);
            ShowWarning(BOX_NOT_INSTALLED);
            ASSERT_EQ(RecordedBoxes().size(), 1u);
            const RecordedBox& box = RecordedBoxes()[0];
            if (hasShiftJis) {
                EXPECT_EQ(box.wideText,
                          std::wstring(language.japanese ? EXPECTED_NOT_INSTALLED.japanese
                                                         : EXPECTED_NOT_INSTALLED.english));
            } else {
                EXPECT_EQ(box.text,
                          language.japanese ? MSG_NOT_INSTALLED : MSG_NOT_INSTALLED_ENGLISH);
            }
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
            StartBoxRecording(hasShiftJis, answer.answer, JAPANESE_JAPAN);
            EXPECT_EQ(AskYesNo(BOX_CONFIRM), answer.yes);
            EXPECT_EQ(RecordedBoxes().size(), 1u);
        }
    }
}

}  // namespace
