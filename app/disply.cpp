#include "app/disply.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>

#include "app/videoaspect.h"
#include "platform/mediaplayer.h"
#include "platform/textcodec.h"
#include "platform/videosurface.h"
#include "platform/windowlist.h"
#include "support/fields.h"

Tdsp* dsp = nullptr;

namespace {

constexpr int kClientWidth = 342;
constexpr int kClientHeight = 222;

// Enough to recognise the late replies of the X server to this window's own
// requests while the user keeps dragging.
constexpr size_t kRememberedOwnSizes = 8;

}  // namespace

Tdsp::Tdsp(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("dsp"));
    setWindowTitle(QStringLiteral("Movie Name"));
    Panel1 = new VideoSurface(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    connect(Panel1, &VideoSurface::Clicked, this, &Tdsp::Panel1Click);
    resize(kClientWidth, kClientHeight);
}

void Tdsp::ShowVideo(const std::string& file) {
    const QRect video = MediaPlayer1 != nullptr ? MediaPlayer1->DisplayRect() : QRect();
    const int w = video.width();
    const int h = video.height();
    QWidget* main = ApplicationMainWindow();
    const int mainFrameHeight =
        main != nullptr ? main->frameGeometry().height() - main->height() : 0;
    VideoAspect = VideoAspectFor(w, h, mainFrameHeight);

    const bool keepSize = wndsz != nullptr && wndsz->isChecked();
    if (!keepSize && w > 0 && h > 0) {
        ResizeClient(QSize(w, h));
    }
    if (!shownBefore_) {
        // Centred at the size it first shows with, the video's own size.
        shownBefore_ = true;
        QScreen* screen = main != nullptr ? main->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            QRect placed(QPoint(0, 0), size());
            placed.moveCenter(screen->availableGeometry().center());
            move(placed.topLeft());
        }
    }
    show();
    for (QCheckBox* box : {aspct, wndsz}) {
        if (box != nullptr) {
            box->show();
        }
    }
    setWindowTitle(
        DisplayText(file + " (W:" + FormatThousands(w) + " H:" + FormatThousands(h) + ")"));
    FormResize();
}

void Tdsp::FormResize() {
    if (MediaPlayer1 != nullptr) {
        MediaPlayer1->SetDisplayRect(QRect(QPoint(0, 0), Panel1->contentsRect().size()));
    }
}

void Tdsp::Panel1Click() {
    if (QWidget* main = ApplicationMainWindow()) {
        main->activateWindow();
    }
}

void Tdsp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Panel1->setGeometry(rect());
    const bool own =
        std::find(ownSizes_.begin(), ownSizes_.end(), event->size()) != ownSizes_.end();
    if (!own && isVisible() && event->oldSize().isValid()) {
        KeepAspect(event->oldSize(), event->size());
    }
    FormResize();
}

void Tdsp::ResizeClient(QSize size) {
    ownSizes_.push_back(size);
    if (ownSizes_.size() > kRememberedOwnSizes) {
        ownSizes_.erase(ownSizes_.begin());
    }
    resize(size);
}

// X11 tells no edge being dragged, only the new size: a drag that changed the
// height alone is taken as the top or bottom edge, anything else as a side or
// a corner. The arithmetic is on the outer size, frame included.
void Tdsp::KeepAspect(QSize oldSize, QSize newSize) {
    if (aspct == nullptr || !aspct->isChecked() || VideoAspect <= 0 ||
        (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0) {
        return;
    }
    const QSize frame = frameGeometry().size() - size();
    const QSize outer = newSize + frame;
    QSize wanted = outer;
    if (newSize.width() == oldSize.width()) {
        wanted.setWidth(WidthForHeight(outer.height(), VideoAspect));
    } else {
        wanted.setHeight(HeightForWidth(outer.width(), VideoAspect));
    }
    if (wanted != outer) {
        ResizeClient(wanted - frame);
    }
}
