// The video window: the panel a video is drawn on, sized to the video or kept
// at the user's size, keeping the video's proportions while the user drags its
// border.
//
// User-interface thread only. Created hidden at start; ShowVideo shows it, the
// track start hides it for audio, and its close box only hides it.
#pragma once

#include <QSize>
#include <QWidget>
#include <string>
#include <vector>

class QCheckBox;
class QResizeEvent;
class TMediaPlayer;
class VideoSurface;

class Tdsp : public QWidget {
    Q_OBJECT

public:
    explicit Tdsp(QWidget* parent = nullptr);

    // Shows the medium just opened in MediaPlayer1 (its DisplayRect still the
    // video's own size), captioned `file` and that size: the client area takes
    // the video's size unless wndsz is ticked. Shows aspct and wndsz too.
    void ShowVideo(const std::string& file);

    // Fits the video to the whole of Panel1.
    void FormResize();

    // Gives the keyboard focus back to the main window.
    void Panel1Click();

    VideoSurface* Panel1;

    // The control that draws into Panel1, and the main window's two check boxes
    // ("&Keep Aspect Ratio", "&Keep Window Size"); set once after creation.
    // While unset, no video is fitted and neither box counts as ticked.
    TMediaPlayer* MediaPlayer1 = nullptr;
    QCheckBox* aspct = nullptr;
    QCheckBox* wndsz = nullptr;

    // Outer height per unit of outer width kept while the border is dragged;
    // 0 (no rule) until a video with a width has been shown.
    long double VideoAspect = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ResizeClient(QSize size);
    void KeepAspect(QSize oldSize, QSize newSize);

    bool shownBefore_ = false;
    // Client sizes this window asked for itself: their resizes are not the user's.
    std::vector<QSize> ownSizes_;
};

extern Tdsp* dsp;
