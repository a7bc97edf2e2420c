// The main window's keys and the files dropped on it.
//
// Keys reach the window when no control uses them: a control that has the
// focus keeps its own keys (Space on a focused button presses it, the arrows
// move a focused slider). Mouse clicks give the controls no focus, so the
// keys below work whatever was clicked last; Tab still reaches every control.
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QSysInfo>
#include <QTimer>
#include <optional>

#include "app/main.h"
#include "platform/mediaplayer.h"
#include "support/support.h"

namespace {

// The local files and folders of a drag, as byte paths; empty when it holds
// none. Read from the URI list's own bytes rather than through QUrl, which
// would turn a name that is not UTF-8 into another name.
std::vector<std::string> LocalPathsOf(const QMimeData* data) {
    std::vector<std::string> paths;
    if (data == nullptr) {
        return paths;
    }
    for (const QByteArray& entry : data->data(QStringLiteral("text/uri-list")).split('\n')) {
        QByteArray uri = entry.trimmed();
        if (!uri.startsWith("file:")) {
            continue;  // a comment, an empty line or a remote address
        }
        uri.remove(0, 5);
        if (uri.startsWith("//")) {
            const qsizetype slash = uri.indexOf('/', 2);
            const QByteArray host = uri.mid(2, slash - 2);
            if (slash < 0 || (!host.isEmpty() && host != "localhost" &&
                              host != QSysInfo::machineHostName().toUtf8())) {
                continue;
            }
            uri.remove(0, slash);
        }
        paths.push_back(QByteArray::fromPercentEncoding(uri).toStdString());
    }
    return paths;
}

}  // namespace

void TMainForm::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool plain = modifiers == Qt::NoModifier;
    // A held key repeats; one that toggles must not toggle back and forth.
    const bool once = !event->isAutoRepeat();
    std::optional<MediaButton> button;
    switch (event->key()) {
        case Qt::Key_Space:
            if (plain && once) {
                button = Playing ? MediaButton::Stop : MediaButton::Play;
            }
            break;
        case Qt::Key_MediaTogglePlayPause:
            if (once) {
                button = Playing ? MediaButton::Stop : MediaButton::Play;
            }
            break;
        case Qt::Key_MediaPlay:
            button = MediaButton::Play;
            break;
        // Stop keeps the position, so it is this player's pause.
        case Qt::Key_MediaPause:
        case Qt::Key_MediaStop:
            button = MediaButton::Stop;
            break;
        case Qt::Key_MediaNext:
            button = MediaButton::Next;
            break;
        case Qt::Key_MediaPrevious:
            button = MediaButton::Prev;
            break;
        case Qt::Key_Left:
            if (plain) {
                button = MediaButton::Back;
            }
            break;
        case Qt::Key_Right:
            if (plain) {
                button = MediaButton::Step;
            }
            break;
        case Qt::Key_O:
            if (modifiers == Qt::ControlModifier && once) {
                event->accept();
                FileOpen();
                return;
            }
            break;
        case Qt::Key_Q:
            if (modifiers == Qt::ControlModifier && once) {
                event->accept();
                close();
                return;
            }
            break;
        case Qt::Key_S:
            if (modifiers == Qt::ControlModifier && once) {
                event->accept();
                ShowSoundWindow();
                return;
            }
            break;
        default:
            break;
    }
    if (!button) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    bool doDefault = false;
    MediaPlayer1Click(*button, doDefault);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!IsRecording && !LocalPathsOf(event->mimeData()).empty()) {
        event->acceptProposedAction();
    }
}

void TMainForm::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths = LocalPathsOf(event->mimeData());
    if (paths.empty()) {
        return;
    }
    event->acceptProposedAction();
    // The program the files come from waits until the drop has been taken; the
    // files are played once this handler has returned.
    QTimer::singleShot(0, this, [this, paths = std::move(paths)] { PlayDroppedFiles(paths); });
}

void TMainForm::PlayDroppedFiles(const std::vector<std::string>& paths) {
    if (IsRecording || StartingTrack || OpeningFiles) {
        return;
    }
    {
        // Reading a disc or scanning a large folder lets other events run meanwhile.
        const FlagScope guard(OpeningFiles);
        size_t leftOut = 0;
        std::vector<std::string> files = ChosenMediaFiles(paths, leftOut);
        AppendEntries(std::move(files), leftOut);
        ShowCaption();
    }
    if (!Playing && !LoopRunning) {
        RunPlayLoop();
    }
}
