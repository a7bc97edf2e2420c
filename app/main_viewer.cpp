// The playlist viewer: the whole list in the chooser; the chosen entry becomes
// the current track, playing at once when the player was playing.
#include <QGuiApplication>
#include <QScreen>

#include "app/main.h"
#include "dialogs/verbopts.h"
#include "platform/mediaplayer.h"
#include "support/fields.h"
#include "support/files.h"

void TMainForm::trknamClick() {
    const bool wasPlaying = Playing;
    if (Count() < 3 || kqchklist == nullptr || StartingTrack) {
        return;
    }
    if (!ViewerPlaced) {
        ViewerPlaced = true;
        kqchklist->show();
        kqchklist->hide();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        kqchklist->setGeometry(x(), screen.height() / 5, frameGeometry().width(),
                               screen.height() * 3 / 5);
    }
    const std::string current = LowerText(MediaPlayer1->FileName());
    kqchklist->ChosenIndex = -1;
    for (int32_t i = 0; i < Count(); ++i) {
        if (LowerText(Playlist[static_cast<size_t>(i)]) == current) {
            kqchklist->ChosenIndex = i;
            break;
        }
    }
    std::string chosen;
    kqchklist->ChooseFromList(
        "ZURezoza Playlist - Right Click or F2/F3 to Search",
        "Current Playlist (Press Escape to Close or Up/Down/Enter to Select Track) :-", chosen,
        Playlist);
    if (chosen.empty()) {
        return;
    }
    if (!FileExistsCheck(chosen)) {
        // A file moved out of its "mp3s" folder comes back when its old path is chosen.
        RenameFileRetry(ReplaceTextEx(chosen, "/mp3s/", "/OtherMP3s/", false, true), chosen);
    }
    if (!FileExistsCheck(chosen)) {
        return;
    }
    int32_t position = Count();
    for (int32_t k = 0; k < Count(); ++k) {
        if (Playlist[static_cast<size_t>(PlayOrder[static_cast<size_t>(k)])] == chosen) {
            position = k;
            break;
        }
    }
    OrderPos = std::min(position, Count() - 1);
    if (wasPlaying && !Playing) {
        // The track ended while the chooser was open and the loop is about to step
        // forward: it goes on to the chosen entry by itself.
        OrderPos = std::max(OrderPos - 1, 0);
        return;
    }
    if (StartTrack() && wasPlaying) {
        MediaPlayer1->Play();
    }
}
