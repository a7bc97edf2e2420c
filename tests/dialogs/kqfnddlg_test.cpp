/*
 * Tests the find dialog Tkqfind against a QPlainTextEdit, plus the shared SelectAndScroll helper.
 * FindFixture fills a memo, sets the search text and direction, and turns each FindNext result
 * into a (start, length) pair. MessageRecorder captures every message box and supplies the yes/no
 * answers queued in it. ModalDriver is set up before the call that opens a modal dialog, and its
 * callback works the dialog while it is open. The tests cover searching down and up, the prompts
 * to start again, bad expressions, the "kqre:" prefix tied to the regexp box, the AskSearchText
 * prompt, caption layout and key handling.
 */
#include "dialogs/kqfnddlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTextEdit>
#include <string>
#include <vector>

#include "tests/testing.h"

namespace {

// The find dialog over a memo holding `text`, searching for `search`.
struct FindFixture {
    FindFixture(const QString& text, const QString& search, bool down = true) {
        // Each case gets a fresh memo, so nothing left over from an earlier case can move the
        // caret or the selection.
        memo.setPlainText(text);
        memo.resize(300, 200);
        find.fndtxt->setEditText(search);
        (down ? find.DownButton : find.UpButton)->setChecked(true);
        // LastSearchText is not a member of the fixture, so it is cleared here to keep one case's
        // search from leaking into the next.
        LastSearchText.clear();
    }

    // The selection as (start, length); (-1, 0) when nothing was found.
    std::pair<int, int> Next() {
        // A successful search leaves its match selected, so the span is read back from the cursor.
        // For example, a selection from 2 to 4 gives (2, 2).
        if (!find.FindNext(&memo)) {
            return {-1, 0};
        }
        const QTextCursor cursor = memo.textCursor();
        return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    }

    void PutCaret(int position) {
        // Setting a position without an anchor leaves no selection, so the next search starts from
        // this caret.
        QTextCursor cursor = memo.textCursor();
        cursor.setPosition(position);
        memo.setTextCursor(cursor);
    }

    // Members are built in the order they are declared, so the recorder exists before the memo and
    // the dialog and is destroyed after them.
    MessageRecorder recorder;
    QPlainTextEdit memo;
    Tkqfind find;
};

using Found = std::pair<int, int>;

}  // namespace

TEST(Tkqfind, SearchesDownOneMatchAfterAnotherAndOffersToStartAgain) {
    struct Case {
        const char* text;
        const char* search;
        bool wholeWord;
        bool matchCase;
        std::vector<Found> found;  // successive FindNext calls, answering No at the end
    };
    const std::vector<Case> cases = {
        {"abab", "ab", false, false, {{0, 2}, {2, 2}, {-1, 0}}},
        {"aaaa", "aa", false, false, {{0, 2}, {1, 2}, {2, 2}, {-1, 0}}},
        {"concatenate the cat sat", "cat", true, false, {{16, 3}, {-1, 0}}},
        {"the CAT sat\non the cat", "cat", false, true, {{19, 3}, {-1, 0}}},
        {"one *two* three", "*two*", false, false, {{5, 3}, {-1, 0}}},
        // Repeats take as few characters as they can.
        {"price 42 and 7.", "kqre:\\d+", false, false, {{6, 1}, {7, 1}, {13, 1}, {-1, 0}}},
        {"\u00e4h \u00e4h", "\u00e4h", false, false, {{0, 2}, {3, 2}, {-1, 0}}},
    };
    // The expected lists show that each search starts one character after the previous match's
    // start. That is why "aaaa" yields overlapping matches at 0, 1 and 2.
    for (const Case& c : cases) {
        FindFixture f(QString::fromUtf8(c.text), QString::fromUtf8(c.search));
        // In these cases whole word skips "cat" inside "concatenate", and match case skips "CAT"
        // at 4. The leading '*' of "*two*" matches as little as it can, so the match is just "two"
        // at 5. "äh" is counted in QString units, so the second match is at 3.
        f.find.mtchwhwrd->setChecked(c.wholeWord);
        f.find.mtchcase->setChecked(c.matchCase);
        std::vector<Found> found;
        for (size_t i = 0; i < c.found.size(); ++i) {
            found.push_back(f.Next());
        }
        EXPECT_EQ(found, c.found) << c.text << " / " << c.search;
        // No answers are queued, so the one "No More" prompt gets No and the final FindNext
        // returns false.
        ASSERT_EQ(f.recorder.shown.size(), 1u) << c.text;
        EXPECT_NE(f.recorder.shown[0].text.find("No More " + std::string(c.search) +
                                                " Found\r\nStart Again from the Top"),
                  std::string::npos)
            << f.recorder.shown[0].text;
    }
}

