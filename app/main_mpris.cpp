// The main window as a media player of the desktop (MPRIS over D-Bus): what it
// shows is pushed to the bus service, and what clients ask for goes through
// the window's own media buttons and seek bar, so that the player's rules
// (announcements, jingles, resume, the gates while recording or opening) apply.
//
// States as clients see them:
// - "Playing" while a track plays, and while the play loop runs between two
//   tracks (announcement, back-announcement, jingles, opening the next one);
//   a CD track that a seek has stopped, waiting for Play, is "Paused".
// - "Paused" when nothing plays and the open track stands past its start: Stop
//   keeps the position and Play continues from there.
// - "Stopped" otherwise: no list, no open track, a track at its start (the end
//   of the list, a track chosen with Next while stopped), or a recording.
// Stop and Pause both press the Stop button (which pauses), Play presses Play,
// Next and Previous the buttons of the same names, Seek and SetPosition move
// the seek bar's way. Pause does nothing between two tracks, as Stop does there.
// While recording, clients can neither play nor end the recording.
#include <QElapsedTimer>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/coverart.h"
#include "app/main.h"
#include "platform/cdaudio.h"
#include "platform/mediaplayer.h"
#include "platform/mixer.h"
#include "platform/mpris.h"
#include "platform/textcodec.h"
#include "platform/windowlist.h"
#include "support/fields.h"
#include "support/paths.h"

namespace {

// A position further than this from where the last look and the time since
// put it counts as a jump (a seek, a track starting over), told with Seeked.
constexpr int64_t kJumpToleranceMs = 1000;

// The number a track tag starts with ("7" of "7/12"); 0 when there is none.
int LeadingNumber(const std::string& text) {
    const std::string trimmed = TrimText(text);
    int number = 0;
    std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
    return std::max(number, 0);
}

// A file:// URL naming exactly the bytes of `path`.
QString FileUrl(const std::string& path) {
    return QStringLiteral("file://") +
           QString::fromLatin1(QUrl::toPercentEncoding(
               QByteArray::fromRawData(path.data(), static_cast<qsizetype>(path.size())), "/"));
}

class MprisLink : public QObject {
public:
    explicit MprisLink(TMainForm& form) : QObject(&form), form_(form) {
        service_ = new MprisService(QStringLiteral("zurezoza"), QStringLiteral("ZURezoza"),
                                    QStringLiteral("zurezoza"), this);
        service_->PositionUs = [this] { return std::max<int64_t>(PositionMs(), 0) * 1000; };
        service_->BeforeRead = [this] { Refresh(); };
        service_->OnRaise = [this] { BringToFront(&form_); };
        service_->OnQuit = [this] { form_.close(); };
        service_->OnPlay = [this] { Play(); };
        service_->OnPause = [this] { Pause(); };
        service_->OnStop = [this] { Pause(); };
        service_->OnPlayPause = [this] {
            if (Status() == MprisStatus::Playing) {
                Pause();
            } else {
                Play();
            }
        };
        service_->OnNext = [this] { Press(MediaButton::Next); };
        service_->OnPrevious = [this] { Press(MediaButton::Prev); };
        service_->OnSeek = [this](int64_t offsetUs) { Seek(offsetUs); };
        service_->OnSetPosition = [this](const QString& trackId, int64_t positionUs) {
            SetPosition(trackId, positionUs);
        };
        service_->OnSetVolume = [this](double volume) { SetVolume(volume); };
        connect(&form_, &TMainForm::TrackStarted, this, [this] {
            startedFile_ = form_.MediaPlayer1->FileName();
            startedTrack_ = StartedTrack(form_.StartedOrderPos);
            Refresh();
        });
        // What clients were told is compared with the window at each refresh of
        // its position display, so that the bus costs no wake-ups of its own.
        connect(&form_.Timer2, &QTimer::timeout, this, &MprisLink::Refresh);
    }

    void Start() {
        if (!service_->Register()) {
            return;  // the player works on without the bus
        }
        Refresh();
    }

private:
    // The track last started is still the current one: it is open (not a
    // recording, not a medium since closed), or the play loop is between it
    // and the next (jingles and the next track's opening use the medium too).
    bool HasTrack() const {
        const TMediaPlayer& player = *form_.MediaPlayer1;
        return !form_.Playlist.empty() && !form_.IsRecording && !player.HoldsRecording() &&
               !startedFile_.empty() && (player.FileName() == startedFile_ || form_.LoopRunning);
    }

    // The medium holds the track last started.
    bool TrackOpen() const {
        const TMediaPlayer& player = *form_.MediaPlayer1;
        return HasTrack() && player.Mode() != MediaMode::NotReady &&
               player.FileName() == startedFile_;
    }

    // The position from the current track's start; -1 without one.
    int64_t PositionMs() const {
        if (!TrackOpen()) {
            return -1;
        }
        return form_.MediaPlayer1->Position() - form_.TrackStartMs();
    }

    int64_t LengthMs() const { return form_.TrackEndMs() - form_.TrackStartMs(); }

    MprisStatus Status() const {
        if (form_.IsRecording) {
            return MprisStatus::Stopped;
        }
        if (form_.Playing) {
            return form_.CdTrack > 0 && form_.MediaPlayer1->Mode() != MediaMode::Playing
                       ? MprisStatus::Paused
                       : MprisStatus::Playing;
        }
        if (form_.LoopRunning && !form_.StopRequested && !form_.Closing) {
            return MprisStatus::Playing;
        }
        return PositionMs() > 0 ? MprisStatus::Paused : MprisStatus::Stopped;
    }

