/*
 * Exercises Tkqdsply, the window that shows a caption, a title and read-only text. ShowText fills
 * and shows it, while its key hint, button panel, fonts, word-wrap box and key handling follow the
 * options and the SearchKeys hook; PrintTo renders it to a printer. Tests drive the window with
 * synthetic key presses and clicks, and they use ModalDriver to work the modal print and display
 * dialogs from inside. Printing is checked by writing a PDF and reading it back with poppler's
 * pdftotext and pdfinfo, and the test is skipped when pdftotext is missing.
 */
#include "dialogs/kqdisplay.h"

#include <gtest/gtest.h>

#include <QAbstractPrintDialog>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextCursor>
#include <string>
#include <utility>
#include <vector>

#include "platform/windowlist.h"
#include "tests/testing.h"

namespace {

// Shows `text` the way the player shows its help screen.
void ShowPlain(Tkqdsply& display, const std::string& text) {
    // All four flags are off, meaning no key hint, no buttons, a proportional font and a non-modal
    // showing, and the font size is 9.
    display.ShowText("Caption", "Title", false, false, false, false, 9, text);
}

// Sets the anchor at start and then moves the position to start + length with KeepAnchor.
// Installing the cursor afterwards makes the memo show that range as its selection.
void Select(QPlainTextEdit* memo, int start, int length) {
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
}

std::string Lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "Line " + std::to_string(i) + "\r\n";
    }
    return text;
}