TEST(Tkqfind, StartAgainYesSearchesFromTheOtherEnd) {
    FindFixture down(QStringLiteral("abab"), QStringLiteral("ab"));
    // Answering Yes sends the third search back to the top, so "abab" gives 0, 2 and then 0 again.
    down.recorder.answers = {true};
    EXPECT_EQ(down.Next(), Found(0, 2));
    EXPECT_EQ(down.Next(), Found(2, 2));
    EXPECT_EQ(down.Next(), Found(0, 2));

    // In "a\nb\nc\nx", the positions are a=0, b=2, c=4 and x=6. Searching up from 4 finds nothing,
    // so the prompt offers the bottom, and Yes leads to x at 6.
    FindFixture up(QStringLiteral("a\nb\nc\nx"), QStringLiteral("x"), false);
    up.recorder.answers = {true};
    up.PutCaret(4);  // on "c": nothing above it
    EXPECT_EQ(up.Next(), Found(6, 1));
    ASSERT_EQ(up.recorder.shown.size(), 1u);
    EXPECT_NE(up.recorder.shown[0].text.find("Start Again from the Bottom"), std::string::npos);
}

TEST(Tkqfind, SearchesUpLineByLineTakingTheLeftmostMatch) {
    struct Case {
        const char* what;
        int caret;
        Found found;
    };
    // Lines start at 0, 10, 20 and 30.
    const QString text = QStringLiteral("cat a cat\ndog a dog\ncat b cat\nend line");
    for (const Case& c : {Case{"from the last line", 32, {20, 3}},
                          Case{"from the third line", 22, {0, 3}},
                          Case{"from the first line: round to the last", 4, {20, 3}}}) {
        FindFixture f(text, QStringLiteral("cat"), false);
        f.PutCaret(c.caret);
        EXPECT_EQ(f.Next(), c.found) << c.what;
        // None of these cases prompts, not even when the search wraps round from the first line.
        EXPECT_TRUE(f.recorder.shown.empty()) << c.what;
    }
}

TEST(Tkqfind, InvalidExpressionIsReportedOnceInEitherDirection) {
    // Each expression is reported once in a run: two different ones.
    for (bool down : {true, false}) {
        // The caret at 10 sits on the last '(' of the text, which has an unclosed '(' on each of
        // its four lines.
        FindFixture f(QStringLiteral("a(\nb(\nc(\nd("),
                      down ? QStringLiteral("kqre:([") : QStringLiteral("kqre:(]"), down);
        f.PutCaret(10);
        EXPECT_EQ(f.Next(), Found(-1, 0)) << down;
        ASSERT_EQ(f.recorder.shown.size(), 1u) << down;
        EXPECT_NE(f.recorder.shown[0].text.find("Regular Expression Error"), std::string::npos);
    }
}

TEST(Tkqfind, RegularExpressionBoxFollowsThePrefixAndShowsTheHelp) {
    Tkqfind find;
    find.show();
    // The frame height is added back so the expected outer height holds with or without a window
    // frame. The 0 and nonzero frame cases carry separate expected values.
    const int frame = find.frameGeometry().height() - find.height();
    // An upper-case prefix also ticks the regexp box, and the taller dialog shows the help
    // section.
    find.fndtxt->setEditText(QStringLiteral("KQRE:ab+"));
    EXPECT_TRUE(find.regexp->isChecked());
    EXPECT_EQ(find.height() + frame, frame > 0 ? 430 : 401);

    // Unticking strips the prefix and shrinks the dialog back.
    find.regexp->setChecked(false);
    EXPECT_EQ(find.fndtxt->currentText(), QStringLiteral("ab+"));
    EXPECT_EQ(find.height() + frame, frame > 0 ? 121 : 92);

    // Ticking regexp puts back a lower-case prefix and unticks whole word. Ticking whole word does
    // the reverse, so the two boxes never stay ticked together.
    find.mtchwhwrd->setChecked(true);
    find.regexp->setChecked(true);
    EXPECT_EQ(find.fndtxt->currentText(), QStringLiteral("kqre:ab+"));
    EXPECT_FALSE(find.mtchwhwrd->isChecked());
    find.mtchwhwrd->setChecked(true);
    EXPECT_FALSE(find.regexp->isChecked());
    EXPECT_EQ(find.fndtxt->currentText(), QStringLiteral("ab+"));
    for (const char* section : {"Time Savers", "Pattern Repeat Specifiers", "Special Characters",
                                "Examples", "(?-U)", "(?x)"}) {
        EXPECT_TRUE(find.Memox->toPlainText().contains(QLatin1String(section))) << section;
    }
    find.hide();
}

