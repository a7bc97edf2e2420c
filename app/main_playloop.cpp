// Playing the list: the play loop, track start, the end-of-track notification,
// the media buttons, the move-out of a marked file and the seamless WAV loop.
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QSlider>
#include <filesystem>

#include "app/disply.h"
#include "app/main.h"
#include "app/playlist.h"
#include "platform/mediaplayer.h"
#include "platform/soundplayer.h"
#include "platform/textcodec.h"
#include "platform/videosurface.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/patterns.h"
#include "support/randomorder.h"
#include "support/reports.h"
#include "support/support.h"

namespace {

// While a track plays, the play loop looks at the playlist file this often.
constexpr int kPlaylistWatchMs = 500;

}  // namespace

bool TMainForm::MediumOpen() const {
    return MediaPlayer1->Mode() != MediaMode::NotReady;
}

void TMainForm::RunPlayLoop() {
    // One loop at a time: a Play click between tracks finds it still running.
    if (LoopRunning) {
        return;
    }
    const FlagScope guard(LoopRunning);

    if (ShufflePending) {
        ShuffleIntArray(PlayOrder.data(), Count());
        ShufflePending = false;
    }
    OrderPos = std::max(OrderPos, 0);
    if (OrderPos >= Count()) {
        OrderPos = 0;
    }
    StopRequested = false;
    while (!Closing && !StopRequested && OrderPos < Count()) {
        if (StartTrack()) {
            Playing = true;
            TrackEnded = false;
            if (ResumePosition >= 0) {
                MediaPlayer1->SetPosition(ResumePosition);
                ResumePosition = -1;
            }
            MediaPlayer1->Play();
            MediaPlayer1Notify();
            if (WaitWhilePlaying()) {
                Playing = false;
                StopRequested = true;
                if (Closing) {
                    Timer1.start(kTimer1Ms);
                }
            }
            // With Loop ticked, a track that played to its end starts again. A
            // track left through Stop, Next, Prev or a new order is not repeated:
            // those actions have already chosen where the loop goes on.
            if (CheckBox1->isChecked() && TrackEnded) {
                OrderPos -= 1;
            }
        }
        OrderPos += 1;
    }
    if (MediumOpen()) {
        LastPosition = static_cast<int32_t>(MediaPlayer1->Position());
        MediaPlayer1->Stop();
    }
}

// Waits, handling window events, while the track plays: until Playing is
// cleared (its end, a button, the viewer), or, as stopped (true), the window
// closes or another program rewrites the playlist file. The wait sleeps until
// one of these happens instead of looking every few milliseconds: a cleared
// Playing or a close request wakes it, and the file is looked at twice a second.
bool TMainForm::WaitWhilePlaying() {
    QEventLoop wait;
    bool stopped = false;
    QTimer watch;
    watch.setInterval(kPlaylistWatchMs);
    connect(&watch, &QTimer::timeout, &wait, [&] {
        if (Closing || ListHandedOver()) {
            stopped = true;
            wait.quit();
        }
    });
    QEventLoop* outer = TrackWait;
    TrackWait = &wait;
    Playing.OnCleared = [this] { WakePlayLoop(); };
    watch.start();
    if (Playing && !Closing) {
        wait.exec();
    }
    Playing.OnCleared = nullptr;
    TrackWait = outer;
    // A track whose playing had ended anyway was not stopped.
    return Playing && (stopped || Closing);
}

void TMainForm::WakePlayLoop() {
    if (TrackWait != nullptr) {
        TrackWait->quit();
    }
}

