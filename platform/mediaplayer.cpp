/*
 * Provides TMediaPlayer, a widget with a row of tool buttons over a MediaEngine. Each click goes
 * to OnClick, and the engine's completion, first-sound and frame callbacks are forwarded to the
 * player's own handlers and its VideoSurface. displayRect_ takes the video size after each Open
 * and is passed on to whichever surface is set, whether it is set before or after.
 */
#include "platform/mediaplayer.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

#include "platform/videosurface.h"

TMediaPlayer::TMediaPlayer(QWidget* parent) : QWidget(parent) {
    CreateButtons();
    // Engine callbacks run on the user-interface thread and are passed on only when a handler is
    // set; OnNotify also passes this player.
    engine_.OnNotify = [this] {
        if (OnNotify) {
            OnNotify(this);
        }
    };
    engine_.OnFirstAudio = [this] {
        if (OnFirstAudio) {
            OnFirstAudio();
        }
    };
    // Frames are dropped while no display is set.
    engine_.OnFrame = [this](QImage frame) {
        if (display_) {
            display_->ShowFrame(std::move(frame));
        }
    };
}

TMediaPlayer::~TMediaPlayer() {
    Close();
}

void TMediaPlayer::CreateButtons() {
    struct ButtonSpec {
        MediaButton button;
        const char* name;
        QStyle::StandardPixmap icon;
    };
    // Pause and Eject get no button, so Button finds nothing for them and findChild returns
    // nullptr.
    static constexpr ButtonSpec kVisible[] = {
        {MediaButton::Play, "Play", QStyle::SP_MediaPlay},
        {MediaButton::Stop, "Stop", QStyle::SP_MediaStop},
        {MediaButton::Next, "Next", QStyle::SP_MediaSkipForward},
        {MediaButton::Prev, "Prev", QStyle::SP_MediaSkipBackward},
        {MediaButton::Step, "Step", QStyle::SP_MediaSeekForward},
        {MediaButton::Back, "Back", QStyle::SP_MediaSeekBackward},
        {MediaButton::Record, "Record", QStyle::SP_CustomBase},
    };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const ButtonSpec& shown : kVisible) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(shown.name));
        button->setAccessibleName(QString::fromLatin1(shown.name));
        // SP_CustomBase marks the entry that has no standard icon.
        if (shown.icon == QStyle::SP_CustomBase) {
            // No standard icon for recording: a red dot.
            QPixmap dot(16, 16);
            dot.fill(Qt::transparent);
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(200, 0, 0));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRectF(3, 3, 10, 10));
            painter.end();
            button->setIcon(QIcon(dot));
        } else {
            button->setIcon(style()->standardIcon(shown.icon));
        }
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(button, &QToolButton::clicked, this, [this, which = shown.button] {
            bool doDefault = true;
            if (OnClick) {
                OnClick(this, which, doDefault);
            }
        });
        row->addWidget(button);
    }
}

QToolButton* TMediaPlayer::Button(MediaButton button) const {
    // Indexed by the MediaButton value, so this list must follow that enum's order, and each name
    // must match an objectName set in CreateButtons.
    static constexpr const char* kNames[] = {"Play", "Pause", "Stop",   "Next", "Prev",
                                             "Step", "Back",  "Record", "Eject"};
    return findChild<QToolButton*>(QString::fromLatin1(kNames[static_cast<int>(button)]));
}

void TMediaPlayer::Open() {
    // Clearing first keeps the last frame of the previous medium from showing while the new one
    // opens.
    if (display_) {
        display_->Clear();
    }
    try {
        engine_.Open();
    } catch (const MediaError&) {
        // A failed Open leaves an empty rectangle, then rethrows the error to the caller.
        displayRect_ = QRect();
        throw;
    }
    // The rectangle sits at the origin with the video's size, and is empty for sound alone.
    displayRect_ = QRect(QPoint(0, 0), engine_.VideoSize());
}

void TMediaPlayer::Close() {
    if (display_) {
        display_->Clear();
    }
    engine_.Close();
}

void TMediaPlayer::StartRecording() {
    if (display_) {
        display_->Clear();
    }
    engine_.StartRecording();
}

QRect TMediaPlayer::DisplayRect() const {
    return displayRect_;
}

void TMediaPlayer::SetDisplayRect(const QRect& rect) {
    displayRect_ = rect;
    if (display_) {
        display_->SetDrawRect(rect);
    }
}

void TMediaPlayer::SetDisplay(VideoSurface* surface) {
    display_ = surface;
    // Pushes the stored rectangle, so a surface set after Open still draws at the video's size.
    if (display_) {
        display_->SetDrawRect(displayRect_);
    }
}
