/*
 * Draws a label's text on one line with its middle elided, and shows the whole text in the tooltip
 * only when something was left out. ShownText is the one rule used both by paintEvent, which draws
 * its result, and by Elided, which compares that result with text(). The two therefore always
 * agree for the current font and contents width.
 */
#include "app/captionlabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

QString CaptionLabel::ShownText(const QString& text, const QFontMetrics& metrics, int width) {
    // Line breaks (a held announcement may hold some) become blanks: one line.
    QString line = text;
    // CR LF is replaced first, so the pair becomes one blank rather than two.
    line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return metrics.elidedText(line, Qt::ElideMiddle, width);
}

bool CaptionLabel::Elided() const {
    // A caption holding a line break counts as elided even when it fits, because its shown text
    // differs from text().
    return ShownText(text(), fontMetrics(), contentsRect().width()) != text();
}

void CaptionLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                          ShownText(text(), fontMetrics(), area.width()), foregroundRole());
}

bool CaptionLabel::event(QEvent* event) {
    // A caption that is not elided falls through to QLabel, which shows the plain tooltip.
    if (event->type() == QEvent::ToolTip && Elided()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString hint = toolTip();
        // For text "A" and hint "Click to View Playlist", the tooltip is "A", an empty line, then
        // the hint.
        QToolTip::showText(help->globalPos(), hint.isEmpty() ? text() : text() + "\n\n" + hint,
                           this);
        return true;
    }
    return QLabel::event(event);
}
