#include "app/disply.h"

#include <QVBoxLayout>

#include "platform/videosurface.h"

Tdsp* dsp = nullptr;

Tdsp::Tdsp(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("dsp"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Panel1 = new VideoSurface(this);
    layout->addWidget(Panel1);
}

void Tdsp::ShowVideo(QSize videoSize, const QString& caption) {
    setWindowTitle(caption);
    if (videoSize.isValid() && !videoSize.isEmpty()) {
        resize(videoSize);
    }
    show();
}
