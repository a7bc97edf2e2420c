// The one sound output of the player: a long-lived GStreamer pipeline that owns
// the only audio sink and mixes every sound the player makes into it. Tracks,
// the sound of videos, each utterance, jingles and the seamless loop join it
// as inputs, each with a gain of its own, and leave it, while the output keeps
// running; so a track that ends and the next that starts follow each other
// without a gap.
//
//   input: appsrc ! audioconvert ! audioresample ! caps ─┐
//   input: ...                                          ─┤
//                     audiomixer ! master volume ! true-peak limiter ! sink
//
// The sink is the one ZUREZOZA_AUDIO_SINK describes, else autoaudiosink. A
// sink that keeps time (pulsesink, "fakesink sync=true") makes the output run
// in real time: the mixer runs on its own clock, so sound that arrives for a
// moment already heard is left out, and silence is mixed while nothing plays.
// A sink that does not ("fakesink sync=false", "wavenc ! filesink") makes it
// run as fast as the inputs deliver, for tests and measurements.
//
// Timing: every input has a place on the output's time line, its join time,
// from which its sound follows sample after sample. An input joins at the
// earliest moment the mixer can still take, but never before the end of the
// last input that played to its end, so that a sound started right after
// another ended follows it seamlessly (the one that ended is still being
// heard). What an input has played is told from what the output has made
// audible, not from what was pushed into it.
//
// Threading: Join, the input's UI-side calls and Close come from the
// user-interface thread; Push and End from any one thread per input (a
// GStreamer streaming thread, a synthesis worker). Notifications run on the
// user-interface thread. Nothing blocks the user-interface thread; Push blocks
// its caller while the output has a few hundred ms of the input waiting.
//
// Failures: a sink that cannot be made or fails ends every input at once (they
// count as played out) and is built anew for the next input; the failure is
// printed once on stderr.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QObject>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class SoundOutput;
class Broadcaster;

// The format everything is mixed in.
inline constexpr int kOutputRate = 44100;
inline constexpr int kOutputChannels = 2;

// What an input is to the others: the voice ducks the music under it.
enum class SoundRole { Music, Voice };

// Music under a voice goes down over this long before the voice's first
// sample and comes back over kDuckUp after its last.
inline constexpr GstClockTime kDuckDown = 300 * GST_MSECOND;
inline constexpr GstClockTime kDuckUp = 800 * GST_MSECOND;

// One sound joined to the output. Made by SoundOutput::Join; whoever holds it
// last lets it go, on any thread (it is destroyed on the user-interface thread).
class SoundInput {
public:
    // Leaves the output: a sound that has ended plays out to its end first; one
    // that has not is silenced at once.
    ~SoundInput();
    SoundInput(const SoundInput&) = delete;
    SoundInput& operator=(const SoundInput&) = delete;

    // Adds `buffer` (ownership taken; raw audio in the caps of the last
    // SetCaps) after what came before. Blocks while the output holds enough of
    // this input; returns GST_FLOW_FLUSHING once the input has been left.
    GstFlowReturn Push(GstBuffer* buffer);

    // The format of the buffers pushed from now on.
    void SetCaps(GstCaps* caps);

    // No more sound comes: the input plays out what it has.
    void End();

    // Leaves the output at once, silenced: a Push waiting for room returns
    // GST_FLOW_FLUSHING, as every later one does. User-interface thread.
    void Leave();

    // How much of this input has been heard so far, in ms from its first
    // sample; it stops at what was pushed.
    int64_t HeardMs() const;

    // Where its first sample is on the output's time line (ns of running time).
    GstClockTime JoinTime() const;

    // True once the input has ended and all of it has been heard (or the output failed).
    bool PlayedOut() const;

    // The gain, linear (1.0 as it came), applied from the next mixed moment on.
    void SetGain(double gain);

    // Music that crossfades: its last `length` of sound fades out while the
    // music that joins after it fades in over the same time, each on an
    // equal-power curve. It is decoded that much further ahead, so that its
    // end is known in time. Before the first Push; user-interface thread.
    void SetCrossfade(GstClockTime length);

    // Runs once when the first sample is heard.
    std::function<void()> OnFirstHeard;
    // Runs once when the input has ended and its last sample has been heard.
    std::function<void()> OnPlayedOut;

    // Its part of the output's pipeline; only the output knows what it holds.
    struct Branch;

private:
    friend class SoundOutput;
    explicit SoundInput(std::shared_ptr<Branch> branch);

    std::shared_ptr<Branch> branch_;
};

// The audio sink of a decoding pipeline (a playbin's "audio-sink") whose
// sound goes to the output: what the sink is given on GStreamer's streaming
// thread is pushed into the input the feed is set to, while it has one, and
// its end of stream ends that input. Without an input the sound is dropped.
// The feed must outlive the pipeline's streaming (the pipeline set to NULL).
//
// Silence (every sample under a threshold) can be left out where it is of no
// use: at the start and end of a medium (segues), and a medium that stays
// silent too long is ended (dead air). Silence is held back while it lasts
// (up to kHeldSilence), so that what follows it decides: more sound lets it
// through, the end drops it.
class SoundFeed {
public:
    ~SoundFeed();