bool TMainForm::StartTrack() {
    if (Closing || Playlist.empty()) {
        MediaPlayer1->SetFileName("");
        return false;
    }
    OrderPos = std::max(std::min(OrderPos, Count() - 1), 0);
    // A track left early loses its back-announcement.
    Announcements.SpeechText.clear();
    std::string file;
    bool found = false;
    for (int32_t tried = 0; tried < Count(); ++tried) {
        file = Playlist[static_cast<size_t>(PickEntry())];
        if (FileExistsCheck(file)) {
            found = true;
            break;
        }
        OrderPos += 1;
    }
    setWindowTitle(DisplayText("ZURezoza " + std::to_string(OrderPos + 1) + "/" +
                               std::to_string(Count()) + " " + file));
    // The same file again stays open as it is: no reopening, no new caption.
    if (found && file == LastStartedFile && MediaPlayer1->FileName() == file && MediumOpen()) {
        return true;
    }
    if (!found) {
        return false;
    }
    MediaPlayer1->SetNotify(false);
    if (Playing && MediumOpen()) {
        MediaPlayer1->Stop();
    }
    MediaPlayer1->SetFileName(file);
    CdTrack = GetCdTrackNumber();
    try {
        const FlagScope starting(StartingTrack);
        MediaPlayer1->Open();
    } catch (const MediaError& error) {
        Announcements.AnnounceSkipOnce = false;
        // The media library's sentence rarely says which file it means; the
        // player's own checks (not a regular file, a CD track) already do.
        const std::string reason = error.what();
        Report(reason.find(file) != std::string::npos ? reason
                                                      : "Could not play " + file + ": " + reason);
        return false;
    }
    MediaPlayer1->SetTimeFormat(TimeFormat::Milliseconds);
    MediaPlayer1->SetNotify(true);
    LevelMedium(file);
    MeasureAhead();
    ShowOrHideVideo(file);
    Timer2.start();
    LastStartedFile = file;
    zKnob1->setToolTip(QString());
    if (CdTrack < 1) {
        MediaPlayer1->SetPosition(0);
        Label7->hide();
        ReadTrackInfo(file);
    } else {
        StartCdTrack();
    }
    LastPosition = static_cast<int32_t>(MediaPlayer1->Position());
    SavePlaylist("", true);
    AnnounceOnAir(file);
    AnnounceTrack(TrackInfo);
    emit TrackStarted(DisplayText(file));
    return true;
}

void TMainForm::ShowOrHideVideo(const std::string& file) {
    const bool video =
        (MediaPlayer1->Capabilities() & mpUsesWindow) != 0 && !MatchesPatternList(AudioMasks, file);
    if (video && dsp != nullptr) {
        dsp->MediaPlayer1 = MediaPlayer1;
        dsp->aspct = aspct;
        dsp->wndsz = wndsz;
        MediaPlayer1->SetDisplay(dsp->Panel1);
        dsp->ShowVideo(file);
        return;
    }
    if (dsp != nullptr) {
        dsp->hide();
    }
    aspct->hide();
    wndsz->hide();
    MoveOutPreviousFile();
}

void TMainForm::MoveOutPreviousFile() {
    if (!MoveOutPending) {
        return;
    }
    MoveOutPending = false;
    trknam->setStyleSheet(QString());
    if (!FileExistsCheck(LastStartedFile)) {
        return;
    }
    const std::string target = ReplaceTextEx(LastStartedFile, "/mp3s/", "/OtherMP3s/", false, true);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), error);
    if (!RenameFileRetry(LastStartedFile, target)) {
        const std::string reason = LastErrorText();
        Report("Could Not Rename " + LastStartedFile + " to " + target + "\r\nReason : " + reason);
    }
}

// Where the current track starts and ends on the open medium: a CD track's own
// stretch of its disc (whose times count from the disc's lead-in), else the
// whole medium.
int64_t TMainForm::TrackStartMs() const {
    return CdTrack > 0 ? MediaPlayer1->TrackPosition(CdTrack) : 0;
}

int64_t TMainForm::TrackEndMs() const {
    return CdTrack > 0 ? MediaPlayer1->TrackPosition(CdTrack) + MediaPlayer1->TrackLength(CdTrack)
                       : MediaPlayer1->Length();
}

