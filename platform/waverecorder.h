// The wave recorder: records sound into an existing WAV file in that file's
// own format, for the media control's Record.
//
// The sound comes from the desktop's default input, or from the GStreamer
// source that ZUREZOZA_AUDIO_SOURCE describes (a gst-launch description such as
// "audiotestsrc wave=sine freq=440 is-live=true"). It is converted, resampled
// and encoded into the file's format (see CaptureChainFor) on GStreamer's
// threads, which write the bytes to a temporary file beside the target, named
// "." + name + ".~" + process id + "." + n. Until Save the target stays exactly
// as it was; Save puts the recording in its place in one rename, so a crash or
// a full disk never leaves it half-written. The temporary's chunk sizes are
// brought up to date once a second, so that what a killed process left is a
// WAV file of all but its last second (see RecoverRecordings, record/).
//
// Threading: every call comes from the user-interface thread, and OnEnded runs
// on it. Stop and a failing Open or Start wait in a local event loop (the window
// keeps handling events) for at most a few seconds; every other call returns at
// once.
//
// Failures: Open, Start and Save throw RecordError with a readable text; Stop
// and Discard never throw.
#pragma once

#include <gst/gst.h>

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/codeccatalogue.h"

class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WaveRecorder {
public:
    WaveRecorder();
    // Discards whatever has not been saved.
    ~WaveRecorder();
    WaveRecorder(const WaveRecorder&) = delete;
    WaveRecorder& operator=(const WaveRecorder&) = delete;

    // Discards any recording, reads the format of the WAV file `fileName` (its
    // "fmt " chunk) and makes the sound input ready, without recording yet.
    // Throws RecordError for a file that is missing or no WAV file, a format
    // that cannot be recorded, a folder where the temporary file cannot be
    // made, and "No sound input could be opened: <reason>" when the input
    // cannot be made or does not start.
    void Open(const std::string& fileName);

    // Starts recording and returns once the first sound has been captured (or
    // after at most two seconds of a silent input); Recording() is true from
    // then on. Throws RecordError when nothing is open or it was started before,
    // and "No sound input could be opened: <reason>" when the input fails to start.
    void Start();

    // Ends recording, keeping everything captured so far: the input is drained
    // through the encoder before this returns (at most a few seconds). Nothing
    // happens when not recording.
    void Stop();

    // Stops, then writes what was recorded into the file as a WAV file in its
    // format (the "fmt " chunk exactly as it was, then a "data" chunk with the
    // sound) and closes the recording. Throws RecordError when nothing is open
    // or the file cannot be written; the file then stays as it was.
    void Save();

    // Stops and throws away what was recorded; the file stays as it was. Never throws.
    void Discard();

    bool IsOpen() const;

    // True from Start until Stop, Save, Discard or the end of capturing by itself.
    bool Recording() const;

    // How much has been recorded (from the bytes captured and the format's
    // average bytes per second). 0 when nothing is open.
    int64_t Position() const;

    // The bytes of sound captured so far (in the file's format), in bytes.
    int64_t CapturedBytes() const;

    // The file being recorded into; empty when nothing is open.
    const std::string& FileName() const;

    // The format recorded in; valid while open.
    const WaveFormat& Format() const;

    // Why capturing ended by itself (the input failed, the file reached the
    // largest size a WAV file can hold, a write to the disk failed); empty otherwise.
    const std::string& Error() const;

    // Runs when capturing ends by itself while recording; Recording() is false
    // and Error() tells why. What was captured until then can still be saved.
    std::function<void()> OnEnded;

private:
    struct Session;

    void HandleMessage(Session* session, GstMessage* message);
    void HandleInputEnd(Session& session, const std::string& why);
    // Waits in a local event loop for at most `ms`, until `session.wait` is
    // quit; false when the recorder or the session went away meanwhile.
    bool WaitFor(Session& session, int ms);

    std::unique_ptr<QObject> receiver_;
    std::unique_ptr<Session> session_;
    std::string fileName_;
    std::string error_;
    // Counts the sessions, so that a wait knows whether its session is still the one open.
    uint64_t serial_ = 0;
    // Expires with this recorder: a wait that outlives it returns without touching it.
    std::shared_ptr<bool> alive_;
};

// Starts the sound input before a recording is opened (when the user asks to
// record, before the questions of file and format), so that none of its
// sound is lost to the time a sound server takes to hand over the first of a
// new capture; and stops it when no recording follows. Open starts it itself
// when it does not run.
void WarmRecordingInput();
void CoolRecordingInput();

// For tests: makes a recording count as full after `bytes` bytes of sound
// (0 goes back to the most a WAV file can hold).
void SetLargestRecordingForTests(int64_t bytes);
