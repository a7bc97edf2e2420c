#include "app/blendpaint.h"

#include <QPaintEvent>
#include <QPainter>

#include "app/colours.h"

TzBlendPaint::TzBlendPaint(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TzBlendPaint::SetColours(const QColor& start, const QColor& end) {
    if (start == start_ && end == end_) {
        return;
    }
    start_ = start;
    end_ = end;
    gradient_ = QImage();
    update();
}

void TzBlendPaint::paintEvent(QPaintEvent* event) {
    // The strips are drawn once for each pair of colours; a repaint (under a
    // label whose text changed, say) copies only its own part of them.
    if (gradient_.size() != size()) {
        gradient_ = QImage(size(), QImage::Format_RGB32);
        QPainter strips(&gradient_);
        const int w = width();
        for (int k = 0; k <= Bands; ++k) {
            const int left = StripLeft(k, w, Bands);
            const int right = StripLeft(k + 1, w, Bands);
            const QColor colour(StripChannel(start_.red(), end_.red(), k, Bands),
                                StripChannel(start_.green(), end_.green(), k, Bands),
                                StripChannel(start_.blue(), end_.blue(), k, Bands));
            strips.fillRect(left, 0, right - left, height(), colour);
        }
    }
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.drawImage(dirty, gradient_, dirty);
}
