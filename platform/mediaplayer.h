// The media control: opens one medium at a time, plays, stops and seeks it, and
// tells when playing has completed; shown as a row of media buttons.
//
// Built on a GStreamer playbin per opened medium. Audio goes to the desktop's
// default output, or to the sink named by ZUREZOZA_AUDIO_SINK; video frames are
// drawn into the VideoSurface given by SetDisplay (GStreamer never opens a window
// of its own), or go to the sink named by ZUREZOZA_VIDEO_SINK.
//
// A CD track file (TrackNN.cda, platform/cdaudio) opens its whole disc as one
// medium: Position and Length count over the disc, in ms from the start of its
// lead-in, TrackPosition and TrackLength locate its tracks, and its sound is read
// from the drive or image on GStreamer's streaming thread. Any other medium is a
// single track starting at 0.
//
// Threading: every call comes from the user-interface thread, and every
// notification (OnNotify, OnFirstAudio, frames) is delivered on it. GStreamer's
// streaming threads hand their messages over; messages of a medium that has since
// been closed or replaced are dropped. Open blocks until the medium is ready (the
// window keeps handling events meanwhile); every other call returns at once.
//
// Recording (StartRecording, Stop, Save) goes through a WaveRecorder: the file
// named by FileName, a WAV file, is recorded into in its own format; the sound is
// captured and encoded on GStreamer's threads.
//
// Failures: Open throws MediaError with a readable text. Play, Stop, Length and a
// position write throw MediaError("No MCI device open") when nothing is open;
// Position, Mode and the capabilities then answer neutral values.
#pragma once

#include <gst/gst.h>

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/mediamode.h"
#include "platform/mixer.h"

class BusBridge;
class QToolButton;
class VideoSurface;
class WaveRecorder;

class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The buttons of the control, numbered as the click handler receives them.
enum class MediaButton { Play, Pause, Stop, Next, Prev, Step, Back, Record, Eject };

// What the open medium can do.
enum MediaCapability : unsigned {
    mpCanPlay = 1,
    mpCanStep = 2,
    mpCanRecord = 4,
    mpCanEject = 8,
    mpUsesWindow = 16,  // the medium has video
};

enum class TimeFormat { Milliseconds };

class TMediaPlayer : public QWidget {
    Q_OBJECT

public:
    explicit TMediaPlayer(QWidget* parent = nullptr);
    ~TMediaPlayer() override;

    // The file the next Open opens; "" means no current medium.
    void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }
    const std::string& FileName() const { return fileName_; }

    // Closes any open medium, then opens FileName and returns once its length and
    // video size are known, positioned at its start and stopped. Throws MediaError
    // for a missing, unknown, damaged or unplayable file, and at once for anything
    // but a regular file (a folder, FIFO, socket or device, also behind a link).
    void Open();

    // Closes the medium; nothing is open afterwards. Never throws.
    void Close();

    // Plays from the current position and returns at once. When the medium plays
    // to its end (or fails while playing), OnNotify runs once, unless Notify was
    // set false just before this call.
    void Play();

    // Stops, keeping the position, so that the next Play continues there. Ends a
    // recording, keeping what was recorded for Save.
    void Stop();

    // Closes any medium and starts recording into the WAV file FileName, in that
    // file's format; Mode is Recording until Stop. Returns once the first sound
    // has been captured (at most about two seconds). Throws MediaError("No MCI
    // device open") when nothing is open, and a readable MediaError when the
    // file cannot be recorded into or no sound input can be opened ("No sound
    // input could be opened: ...").
    void StartRecording();

    // Writes what was recorded into FileName as a WAV file in its format, then
    // opens that file to be played. Throws MediaError when there is no recording
    // or the file cannot be written (it then stays as it was).
    void Save();

    // True while a recording is open: from StartRecording until Save or the next
    // Open or Close, whether it still records or has been stopped.
    bool HoldsRecording() const;

    // Why the open recording ended by itself (its input failed or ended, the
    // file became full); empty while it records or after it was stopped.
    std::string RecordingError() const;

    // The position from the start of the medium. 0 when nothing is open.
    int64_t Position() const;

    // Seeks to `ms` (clamped to the medium) and leaves the medium stopped there;
    // the caller plays again when it wants sound.
    void SetPosition(int64_t ms);

    // The length of the medium; for a disc, from its first track's start to its end.
    int64_t Length() const;

    // The number of tracks: a disc's tracks (data tracks included), else 1.
    int Tracks() const;

    // The number of the first track: as the disc numbers it (normally 1), else 1.
    int FirstTrack() const;

    // Where track `n` starts, and how long it is; a file's only track is the
    // whole file. TrackPosition answers 0 for a track the medium does not have or
    // when nothing is open; TrackLength answers 0 for an unknown track and throws
    // MediaError("No MCI device open") when nothing is open.
    int64_t TrackPosition(int n) const;
    int64_t TrackLength(int n) const;

    // Times are always milliseconds; kept for the callers that set it after Open.
    void SetTimeFormat(TimeFormat) {}

    MediaMode Mode() const;

    // Whether the next command reports its completion (only Play has one to
    // report). Applies to the next command only; afterwards completions are
    // reported again.
    void SetNotify(bool notify);

    // MediaCapability bits of the open medium; 0 when nothing is open.
    unsigned Capabilities() const;

    // Read right after Open: the video's own size at (0, 0). Write: where the
    // video is drawn on the display surface.
    QRect DisplayRect() const;
    void SetDisplayRect(const QRect& rect);

    // The surface video frames are drawn on; null draws nowhere.
    void SetDisplay(VideoSurface* surface);

    // The mixer line whose volume this control's playback follows: "CD audio"
    // while a disc is open, else "wave output".
    MixerLineType LineType() const;

    // Runs when a Play completes (see Play).
    std::function<void(TMediaPlayer* sender)> OnNotify;

    // Runs for a click on a button; the control performs no action of its own,
    // whatever the handler leaves in doDefault.
    std::function<void(TMediaPlayer* sender, MediaButton button, bool& doDefault)> OnClick;

    // Runs when the sound of a Play starts: the output has its first data and
    // the medium runs.
    std::function<void()> OnFirstAudio;

    // The button for `button`; null for the hidden Pause and Eject.
    QToolButton* Button(MediaButton button) const;

private:
    struct Medium;

    void CreateButtons();
    void HandleMessage(Medium* medium, GstMessage* message);
    void HaltPlay(Medium& medium);
    void RequireOpen() const;
    bool TakeNotify();
    void ApplyVolume();
    void SyncVolumeFromStream();
    void SendFrame(QImage frame);

    std::string fileName_;
    std::unique_ptr<Medium> medium_;
    std::unique_ptr<WaveRecorder> recorder_;
    Medium* opening_ = nullptr;
    bool notifySet_ = false;
    bool notifyValue_ = true;
    QPointer<VideoSurface> display_;
    QRect displayRect_;
};