TEST(Tkqfind, AskSearchTextAnswersOnlyWithAUsableText) {
    struct Case {
        const char* typed;
        bool ok;
        bool accept;
        std::string text;
    };
    // In these cases OK with "KQRE:" alone or with an empty text is refused, as is Cancel, and
    // text keeps "before". Only a usable text is written back and makes the call return true.
    for (const Case& c : {Case{"beat", true, true, "beat"}, Case{"KQRE:", true, false, "before"},
                          Case{"beat", false, false, "before"}, Case{"", true, false, "before"}}) {
        Tkqfind find;
        std::string text = "before";
        ModalDriver<Tkqfind> driver([&](Tkqfind& asked) {
            EXPECT_EQ(asked.windowTitle(), QStringLiteral("Ask"));
            EXPECT_EQ(asked.Label1->text(), QStringLiteral("Search for :-"));
            EXPECT_EQ(asked.fndtxt->currentText(), QStringLiteral("before"));
            // With true as the third argument, the case box stays shown while the direction group
            // is hidden.
            EXPECT_FALSE(asked.mtchcase->isHidden());
            EXPECT_TRUE(asked.dirgrp->isHidden());
            asked.fndtxt->setEditText(QString::fromLatin1(c.typed));
            (c.ok ? asked.BitBtn1 : asked.BitBtn2)->click();
            // The driver then cancels, so a refused OK still ends the modal call.
            if (asked.isVisible()) {
                asked.BitBtn2->click();  // OK with an empty text leaves the dialog open
            }
        });
        EXPECT_EQ(find.AskSearchText("Ask", "Search for", true, text), c.accept) << c.typed;
        EXPECT_EQ(text, c.text) << c.typed;
        // After the prompt, the dialog gets back its own title and label.
        EXPECT_EQ(find.windowTitle(), QStringLiteral("Find"));
        EXPECT_EQ(find.Label1->text(), QStringLiteral("Text to Find :-"));
    }
}

namespace {

// The captions of `dialog`'s visible labels, check boxes and radio buttons
// that are cut off, each with its size and the size its text needs.
std::vector<std::string> CutCaptions(const QWidget& dialog) {
    std::vector<std::string> cut;
    for (const QWidget* control : dialog.findChildren<QWidget*>()) {
        if (!control->isVisible() ||
            (!qobject_cast<const QLabel*>(control) && !qobject_cast<const QCheckBox*>(control) &&
             !qobject_cast<const QRadioButton*>(control))) {
            continue;
        }
        const QSize needed = control->sizeHint();
        if (control->width() < needed.width() || control->height() < needed.height()) {
            // Each entry carries the control's name and both sizes, so a failure message shows
            // what was cut and by how much.
            cut.push_back(control->objectName().toStdString() + " " +
                          std::to_string(control->width()) + "x" +
                          std::to_string(control->height()) + " < " +
                          std::to_string(needed.width()) + "x" + std::to_string(needed.height()));
        }
    }
    return cut;
}

}  // namespace

TEST(Tkqfind, CaptionsFitTheirControlsAsFindAndAsThePlaylistSearchPrompt) {
    Tkqfind find;
    find.show();
    // Events are processed so layout has sized the controls before they are measured.
    QApplication::processEvents();
    EXPECT_EQ(CutCaptions(find), std::vector<std::string>{});
    find.regexp->setChecked(true);  // shows the help below
    QApplication::processEvents();
    EXPECT_EQ(CutCaptions(find), std::vector<std::string>{});
    find.hide();

    // The list chooser's search asks with this prompt.
    std::string text;
    ModalDriver<Tkqfind> driver([&](Tkqfind& asked) {
        QApplication::processEvents();
        EXPECT_EQ(asked.Label1->text(),
                  QStringLiteral("Enter Search String (can contain * and ?) :-"));
        EXPECT_EQ(CutCaptions(asked), std::vector<std::string>{});
        asked.BitBtn2->click();
    });
    // Passing false hides the case options. driver.ran proves the prompt really opened.
    find.AskSearchText("Locate Item", "Enter Search String (can contain * and ?)", false, text);
    EXPECT_TRUE(driver.ran);
}