// The output of a poppler tool run on `pdf` (pdftotext writing to its standard output).
QString Poppler(const char* tool, QStringList arguments, const std::string& pdf) {
    // For pdftotext a trailing "-" after the PDF path sends the text to standard output, while
    // pdfinfo prints there unasked. If the tool cannot run, the result is empty and the caller's
    // checks fail.
    QProcess process;
    arguments << QString::fromStdString(pdf);
    if (QLatin1String(tool) == QLatin1String("pdftotext")) {
        arguments << QStringLiteral("-");
    }
    process.start(QString::fromLatin1(tool), arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

TEST(Tkqdsply, ShowTextSetsCaptionTitleOptionsAndFonts) {
    struct Case {
        bool showKeyHint;
        bool showButtons;
        bool fixedFont;
        int fontSize;
        const char* titleFamily;
        int titleSize;
        const char* memoFamily;
    };
    Tkqdsply display;
    // The second case asks for a fixed font, so the title and the memo both use Lucida Console at
    // size 11. The third shows that size 14 reaches only the memo, while the title keeps 9. The
    // caption carries a UTF-8 é to check decoding, and the CRLFs must arrive as \n.
    for (const Case& c : {Case{false, false, false, 9, "Times New Roman", 9, "Tahoma"},
                          Case{true, true, true, 11, "Lucida Console", 11, "Lucida Console"},
                          Case{false, true, false, 14, "Times New Roman", 9, "Tahoma"}}) {
        display.ShowText("Caption \xc3\xa9", "Title :-", c.showKeyHint, c.showButtons,
                         c.fixedFont, false, c.fontSize, "one\r\ntwo\tthree\r\n");
        EXPECT_TRUE(display.isVisible());
        EXPECT_EQ(display.windowTitle(), QString::fromUtf8("Caption \xc3\xa9"));
        EXPECT_EQ(display.titls->text(), QStringLiteral("Title :-"));
        EXPECT_EQ(display.Memo1->toPlainText(), QStringLiteral("one\ntwo\tthree\n"));
        EXPECT_EQ(display.Label1->isHidden(), !c.showKeyHint);
        EXPECT_EQ(display.buttonpanel->isHidden(), !c.showButtons);
        EXPECT_EQ(display.titls->font().family(), QString::fromLatin1(c.titleFamily));
        EXPECT_EQ(display.titls->font().pointSize(), c.titleSize);
        EXPECT_EQ(display.Memo1->font().family(), QString::fromLatin1(c.memoFamily));
        EXPECT_EQ(display.Memo1->font().pointSize(), c.fontSize);
    }
    // These hold whatever the options were: black text, read-only and no wrapping.
    EXPECT_EQ(display.Memo1->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_TRUE(display.Memo1->isReadOnly());
    EXPECT_EQ(display.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST(Tkqdsply, FirstShowingIsCentredOnTheMainWindowUnlessPlaced) {
    QWidget main;
    // With the main window at 632x118 at (300,500), the display first opens at 742x391 with its
    // frame centred on the main window. A window given its geometry before its first ShowText
    // keeps it exactly.
    main.setGeometry(300, 500, 632, 118);
    main.show();
    SetApplicationMainWindow(&main);
    Tkqdsply display;
    ShowPlain(display, "text");
    EXPECT_EQ(display.size(), QSize(742, 391));
    EXPECT_EQ(display.frameGeometry().center(), main.frameGeometry().center());

    Tkqdsply placed;
    placed.setGeometry(10, 20, 600, 300);
    ShowPlain(placed, "text");
    EXPECT_EQ(placed.geometry(), QRect(10, 20, 600, 300));
}

TEST(Tkqdsply, SecondTextReplacesTheFirstWithTheCaretAtTheStart) {
    Tkqdsply display;
    // With 500 lines and the caret at the end, the view is scrolled down, so the second ShowText
    // must bring back the caret, the selection and the scroll bar to the top.
    ShowPlain(display, Lines(500));
    display.Memo1->moveCursor(QTextCursor::End);
    display.Memo1->ensureCursorVisible();
    ASSERT_GT(display.Memo1->verticalScrollBar()->value(), 0);

    display.ShowText("Second", "Other", false, false, false, false, 9, "short\r\ntext");
    EXPECT_TRUE(display.isVisible());
    EXPECT_EQ(display.windowTitle(), QStringLiteral("Second"));
    EXPECT_EQ(display.Memo1->toPlainText(), QStringLiteral("short\ntext"));
    EXPECT_EQ(display.Memo1->textCursor().position(), 0);
    EXPECT_FALSE(display.Memo1->textCursor().hasSelection());
    EXPECT_EQ(display.Memo1->verticalScrollBar()->value(), 0);
}

TEST(Tkqdsply, SearchKeysGoToTheFindDialogFirstAndEscapeCloses) {
    Tkqdsply display;
    std::vector<std::pair<int, Qt::KeyboardModifiers>> asked;
    // The hook records each key it is offered and claims only F and F3. Button1 and Button2 must
    // offer the same Ctrl+F and F3 as the keys do, and none of this closes the window.
    display.SearchKeys = [&](QKeyEvent* event, QPlainTextEdit* memo) {
        EXPECT_EQ(memo, display.Memo1);
        asked.emplace_back(event->key(), event->modifiers());
        return event->key() == Qt::Key_F || event->key() == Qt::Key_F3;
    };
    ShowPlain(display, "alpha beta");

    PressKey(display.Memo1, Qt::Key_F, Qt::ControlModifier);
    PressKey(display.Memo1, Qt::Key_F3);
    display.Button1->click();
    display.Button2->click();
    const std::vector<std::pair<int, Qt::KeyboardModifiers>> expected = {
        {Qt::Key_F, Qt::ControlModifier},
        {Qt::Key_F3, Qt::NoModifier},
        {Qt::Key_F, Qt::ControlModifier},
        {Qt::Key_F3, Qt::NoModifier}};
    EXPECT_EQ(asked, expected);
    EXPECT_TRUE(display.isVisible());

    // A key the hook leaves alone reaches the memo.
    PressKey(display.Memo1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(display.Memo1->textCursor().selectedText(), QStringLiteral("alpha beta"));

    PressKey(display.Memo1, Qt::Key_Escape);
    EXPECT_FALSE(display.isVisible());
}

TEST(Tkqdsply, ModalShowingReturnsOnlyAfterTheWindowIsClosed) {
    Tkqdsply display;
    // A true sixth argument makes ShowText block. The driver sees the text and presses Escape, and
    // only then does ShowText return, with the window hidden and the result Rejected.
    ModalDriver<Tkqdsply> driver([](Tkqdsply& shown) {
        EXPECT_EQ(shown.Memo1->toPlainText(), QStringLiteral("modal text"));
        PressKey(shown.Memo1, Qt::Key_Escape);
    });
    display.ShowText("Caption", "Title", false, false, false, true, 9, "modal text");
    EXPECT_TRUE(driver.ran);
    EXPECT_FALSE(display.isVisible());
    EXPECT_EQ(display.result(), QDialog::Rejected);
}

TEST(Tkqdsply, WordWrapBoxSwitchesWrappingAndKeepsTheSelection) {
    Tkqdsply display;
    // 3000 x's, a space at index 3000 and then "end" at 3001 to 3003, so Select(3001, 3) picks
    // "end" on a line too long for the view. Turning wrapping on and off must keep that selection
    // and keep the vertical bar always shown.
    display.ShowText("Caption", "Title", false, true, false, false, 9,
                     std::string(3000, 'x') + " end\r\nsecond line");
    Select(display.Memo1, 3001, 3);
    struct Case {
        bool wrap;
        QPlainTextEdit::LineWrapMode mode;
        Qt::ScrollBarPolicy horizontal;
    };
    for (const Case& c : {Case{true, QPlainTextEdit::WidgetWidth, Qt::ScrollBarAlwaysOff},
                          Case{false, QPlainTextEdit::NoWrap, Qt::ScrollBarAlwaysOn}}) {
        display.CheckBox1->setChecked(c.wrap);
        EXPECT_EQ(display.Memo1->lineWrapMode(), c.mode) << c.wrap;
        EXPECT_EQ(display.Memo1->horizontalScrollBarPolicy(), c.horizontal) << c.wrap;
        EXPECT_EQ(display.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << c.wrap;
        EXPECT_EQ(display.Memo1->textCursor().selectedText(), QStringLiteral("end")) << c.wrap;
    }
}

TEST(Tkqdsply, CtrlPOpensThePrintDialogWithTheSelectionRange) {
    Tkqdsply display;
    ShowPlain(display, "text to print");
    // Ctrl+P must open the print dialog with PrintSelection enabled. Rejecting it prints nothing
    // and leaves the display open.
    ModalDriver<QPrintDialog> driver([](QPrintDialog& dialog) {
        EXPECT_TRUE(dialog.testOption(QAbstractPrintDialog::PrintSelection));
        dialog.reject();
    });
    PressKey(display.Memo1, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(driver.ran);
    EXPECT_TRUE(display.isVisible());
}

TEST(Tkqdsply, PrintsCaptionTitleAndTextOrOnlyTheSelection) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    TempDir dir;
    Tkqdsply display;
    ShowPlain(display, "Opening words\r\n" + Lines(150) + "Closing words");
    // "Line 2\nLine 3" selected.
    const int start = display.Memo1->toPlainText().indexOf(QStringLiteral("Line 2\n"));
    Select(display.Memo1, start, 13);

    struct Case {
        bool selectionOnly;
        std::vector<const char*> present;
        std::vector<const char*> absent;
        bool severalPages;
    };
    for (const Case& c :
         {Case{false, {"Opening words", "Line 1\n", "Line 150", "Closing words"}, {}, true},
          Case{true, {"Line 2\n", "Line 3\n"}, {"Opening words", "Line 1\n", "Line 4"}, false}}) {
        const std::string pdf = dir / (c.selectionOnly ? "selection.pdf" : "whole.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        display.PrintTo(printer, c.selectionOnly);

        const QString text = Poppler("pdftotext", {}, pdf);
        // pdftotext leaves out empty lines.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Caption\nTitle\n")))
            << text.left(200).toStdString();
        for (const char* words : c.present) {
            EXPECT_TRUE(text.contains(QString::fromLatin1(words))) << words;
        }
        for (const char* words : c.absent) {
            EXPECT_FALSE(text.contains(QString::fromLatin1(words))) << words;
        }
        const QString info = Poppler("pdfinfo", {}, pdf);
        EXPECT_TRUE(info.contains(QStringLiteral("Output from dialogs_tests"))) << info.toStdString();
        // The pattern matches pdfinfo's line for a one-page document, so its absence means several
        // pages, which must agree with severalPages.
        EXPECT_EQ(!info.contains(QRegularExpression(QStringLiteral("Pages: +1\n"))),
                  c.severalPages);

        // The first word stands half an inch (36 points) in from the left and the top.
        const QString boxes = Poppler("pdftotext", {QStringLiteral("-bbox")}, pdf);
        // The first word element in the bbox output is "Caption", the first thing printed, so its
        // xMin and yMin give the page's top-left margin in points.
        const QRegularExpressionMatch first = QRegularExpression(
            QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"")).match(boxes);
        ASSERT_TRUE(first.hasMatch()) << boxes.left(400).toStdString();
        EXPECT_NEAR(first.captured(1).toDouble(), 36.0, 2.0);
        EXPECT_NEAR(first.captured(2).toDouble(), 36.0, 6.0);
    }
}
