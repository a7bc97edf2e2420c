/*
 * Tests the Tkqchklist list chooser. Choose runs ChooseFromList modally while a ModalDriver
 * callback checks the dialog and closes it, and it returns the result string. The tests cover how
 * the preselected row is placed, how each way of closing sets the result and ChosenIndex, and row
 * search by F3. The search text lives in the global LocateSearchText, and F2 or a right click asks
 * for it through the global kqfind. MessageRecorder captures the "Not Found" and expression-error
 * messages.
 */
#include "dialogs/verbopts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/kqfnddlg.h"
#include "tests/testing.h"

namespace {

// This is the pixel row height that RoomFor sizes by. CentresThePreselectedRow checks it by
// dividing the list's height by it.
constexpr int kRowHeight = 14;

std::vector<std::string> Rows(int count) {
    std::vector<std::string> rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back("row " + std::to_string(i));
    }
    return rows;
}

int Highlighted(const Tkqchklist& chooser) {
    const QModelIndexList selected = chooser.ListBox1->selectionModel()->selectedRows();
    // Returns -1 when no row is selected.
    return selected.isEmpty() ? -1 : selected.first().row();
}

int TopRow(const Tkqchklist& chooser) {
    // This gives the row under a point just inside the top-left of the viewport. It is -1 when the
    // list is empty.
    return chooser.ListBox1->indexAt(QPoint(2, 2)).row();
}

// Opens the chooser on `lines` while `act` works it; gives the result.
std::string Choose(Tkqchklist& chooser, const std::vector<std::string>& lines,
                   std::function<void(Tkqchklist&)> act) {
    ModalDriver<Tkqchklist> driver(std::move(act));
    // The preset shows whether ChooseFromList wrote a result at all.
    std::string result = "unchanged";
    chooser.ChooseFromList("Caption", "Prompt", result, lines);
    EXPECT_TRUE(driver.ran) << "the chooser never came up";
    return result;
}

// Sizes the chooser so that its list has room for exactly `rows` rows.
void RoomFor(Tkqchklist& chooser, int rows) {
    chooser.show();
    QApplication::processEvents();
    // The space taken by everything but the list only settles once the dialog is shown. For
    // example, a height of 400 with a 320 viewport gives 80, and 20 rows then need 80 + 20 × 14 =
    // 360.
    const int around = chooser.height() - chooser.ListBox1->viewport()->height();
    chooser.hide();
    chooser.resize(600, around + rows * kRowHeight);
}

}  // namespace

TEST(Tkqchklist, CentresThePreselectedRow) {
    struct Case {
        int chosen;
        int rows;
        int highlighted;
        int top;
    };
    // With 20 visible rows, row 100 is centred with 90 at the top, 100 minus half of 20. Row 3
    // clamps the top to 0, and row 399 clamps it to 380, the last full page. Index 400 and -1 lie
    // outside the list, so nothing is highlighted. An empty list has no top row at all.
    for (const Case& c : {Case{100, 400, 100, 90}, Case{3, 400, 3, 0}, Case{399, 400, 399, 380},
                          Case{400, 400, -1, 0}, Case{-1, 400, -1, 0}, Case{0, 0, -1, -1}}) {
        Tkqchklist chooser;
        RoomFor(chooser, 20);
        chooser.ChosenIndex = c.chosen;
        int highlighted = -2;
        int top = -2;
        Choose(chooser, Rows(c.rows), [&](Tkqchklist& shown) {
            EXPECT_EQ(shown.ListBox1->viewport()->height() / kRowHeight, 20);
            highlighted = Highlighted(shown);
            top = TopRow(shown);
            // Focus must be on the list so the arrow keys and Enter reach it.
            EXPECT_EQ(shown.focusWidget(), shown.ListBox1);
            shown.Button3->click();
        });
        EXPECT_EQ(highlighted, c.highlighted) << c.chosen << " of " << c.rows;
        EXPECT_EQ(top, c.top) << c.chosen << " of " << c.rows;
    }
}

TEST(Tkqchklist, AnswersWithTheHighlightedRowAndAlwaysTellsItsIndex) {
    struct Case {
        const char* how;
        std::function<void(Tkqchklist&)> close;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"OK", [](Tkqchklist& c) { c.Button2->click(); }, "row 6"},
        {"Enter", [](Tkqchklist& c) { PressKey(c.ListBox1, Qt::Key_Return); }, "row 6"},
        {"Cancel", [](Tkqchklist& c) { c.Button3->click(); }, ""},
        {"Escape on a button", [](Tkqchklist& c) { PressKey(c.Button2, Qt::Key_Escape); }, ""},
        {"double click",
         [](Tkqchklist& c) {
             const QRect row = c.ListBox1->visualRect(c.ListBox1->model()->index(6, 0));
             const QPointF at(row.center());
             const QPointF global = c.ListBox1->viewport()->mapToGlobal(at);
             // A real double click sends press, release, double-click and release. Only the
             // release events carry no held button.
             for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                       QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
                 const Qt::MouseButtons held =
                     type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
                 QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
                 QApplication::sendEvent(c.ListBox1->viewport(), &event);
             }
             // If the double click did not choose, cancelling still ends the modal run. The ""
             // result then fails the case.
             if (c.isVisible()) {
                 c.Button3->click();  // the double click did not choose
             }
         },
         "row 6"},
    };
    for (const Case& c : cases) {
        Tkqchklist chooser;
        chooser.ChosenIndex = 5;
        const std::string result = Choose(chooser, Rows(10), [&](Tkqchklist& shown) {
            EXPECT_EQ(shown.windowTitle(), QStringLiteral("Caption"));
            EXPECT_EQ(shown.Label1->text(), QStringLiteral("Prompt"));
            // Down moves the highlight from the preselected 5 to 6.
            PressKey(shown.ListBox1, Qt::Key_Down);
            c.close(shown);
        });
        EXPECT_EQ(result, c.result) << c.how;
        // Every way of closing, Cancel and Escape included, leaves ChosenIndex at the highlighted
        // 6.
        EXPECT_EQ(chooser.ChosenIndex, 6) << c.how;
    }
}

