/*
 * Implements the find dialog and the edit helpers that search and select in a text control.
 * Tkqfind collects the search text, the options and the direction. FindNext compiles the text once
 * and passes it to SearchDown or SearchUp, and both select what they find through SelectAndScroll.
 * SearchDown searches the control's text from the caret as one UTF-8 string, while SearchUp walks
 * the control's lines backwards through MemoLines, which follows screen lines when the control
 * wraps. Match offsets come back in bytes of the UTF-8 subject and CharacterCount turns them into
 * character positions. LastSearchText is shared between calls, so searching again for the same
 * text starts one character further on.
 */
#include "dialogs/kqfnddlg.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <type_traits>

#include "platform/textcodec.h"
#include "platform/windowlist.h"
#include "support/fields.h"
#include "support/patterns.h"
#include "support/reports.h"

// Compared in FindNext before it is overwritten; only a down search uses the resulting repeat
// flag.
std::string LastSearchText;
// Null until set; LocateItem in the list chooser creates a dialog of its own while this is still
// null.
Tkqfind* kqfind = nullptr;

namespace {

// The width never changes; RegexpToggled switches only between the two heights below.
constexpr int kClientWidth = 539;
// Client heights; with the title bar the window is 121 pixels high while the
// help is hidden and 430 while it shows.
constexpr int kHelpHiddenHeight = 92;
constexpr int kHelpShownHeight = 401;

// Limits how many history entries drop down at once, not how many there are: Remember adds entries
// without a cap.
constexpr int kHistoryLines = 25;

// Lines a found match is scrolled up by when it lies low in the control, so
// that the text after it shows.
constexpr int kContextLines = 5;

// Shown read-only in Memox while the Regular Expression box is checked, converted with fromLatin1.
const char* const kHelpText =
    "Time Savers\n"
    "  \\w    a word character: a letter, a digit or the underscore\n"
    "  \\W    any character that is not a word character\n"
    "  \\s    a white-space character: space, tab, line end, form feed\n"
    "  \\S    any character that is not white space\n"
    "  \\d    a digit from 0 to 9\n"
    "  \\D    any character that is not a digit\n"
    "  .     any one character except a line end\n"
    "\n"
    "Pattern Repeat Specifiers (they apply to the item just before them)\n"
    "  *       none or more times\n"
    "  +       once or more\n"
    "  ?       none or once\n"
    "  {n}     exactly n times\n"
    "  {n,}    n times or more\n"
    "  {n,m}   at least n and at most m times\n"
    "  A ? after any of these makes it take as many characters as it can\n"
    "  instead of as few as it can (see Ungreedy Matching below).\n"
    "\n"
    "Special Characters\n"
    "  \\      takes the next character literally: \\. \\* \\? \\( \\[ \\\\\n"
    "  \\t     tab            \\f   form feed\n"
    "  \\r     carriage return  \\n  line feed\n"
    "  \\xHH   the character with the hexadecimal code HH (\\x41 is A)\n"
    "  ^      the start of a line\n"
    "  $      the end of a line\n"
    "  \\b     a word boundary      \\B  a place that is no word boundary\n"
    "  \\A     the start of the whole text\n"
    "  \\Z     the end of the whole text, or just before a line end there\n"
    "  \\z     the very end of the whole text\n"
    "  a|b    either a or b\n"
    "  ( )    groups items into one: (la)+ finds la, lala, lalala\n"
    "  [abc]  any one of the characters listed\n"
    "  [a-z]  any one character of the range\n"
    "  [^abc] any one character that is not listed\n"
    "\n"
    "Examples\n"
    "  An e-mail address on a line of its own:\n"
    "    ^[\\w.+-]+@[\\w-]+(\\.[\\w-]+)+$\n"
    "  A UK postcode such as SW1A 1AA or M1 1AE:\n"
    "    ^[A-Z]{1,2}\\d[A-Z\\d]? ?\\d[A-Z]{2}$\n"
    "  gr[ae]y finds grey and gray\n"
    "  [0-9]{4} finds a year such as 1977\n"
    "  (Mon|Tues|Wednes)day finds Monday, Tuesday and Wednesday\n"
    "  live|demo|remix finds any of the three words\n"
    "\n"
    "Equivalences\n"
    "  \\w  is  [A-Za-z0-9_]       \\W  is  [^A-Za-z0-9_]\n"
    "  \\s  is  [ \\t\\r\\n\\f\\v]       \\S  is  [^ \\t\\r\\n\\f\\v]\n"
    "  \\d  is  [0-9]              \\D  is  [^0-9]\n"
    "\n"
    "Ungreedy Matching\n"
    "  Searches here are ungreedy: every repeat takes as few characters as it\n"
    "  can and still lets the whole expression match. Put (?-U) in front of\n"
    "  the expression to make the repeats greedy, taking as many as they can.\n"
    "  In the text  write to fred@mail.example.com now\n"
    "    \\S+@\\S+        finds only fred@m\n"
    "    (?-U)\\S+@\\S+   finds fred@mail.example.com\n"
    "  A ? after a single repeat makes just that one greedy:\n"
    "    \\S+@\\S+?       finds fred@mail.example.com too\n"
    "\n"
    "Flags (put them in front of the expression or of a group)\n"
    "  (?i)   capital and small letters count as the same\n"
    "  (?-i)  capital and small letters differ (with Match Case)\n"
    "  (?m)   ^ and $ match at every line start and end (the default)\n"
    "  (?-m)  ^ and $ match only at the start and end of the text\n"
    "  (?s)   . matches line ends too\n"
    "  (?-s)  . matches no line end (the default)\n"
    "  (?x)   blanks in the expression are ignored and # starts a comment\n"
    "  (?-x)  blanks in the expression count (the default)\n"
    "  (?U)   repeats take as few characters as they can (the default)\n"
    "  (?-U)  repeats take as many characters as they can\n";

// Tests for the marker without regard to case, so "KQRE:" typed in the entry also counts.
bool HasRegexPrefix(const QString& text) {
    return text.startsWith(QStringLiteral("kqre:"), Qt::CaseInsensitive);
}

// Makes the same test on UTF-8 bytes: only the first five bytes are lowered and compared, so a
// text shorter than five bytes never matches.
bool HasRegexPrefix(std::string_view text) {
    return text.size() >= 5 && LowerText(text.substr(0, 5)) == "kqre:";
}

// A bare prefix in any case holds no expression, so it is rejected just like an empty text.
bool IsUsableSearchText(const std::string& text) {
    return !text.empty() && LowerText(text) != "kqre:";
}

// How many characters of the control's text the UTF-8 bytes stand for.
int CharacterCount(std::string_view bytes) {
    // Decodes the bytes and counts UTF-16 units, which is how the control counts positions. For
    // example, "é" is two bytes but one character, so without this each such letter before a match
    // would shift the selection one place right.
    return static_cast<int>(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
                                .size());
}

// The length of the text without trailing blanks and line ends.
int TrimmedLength(const QString& text) {
    qsizetype length = text.size();
    // Every character at or below the space code counts as blank, control characters included; "ab
    // \n" gives 2.
    while (length > 0 && text[length - 1].unicode() <= ' ') {
        --length;
    }
    return static_cast<int>(length);
}

QWidget* WidgetOf(EditControl edit) {
    // These helpers dispatch on the variant, so the same search code serves both control types.
    return std::visit([](auto* control) -> QWidget* { return control; }, edit);
}

QTextDocument* DocumentOf(EditControl edit) {
    return std::visit([](auto* control) { return control->document(); }, edit);
}

QTextCursor CursorOf(EditControl edit) {
    return std::visit([](auto* control) { return control->textCursor(); }, edit);
}

void SetCursor(EditControl edit, const QTextCursor& cursor) {
    std::visit([&](auto* control) { control->setTextCursor(cursor); }, edit);
}

void SetCaret(EditControl edit, int position) {
    QTextCursor cursor = CursorOf(edit);
    cursor.setPosition(position);
    SetCursor(edit, cursor);
}

bool WrapsWords(EditControl edit) {
    return std::visit(
        [](auto* control) {
            using Control = std::remove_pointer_t<decltype(control)>;
            // NoWrap is compared through each control's own enum, because QPlainTextEdit and
            // QTextEdit declare separate ones.
            return control->lineWrapMode() != Control::NoWrap;
        },
        edit);
}

// Scrolls the text `lines` lines further down.
void ScrollLines(EditControl edit, int lines) {
    std::visit(
        [lines](auto* control) {
            using Control = std::remove_pointer_t<decltype(control)>;
            QScrollBar* bar = control->verticalScrollBar();
            // A QPlainTextEdit's vertical bar steps in lines and a QTextEdit's in pixels, so the
            // second case multiplies by the line spacing: with 16-pixel spacing, 5 lines move the
            // bar by 80.
            if constexpr (std::is_same_v<Control, QPlainTextEdit>) {
                bar->setValue(bar->value() + lines);  // counts lines
            } else {
                bar->setValue(bar->value() + lines * control->fontMetrics().lineSpacing());
            }
        },
        edit);
}

// A line of a text control: a paragraph, or one screen line of a paragraph the
// control wraps. `index` counts the screen lines within the paragraph.
struct MemoLine {
    QTextBlock block;
    int index = 0;
};

// The lines of a text control as it lays them out. Without word wrap every
// paragraph is one line and nothing needs laying out; with it, paragraphs are
// laid out as they are reached.
class MemoLines {
public:
    explicit MemoLines(EditControl edit) : document_(DocumentOf(edit)), wraps_(WrapsWords(edit)) {}

