#include "dialogs/kqdlgsrc.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

// Types into the dialog's focused widget as the keyboard would.
void Type(Tkqgrabstr& dialog, const QString& text) {
    for (const QChar c : text) {
        PressKey(dialog.focusWidget(), c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }
}

// Asks with caption "Caption" and prompt "Prompt" while `act` works the dialog.
bool Ask(Tkqgrabstr& dialog, std::string& text, std::function<void(Tkqgrabstr&)> act) {
    ModalDriver<Tkqgrabstr> driver(std::move(act));
    const bool ok = dialog.AskText("Caption", "Prompt", text);
    EXPECT_TRUE(driver.ran) << "the prompt never came up";
    return ok;
}

// Puts `answer` in the entry and clicks OK, or clicks Cancel when there is none.
std::function<void(Tkqgrabstr&)> Answer(std::optional<QString> answer) {
    return [answer](Tkqgrabstr& dialog) {
        if (answer) {
            dialog.Edit1->setEditText(*answer);
            dialog.BitBtn1->click();
        } else {
            dialog.BitBtn2->click();
        }
    };
}

QStringList History(const Tkqgrabstr& dialog) {
    QStringList items;
    for (int i = 0; i < dialog.Edit1->count(); ++i) {
        items.append(dialog.Edit1->itemText(i));
    }
    return items;
}

}  // namespace

TEST(Tkqgrabstr, KeepsItsHeightAndWidensTheEntryWithTheWindow) {
    Tkqgrabstr dialog;
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.size(), QSize(480, 101));
    EXPECT_EQ(dialog.Edit1->width(), 450);
    dialog.resize(700, 300);
    QApplication::processEvents();
    EXPECT_EQ(dialog.size(), QSize(700, 101));
    EXPECT_EQ(dialog.Edit1->width(), 670);
    dialog.hide();
}

TEST(Tkqgrabstr, OpensCentredWithTheOfferedTextSelected) {
    QWidget mainWindow;
    mainWindow.setGeometry(100, 120, 900, 640);
    mainWindow.show();
    Tkqgrabstr dialog(&mainWindow);
    // The second time round the focus was last on a button, and the window was moved.
    for (const char* offered : {"offered", "offered again"}) {
        std::string text = offered;
        EXPECT_TRUE(Ask(dialog, text, [&](Tkqgrabstr& d) {
            EXPECT_EQ(d.windowTitle(), "Caption");
            EXPECT_EQ(d.Label1->text(), "Prompt");
            EXPECT_EQ(d.Edit1->currentText(), offered);
            EXPECT_EQ(d.Edit1->lineEdit()->selectedText(), offered);
            EXPECT_EQ(d.focusWidget(), d.Edit1);
            const QPoint offset = d.frameGeometry().center() - mainWindow.frameGeometry().center();
            EXPECT_LE(offset.manhattanLength(), 40) << offset.x() << "," << offset.y();
            Type(d, "typed");  // replaces the selection
            d.BitBtn2->setFocus();
            d.move(0, 0);
            d.BitBtn1->click();
        }));
        EXPECT_EQ(text, "typed");
    }
}

TEST(Tkqgrabstr, AnswersByButtonOrKey) {
    struct Case {
        const char* how;
        std::function<void(Tkqgrabstr&)> answer;
        bool ok;
        const char* text;
    };
    const Case cases[] = {
        {"OK", [](Tkqgrabstr& d) { d.BitBtn1->click(); }, true, "new"},
        {"Enter", [](Tkqgrabstr& d) { PressKey(d.focusWidget(), Qt::Key_Return); }, true, "new"},
        {"Cancel", [](Tkqgrabstr& d) { d.BitBtn2->click(); }, false, "offered"},
        {"Escape", [](Tkqgrabstr& d) { PressKey(d.focusWidget(), Qt::Key_Escape); }, false,
         "offered"},
    };
    for (const Case& c : cases) {
        Tkqgrabstr dialog;
        std::string text = "offered";
        EXPECT_EQ(Ask(dialog, text,
                      [&](Tkqgrabstr& d) {
                          Type(d, "new");
                          c.answer(d);
                      }),
                  c.ok)
            << c.how;
        EXPECT_EQ(text, c.text) << c.how;
    }
}

TEST(Tkqgrabstr, EnterAnswersOkWhileACompletionIsPending) {
    Tkqgrabstr dialog;
    std::string text;
    ASSERT_TRUE(Ask(dialog, text, Answer("newer")));
    text.clear();
    EXPECT_TRUE(Ask(dialog, text, [](Tkqgrabstr& d) {
        Type(d, "new");
        EXPECT_EQ(d.Edit1->currentText(), "newer");  // completed from the history
        PressKey(d.focusWidget(), Qt::Key_Enter);
    }));
    EXPECT_EQ(text, "newer");
}

TEST(Tkqgrabstr, TypedAnswerKeepsItsCaseBesideAnEarlierAnswer) {
    Tkqgrabstr dialog;
    std::string text;
    ASSERT_TRUE(Ask(dialog, text, Answer("abc")));
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Tab)}) {
        text.clear();
        EXPECT_TRUE(Ask(dialog, text, [key](Tkqgrabstr& d) {
            Type(d, "ABC");
            PressKey(d.focusWidget(), key);  // Tab: the entry loses the focus first
            if (d.isVisible()) {
                d.BitBtn1->click();
            }
        }));
        EXPECT_EQ(text, "ABC") << key;
    }
    EXPECT_EQ(History(dialog), QStringList({"abc"}));
}