    // The track just started, named after its order position.
    MprisTrack StartedTrack(int32_t orderPos) const {
        MprisTrack track;
        const TTrackInfo& info = form_.TrackInfo;
        track.trackId = QStringLiteral("/org/zurezoza/track/%1").arg(orderPos);
        try {
            track.lengthUs = std::max<int64_t>(LengthMs(), 0) * 1000;
        } catch (const MediaError&) {
            // Closed meanwhile: the length stays unknown.
        }
        track.title = DisplayText(TrimText(info.Title));
        if (track.title.isEmpty()) {
            track.title = DisplayText(startedFile_.substr(startedFile_.rfind('/') + 1));
        }
        track.artist = DisplayText(TrimText(info.Artist));
        track.album = DisplayText(TrimText(info.Album));
        track.url = FileUrl(startedFile_);
        track.trackNumber = LeadingNumber(info.Track);
        const std::string year = TrimText(info.Year);
        if (year.size() == 4 && std::all_of(year.begin(), year.end(), [](char c) {
                return c >= '0' && c <= '9';
            })) {
            track.year = QString::fromStdString(year);
        }
        track.genre = DisplayText(TrimText(info.Genre));
        track.artUrl = ArtUrlOf(startedFile_);
        return track;
    }

    // The picture of a file, or the one beside the CUE sheet a CD track comes from.
    static QString ArtUrlOf(const std::string& file) {
        std::string media = file;
        std::string folder = file.substr(0, file.rfind('/') + 1);
        if (IsCdTrackFileName(file)) {
            const std::optional<CdTrackFile> track = ReadCdTrackFile(file);
            media.clear();
            folder = track && IsCueSheet(track->source)
                         ? track->source.substr(0, track->source.rfind('/') + 1)
                         : std::string();
        }
        const std::string art = CoverArtOf(media, folder, UserCacheDir() + "art/");
        return art.empty() ? QString() : FileUrl(art);
    }

    MprisState State() const {
        MprisState state;
        state.status = Status();
        state.track = HasTrack() ? startedTrack_ : MprisTrack();
        state.volume =
            MixerLineOf(form_.CdTrack > 0 ? MixerLineType::CdAudio : MixerLineType::WaveOutput)
                .Level();
        const bool usable = !form_.Playlist.empty() && !form_.IsRecording;
        state.canPlay = state.canPause = state.canGoNext = state.canGoPrevious = usable;
        state.canSeek = usable && TrackOpen();
        return state;
    }

    void Refresh() {
        try {
            const MprisState state = State();
            const int64_t position = PositionMs();
            const bool sameTrack = state.track.trackId == service_->State().track.trackId;
            service_->SetState(state);
            if (sameTrack && position >= 0 && lastPositionMs_ >= 0) {
                const int64_t expected =
                    lastPositionMs_ + (lastMoving_ ? sinceLast_.elapsed() : int64_t{0});
                if (std::abs(position - expected) > kJumpToleranceMs) {
                    service_->EmitSeeked(position * 1000);
                }
            }
            NoteWhereItStands(position);
        } catch (const MediaError&) {
            // A medium closing meanwhile: the next look tells.
        }
    }

    // What the next refresh measures a jump from.
    void NoteWhereItStands(int64_t positionMs) {
        lastPositionMs_ = positionMs;
        lastMoving_ = form_.MediaPlayer1->Mode() == MediaMode::Playing;
        sinceLast_.start();
    }

    void Press(MediaButton button) {
        if (form_.IsRecording) {
            return;
        }
        bool doDefault = false;
        form_.MediaPlayer1Click(button, doDefault);
        Refresh();
    }

    void Play() { Press(MediaButton::Play); }

    // The Stop button ends a recording too; a client never does.
    void Pause() {
        if (form_.Playing) {
            Press(MediaButton::Stop);
        }
    }

    void Seek(int64_t offsetUs) {
        if (!service_->State().canSeek || !TrackOpen()) {
            return;
        }
        const int64_t target = std::max<int64_t>(PositionMs() + offsetUs / 1000, 0);
        if (target > LengthMs()) {
            Press(MediaButton::Next);
            return;
        }
        SeekTo(target);
    }

    void SetPosition(const QString& trackId, int64_t positionUs) {
        // A position meant for another track, or outside this one, is ignored.
        if (!service_->State().canSeek || !TrackOpen() || trackId != startedTrack_.trackId ||
            positionUs < 0 || positionUs / 1000 > LengthMs()) {
            return;
        }
        SeekTo(positionUs / 1000);
    }

    void SeekTo(int64_t ms) {
        form_.SeekInTrack(ms);
        const int64_t position = PositionMs();
        service_->EmitSeeked(std::max<int64_t>(position, 0) * 1000);
        NoteWhereItStands(position);
        Refresh();
    }

    // Through the volume bar, so that the window shows it; the bar's line is
    // the current medium's.
    void SetVolume(double volume) {
        const int bar = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100));
        if (form_.volbar->value() == bar) {
            form_.volbarChange();  // the line may have moved since the bar last followed it
        } else {
            form_.volbar->setValue(bar);
        }
        Refresh();
    }

    TMainForm& form_;
    MprisService* service_;
    std::string startedFile_;
    MprisTrack startedTrack_;
    int64_t lastPositionMs_ = -1;
    bool lastMoving_ = false;
    QElapsedTimer sinceLast_;
};

}  // namespace

void TMainForm::StartMpris() {
    // An instance that hands its list to a running one closes at once: it
    // stays off the bus rather than show the desktop a second player for a moment.
    if (Timer1Job == 1 && Timer1.isActive()) {
        return;
    }
    if (findChild<MprisService*>() != nullptr) {
        return;
    }
    (new MprisLink(*this))->Start();
}