    // A position outside the text gives an invalid block, which is returned with index 0. Without
    // wrap the paragraph itself is the line. With wrap, the layout picks the screen line holding
    // the offset within the paragraph, or 0 when it finds none.
    MemoLine LineOf(int position) const {
        const QTextBlock block = document_->findBlock(position);
        if (!wraps_ || !block.isValid()) {
            return {block, 0};
        }
        const QTextLine line = Layout(block)->lineForTextPosition(position - block.position());
        return {block, line.isValid() ? line.lineNumber() : 0};
    }

    MemoLine Last() const {
        const QTextBlock block = document_->lastBlock();
        return {block, LinesIn(block) - 1};
    }

    // Steps back one screen line, crossing into the previous paragraph's last line. Before the
    // first paragraph the block turns invalid, and that ends SearchUp's backward walk.
    MemoLine Previous(const MemoLine& line) const {
        if (line.index > 0) {
            return {line.block, line.index - 1};
        }
        const QTextBlock block = line.block.previous();
        return {block, block.isValid() ? LinesIn(block) - 1 : 0};
    }

    // The 0-based number of the line in the whole text.
    int Number(const MemoLine& line) const {
        if (!wraps_) {
            return line.block.blockNumber();
        }
        // With wrap, every earlier paragraph is laid out and its lines are added, so the cost
        // grows with the text above the line. For example, index 1 after paragraphs of 3 and 2
        // lines gives number 6.
        int number = line.index;
        for (QTextBlock block = line.block.previous(); block.isValid(); block = block.previous()) {
            number += LinesIn(block);
        }
        return number;
    }

