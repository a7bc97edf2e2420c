/*
 * Builds the text display window from a title strip with an optional key hint, a read-only memo
 * that starts unwrapped, and a hidden strip of buttons, and watches the memo's keys through an
 * event filter. ShowText resets the fonts, the captions and which parts show, then loads the text
 * after a "Loading .." placeholder; with modal it hides the window and shows it again through
 * exec. The Find buttons build Ctrl+F and F3 key events and hand them to SearchKeys, the same hook
 * the filter asks first, so buttons and keys take one path to the find dialog. Printing lays
 * caption, title and text out in a QTextDocument the size of the paper less half an inch on each
 * side, and paints it page by page.
 */
#include "dialogs/kqdisplay.h"

#include <QAbstractPrintDialog>
#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include "dialogs/kqfnddlg.h"
#include "platform/textcodec.h"
#include "platform/windowlist.h"
#include "support/paths.h"
#include "support/reports.h"

Tkqdsply* kqdsply = nullptr;

namespace {

// Starting client size in pixels, applied by resize at the end of the constructor; the title
// strip's height stays fixed at kTitleHeight.
constexpr int kClientWidth = 742;
constexpr int kClientHeight = 391;
constexpr int kTitleHeight = 25;

QFont NamedFont(const char* family, int points, QFont::StyleHint hint) {
    QFont font{QString::fromLatin1(family), points};
    // Where the family is missing, the substitute keeps its kind (fixed pitch, serif).
    font.setStyleHint(hint);
    return font;
}

// Tab stops every eight average characters, as a plain edit control sets them.
qreal TabDistance(const QFont& font, QPaintDevice* device) {
    // The metrics are taken for the given device, so on a printer the stops scale with its
    // resolution: an average width of 7.0 gives stops 56 units apart.
    return 8 * QFontMetricsF(font, device).averageCharWidth();
}

// "Output from " and the program file's name without folder and extension.
QString PrintJobTitle() {
    std::string name = AppParamStr(0);
    // The arithmetic reads LastPos as a one-based position with 0 for none: for "/usr/bin/zq.exe"
    // the slash is at 9, erasing 9 characters leaves "zq.exe", the dot at 3 keeps "zq"; a name
    // whose only dot is its first character stays whole.
    name.erase(0, static_cast<size_t>(LastPos("/", name)));
    const int dot = LastPos(".", name);
    if (dot > 1) {
        name.resize(static_cast<size_t>(dot - 1));
    }
    return QStringLiteral("Output from ") + DisplayText(name);
}

}  // namespace

Tkqdsply::Tkqdsply(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("kqdsply"));
    setSizeGripEnabled(false);
    // The program's find dialog searches the memo, once it has been created.
    SearchKeys = [](QKeyEvent* event, QPlainTextEdit* memo) {
        int key = event->key();
        return kqfind != nullptr && kqfind->HandleSearchKeys(memo, key, event->modifiers());
    };

    titls = new QLabel(this);
    titls->setObjectName(QStringLiteral("titls"));
    titls->setFrameStyle(QFrame::Panel | QFrame::Raised);
    titls->setTextFormat(Qt::PlainText);
    titls->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titls->setFixedHeight(kTitleHeight);
    titls->setIndent(4);

    Label1 = new QLabel(QStringLiteral("Ctrl+F Search, F3 Search Again, Ctrl+P Print"), titls);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(NamedFont("Arial", 7, QFont::SansSerif));
    Label1->hide();
    auto* strip = new QHBoxLayout(titls);
    strip->setContentsMargins(0, 0, 6, 0);
    strip->addStretch();
    strip->addWidget(Label1);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // The text can be selected with mouse and keyboard but not changed.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette colours = Memo1->palette();
    colours.setColor(QPalette::Text, Qt::black);
    // The selection stays as visible when the memo loses the focus (to the find dialog).
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    }
    Memo1->setPalette(colours);
    // Keys reach eventFilter before the memo handles them.
    Memo1->installEventFilter(this);

    buttonpanel = new QWidget(this);
    buttonpanel->setObjectName(QStringLiteral("buttonpanel"));
    Button1 = new QPushButton(QStringLiteral("Find"), buttonpanel);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Find Again"), buttonpanel);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3 = new QPushButton(QStringLiteral("Print"), buttonpanel);
    Button3->setObjectName(QStringLiteral("Button3"));
    CheckBox1 = new QCheckBox(QStringLiteral("&WordWrap"), buttonpanel);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    auto* buttons = new QHBoxLayout(buttonpanel);
    for (QPushButton* button : {Button1, Button2, Button3}) {
        // Enter in the memo must not press a button.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addWidget(CheckBox1);
    buttons->addStretch();
    buttonpanel->hide();

    connect(Button1, &QPushButton::clicked, this,
            [this] { SendSearchKey(Qt::Key_F, Qt::ControlModifier); });
    connect(Button2, &QPushButton::clicked, this, [this] {
        Memo1->setFocus(Qt::OtherFocusReason);
        SendSearchKey(Qt::Key_F3, Qt::NoModifier);
    });
    connect(Button3, &QPushButton::clicked, this, &Tkqdsply::PrintText);
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool wrap) {
        SetMemoWordWrap(Memo1, wrap);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titls);
    // Stretch 1 gives the memo all the height the strip and the button panel leave.
    layout->addWidget(Memo1, 1);
    layout->addWidget(buttonpanel);
    resize(kClientWidth, kClientHeight);
}