void TMainForm::MediaPlayer1Notify() {
    if (Closing || PlayingJingles) {
        return;
    }
    const MediaMode mode = MediaPlayer1->Mode();
    Label8->setText(QString::fromLatin1(ModeNames[static_cast<size_t>(mode)].data()));
    Label8->adjustSize();
    Label8->repaint();
    IsRecording = mode == MediaMode::Recording;
    if (!IsRecording && !EndingRecording && MediaPlayer1->HoldsRecording() &&
        !MediaPlayer1->RecordingError().empty()) {
        // The input failed or ended, or the file is full: the user decides
        // about what was recorded, as after Stop.
        RecordingEndedByItself();
    }
    // A recording that has stopped is at its end, but it is no track that has
    // played: no back-announcement and no jingles follow it.
    if (MediumOpen() && !MediaPlayer1->HoldsRecording() &&
        MediaPlayer1->Position() > TrackEndMs() - 2 && !IsRecording) {
        Playing = false;
        TrackEnded = true;
        MediaPlayer1->SetPosition(TrackStartMs());
        SpeakBackAnnouncement();
        PlayJingles();
    }
    PlayingJingles = false;
    MediaPlayer1->SetNotify(true);
}

void TMainForm::MediaPlayer1Click(MediaButton button, bool& doDefault) {
    doDefault = false;
    if (StartingTrack || EndingRecording) {
        return;
    }
    if (IsRecording && button != MediaButton::Record && button != MediaButton::Stop) {
        return;
    }
    if (Playlist.empty() && button != MediaButton::Record) {
        return;
    }
    switch (button) {
        case MediaButton::Record:
            if (!Playing && IsRecording) {
                EndRecording(false);
            } else if (!Playing && !LoopRunning) {
                // Not between two tracks either: the loop's next open would end the recording.
                RecordToWaveFile();
            }
            break;
        case MediaButton::Stop:
            if (IsRecording) {
                EndRecording(true);
            } else if (Playing) {
                Playing = false;
                StopRequested = true;
                OrderPos -= 1;
            }
            break;
        case MediaButton::Play:
            if (!Playing) {
                RunPlayLoop();
            } else if (CdTrack > 0) {
                MediaPlayer1->Play();
            }
            break;
        case MediaButton::Step:
            MediaPlayer1->SetPosition(
                std::min<int64_t>(MediaPlayer1->Position() + StepSize, TrackEndMs() - 1));
            if (Playing) {
                MediaPlayer1->Play();
            }
            break;
        case MediaButton::Back:
            MediaPlayer1->SetPosition(std::max<int64_t>(MediaPlayer1->Position() - StepSize, 0));
            if (CdTrack > 0) {
                // Stepping back never leaves the CD track for the one before it.
                MediaPlayer1->SetPosition(
                    std::max(MediaPlayer1->Position(), MediaPlayer1->TrackPosition(CdTrack)));
            }
            if (Playing) {
                MediaPlayer1->Play();
            }
            break;
        case MediaButton::Next:
        case MediaButton::Prev:
            if (MediumOpen()) {
                MediaPlayer1->SetPosition(0);
            }
            if (button == MediaButton::Prev) {
                OrderPos = OrderPos <= 0 ? Count() - 1 : OrderPos - 1;
            } else {
                OrderPos = OrderPos >= Count() - 1 ? 0 : OrderPos + 1;
            }
            if (Playing && CdTrack < 1) {
                PickEntry();
                OrderPos -= 1;
                Playing = false;
            } else if (Playing) {
                // The disc plays on past the track: the list restarts in list
                // order from the chosen position.
                Playing = false;
                StopRequested = true;
                OrderPos -= 1;
                Timer3.start();
            } else if (!StartTrack()) {
                return;
            }
            break;
        default:
            break;
    }
    LastPosition = static_cast<int32_t>(MediaPlayer1->Position());
    if (!Playlist.empty()) {
        UpdateDisplay();
        MediaPlayer1Notify();
    }
}

void TMainForm::CheckBox1ContextPopup() {
    if (MediaPlayer1->FileName().empty()) {
        return;
    }
    if (!SeamlessLooping) {
        SeamlessLooping = true;
        PlaySoundLoop(MediaPlayer1->FileName());
        CheckBox1->setStyleSheet(QStringLiteral("color: blue"));
    } else {
        SeamlessLooping = false;
        StopSounds();
        CheckBox1->setStyleSheet(QString());
    }
}

void TMainForm::trknamContextPopup() {
    MoveOutPending = !MoveOutPending;
    trknam->setStyleSheet(MoveOutPending ? QStringLiteral("color: red") : QString());
}
