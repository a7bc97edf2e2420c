#include "app/blendpaint.h"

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
    update();
}

void TzBlendPaint::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    for (int k = 0; k <= Bands; ++k) {
        const int left = StripLeft(k, w, Bands);
        const int right = StripLeft(k + 1, w, Bands);
        const QColor colour(StripChannel(start_.red(), end_.red(), k, Bands),
                            StripChannel(start_.green(), end_.green(), k, Bands),
                            StripChannel(start_.blue(), end_.blue(), k, Bands));
        painter.fillRect(left, 0, right - left, height(), colour);
    }
}