void Tkqdsply::ShowText(const std::string& caption, const std::string& title, bool showKeyHint,
                        bool showButtons, bool fixedFont, bool modal, int fontSize,
                        const std::string& text) {
    // Rejecting a visible window first ends a running modal exec before the window is reused.
    if (isVisible()) {
        reject();
    }
    buttonpanel->setVisible(showButtons);
    if (fixedFont) {
        const QFont fixed = NamedFont("Lucida Console", fontSize, QFont::TypeWriter);
        titls->setFont(fixed);
        Memo1->setFont(fixed);
    } else {
        titls->setFont(NamedFont("Times New Roman", 9, QFont::Serif));
        Memo1->setFont(NamedFont("Tahoma", fontSize, QFont::SansSerif));
    }
    // Tab stops depend on the font, so they are measured again after each font change.
    Memo1->setTabStopDistance(TabDistance(Memo1->font(), Memo1));
    Label1->setVisible(showKeyHint);
    setWindowTitle(DisplayText(caption));
    titls->setText(DisplayText(title));

    // The main window comes to the front first, then this window is raised above it.
    if (QWidget* main = ApplicationMainWindow()) {
        BringToFront(main);
    }
    show();
    raise();
    activateWindow();
    Memo1->setFocus(Qt::OtherFocusReason);
    // A long text takes a moment to lay out: say so first, then load it in one go.
    SetEditText(Memo1, QStringLiteral("Loading .."));
    // repaint, not update, paints the placeholder at once, since no events are handled before the
    // load.
    Memo1->repaint();
    Memo1->setUpdatesEnabled(false);
    SetEditText(Memo1, DisplayText(text));
    Memo1->setUpdatesEnabled(true);

    // Hiding first lets exec show the window again as modal; exec then blocks until the window
    // closes.
    if (modal) {
        hide();
        exec();
    }
}

void Tkqdsply::PrintText() {
    Memo1->setFocus(Qt::OtherFocusReason);
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    // Offers the Selection range in the dialog.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, true);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const bool selectionOnly =
        printer.printRange() == QPrinter::Selection && Memo1->textCursor().hasSelection();
    PrintTo(printer, selectionOnly);
}

