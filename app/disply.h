// The video window: shows a video while it plays, drawn into Panel1.
#pragma once

#include <QSize>
#include <QWidget>

class VideoSurface;

class Tdsp : public QWidget {
    Q_OBJECT

public:
    explicit Tdsp(QWidget* parent = nullptr);

    // Shows the window at the video's own size with `caption`.
    void ShowVideo(QSize videoSize, const QString& caption);

    VideoSurface* Panel1;
};

extern Tdsp* dsp;