    // Where the line starts in the control's text, and what it holds.
    int Start(const MemoLine& line) const {
        // textStart is an offset within the paragraph, so it is added to the paragraph's position
        // in the document.
        return line.block.position() + (wraps_ ? Layout(line.block)->lineAt(line.index).textStart()
                                               : 0);
    }
    QString Text(const MemoLine& line) const {
        if (!wraps_) {
            return line.block.text();
        }
        const QTextLine layoutLine = Layout(line.block)->lineAt(line.index);
        // Only the characters of one screen line are returned, so with wrap an up search matches
        // within a screen line and never across two.
        return line.block.text().mid(layoutLine.textStart(), layoutLine.textLength());
    }

private:
    // The paragraph's layout, laid out now if the control has not done it yet.
    QTextLayout* Layout(const QTextBlock& block) const {
        // Asking for the block's rectangle makes the document layout lay the block out; the call
        // is made for that effect and its result is dropped.
        document_->documentLayout()->blockBoundingRect(block);
        return block.layout();
    }

    int LinesIn(const QTextBlock& block) const {
        // A layout that reports no lines still counts as one line, so every paragraph adds at
        // least one.
        return wraps_ ? std::max(1, Layout(block)->lineCount()) : 1;
    }

    QTextDocument* document_;
    bool wraps_;
};

}  // namespace