TEST(Tkqgrabstr, RemembersEachAnswerOnceRegardlessOfCase) {
    const QString longAnswer(5000, QChar('x'));
    struct Step {
        const char* offered;
        std::optional<QString> answer;  // none: Cancel
        QStringList history;
    };
    const Step steps[] = {
        {"", "abc", {"abc"}},
        {"", "abc", {"abc"}},
        {"", "ABC", {"abc"}},
        {"abc", "def", {"def", "abc"}},
        {"", longAnswer, {"def", "abc"}},
        {"", "", {"def", "abc"}},
        {"ghi", std::nullopt, {"ghi", "def", "abc"}},  // the offered text counts
        {"GHI", "Abc", {"ghi", "def", "abc"}},
    };
    Tkqgrabstr dialog;
    for (const Step& step : steps) {
        const std::string answer = step.answer ? step.answer->toStdString() : "";
        std::string text = step.offered;
        EXPECT_EQ(Ask(dialog, text, Answer(step.answer)), step.answer.has_value())
            << answer.substr(0, 10);
        EXPECT_EQ(text, step.answer ? answer : std::string(step.offered)) << answer.substr(0, 10);
        EXPECT_EQ(History(dialog), step.history) << answer.substr(0, 10);
    }
}

TEST(Tkqgrabstr, DeleteInTheOpenListForgetsTheHighlightedAnswer) {
    Tkqgrabstr dialog;
    for (const char* answer : {"one", "two", "three"}) {
        std::string text;
        ASSERT_TRUE(Ask(dialog, text, Answer(answer)));
    }
    std::string text;
    EXPECT_FALSE(Ask(dialog, text, [](Tkqgrabstr& d) {
        d.Edit1->setEditText("typed");
        d.Edit1->showPopup();
        QAbstractItemView* list = d.Edit1->view();
        list->setCurrentIndex(list->model()->index(1, 0));
        PressKey(list, Qt::Key_Delete);
        EXPECT_EQ(History(d), QStringList({"three", "one"}));
        EXPECT_EQ(d.Edit1->currentText(), "typed");
        d.Edit1->hidePopup();
        d.BitBtn2->click();
    }));
    EXPECT_EQ(History(dialog), QStringList({"three", "one"}));
}

TEST(Tkqgrabstr, QuestionWhileOpenGoesToAPlainInputBox) {
    Tkqgrabstr dialog;
    std::string text = "outer";
    EXPECT_TRUE(Ask(dialog, text, [](Tkqgrabstr& d) {
        d.Edit1->setEditText("outer typing");
        struct Case {
            bool accept;
            bool ok;
            const char* text;
        };
        for (const Case& c : {Case{true, true, "inner answer"}, Case{false, false, "inner"}}) {
            ModalDriver<QInputDialog> box([&](QInputDialog& b) {
                EXPECT_EQ(b.windowTitle(), "Inner caption");
                EXPECT_EQ(b.labelText(), "Inner prompt");
                EXPECT_EQ(b.textValue(), "inner");
                b.setTextValue("inner answer");
                c.accept ? b.accept() : b.reject();
            });
            std::string inner = "inner";
            EXPECT_EQ(d.AskText("Inner caption", "Inner prompt", inner), c.ok);
            EXPECT_TRUE(box.ran);
            EXPECT_EQ(inner, c.text);
        }
        // The open question is as it was.
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.windowTitle(), "Caption");
        EXPECT_EQ(d.Label1->text(), "Prompt");
        EXPECT_EQ(d.Edit1->currentText(), "outer typing");
        EXPECT_EQ(History(d), QStringList({"outer"}));
        d.BitBtn1->click();
    }));
    EXPECT_EQ(text, "outer typing");
}

TEST(AskForNumber, GivesTheNumberOrWhyThereIsNone) {
    struct Case {
        std::optional<QString> answer;  // none: Cancel
        int64_t value;
        const char* text;
        const char* report;  // empty: none
    };
    const Case cases[] = {
        {"-15", -15, "-15", ""},
        {"007", 7, "007", ""},
        {"9223372036854775807", INT64_MAX, "9223372036854775807", ""},
        {"12a", 0, "kqchar", "Numbers Only Please!"},
        {" 12", 0, "kqchar", "Numbers Only Please!"},
        {"1-2", 0, "kqminus", "Minus Sign in Wrong Place"},
        {"--1", 0, "kqminus", "Minus Sign in Wrong Place"},
        {"-", 0, "kqchar", "Numbers Only Please!"},
        {"99999999999999999999", 0, "kqchar", "Numbers Only Please!"},
        {"", 0, "kqvoid", ""},
        {std::nullopt, 0, "kqcanx", ""},
    };
    MessageRecorder recorder;
    for (const Case& c : cases) {
        const std::string label = c.answer ? c.answer->toStdString() : "(Cancel)";
        recorder.shown.clear();
        ModalDriver<Tkqgrabstr> driver(Answer(c.answer));
        std::string text = "5";
        EXPECT_EQ(AskForNumber("Caption", "How many?", text), c.value) << label;
        EXPECT_TRUE(driver.ran) << label;
        EXPECT_EQ(text, c.text) << label;
        std::vector<std::string> reports;
        for (const MessageRequest& request : recorder.shown) {
            reports.push_back(request.text);
        }
        EXPECT_EQ(reports,
                  *c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{})
            << label;
    }
    ASSERT_NE(kqgrabstr, nullptr);
    delete kqgrabstr;
    kqgrabstr = nullptr;
}