TEST(Tkqfind, SearchKeysOpenTheDialogSearchAgainAndSelectAll) {
    FindFixture f(QStringLiteral("one two one"), QString());
    int key = Qt::Key_F3;
    // With nothing to search for, F3 is still consumed: it returns true and zeroes the key.
    EXPECT_TRUE(f.find.HandleSearchKeys(&f.memo, key, Qt::NoModifier));
    EXPECT_EQ(key, 0);
    EXPECT_FALSE(f.memo.textCursor().hasSelection());  // nothing to search for yet

    ModalDriver<Tkqfind> driver([](Tkqfind& shown) {
        EXPECT_FALSE(shown.dirgrp->isHidden());
        shown.fndtxt->setEditText(QStringLiteral("one"));
        shown.BitBtn1->click();
    });
    key = Qt::Key_F;
    EXPECT_TRUE(f.find.HandleSearchKeys(&f.memo, key, Qt::ControlModifier));
    EXPECT_TRUE(driver.ran);
    // The direction group is hidden again once the prompt closes. The caret started at 0, so the
    // first "one" is found.
    EXPECT_TRUE(f.find.dirgrp->isHidden());
    EXPECT_EQ(f.memo.textCursor().selectionStart(), 0);
    EXPECT_EQ(f.find.fndtxt->findText(QStringLiteral("one")), 0);  // remembered

    key = Qt::Key_F3;
    EXPECT_TRUE(f.find.HandleSearchKeys(&f.memo, key, Qt::NoModifier));
    // Searching again moves on to the second "one" at 8.
    EXPECT_EQ(f.memo.textCursor().selectionStart(), 8);

    key = Qt::Key_A;
    EXPECT_TRUE(f.find.HandleSearchKeys(&f.memo, key, Qt::ControlModifier));
    EXPECT_EQ(f.memo.textCursor().selectedText(), QStringLiteral("one two one"));

    key = Qt::Key_F;
    // A Shift-modified Ctrl+F is not handled. It returns false and leaves the key for the caller.
    EXPECT_FALSE(f.find.HandleSearchKeys(&f.memo, key, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(key, Qt::Key_F);
}

TEST(SelectAndScroll, SelectsAndShowsTheLinesAfterALowMatch) {
    for (bool rich : {false, true}) {
        QPlainTextEdit plain;
        QTextEdit richEdit;
        // EditControl wraps either editor, so both kinds go through the same SelectAndScroll and
        // CaretLine calls.
        const EditControl edit = rich ? EditControl(&richEdit) : EditControl(&plain);
        QString text;
        for (int i = 0; i < 200; ++i) {
            text += QStringLiteral("line %1\n").arg(i, 3, 10, QLatin1Char('0'));
        }
        plain.setPlainText(text);
        richEdit.setPlainText(text);
        QWidget* widget = rich ? static_cast<QWidget*>(&richEdit) : &plain;
        widget->resize(300, 150);
        widget->show();
        QApplication::processEvents();

        const int start = text.indexOf(QStringLiteral("line 120"));
        SelectAndScroll(edit, start, 8);
        EXPECT_EQ(CaretLine(edit), 120) << rich;
        const QTextCursor cursor = rich ? richEdit.textCursor() : plain.textCursor();
        EXPECT_EQ(cursor.selectedText(), QStringLiteral("line 120")) << rich;
        // Scrolled on past the match, so that the lines after it show too.
        const QRect shown = rich ? richEdit.cursorRect() : plain.cursorRect();
        const int viewportHeight = rich ? richEdit.viewport()->height() : plain.viewport()->height();
        EXPECT_GE(shown.top(), 0) << rich;
        // The caret's bottom must sit at least four line spacings above the viewport's bottom
        // edge. That shows the lines after the match.
        EXPECT_LE(shown.bottom(), viewportHeight - 4 * QFontMetrics(widget->font()).lineSpacing())
            << rich;
    }
}