// Places every control at a fixed position in a window of fixed size; only RegexpToggled changes
// the window's height afterwards.
Tkqfind::Tkqfind(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("kqfind"));
    setWindowTitle(QStringLiteral("Find"));

    Label1 = new QLabel(QStringLiteral("Text to Find :-"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);

    fndtxt = new QComboBox(this);
    fndtxt->setObjectName(QStringLiteral("fndtxt"));
    fndtxt->setEditable(true);
    fndtxt->setMaxVisibleItems(kHistoryLines);
    // Texts enter the history only through the OK button, in sorted order.
    fndtxt->setInsertPolicy(QComboBox::NoInsert);
    // Completing from the history only where the case agrees keeps a typed
    // "ABC" from turning into an earlier "abc".
    fndtxt->completer()->setCaseSensitivity(Qt::CaseSensitive);
    // The filter lets Enter reach OK first; see eventFilter.
    fndtxt->installEventFilter(this);

    mtchcase = new QCheckBox(QStringLiteral("Match &Case"), this);
    mtchcase->setObjectName(QStringLiteral("mtchcase"));
    mtchwhwrd = new QCheckBox(QStringLiteral("Match &Whole Word"), this);
    mtchwhwrd->setObjectName(QStringLiteral("mtchwhwrd"));
    regexp = new QCheckBox(QStringLiteral("&Regular Expression"), this);
    regexp->setObjectName(QStringLiteral("regexp"));
    regexp->setToolTip(QStringLiteral("Toggles the find text prefix 'kqre:'\n"
                                      "which denotes a regular expression search"));

    dirgrp = new QGroupBox(QStringLiteral("Direction :-"), this);
    dirgrp->setObjectName(QStringLiteral("dirgrp"));
    UpButton = new QRadioButton(QStringLiteral("Up"), dirgrp);
    UpButton->setObjectName(QStringLiteral("UpButton"));
    DownButton = new QRadioButton(QStringLiteral("Down"), dirgrp);
    DownButton->setObjectName(QStringLiteral("DownButton"));
    DownButton->setChecked(true);
    // The direction choice is shown only while ShowFindDialog runs, so AskSearchText's prompt has
    // none.
    dirgrp->hide();

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));

    Label2 = new QLabel(QStringLiteral("Regular Expression Syntax :-"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont headingFont = Label2->font();
    headingFont.setBold(true);
    Label2->setFont(headingFont);
    QPalette headingColours = Label2->palette();
    headingColours.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));  // navy
    Label2->setPalette(headingColours);

    Memox = new QPlainTextEdit(this);
    Memox->setObjectName(QStringLiteral("Memox"));
    Memox->setReadOnly(true);
    Memox->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memox->setFont(QFont(QStringLiteral("Arial")));
    QPalette helpColours = Memox->palette();
    helpColours.setColor(QPalette::Base, QColor(192, 243, 242));
    helpColours.setColor(QPalette::Text, Qt::black);
    Memox->setPalette(helpColours);
    Memox->setPlainText(QString::fromLatin1(kHelpText));

    // As wide as the entry below it: the prompts of other searches are longer
    // than "Text to Find :-".
    Label1->setGeometry(10, 8, 330, 16);
    fndtxt->setGeometry(10, 26, 330, 24);
    dirgrp->setGeometry(348, 4, 104, 54);
    UpButton->setGeometry(8, 24, 44, 22);
    DownButton->setGeometry(52, 24, 50, 22);
    BitBtn1->setGeometry(460, 8, 70, 26);
    BitBtn2->setGeometry(460, 40, 70, 26);
    mtchcase->setGeometry(10, 62, 110, 22);
    mtchwhwrd->setGeometry(125, 62, 150, 22);
    regexp->setGeometry(280, 62, 170, 22);
    // Below the first 92 pixels: seen only while the window is tall.
    Label2->setGeometry(10, 98, 300, 18);
    Memox->setGeometry(10, 118, 519, 275);
    // Starts with the help cut off; RegexpToggled makes the window taller when the box is ticked.
    setFixedSize(kClientWidth, kHelpHiddenHeight);

    connect(fndtxt, &QComboBox::editTextChanged, this, &Tkqfind::SearchTextChanged);
    connect(regexp, &QCheckBox::toggled, this, &Tkqfind::RegexpToggled);
    // Whole-word and regular expression exclude each other: this unticks regexp, and RegexpToggled
    // unticks mtchwhwrd.
    connect(mtchwhwrd, &QCheckBox::toggled, this, [this](bool checked) {
        if (checked) {
            regexp->setChecked(false);
        }
    });
    for (QRadioButton* button : {UpButton, DownButton}) {
        // Clicking a direction hands the focus back to the entry so that typing can go on.
        connect(button, &QRadioButton::clicked, this, [this] { fndtxt->setFocus(); });
    }
    connect(BitBtn1, &QPushButton::clicked, this, &Tkqfind::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

// Keeps the box in step with the text's prefix. toggled fires only when the state changes, so
// RegexpToggled runs only then. Its own edit of the text comes back here with the state unchanged,
// which ends the exchange.
void Tkqfind::SearchTextChanged(const QString& text) { regexp->setChecked(HasRegexPrefix(text)); }

// Adds or strips the five-character prefix and shows or hides the help. For example, ticking the
// box with "a.b" gives "kqre:a.b", and unticking it gives "a.b" again.
void Tkqfind::RegexpToggled(bool checked) {
    const QString text = fndtxt->currentText();
    if (checked) {
        if (!HasRegexPrefix(text)) {
            fndtxt->setEditText(QStringLiteral("kqre:") + text);
        }
        mtchwhwrd->setChecked(false);
    } else if (HasRegexPrefix(text)) {
        fndtxt->setEditText(text.mid(5));
    }
    setFixedSize(kClientWidth, checked ? kHelpShownHeight : kHelpHiddenHeight);
}

void Tkqfind::BitBtn1Click() {
    const QString text = fndtxt->currentText();
    // An empty entry keeps the dialog open and adds nothing to the history.
    if (text.isEmpty()) {
        return;
    }
    Remember(text);
    accept();
}

void Tkqfind::Remember(const QString& text) {
    // The history is sorted and holds each text once, regardless of case.
    int row = 0;
    for (; row < fndtxt->count(); ++row) {
        const int order = fndtxt->itemText(row).compare(text, Qt::CaseInsensitive);
        if (order == 0) {
            return;
        }
        // The first entry that sorts after the text marks where it goes. With "apple" and
        // "cherry", "Banana" goes in at row 1, while "APPLE" equals an entry and is not added.
        if (order > 0) {
            break;
        }
    }
    fndtxt->insertItem(row, text);
    fndtxt->setEditText(text);  // inserting may have changed the current item
}

void Tkqfind::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centres on the parent's window, or on the main window when there is no parent, but only
    // while that window is shown.
    QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : ApplicationMainWindow();
    if (owner != nullptr && owner->isVisible()) {
        QRect placed = frameGeometry();
        placed.moveCenter(owner->frameGeometry().center());
        move(placed.topLeft());
    }
    // Brings the box and the window height into line with whatever text the entry holds now.
    SearchTextChanged(fndtxt->currentText());
    fndtxt->setFocus(Qt::OtherFocusReason);
    // Selecting the old text lets a new one be typed straight over it.
    fndtxt->lineEdit()->selectAll();
}

