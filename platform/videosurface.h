// The surface a video is drawn on: a framed panel that paints the latest frame
// the media control hands it, stretched to fill the drawing rectangle.
//
// User-interface thread only. Frames arrive from the media control (already on
// this thread); nothing here blocks.
#pragma once

#include <QFrame>
#include <QImage>

class VideoSurface : public QFrame {
    Q_OBJECT

public:
    explicit VideoSurface(QWidget* parent = nullptr);

    // Shows `frame` at the next repaint.
    void ShowFrame(QImage frame);

    // Forgets the frame; the panel shows its background.
    void Clear();

    // Where frames are drawn, in the panel's coordinates; empty means the whole panel.
    void SetDrawRect(const QRect& rect);
    QRect DrawRect() const { return drawRect_; }

    // The last frame shown, for checks of what reached the screen.
    const QImage& Frame() const { return frame_; }

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage frame_;
    QRect drawRect_;
};