    // The sink, floating; null when appsink is missing. It takes 32-bit float.
    GstElement* MakeSink();

    // What the feed leaves out, set before the pipeline plays.
    struct Silence {
        double thresholdDb = -50;  // dBFS: quieter than this is silence
        bool trim = false;         // leave out the silence at the start and end
        double deadAirSeconds = 0;  // end after this much silence inside; 0: never
        double crossfadeSeconds = 0;  // with trim: the next comes in over the last seconds
    };
    void SetSilence(const Silence& silence);

    // The input from now on (user-interface thread); the one before is let go.
    void Set(std::shared_ptr<SoundInput> input);
    std::shared_ptr<SoundInput> Current();

    // How much silence at the start has been left out, ms.
    int64_t SkippedMs() const;
    // True once the medium was ended for dead air.
    bool DeadAir() const { return deadAir_; }

    // Whether `samples` (interleaved float) hold sound over `threshold`
    // (linear); `first` and `last` are its first and last such frame.
    static bool FindSound(const float* samples, size_t frames, int channels, float threshold,
                          size_t* first, size_t* last);

private:
    static GstFlowReturn NewSample(GstAppSink* sink, gpointer data);
    static void Eos(GstAppSink* sink, gpointer data);
    // Streaming thread: a buffer decoded, through the rules of Silence.
    GstFlowReturn Take(GstBuffer* buffer, GstCaps* caps);
    GstFlowReturn PushHeld(size_t keepFrames);
    void DropHeld();

    std::mutex lock_;
    std::shared_ptr<SoundInput> input_;

    Silence silence_;
    // Streaming thread only.
    int rate_ = 0;
    int channels_ = 0;
    bool soundStarted_ = false;
    std::deque<GstBuffer*> held_;  // silence held back, oldest first
    size_t heldFrames_ = 0;
    size_t silentRun_ = 0;  // frames of silence in a row
    std::atomic<uint64_t> skippedFrames_{0};
    std::atomic<int> skippedRate_{0};
    std::atomic<bool> deadAir_{false};
};

// The most silence a feed holds back at a time, s.
inline constexpr double kHeldSilence = 10;

class SoundOutput : public QObject {
    Q_OBJECT

public:
    // The output of the process, built on first use.
    static SoundOutput& Instance();

    // Joins a new input whose sound will come in `caps` (raw audio; taken;
    // null when SetCaps tells it before the first Push). Its first sample is
    // heard after everything that ended before it. Null when the output cannot
    // be built (the reason was printed).
    // A voice that joins while music plays is placed kDuckDown after the
    // point where the music starts going down, when ducking is on.
    std::shared_ptr<SoundInput> Join(GstCaps* caps, SoundRole role = SoundRole::Music);

    // How far music goes down under a voice, dB; 0 turns ducking off. Applies
    // to voices that join from now on.
    void SetDucking(double db);

    // True when the output runs in real time (a sink that keeps time).
    bool RealTime() const;

    // The master gain (linear) on everything mixed: the "wave output" line
    // where the sink has no volume of its own in the sound server.
    void SetMasterGain(double gain);

    // Hands everything mixed, levelled and limited as it is heard, to
    // `broadcaster` (nullptr: to none). While there is one, the output keeps
    // running when nothing plays, so that the broadcast goes on with silence.
    void SetBroadcaster(Broadcaster* broadcaster);

    // Whether the local sink sounds; off, it plays silence (a station without
    // speakers) while the broadcast goes on.
    void SetLocal(bool on);

    // Ends the output: what it has made is written out (a file sink finishes
    // its file) and every input leaves. The next Join builds it anew, with the
    // sink ZUREZOZA_AUDIO_SINK then names.
    void Close();

    // The output's time line now: what is being heard, in ns of running time.
    GstClockTime HeardTime() const;

    // Makes `pipeline` (about to play from its running time 0) run on the
    // output's clock so that its running time 0 comes when `joinTime` of the
    // output is heard: its video sink shows frames with the sound. Nothing
    // happens when the output does not run in real time.
    void FollowClock(GstElement* pipeline, GstClockTime joinTime);

    // The output's pipeline; only the output knows what it holds.
    struct Pipeline;

signals:
    // The sound server changed the output's own volume (0.0 to 1.0).
    void StreamVolumeChanged(double level);

private:
    friend class SoundInput;

    SoundOutput();
    ~SoundOutput() override;

    bool Build();
    // Learns how late what is mixed is heard (real time only).
    void UpdateLatency();
    void Leave(const std::shared_ptr<SoundInput::Branch>& branch, bool cut);
    void Remove(const std::shared_ptr<SoundInput::Branch>& branch);
    void HandleMessage(GstMessage* message);
    void Fail(const std::string& reason);
    void ScheduleCues();
    void ArmCueTimer();
    void FireDueCues();
    void IdleCheck();
    // Plays a paused output again.
    void Wake();
    // Gives a mixed block to the broadcast and silences it locally when asked.
    void Tap(float* samples, size_t frames);

    std::unique_ptr<Pipeline> pipeline_;
    double duckDb_ = 10;
    std::mutex tapLock_;
    Broadcaster* broadcaster_ = nullptr;
    std::atomic<bool> local_{true};
};
