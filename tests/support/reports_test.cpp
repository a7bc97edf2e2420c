/*
 * Tests how Report and AskYesNo build their message boxes and turn the user's choice into a
 * result. The first two tests install a MessageRecorder, which takes each request in place of a
 * real box, records its kind, caption and text, and answers from its queue. The last test shows
 * real QMessageBox windows and works them through a ModalDriver, whose timer fires inside the
 * box's own event loop while AskYesNo waits.
 */
#include "support/reports.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include "tests/testing.h"

namespace {

// The test program's file name in capitals, which heads every question.
constexpr char kProgram[] = "SUPPORT_TESTS";

}  // namespace

// The caption is the application name set in main, and the spaces and trailing CR LF are cut from
// the text.
TEST(Report, ShowsTrimmedMessageUnderApplicationTitle) {
    MessageRecorder recorder;
    Report("  Disk full\r\n");
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].kind, MessageKind::Report);
    EXPECT_EQ(recorder.shown[0].caption, "ZURezoza");
    EXPECT_EQ(recorder.shown[0].text, "Disk full");
}

TEST(AskYesNo, QuestionOrInformationUnderProgramName) {
    struct Case {
        std::string question;
        MessageKind kind;
        std::string text;
    };
    // A leading "@" makes an information box, drops the "@" and adds no " ?". Any other question
    // gets " ?" appended.
    const Case cases[] = {
        {"Overwrite File /tmp/a.wav", MessageKind::Question,
         std::string(kProgram) + "\r\n\r\nOverwrite File /tmp/a.wav ?"},
        {"@Tag All Files", MessageKind::Information,
         std::string(kProgram) + "\r\n\r\nTag All Files"},
    };
    for (const Case& c : cases) {
        // One queued answer per call shows that AskYesNo returns the responder's choice unchanged.
        for (const bool answer : {true, false}) {
            MessageRecorder recorder;
            recorder.answers.push_back(answer);
            EXPECT_EQ(AskYesNo(c.question), answer) << c.question;
            ASSERT_EQ(recorder.shown.size(), 1u);
            EXPECT_EQ(recorder.shown[0].kind, c.kind) << c.question;
            EXPECT_EQ(recorder.shown[0].caption, "ZURezoza");
            EXPECT_EQ(recorder.shown[0].text, c.text);
        }
    }
}

// The real box: the safe answer has the focus, so Enter declines; only the
// accepting button gives true.
TEST(AskYesNo, RealBoxDefaultsToSafeAnswer) {
    struct Case {
        std::string question;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton safe;
        QMessageBox::StandardButton click;  // NoButton: press Enter instead
        bool expected;
    };
    // Question boxes decline with No and information boxes with Cancel, while Yes and Ok accept.
    const Case cases[] = {
        {"Overwrite File /tmp/a.wav", QMessageBox::Question, QMessageBox::No, QMessageBox::NoButton,
         false},
        {"@Tag All Files", QMessageBox::Information, QMessageBox::Cancel, QMessageBox::NoButton,
         false},
        {"Overwrite File /tmp/a.wav", QMessageBox::Question, QMessageBox::No, QMessageBox::Yes,
         true},
        {"@Tag All Files", QMessageBox::Information, QMessageBox::Cancel, QMessageBox::Ok, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question + (c.click == QMessageBox::NoButton ? " / Enter" : " / click"));
        ModalDriver<QMessageBox> driver([&](QMessageBox& box) {
            EXPECT_EQ(box.icon(), c.icon);
            QAbstractButton* safe = box.button(c.safe);
            ASSERT_NE(safe, nullptr);
            EXPECT_EQ(box.defaultButton(), safe);
            EXPECT_EQ(box.focusWidget(), safe);
            if (c.click == QMessageBox::NoButton) {
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                // Enter goes to the focused widget, which is the safe button here.
                QApplication::sendEvent(box.focusWidget() != nullptr ? box.focusWidget() : &box,
                                        &enter);
            } else {
                ASSERT_NE(box.button(c.click), nullptr);
                box.button(c.click)->click();
            }
        });
        EXPECT_EQ(AskYesNo(c.question), c.expected);
        // ran proves the box appeared. If an ASSERT stopped the lambda early, the driver rejects
        // the open box so that AskYesNo still returns.
        EXPECT_TRUE(driver.ran);
    }
}