bool Tkqfind::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fndtxt && event->type() == QEvent::KeyPress) {
        // Enter answers OK even while an inline completion is pending, which the
        // entry would otherwise take the key for.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            BitBtn1->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tkqfind::ShowFindDialog(EditControl memo) {
    // The direction boxes are visible only for the length of this modal loop.
    dirgrp->show();
    const int answer = exec();
    QWidget* control = WidgetOf(memo);
    // The focus goes back to the control before the search, so the selection FindNext makes shows
    // in a focused control.
    if (control->isVisible()) {
        control->setFocus();
    }
    dirgrp->hide();
    if (answer == QDialog::Accepted) {
        FindNext(memo);
    }
}

bool Tkqfind::FindNext(EditControl memo) {
    const std::string searchText = BytesOf(fndtxt->currentText());
    if (!IsUsableSearchText(searchText)) {
        return false;
    }
    // Worked out before LastSearchText takes the new text; only SearchDown makes use of it.
    const bool repeat = searchText == LastSearchText;
    LastSearchText = searchText;

    const bool matchCase = mtchcase->isChecked();
    std::string pattern = searchText;
    // For a whole-word search, the wildcard text is turned into an expression and wrapped in word
    // boundaries; a text already marked "kqre:" is used as written.
    if (mtchwhwrd->isChecked() && !HasRegexPrefix(searchText)) {
        pattern = "kqre:\\b" + WildcardToRegex(searchText) + "\\b";
    }
    // An invalid expression ends the search with its one report: asking to start
    // again would only repeat it.
    const CompiledRegexPtr compiled = CompileFindPattern(pattern, matchCase);
    if (!compiled) {
        return false;
    }

    // The direction left in the dialog also applies to later F3 searches, which do not show it.
    const bool down = DownButton->isChecked();
    bool fromBottom = false;
    for (;;) {
        if (down ? SearchDown(memo, *compiled, repeat) : SearchUp(memo, *compiled, fromBottom)) {
            return true;
        }
        // Declining ends the search with false. Agreeing moves the starting point to the other end
        // and tries again, and the loop asks once more if that also finds nothing.
        if (!AskYesNo("No More " + LastSearchText + " Found\r\nStart Again from the " +
                      (down ? "Top" : "Bottom"))) {
            return false;
        }
        if (down) {
            // A caret after the last non-blank character makes the search start at the top.
            SetCaret(memo, TrimmedLength(DocumentOf(memo)->toPlainText()));
        } else {
            // SearchUp always starts from the caret's line, so going round to the bottom has to be
            // passed in.
            fromBottom = true;
        }
    }
}

