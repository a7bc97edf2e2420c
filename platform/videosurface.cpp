/*
 * Paints the latest frame inside a sunken panel, stretched into a drawing rectangle, and reports
 * clicks.
 */
#include "platform/videosurface.h"

#include <QMouseEvent>
#include <QPainter>

VideoSurface::VideoSurface(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    // paintEvent fills the whole contents black, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoSurface::ShowFrame(QImage frame) {
    frame_ = std::move(frame);
    update();
}

void VideoSurface::Clear() {
    frame_ = QImage();
    update();
}

void VideoSurface::SetDrawRect(const QRect& rect) {
    drawRect_ = rect;
    update();
}

void VideoSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect inside = contentsRect();
    painter.fillRect(inside, Qt::black);
    if (!frame_.isNull()) {
        // The rectangle is offset from the contents' corner: with the 1-pixel frame, (0,0) lands
        // at (1,1).
        const QRect target = drawRect_.isEmpty() ? inside : drawRect_.translated(inside.topLeft());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, frame_);
    }
    painter.end();
    // The frame is drawn after the image, so it stays visible.
    QFrame::paintEvent(event);
}

void VideoSurface::mousePressEvent(QMouseEvent* event) {
    QFrame::mousePressEvent(event);
    emit Clicked();
}
