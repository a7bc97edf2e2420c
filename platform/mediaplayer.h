// The media control: a row of media buttons in front of the media engine
// (platform/mediaengine), which opens one medium at a time, plays, stops and
// seeks it, tells when playing has completed, and records. The control shows
// the engine's video frames on the VideoSurface given by SetDisplay.
//
// User-interface thread only; see MediaEngine for what each operation does,
// what blocks and what fails.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/mediaengine.h"
#include "platform/mediamode.h"
#include "platform/mixer.h"

class QToolButton;
class VideoSurface;

// The buttons of the control, numbered as the click handler receives them.
enum class MediaButton { Play, Pause, Stop, Next, Prev, Step, Back, Record, Eject };

enum class TimeFormat { Milliseconds };

class TMediaPlayer : public QWidget {
    Q_OBJECT

public:
    explicit TMediaPlayer(QWidget* parent = nullptr);
    ~TMediaPlayer() override;

    void SetFileName(std::string fileName) { engine_.SetFileName(std::move(fileName)); }
    const std::string& FileName() const { return engine_.FileName(); }

    void Open();
    void Close();
    void Play() { engine_.Play(); }
    void Stop() { engine_.Stop(); }
    void StartRecording();
    void Save() { engine_.Save(); }
    void PrepareRecording(bool prepare) { engine_.PrepareRecording(prepare); }
    bool HoldsRecording() const { return engine_.HoldsRecording(); }
    std::string RecordingError() const { return engine_.RecordingError(); }
    int64_t Position() const { return engine_.Position(); }
    void SetPosition(int64_t ms) { engine_.SetPosition(ms); }
    int64_t Length() const { return engine_.Length(); }
    int Tracks() const { return engine_.Tracks(); }
    int FirstTrack() const { return engine_.FirstTrack(); }
    int64_t TrackPosition(int n) const { return engine_.TrackPosition(n); }
    int64_t TrackLength(int n) const { return engine_.TrackLength(n); }
    // Times are always milliseconds; kept for the callers that set it after Open.
    void SetTimeFormat(TimeFormat) {}
    MediaMode Mode() const { return engine_.Mode(); }
    bool Sounding() const { return engine_.Sounding(); }
    void SetNotify(bool notify) { engine_.SetNotify(notify); }
    unsigned Capabilities() const { return engine_.Capabilities(); }
    MixerLineType LineType() const { return engine_.LineType(); }
    // The gain (linear) of the medium's sound for levelling.
    void SetGain(double gain) { engine_.SetGain(gain); }
    // What is left out of the silence of files opened from now on.
    void SetSilence(const SoundFeed::Silence& silence) { engine_.SetSilence(silence); }

    // Read right after Open: the video's own size at (0, 0). Write: where the
    // video is drawn on the display surface.
    QRect DisplayRect() const;
    void SetDisplayRect(const QRect& rect);

    // The surface video frames are drawn on; null draws nowhere.
    void SetDisplay(VideoSurface* surface);

    // Runs when a Play completes (see MediaEngine::Play).
    std::function<void(TMediaPlayer* sender)> OnNotify;

    // Runs for a click on a button; the control performs no action of its own,
    // whatever the handler leaves in doDefault.
    std::function<void(TMediaPlayer* sender, MediaButton button, bool& doDefault)> OnClick;

    // Runs when the sound of a Play is first heard.
    std::function<void()> OnFirstAudio;

    // The button for `button`; null for the hidden Pause and Eject.
    QToolButton* Button(MediaButton button) const;

private:
    void CreateButtons();

    MediaEngine engine_;
    QPointer<VideoSurface> display_;
    QRect displayRect_;
};
