/*
 * Tests ShowMessageBox on both of its paths. With a responder installed by SetMessageResponder,
 * the request goes to it and its answer is returned without any dialog. Without one, a real
 * QMessageBox is shown modally, and ModalDriver inspects and answers it from inside its modal
 * loop. The table in the second test ties each MessageKind to an icon, a set of standard buttons
 * and a focused default, and fixes what a key or click returns.
 */
#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "tests/testing.h"

namespace {

// Only visible boxes count, so a box that was closed but not yet deleted does not.
bool AnyMessageBoxVisible() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) {
            return true;
        }
    }
    return false;
}

std::vector<QMessageBox::StandardButton> Buttons(const QMessageBox& box) {
    std::vector<QMessageBox::StandardButton> buttons;
    for (QAbstractButton* button : box.buttons()) {
        buttons.push_back(box.standardButton(button));
    }
    // Sorted by enum value so the comparison ignores the layout order the style chooses; the cases
    // list buttons in ascending enum order, such as Yes, No, Cancel.
    std::sort(buttons.begin(), buttons.end());
    return buttons;
}

}  // namespace

TEST(ShowMessageBox, ResponderAnswersAndNoBoxIsShown) {
    for (const bool answer : {true, false}) {
        std::vector<MessageRequest> seen;
        // Both answers are tried; the responder must be called with no modal widget and no box on
        // screen, and its answer must be returned unchanged.
        SetMessageResponder([&](const MessageRequest& request) {
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            EXPECT_FALSE(AnyMessageBoxVisible());
            seen.push_back(request);
            return answer;
        });
        EXPECT_EQ(ShowMessageBox({MessageKind::Question, "Caption", "Text ?"}), answer);
        // Removes the responder so that real boxes are shown again, as the next test needs.
        SetMessageResponder(nullptr);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, MessageKind::Question);
        EXPECT_EQ(seen[0].caption, "Caption");
        EXPECT_EQ(seen[0].text, "Text ?");
    }
}

TEST(ShowMessageBox, RealBoxButtonsTextAndAnswers) {
    struct Case {
        MessageKind kind;
        QMessageBox::Icon icon;
        std::vector<QMessageBox::StandardButton> buttons;
        QMessageBox::StandardButton focus;  // NoButton: the desktop decides
        int key;                            // pressed on the focused button, or 0
        QMessageBox::StandardButton click;
        bool expected;
    };
    // Report has no icon and only Ok, which Return accepts; Question answers Yes or No;
    // Information answers Ok or Cancel; Failure uses the question icon with Yes, No and Cancel,
    // focused on No, and only Yes gives true.
    const Case cases[] = {
        {MessageKind::Report,
         QMessageBox::NoIcon,
         {QMessageBox::Ok},
         QMessageBox::NoButton,
         Qt::Key_Return,
         QMessageBox::NoButton,
         true},
        {MessageKind::Question,
         QMessageBox::Question,
         {QMessageBox::Yes, QMessageBox::No},
         QMessageBox::No,
         Qt::Key_Escape,
         QMessageBox::NoButton,
         false},
        {MessageKind::Question,
         QMessageBox::Question,
         {QMessageBox::Yes, QMessageBox::No},
         QMessageBox::No,
         0,
         QMessageBox::Yes,
         true},
        {MessageKind::Information,
         QMessageBox::Information,
         {QMessageBox::Ok, QMessageBox::Cancel},
         QMessageBox::Cancel,
         Qt::Key_Escape,
         QMessageBox::NoButton,
         false},
        {MessageKind::Information,
         QMessageBox::Information,
         {QMessageBox::Ok, QMessageBox::Cancel},
         QMessageBox::Cancel,
         0,
         QMessageBox::Ok,
         true},
        {MessageKind::Failure,
         QMessageBox::Question,
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
         QMessageBox::No,
         0,
         QMessageBox::Cancel,
         false},
        {MessageKind::Failure,
         QMessageBox::Question,
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
         QMessageBox::No,
         0,
         QMessageBox::Yes,
         true},
    };
    for (const Case& c : cases) {
        // The case index comes from the pointer difference into the table.
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        ModalDriver<QMessageBox> driver([&](QMessageBox& box) {
            // The caption is valid UTF-8 and must decode to the accented word.
            EXPECT_EQ(box.windowTitle(), QString::fromUtf8("Caf\xc3\xa9"));
            // Bytes that are not UTF-8 show as Latin-1, and markup stays text.
            EXPECT_EQ(box.text(), QString::fromUtf8("<b>Caf\xc3\xa9</b>\r\nline"));
            EXPECT_EQ(box.textFormat(), Qt::PlainText);
            EXPECT_EQ(box.icon(), c.icon);
            EXPECT_EQ(Buttons(box), c.buttons);
            if (c.focus != QMessageBox::NoButton) {
                EXPECT_EQ(box.defaultButton(), box.button(c.focus));
                EXPECT_EQ(box.focusWidget(), box.button(c.focus));
            }
            if (c.key != 0) {
                QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
                // The key goes to the focused button, or to the box itself when nothing has focus,
                // as in the Report case whose focus is left to the desktop.
                QApplication::sendEvent(box.focusWidget() != nullptr ? box.focusWidget() : &box,
                                        &press);
            } else if (box.button(c.click) != nullptr) {
                box.button(c.click)->click();
            }
        });
        EXPECT_EQ(ShowMessageBox({c.kind, "Caf\xc3\xa9", "<b>Caf\xe9</b>\r\nline"}), c.expected);
        // ran proves the box appeared; otherwise none of the checks inside the driver would have
        // run and the answer alone could pass.
        EXPECT_TRUE(driver.ran);
    }
}