TEST(Tkqchklist, RowSearchGoesRoundTheListFromTheHighlightedRow) {
    MessageRecorder recorder;
    const std::vector<std::string> lines = {"Intro", "Heartbeat", "calm", "BEAT it", "outro"};
    struct Case {
        const char* text;
        int from;
        int found;  // -1: reported as not found, highlight unchanged
    };
    // The search starts at the row after the highlight and goes round the list, ignoring case.
    // From 0, "*beat*" finds 1. From 3 it wraps back to 1. A plain "beat" matches inside
    // "Heartbeat". "calm" from 2 comes round to its own row. From no highlight, "c?lm" reaches 2.
    // "kqre:^b" matches "BEAT it".
    for (const Case& c : {Case{"*beat*", 0, 1}, Case{"*beat*", 1, 3}, Case{"*beat*", 3, 1},
                          Case{"beat", 4, 1}, Case{"calm", 2, 2}, Case{"c?lm", -1, 2},
                          Case{"kqre:^b", 0, 3}, Case{"jazz", 2, -1}}) {
        // One recorder serves every case, so it is cleared before each.
        recorder.shown.clear();
        Tkqchklist chooser;
        chooser.ChosenIndex = c.from;
        LocateSearchText = c.text;
        int found = -2;
        Choose(chooser, lines, [&](Tkqchklist& shown) {
            PressKey(shown.ListBox1, Qt::Key_F3);
            found = Highlighted(shown);
            shown.Button3->click();
        });
        if (c.found >= 0) {
            EXPECT_EQ(found, c.found) << c.text << " from " << c.from;
            EXPECT_TRUE(recorder.shown.empty()) << c.text;
        } else {
            EXPECT_EQ(found, c.from) << c.text;
            ASSERT_EQ(recorder.shown.size(), 1u) << c.text;
            EXPECT_EQ(recorder.shown[0].text, std::string(c.text) + " Not Found");
        }
    }
}

TEST(Tkqchklist, SearchKeysAskForTheTextOrRepeatIt) {
    MessageRecorder recorder;
    Tkqchklist chooser;
    Tkqfind find;
    // The global kqfind points at a dialog that dies with this test, so it is reset to nullptr at
    // the end.
    kqfind = &find;
    LocateSearchText.clear();
    chooser.ChosenIndex = 0;
    Choose(chooser, {"one", "two", "three", "twofold"}, [&](Tkqchklist& shown) {
        // F3 before any search does nothing.
        PressKey(shown.ListBox1, Qt::Key_F3);
        EXPECT_EQ(Highlighted(shown), 0);

        // F2 asks; Cancel leaves everything as it was.
        ModalDriver<Tkqfind> cancel([](Tkqfind& asked) { asked.BitBtn2->click(); });
        PressKey(shown.ListBox1, Qt::Key_F2);
        EXPECT_TRUE(cancel.ran);
        EXPECT_EQ(Highlighted(shown), 0);

        // A right click asks too, with the case options hidden.
        ModalDriver<Tkqfind> answer([](Tkqfind& asked) {
            EXPECT_EQ(asked.windowTitle(), QStringLiteral("Locate Item"));
            EXPECT_EQ(asked.Label1->text(),
                      QStringLiteral("Enter Search String (can contain * and ?) :-"));
            EXPECT_TRUE(asked.mtchcase->isHidden());
            EXPECT_TRUE(asked.mtchwhwrd->isHidden());
            asked.fndtxt->setEditText(QStringLiteral("TWO"));
            asked.BitBtn1->click();
        });
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5),
                          shown.ListBox1->viewport()->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(shown.ListBox1->viewport(), &press);
        EXPECT_TRUE(answer.ran);
        // "TWO" matches "two" at 1 whatever its case. The following F3 goes on to "twofold" at 3.
        EXPECT_EQ(Highlighted(shown), 1);

        PressKey(shown.ListBox1, Qt::Key_F3);
        EXPECT_EQ(Highlighted(shown), 3);
        // F3 with a modifier is not the search key.
        PressKey(shown.ListBox1, Qt::Key_F3, Qt::ShiftModifier);
        EXPECT_EQ(Highlighted(shown), 3);
        shown.Button3->click();
    });
    // The text is kept as typed, in upper case, for later searches.
    EXPECT_EQ(LocateSearchText, "TWO");
    EXPECT_TRUE(recorder.shown.empty());
    kqfind = nullptr;
}

TEST(Tkqchklist, InvalidExpressionIsReportedOnceAndEndsTheSearch) {
    MessageRecorder recorder;
    Tkqchklist chooser;
    chooser.ChosenIndex = 2;
    LocateSearchText = "kqre:(unclosed";
    int highlighted = -2;
    // With 1000 rows the search could run into the bad pattern many times. The one message shows
    // it stops at the first.
    Choose(chooser, Rows(1000), [&](Tkqchklist& shown) {
        PressKey(shown.ListBox1, Qt::Key_F3);
        highlighted = Highlighted(shown);
        shown.Button3->click();
    });
    EXPECT_EQ(highlighted, 2);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_NE(recorder.shown[0].text.find("Regular Expression Error"), std::string::npos);
}