bool Tkqfind::SearchDown(EditControl memo, const CompiledRegex& compiled, bool repeat) {
    const QString text = DocumentOf(memo)->toPlainText();
    // Using the start of the selection means a repeat counts from the previous match's start, not
    // its end.
    const int caret = CursorOf(memo).selectionStart();
    int start = 0;
    // The test is true once the caret reaches the last non-blank character. For example, with
    // "abc\n" the trimmed length is 3, so a caret at 2 or beyond searches from 0, and the caret is
    // moved there too.
    if (caret > TrimmedLength(text) - 2) {
        SetCaret(memo, 0);
    } else {
        // A repeated search starts one character after the start of the previous
        // match, so overlapping matches are found one after another.
        start = caret + (repeat ? 1 : 0);
    }
    // Only the text from start onwards is converted and searched, so the match offset counts from
    // start.
    const std::string subject = BytesOf(text.mid(start));
    if (!FindCompiled(compiled, subject)) {
        return false;
    }
    // LastMatchStart and LastMatchText are read just after FindCompiled. The LastMatchStart - 1
    // bytes before the match, turned back into characters, give its distance from start.
    const std::string_view before = std::string_view(subject).substr(0, LastMatchStart - 1);
    SelectAndScroll(memo, start + CharacterCount(before), CharacterCount(LastMatchText));
    return true;
}

