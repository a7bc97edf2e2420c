/*
 * Builds the disc information window as a top-level window filled by one read-only memo that wraps
 * at its width, and converts text between that memo and the CR LF byte form. DiscText turns each
 * LF into CR LF and ends a non-empty text with one more CR LF. SetDiscText undoes this before
 * display, so text written with it and read back with DiscText keeps its CR LF form.
 */
#include "cd/discinf.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "platform/textcodec.h"

Tdscinf* dscinf = nullptr;

Tdscinf::Tdscinf(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("dscinf"));
    setWindowTitle(QStringLiteral("Information for Disc ID"));
    resize(522, 291);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFont(QFont(QStringLiteral("Tahoma"), 8));
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
}

std::string Tdscinf::DiscText() const {
    std::string text = BytesOf(Memo1->toPlainText());
    std::string lines;
    // The extra sixteenth is room for the added CRs; a text with more line breaks still works, the
    // string just grows.
    lines.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') {
            lines += '\r';
        }
        lines += c;
    }
    // An empty memo stays empty rather than becoming a lone CR LF, so a blank disc text still
    // reads as blank.
    if (!text.empty()) {
        lines += "\r\n";
    }
    return lines;
}

void Tdscinf::SetDiscText(const std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly followed by LF is dropped; a lone CR is kept. For example,
        // "a\r\nb\r\n" becomes "a\nb\n".
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            lines += text[i];
        }
    }
    // Dropping the trailing LFs turns "a\nb\n" into "a\nb", so the memo shows no empty last line
    // and DiscText adds back exactly one CR LF.
    while (!lines.empty() && lines.back() == '\n') {
        lines.pop_back();
    }
    Memo1->setPlainText(DisplayText(lines));
    // Moving the caret to the start and into view shows the top of the text rather than wherever
    // the caret was.
    QTextCursor start = Memo1->textCursor();
    start.movePosition(QTextCursor::Start);
    Memo1->setTextCursor(start);
    Memo1->ensureCursorVisible();
}
