// The broadcast on the main window: started, changed and ended as "sound.ini"
// says, its state in one line beside the volume's caption, and the title of
// each track for its listeners.
#include <QFontMetrics>
#include <QLabel>
#include <cstdio>

#include "app/main.h"
#include "platform/broadcast.h"
#include "platform/soundoutput.h"
#include "platform/textcodec.h"

namespace {

// The state line's text: what fits of it; the whole in its hint.
void ShowAirState(QLabel* label, const QString& state) {
    label->setVisible(!state.isEmpty());
    label->setToolTip(state);
    label->setText(label->fontMetrics().elidedText(state, Qt::ElideRight, label->width()));
}

}  // namespace

void TMainForm::ApplyBroadcast() {
    if (Sound.url.empty()) {
        EndBroadcast();
        return;
    }
    std::string error;
    const std::optional<BroadcastTarget> target = ParseBroadcastUrl(Sound.url, error);
    if (!target) {
        EndBroadcast();
        std::fprintf(stderr, "zurezoza: sound.ini: url = %s: %s\n", Sound.url.c_str(), error.c_str());
        ShowAirState(airlab, DisplayText("Off the air: " + error));
        return;
    }
    BroadcastStream stream;
    stream.bitrate = Sound.bitrate;
    stream.name = Sound.name;
    stream.genre = Sound.genre;
    stream.description = Sound.description;
    if (!Broadcast) {
        Broadcast = std::make_unique<Broadcaster>();
        connect(Broadcast.get(), &Broadcaster::StateChanged, this,
                [this](const QString& state) { ShowAirState(airlab, state); });
    }
    // Another setting of the sound leaves a broadcast that goes on as it is.
    if (!Broadcast->Running() || Broadcast->Target() != *target || Broadcast->Stream() != stream) {
        Broadcast->Start(*target, stream);
        if (!LastStartedFile.empty()) {
            Broadcast->SetTitle(NowPlayingText(TrackInfo, LastStartedFile));
        }
    }
    SoundOutput::Instance().SetBroadcaster(Broadcast.get());
    SoundOutput::Instance().SetLocal(Sound.local);
}

void TMainForm::AnnounceOnAir(const std::string& file) {
    if (Broadcast && Broadcast->Running()) {
        Broadcast->SetTitle(NowPlayingText(TrackInfo, file));
    }
}

void TMainForm::EndBroadcast() {
    SoundOutput::Instance().SetBroadcaster(nullptr);
    SoundOutput::Instance().SetLocal(true);
    if (Broadcast) {
        Broadcast->Stop();
    }
    ShowAirState(airlab, QString());
}