void Tkqdsply::PrintTo(QPrinter& printer, bool selectionOnly) {
    printer.setDocName(PrintJobTitle());
    // Painting starts at the paper's corner, so the margins below are the whole margins.
    printer.setFullPage(true);
    const int resolution = printer.resolution();
    const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
    // With 600 dpi and paper of 5100 by 6600 pixels, left and top are 300, right 4800 and bottom
    // 6300, giving a page of 4500 by 6000.
    const int left = resolution / 2;
    const int top = resolution / 2;
    const int right = paper.width() - resolution / 2;
    const int bottom = paper.height() - resolution / 2;
    const QSizeF page(right - left, bottom - top);

    QTextDocument document;
    // Laying out against the printer measures fonts at its resolution, so point sizes print at
    // their true size.
    document.documentLayout()->setPaintDevice(&printer);
    // The margins come only from the left and top offsets used when painting.
    document.setDocumentMargin(0);
    // Sets the height at which the layout breaks into pages, which pageCount counts below.
    document.setPageSize(page);
    document.setDefaultFont(Memo1->font());
    QTextOption option;
    // The printout wraps only when the memo does.
    option.setWrapMode(Memo1->lineWrapMode() == QPlainTextEdit::NoWrap
                           ? QTextOption::NoWrap
                           : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(TabDistance(Memo1->font(), &printer));
    document.setDefaultTextOption(option);

    QTextCursor cursor(&document);
    QFont captionFont = NamedFont("Times New Roman", 12, QFont::Serif);
    captionFont.setBold(true);
    captionFont.setUnderline(true);
    QTextCharFormat format;
    format.setFont(captionFont);
    cursor.insertText(windowTitle() + QStringLiteral("\n\n"), format);
    format.setFont(titls->font());
    cursor.insertText(titls->text() + QStringLiteral("\n\n"), format);
    format.setFont(Memo1->font());
    QString body = Memo1->toPlainText();
    if (selectionOnly) {
        // selectedText separates lines with U+2029; newlines make the selection print line by line
        // like the whole text.
        body = Memo1->textCursor().selectedText();
        body.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    }
    cursor.insertText(body, format);

    QPainter painter;
    // If painting cannot start, the job is reported and nothing is printed.
    if (!painter.begin(&printer)) {
        Report("Printing Failed");
        return;
    }
    const int pages = document.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0) {
            printer.newPage();
        }
        painter.save();
        // Page i is shifted up by i page heights and clipped to its slice: with a 6000-high page,
        // page 2 draws document rows 12000 to 18000 at 300 to 6300 on paper.
        painter.translate(left, top - i * page.height());
        document.drawContents(&painter, QRectF(QPointF(0, i * page.height()), page));
        painter.restore();
    }
    painter.end();
}

void Tkqdsply::SendSearchKey(int key, Qt::KeyboardModifiers modifiers) {
    // The event is not posted but handed straight to SearchKeys; its answer is ignored, and with
    // SearchKeys unset nothing happens.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    if (SearchKeys) {
        SearchKeys(&press, Memo1);
    }
}

bool Tkqdsply::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The find dialog gets the key first; when it takes the key, the memo never sees it.
        if (SearchKeys && SearchKeys(key, Memo1)) {
            return true;
        }
        // Masking the keypad flag makes the test exact: Ctrl+P prints, Ctrl+Shift+P does not.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_P && modifiers == Qt::ControlModifier) {
            PrintText();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            // Escape closes through reject, which hides the window and ends a modal exec.
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tkqdsply::showEvent(QShowEvent* event) {
    // The first showing is centred on the main window unless the caller placed it.
    if (!testAttribute(Qt::WA_Moved)) {
        if (QWidget* main = ApplicationMainWindow()) {
            QRect placed = frameGeometry();
            placed.moveCenter(main->frameGeometry().center());
            move(placed.topLeft());
        }
    }
    QDialog::showEvent(event);
}

void SetEditText(QPlainTextEdit* edit, const QString& text) {
    edit->setPlainText(text);
    QTextCursor cursor = edit->textCursor();
    cursor.movePosition(QTextCursor::Start);
    edit->setTextCursor(cursor);
    // Scrolls the memo back to the top for the new text.
    edit->ensureCursorVisible();
}

void SetMemoWordWrap(QPlainTextEdit* memo, bool wrap) {
    // The edit control keeps text and selection across the switch; only the
    // layout changes, so the selection is brought back into view afterwards.
    memo->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    // The memo takes the focus again only while it is shown.
    if (memo->isVisible()) {
        memo->setFocus(Qt::OtherFocusReason);
    }
    memo->ensureCursorVisible();
}
