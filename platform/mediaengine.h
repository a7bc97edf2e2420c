// The media engine behind the media control: opens one medium at a time,
// plays, stops and seeks it, tells when playing has completed, and records.
// No widgets: the button row (TMediaPlayer, platform/mediaplayer) drives it
// and shows its video frames.
//
// Each opened medium is a GStreamer playbin that decodes it; its sound joins
// the player's one sound output (platform/soundoutput) while it plays, and its
// video frames are handed over through OnFrame, or go to the sink named by
// ZUREZOZA_VIDEO_SINK. In real time a video's frames are shown in step with
// its sound as the output makes it heard.
//
// A CD track file (TrackNN.cda, platform/cdaudio) opens its whole disc as one
// medium: Position and Length count over the disc, in ms from the start of its
// lead-in, TrackPosition and TrackLength locate its tracks, and its sound is read
// from the drive or image on GStreamer's streaming thread. Any other medium is a
// single track starting at 0.
//
// Timing: Position is what has been heard. When a medium has been decoded to
// its end the play completes (OnNotify) while its last few hundred ms are still
// to be heard; the output plays them, and whatever is played next follows them
// without a gap.
//
// Threading: every call comes from the user-interface thread, and every
// notification is delivered on it. Messages of a medium that has since been
// closed or replaced are dropped. Open blocks until the medium is ready (the
// window keeps handling events meanwhile); every other call returns at once.
//
// Recording (StartRecording, Stop, Save) goes through a WaveRecorder: the file
// named by FileName, a WAV file, is recorded into in its own format.
//
// Failures: Open throws MediaError with a readable text. Play, Stop, Length and a
// position write throw MediaError("No MCI device open") when nothing is open;
// Position, Mode and the capabilities then answer neutral values.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/mediamode.h"
#include "platform/mixer.h"
#include "platform/soundoutput.h"

class WaveRecorder;
typedef struct _GstMessage GstMessage;

class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the open medium can do.
enum MediaCapability : unsigned {
    mpCanPlay = 1,
    mpCanStep = 2,
    mpCanRecord = 4,
    mpCanEject = 8,
    mpUsesWindow = 16,  // the medium has video
};

class MediaEngine : public QObject {
    Q_OBJECT

public:
    explicit MediaEngine(QObject* parent = nullptr);
    ~MediaEngine() override;

    // The file the next Open opens; "" means no current medium.
    void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }
    const std::string& FileName() const { return fileName_; }

    // Closes any open medium, then opens FileName and returns once its length and
    // video size are known, positioned at its start and stopped. Throws MediaError
    // for a missing, unknown, damaged or unplayable file, and at once for anything
    // but a regular file (a folder, FIFO, socket or device, also behind a link).
    void Open();

    // Closes the medium; nothing is open afterwards. A medium that played to its
    // end is still heard to its end. Never throws.
    void Close();

    // Plays from the current position and returns at once. When the medium has
    // been played to its end (or fails while playing), OnNotify runs once,
    // unless Notify was set false just before this call.
    void Play();

    // Stops at once where it is heard, keeping that position, so that the next
    // Play continues there. Ends a recording, keeping what was recorded for Save.
    void Stop();

    // Closes any medium and starts recording into the WAV file FileName, in that
    // file's format; Mode is Recording until Stop. Returns once the first sound
    // has been captured (at most about two seconds). Throws MediaError("No MCI
    // device open") when nothing is open, and a readable MediaError when the
    // file cannot be recorded into or no sound input can be opened.
    void StartRecording();

    // Starts the sound input ahead of a recording (true), while the user is
    // asked what to record, or stops it when no recording follows (false).
    void PrepareRecording(bool prepare);

    // Writes what was recorded into FileName as a WAV file in its format, then
    // opens that file to be played. Throws MediaError when there is no recording
    // or the file cannot be written (it then stays as it was).
    void Save();

    // True while a recording is open: from StartRecording until Save or the next
    // Open or Close, whether it still records or has been stopped.
    bool HoldsRecording() const;

    // Why the open recording ended by itself; empty while it records or after it was stopped.
    std::string RecordingError() const;

    // The position heard, from the start of the medium. 0 when nothing is open.
    int64_t Position() const;

    // Seeks to `ms` (clamped to the medium) and leaves the medium stopped there.
    void SetPosition(int64_t ms);

    // The length of the medium; for a disc, from its first track's start to its end.
    int64_t Length() const;

    // The number of tracks: a disc's tracks (data tracks included), else 1.
    int Tracks() const;

    // The number of the first track: as the disc numbers it (normally 1), else 1.
    int FirstTrack() const;

    // Where track `n` starts, and how long it is (see TMediaPlayer).
    int64_t TrackPosition(int n) const;
    int64_t TrackLength(int n) const;

    MediaMode Mode() const;

    // True while sound of the medium is still to be heard: while it plays, and
    // after it played to its end until its last sample has been heard.
    bool Sounding() const;

    // Whether the next command reports its completion (only Play has one to
    // report). Applies to the next command only.
    void SetNotify(bool notify);

    // MediaCapability bits of the open medium; 0 when nothing is open.
    unsigned Capabilities() const;

    // The video's own size (pixel aspect applied); empty for sound alone.
    QSize VideoSize() const;

    // The mixer line the medium's sound follows: "CD audio" for a disc, else
    // "wave output".
    MixerLineType LineType() const;

    // The gain (linear) the medium's sound is played at besides its line, for
    // levelling; applies at once and to the next media opened.
    void SetGain(double gain);

    // What is left out of the silence of files opened from now on: their
    // silence at the start and end (segues), and the rest of a file that falls
    // silent too long (dead air, told in one line on stderr). The position
    // stays the file's own time.
    void SetSilence(const SoundFeed::Silence& silence) { silence_ = silence; }

    // Runs when a Play completes (see Play).
    std::function<void()> OnNotify;
    // Runs when the first sound of a Play is heard.
    std::function<void()> OnFirstAudio;
    // Runs with each video frame to show.
    std::function<void(QImage frame)> OnFrame;

private:
    struct Medium;

    void HandleMessage(Medium* medium, GstMessage* message);
    void HaltPlay(Medium& medium);
    // Keeps the sound of `medium`, played to its end, fading out apart from it.
    void KeepFading(Medium& medium);
    // Silences at once the medium before that is still fading out.
    void CutFading();
    void RequireOpen() const;
    bool TakeNotify();
    void ApplyGain();

    std::string fileName_;
    std::unique_ptr<Medium> medium_;
    std::unique_ptr<WaveRecorder> recorder_;
    Medium* opening_ = nullptr;
    bool notifySet_ = false;
    bool notifyValue_ = true;
    double gain_ = 1.0;
    SoundFeed::Silence silence_;
    // The sound of the medium before, fading out under this one.
    std::shared_ptr<SoundInput> fading_;
};