bool Tkqfind::SearchUp(EditControl memo, const CompiledRegex& compiled, bool fromBottom) {
    const MemoLines lines(memo);
    MemoLine line;
    // The selection start fixes the caret's line, so the line holding the current match is skipped
    // and the search goes on above it.
    const MemoLine caretLine = lines.LineOf(CursorOf(memo).selectionStart());
    if (fromBottom || lines.Number(caretLine) < 1) {
        // From the first line the search goes round to the last without asking.
        line = lines.Last();
    } else {
        line = lines.Previous(caretLine);
    }
    // Each line is searched as a whole, and the match FindCompiled reports there is taken; the
    // walk stops when the block before the first paragraph turns invalid.
    for (; line.block.isValid(); line = lines.Previous(line)) {
        const std::string subject = BytesOf(lines.Text(line));
        if (FindCompiled(compiled, subject)) {
            const std::string_view before = std::string_view(subject).substr(0, LastMatchStart - 1);
            // The match position is the line's start in the document plus the characters before
            // the match.
            SelectAndScroll(memo, lines.Start(line) + CharacterCount(before),
                            CharacterCount(LastMatchText));
            return true;
        }
    }
    return false;
}

bool Tkqfind::HandleSearchKeys(EditControl memo, int& key, Qt::KeyboardModifiers shift) {
    // Only these four modifiers count. Flags such as Qt::KeypadModifier do not prevent a match,
    // but an extra Shift with Ctrl+F does.
    const Qt::KeyboardModifiers held =
        shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key == Qt::Key_F && held == Qt::ControlModifier) {
        ShowFindDialog(memo);
    } else if (key == Qt::Key_F3 && held == Qt::NoModifier) {
        QWidget* control = WidgetOf(memo);
        if (control->isVisible()) {
            control->setFocus();
        }
        // Returns the focus as ShowFindDialog does, then searches with the options left from last
        // time.
        FindNext(memo);
    } else if (key == Qt::Key_A && held == Qt::ControlModifier) {
        std::visit([](auto* control) { control->selectAll(); }, memo);
    } else {
        return false;
    }
    // Clearing the key tells the caller's handler not to act on it.
    key = 0;
    return true;
}

bool Tkqfind::AskSearchText(const std::string& caption, const std::string& prompt,
                            bool showCaseOptions, std::string& text) {
    // The same instance also serves as the find dialog, so its own title and prompt are kept here
    // and put back afterwards.
    const QString ownCaption = windowTitle();
    const QString ownPrompt = Label1->text();
    mtchcase->setVisible(showCaseOptions);
    mtchwhwrd->setVisible(showCaseOptions);
    setWindowTitle(DisplayText(caption));
    Label1->setText(DisplayText(prompt + " :-"));
    // Setting the text runs SearchTextChanged, which may tick the regexp box and make the window
    // taller.
    fndtxt->setEditText(DisplayText(text));

    const bool ok = exec() == QDialog::Accepted;
    // Read whatever the outcome, but used only on OK.
    const std::string answer = BytesOf(fndtxt->currentText());

    // Shown again whatever showCaseOptions was, ready for the find dialog.
    mtchcase->show();
    mtchwhwrd->show();
    setWindowTitle(ownCaption);
    Label1->setText(ownPrompt);
    if (!ok || !IsUsableSearchText(answer)) {
        return false;
    }
    text = answer;
    return true;
}

void SelectAndScroll(EditControl edit, int start, int length) {
    QTextCursor cursor = CursorOf(edit);
    // The anchor sits at the start and the caret at the end, so selectionStart, which the next
    // down search and CaretLine read, is the start of the match.
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    SetCursor(edit, cursor);
    std::visit([](auto* control) { control->ensureCursorVisible(); }, edit);

    const MemoLines lines(edit);
    // The line at the control's top-left corner is the first one shown.
    const int firstShown = lines.Number(lines.LineOf(
        std::visit([](auto* control) { return control->cursorForPosition(QPoint(0, 0)); }, edit)
            .position()));
    if (CaretLine(edit) - firstShown > kContextLines) {
        ScrollLines(edit, kContextLines);
    }
}

// Counts screen lines when the control wraps words, and paragraphs when it does not.
int CaretLine(EditControl edit) {
    const MemoLines lines(edit);
    return lines.Number(lines.LineOf(CursorOf(edit).selectionStart()));
}
