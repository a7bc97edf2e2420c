// The position display, the seek bar and the step size.
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <algorithm>

#include "app/main.h"
#include "app/positiondisplay.h"
#include "dialogs/kqdlgsrc.h"
#include "platform/mediaplayer.h"
#include "platform/textcodec.h"

namespace {

// The display refreshes five times a second but its texts change at most once a
// second: a label is touched (and so repainted) only when its text changes.
void ShowText(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
        label->adjustSize();
    }
}

}  // namespace

void TMainForm::UpdateDisplay() {
    if (Closing || Playlist.empty() || MediaPlayer1->FileName().empty() || !MediumOpen()) {
        return;
    }
    try {
        const int64_t position = MediaPlayer1->Position();
        const int64_t length = MediaPlayer1->Length();
        // A disc's time counts from its first track, as its length does.
        const int64_t discStart =
            CdTrack > 0 ? MediaPlayer1->TrackPosition(MediaPlayer1->FirstTrack()) : 0;
        const std::string positionText = DurationText(std::max<int64_t>(position - discStart, 0) / 1000);
        const std::string lengthText = DurationText(length / 1000);
        ShowText(Label2, DisplayText(positionText));
        ShowText(Label3, DisplayText(lengthText));
        SeekBarSyncing = true;
        ShowOnSeekBar(position);
        SeekBarSyncing = false;
        std::string cdTitle;
        if (CdTrack <= 0) {
            ShowText(Label1, QString());
            ShowText(Label4, QString());
            ShowText(tnum, QString());
        } else {
            const int64_t start = MediaPlayer1->TrackPosition(CdTrack);
            const int64_t trackLength = MediaPlayer1->TrackLength(CdTrack);
            ShowText(Label1, DisplayText(DurationText((position - start) / 1000)));
            ShowText(Label4, DisplayText(DurationText(trackLength / 1000)));
            ShowText(tnum, QString::number(CdTrack));
            cdTitle = CdTrackTitle(CdTrack, BytesOf(trknam->text()));
            if (position - start >= trackLength &&
                (Playing || MediaPlayer1->Mode() == MediaMode::Playing)) {
                // The disc would play on into the next track: this track has ended.
                // Like a file at its end it goes back to its start, so that Loop
                // plays it again from there.
                MediaPlayer1->Stop();
                MediaPlayer1->SetPosition(start);
                Playing = false;
                TrackEnded = true;
            }
        }
        const QString title =
            DisplayText(PlayingTitle(MediaPlayer1->FileName(), positionText, lengthText, cdTitle));
        if (windowIconText() != title) {
            setWindowIconText(title);
        }
        CycleColours();
    } catch (const MediaError&) {
        // A refresh that fails simply ends; the next tick tries again.
        SeekBarSyncing = false;
    }
}

void TMainForm::Timer2Timer() {
    UpdateDisplay();
    if (++WatchTicks % 5 == 0 && !Playing && !IsRecording && ListHandedOver()) {
        // Another instance or program has written the playlist file: take its list over.
        ReloadPlaylistFile();
        Timer3.start();
    }
}

void TMainForm::zKnob1Change() {
    if (MediaPlayer1->FileName().empty()) {
        MediaPlayer1->SetPosition(0);
        MediaPlayer1->Stop();
        return;
    }
    if (SeekBarSyncing) {
        ShowOnSeekBar(MediaPlayer1->Position());
        return;
    }
    if (IsRecording) {
        return;
    }
    SeekInTrack(SeekBarTarget(zKnob1->value(), TrackEndMs() - TrackStartMs()));
}

void TMainForm::SeekInTrack(int64_t ms) {
    const bool wasPlaying = Playing;
    MediaPlayer1->SetPosition(ms + TrackStartMs());
    if (CdTrack == 0 && wasPlaying) {
        Playing = true;
        MediaPlayer1->Play();
    } else {
        LastPosition = static_cast<int32_t>(MediaPlayer1->Position());
    }
}

void TMainForm::ShowOnSeekBar(int64_t position) {
    const int bar = SeekBarPosition(position - TrackStartMs(), TrackEndMs() - TrackStartMs());
    if (bar < 0) {
        return;
    }
    // The knob is redrawn only when it moves on the screen: a long track moves it
    // by a pixel only every few refreshes.
    const int span = zKnob1->width() - zKnob1->style()->pixelMetric(QStyle::PM_SliderLength);
    const auto pixel = [&](int value) {
        return QStyle::sliderPositionFromValue(zKnob1->minimum(), zKnob1->maximum(), value, span);
    };
    if (bar != zKnob1->value() && pixel(bar) != pixel(zKnob1->value())) {
        const QSignalBlocker quiet(zKnob1);
        zKnob1->setValue(bar);
    }
}

void TMainForm::zKnob1ContextPopup() {
    MediaPlayer1->Stop();
    MediaPlayer1->SetPosition(0);
    if (!MediaPlayer1->FileName().empty() && Playing) {
        MediaPlayer1->Play();
    }
}

void TMainForm::MediaPlayer1ContextPopup() {
    std::string text = std::to_string(StepSize);
    const int64_t step =
        AskForNumber("ZURezoza - Specify Step Size", "Enter Step Size in Milliseconds :-", text);
    if (step > 0 && step <= INT32_MAX) {
        StepSize = static_cast<int32_t>(step);
    }
}
