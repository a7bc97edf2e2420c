#include "platform/soundoutput.h"

#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>
#include <gst/audio/streamvolume.h>

#include <QDateTime>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/broadcast.h"
#include "platform/gstbridge.h"
#include "platform/limiter.h"
#include "platform/mixer.h"

namespace {

// How much sound the mixer makes at a time. In real time larger blocks cost
// less CPU. Not in real time the mixer may finish a block before the sound
// that follows comes, which leaves up to a block of silence between them:
// there, where CPU is spent as fast as it goes anyway, blocks are small.
constexpr GstClockTime kBlock = 50 * GST_MSECOND;
constexpr GstClockTime kFastBlock = 20 * GST_MSECOND;

// In real time, how long the mixer waits for an input that is late with its
// sound, and how far ahead of the mixer a new input is placed: it must reach
// the mixer before its place is mixed.
constexpr GstClockTime kMixerLatency = 30 * GST_MSECOND;
constexpr GstClockTime kJoinMargin = 10 * GST_MSECOND;

// How late the sink plays what the mixer makes. The mixer hands a block on
// only once its end and its latency have passed, so the sink must play it at
// least that late or it comes too late and is cut; the latency it reports
// counts neither.
constexpr GstClockTime kOutputLatency = kBlock + kMixerLatency + 20 * GST_MSECOND;

// How much of an input waits in the output before Push blocks: enough to ride
// out a slow read, little enough that what feeds it is not far ahead of what
// is heard.
constexpr GstClockTime kQueued = 200 * GST_MSECOND;

// After an input's sound, silence is pushed up to the end of the block after
// the one holding its last sample, so that a mixer that waits for every input
// (not in real time) can finish that block. In real time only this much
// goes, to push out what a resampler holds back.
constexpr GstClockTime kFlush = 10 * GST_MSECOND;

// A real-time output with nothing to play pauses after this long (ms), so
// that it keeps no core busy.
constexpr int kIdlePauseMs = 3000;

// The true-peak ceiling: -1 dBFS.
constexpr float kCeiling = 0.891f;

GstCaps* MixCaps() {
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout",
                               G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, kOutputRate,
                               "channels", G_TYPE_INT, kOutputChannels, nullptr);
}

// Whether the sink keeps time: some element in it syncs to the clock, or none
// says it does not (autoaudiosink chooses a sink that does).
bool KeepsTime(GstElement* sink) {
    bool syncs = false;
    bool unsynced = false;
    auto look = [&](GstElement* element) {
        if (GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "sync");
            spec != nullptr && spec->value_type == G_TYPE_BOOLEAN) {
            gboolean sync = FALSE;
            g_object_get(element, "sync", &sync, nullptr);
            (sync ? syncs : unsynced) = true;
        }
    };
    look(sink);
    if (GST_IS_BIN(sink) && std::string(G_OBJECT_TYPE_NAME(sink)) != "GstAutoAudioSink") {
        GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(sink));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
            look(GST_ELEMENT(g_value_get_object(&item)));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(elements);
    }
    return syncs || !unsynced;
}

// The element of `bin` (or `bin` itself) whose volume the sound server shows
// as the application's; null when there is none.
GstElement* StreamVolumeOf(GstElement* bin) {
    if (GST_IS_STREAM_VOLUME(bin)) {
        return GST_ELEMENT(gst_object_ref(bin));
    }
    if (!GST_IS_BIN(bin)) {
        return nullptr;
    }
    GstElement* found = nullptr;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (found == nullptr && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (GST_IS_STREAM_VOLUME(element)) {
            found = GST_ELEMENT(gst_object_ref(element));
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return found;
}

}  // namespace

// ---------------------------------------------------------------------------

struct SoundInput::Branch {
    SoundOutput::Pipeline* pipeline = nullptr;  // while it is part of the output
    SoundInput* input = nullptr;                // while its owner lives (UI thread)
    // The elements belong to the pipeline; the source is held here too: a
    // producer may still be pushing into it when the branch leaves.
    GstElement* source = nullptr;
    GstElement* convert = nullptr;
    GstElement* resample = nullptr;
    GstElement* format = nullptr;
    GstPad* mixerPad = nullptr;

    // Where its first sample is on the output's time line; moved later by
    // the first Push when the mixer has passed it meanwhile.
    std::atomic<GstClockTime> join{0};

    SoundRole role = SoundRole::Music;
    // Music: the end of what has passed on its way into the mixer, on the
    // output's time line; ducking can start no sooner.
    std::atomic<GstClockTime> probedEnd{0};
    // Voice: the ducking it started, or -1; set under `lock`.
    std::atomic<int> duckId{-1};

    // Music: how long it crossfades into what follows, and where it fades
    // in and out on the output's time line (NONE: it does not).
    GstClockTime crossfade = 0;
    std::atomic<GstClockTime> fadeInFrom{GST_CLOCK_TIME_NONE};
    std::atomic<GstClockTime> fadeOutFrom{GST_CLOCK_TIME_NONE};
    std::atomic<GstClockTime> fadeLength{0};

    std::mutex lock;
    GstCaps* caps = nullptr;
    int rate = 0;
    int bytesPerFrame = 0;
    // What was pushed before the last change of caps, and frames since.
    GstClockTime pushedBefore = 0;
    uint64_t framesSince = 0;
    std::atomic<GstClockTime> pushed{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> left{false};
    GstClockTime end = GST_CLOCK_TIME_NONE;  // under lock, once ended

    // User-interface thread.
    bool firstHeard = false;
    bool playedOut = false;
    bool removed = false;
    bool followed = false;  // its end has moved the output's follow point
    double gain = 1.0;

    ~Branch() {
        if (caps != nullptr) {
            gst_caps_unref(caps);
        }
        if (source != nullptr) {
            gst_object_unref(source);
        }
    }
};

struct SoundOutput::Pipeline {
    GstElementPtr pipeline;
    GstElement* mixer = nullptr;
    GstElement* format = nullptr;  // the mixer's output caps; the limiter works after it
    // The master gain where the sink has no volume of its own, applied with the limiter.
    std::atomic<float> masterGain{1.0f};
    GstElement* sink = nullptr;
    GstElementPtr streamVolume;
    std::unique_ptr<BusBridge> bridge;
    bool realTime = true;
    bool paused = false;
    bool failed = false;
    GstClockTime latency = 0;

    // The end of what the mixer has made so far, on the output's time line.
    std::atomic<GstClockTime> mixedEnd{0};
    // Not before this does a new input start: the end of the last input that
    // played to its end.
    std::mutex followLock;
    GstClockTime follow = 0;

    std::vector<std::shared_ptr<SoundInput::Branch>> branches;
    std::unique_ptr<TruePeakLimiter> limiter;
    QTimer cueTimer;
    QTimer idleTimer;
    qint64 idleSince = 0;
    // Expires with this pipeline: reports of an output closed are dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // A cue check is queued from the streaming thread (not in real time).
    std::atomic<bool> cueQueued{false};

    // The music goes down from `down` on, and back up from `up` on (NONE
    // while the voice speaks), to `gain` (linear).
    struct Duck {
        int id;
        GstClockTime down;
        GstClockTime up;
        float gain;
    };
    std::mutex duckLock;
    std::vector<Duck> ducks;
    int nextDuck = 0;

    // Where music that crossfades began to fade out, for the music that
    // joins there to fade in (user-interface thread).
    GstClockTime fadeFrom = GST_CLOCK_TIME_NONE;
    GstClockTime fadeLength = 0;
};

namespace {

// The gain of music at `t` under `ducks`: the lowest any of them asks for.
// The level moves linearly in dB.
float DuckGainAt(const std::vector<SoundOutput::Pipeline::Duck>& ducks, GstClockTime t) {
    float lowest = 1.0f;
    for (const auto& duck : ducks) {
        double depth = 0;  // 0 .. 1 of the way down
        if (t >= duck.down) {
            depth = std::min(1.0, static_cast<double>(t - duck.down) / kDuckDown);
        }
        if (duck.up != GST_CLOCK_TIME_NONE && t >= duck.up) {
            depth = std::min(depth, 1.0 - std::min(1.0, static_cast<double>(t - duck.up) / kDuckUp));
        }
        if (depth > 0) {
            const double db = 20 * std::log10(duck.gain) * depth;
            lowest = std::min(lowest, static_cast<float>(std::pow(10.0, db / 20)));
        }
    }
    return lowest;
}

// On a music input's way into the mixer (mixed format, on the output's time
// line): notes how far it has come, and lowers it where a voice ducks it.
GstPadProbeReturn DuckProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* branch = static_cast<SoundInput::Branch*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!GST_BUFFER_PTS_IS_VALID(buffer) || !GST_BUFFER_DURATION_IS_VALID(buffer)) {
        return GST_PAD_PROBE_OK;
    }
    const GstClockTime start = GST_BUFFER_PTS(buffer);
    const GstClockTime end = start + GST_BUFFER_DURATION(buffer);
    branch->probedEnd = end;
    SoundOutput::Pipeline* pipeline = branch->pipeline;
    if (pipeline == nullptr) {
        return GST_PAD_PROBE_OK;
    }
    std::vector<SoundOutput::Pipeline::Duck> ducks;
    {
        std::lock_guard guard(pipeline->duckLock);
        for (const auto& duck : pipeline->ducks) {
            if (duck.down < end && (duck.up == GST_CLOCK_TIME_NONE || duck.up + kDuckUp > start)) {
                ducks.push_back(duck);
            }
        }
    }
    const GstClockTime fadeLength = branch->fadeLength;
    const GstClockTime fadeIn = branch->fadeInFrom;
    const GstClockTime fadeOut = branch->fadeOutFrom;
    const bool fadingIn = fadeIn != GST_CLOCK_TIME_NONE && fadeIn + fadeLength > start;
    const bool fadingOut = fadeOut != GST_CLOCK_TIME_NONE && fadeOut < end;
    if (ducks.empty() && !fadingIn && !fadingOut) {
        return GST_PAD_PROBE_OK;
    }
    // Equal power: the sine of a quarter turn in, its cosine out.
    auto gainAt = [&](GstClockTime t) {
        float gain = DuckGainAt(ducks, t);
        const double quarter = std::acos(0.0);
        if (fadingIn && fadeLength > 0) {
            const double u = t <= fadeIn ? 0 : std::min(1.0, double(t - fadeIn) / fadeLength);
            gain *= static_cast<float>(std::sin(quarter * u));
        }
        if (fadingOut && fadeLength > 0 && t > fadeOut) {
            const double u = std::min(1.0, double(t - fadeOut) / fadeLength);
            gain *= static_cast<float>(std::cos(quarter * u));
        }
        return gain;
    };
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
        return GST_PAD_PROBE_OK;
    }
    auto* samples = reinterpret_cast<float*>(map.data);
    const size_t frames = map.size / (sizeof(float) * kOutputChannels);
    // The gain is worked out every 32 frames (0.7 ms) and moved to in between.
    constexpr size_t kStep = 32;
    float from = gainAt(start);
    for (size_t f = 0; f < frames; f += kStep) {
        const size_t n = std::min(kStep, frames - f);
        const GstClockTime t = start + gst_util_uint64_scale(f + n, GST_SECOND, kOutputRate);
        const float to = gainAt(t);
        for (size_t i = 0; i < n; ++i) {
            const float gain = from + (to - from) * static_cast<float>(i + 1) / static_cast<float>(n);
            for (int c = 0; c < kOutputChannels; ++c) {
                samples[(f + i) * kOutputChannels + static_cast<size_t>(c)] *= gain;
            }
        }
        from = to;
    }
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

// Ends the ducking a voice started: the music comes back from `at` on.
void EndDuck(SoundOutput::Pipeline& pipeline, int id, GstClockTime at) {
    std::lock_guard guard(pipeline.duckLock);
    for (auto& duck : pipeline.ducks) {
        if (duck.id == id && duck.up == GST_CLOCK_TIME_NONE) {
            duck.up = at;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------

SoundInput::SoundInput(std::shared_ptr<Branch> branch) : branch_(std::move(branch)) {
    branch_->input = this;
}

SoundInput::~SoundInput() {
    branch_->input = nullptr;
    SoundOutput::Instance().Leave(branch_, !branch_->ended);
}

void SoundInput::Leave() {
    SoundOutput::Instance().Leave(branch_, true);
}

void SoundInput::SetCaps(GstCaps* caps) {
    Branch& b = *branch_;
    GstAudioInfo info;
    if (caps == nullptr || !gst_audio_info_from_caps(&info, caps)) {
        return;
    }
    {
        std::lock_guard guard(b.lock);
        if (b.caps != nullptr && gst_caps_is_equal(b.caps, caps)) {
            return;
        }
        if (b.rate > 0) {
            b.pushedBefore += gst_util_uint64_scale(b.framesSince, GST_SECOND, b.rate);
        }
        b.framesSince = 0;
        b.rate = GST_AUDIO_INFO_RATE(&info);
        b.bytesPerFrame = GST_AUDIO_INFO_BPF(&info);
        gst_caps_replace(&b.caps, caps);
    }
    if (!b.left) {
        gst_app_src_set_caps(GST_APP_SRC(b.source), caps);
    }
}

GstFlowReturn SoundInput::Push(GstBuffer* buffer) {
    Branch& b = *branch_;
    if (b.left || b.ended || b.rate <= 0) {
        gst_buffer_unref(buffer);
        return b.left ? GST_FLOW_FLUSHING : GST_FLOW_EOS;
    }
    buffer = gst_buffer_make_writable(buffer);
    const auto frames = gst_buffer_get_size(buffer) / static_cast<gsize>(b.bytesPerFrame);
    GstClockTime start;
    GstClockTime stop;
    {
        std::lock_guard guard(b.lock);
        if (b.pushed == 0 && b.framesSince == 0 && b.pushedBefore == 0) {
            // Sound that comes later than its place (a slow synthesis, say)
            // starts where the mixer is now instead of losing its beginning.
            if (SoundOutput::Pipeline* pipeline = b.pipeline) {
                const GstClockTime earliest = pipeline->mixedEnd + kJoinMargin;
                if (earliest > b.join) {
                    b.join = earliest;
                }
            }
        }
        start = b.pushedBefore + gst_util_uint64_scale(b.framesSince, GST_SECOND, b.rate);
        b.framesSince += frames;
        stop = b.pushedBefore + gst_util_uint64_scale(b.framesSince, GST_SECOND, b.rate);
    }
    GST_BUFFER_PTS(buffer) = b.join + start;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = stop - start;
    GST_BUFFER_OFFSET(buffer) = GST_BUFFER_OFFSET_NONE;
    GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET_NONE;
    GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DISCONT);
    b.pushed = stop;
    // Blocks while kQueued is waiting; FLUSHING once the branch has been taken out.
    return gst_app_src_push_buffer(GST_APP_SRC(b.source), buffer);
}

void SoundInput::End() {
    Branch& b = *branch_;
    if (b.ended.exchange(true)) {
        return;
    }
    GstClockTime end;
    {
        std::lock_guard guard(b.lock);
        end = b.join + b.pushed;
        b.end = end;
    }
    if (b.duckId >= 0 && b.pipeline != nullptr) {
        EndDuck(*b.pipeline, b.duckId, end);
    }
    // The output learns of the end on its thread (before any message the
    // producer posts after this), where it moves the follow point.
    SoundOutput::Instance().ScheduleCues();
    if (b.left || b.rate <= 0) {
        return;
    }
    // Silence after the end lets a mixer that waits for every input finish the
    // block holding the last sample; nothing of it is counted as sound.
    // A resampler on the way holds a few samples back: a block more goes too.
    // In real time the mixer waits for no input, and a little silence only
    // flushes the resampler; it adds nothing to what follows.
    const bool realTime = b.pipeline != nullptr && b.pipeline->realTime;
    const GstClockTime blockEnd = realTime ? end + kFlush : (end / kFastBlock + 2) * kFastBlock;
    const auto frames = gst_util_uint64_scale(blockEnd - end, b.rate, GST_SECOND) + 1;
    GstBuffer* silence = gst_buffer_new_allocate(nullptr, frames * b.bytesPerFrame, nullptr);
    GstMapInfo map;
    if (gst_buffer_map(silence, &map, GST_MAP_WRITE)) {
        GstAudioInfo info;
        std::lock_guard guard(b.lock);
        if (b.caps != nullptr && gst_audio_info_from_caps(&info, b.caps)) {
            gst_audio_format_info_fill_silence(info.finfo, map.data, map.size);
        }
        gst_buffer_unmap(silence, &map);
    }
    GST_BUFFER_PTS(silence) = end;
    GST_BUFFER_DURATION(silence) = gst_util_uint64_scale(frames, GST_SECOND, b.rate);
    GST_BUFFER_FLAG_SET(silence, GST_BUFFER_FLAG_GAP);
    gst_app_src_push_buffer(GST_APP_SRC(b.source), silence);
}

int64_t SoundInput::HeardMs() const {
    const Branch& b = *branch_;
    const GstClockTime heard = SoundOutput::Instance().HeardTime();
    if (heard == GST_CLOCK_TIME_NONE || heard <= b.join) {
        return 0;
    }
    return static_cast<int64_t>(std::min<GstClockTime>(heard - b.join, b.pushed) / GST_MSECOND);
}

GstClockTime SoundInput::JoinTime() const {
    return branch_->join;
}

bool SoundInput::PlayedOut() const {
    return branch_->playedOut;
}

void SoundInput::SetCrossfade(GstClockTime length) {
    Branch& b = *branch_;
    b.crossfade = length;
    if (b.source != nullptr && !b.removed) {
        g_object_set(b.source, "max-time", static_cast<guint64>(kQueued + length), nullptr);
    }
}

void SoundInput::SetGain(double gain) {
    Branch& b = *branch_;
    b.gain = gain;
    if (b.mixerPad != nullptr && !b.removed) {
        g_object_set(b.mixerPad, "volume", gain, nullptr);
    }
}

// ---------------------------------------------------------------------------

SoundFeed::~SoundFeed() {
    DropHeld();
}

GstElement* SoundFeed::MakeSink() {
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (sink == nullptr) {
        return nullptr;
    }
    // The output keeps the time, not this sink: sound is handed over as it is
    // decoded, in the samples the output mixes (and silence is judged in).
    GstCaps* raw = gst_caps_from_string("audio/x-raw,format=F32LE,layout=interleaved");
    g_object_set(sink, "caps", raw, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(raw);
    GstAppSinkCallbacks callbacks{};
    callbacks.eos = Eos;
    callbacks.new_sample = NewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    return sink;
}

void SoundFeed::SetSilence(const Silence& silence) {
    silence_ = silence;
}

std::shared_ptr<SoundInput> SoundFeed::Current() {
    std::lock_guard guard(lock_);
    return input_;
}

void SoundFeed::Set(std::shared_ptr<SoundInput> input) {
    std::shared_ptr<SoundInput> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::move(input_);
        input_ = std::move(input);
    }
    // Silence held back belongs to where the decoder was before.
    DropHeld();
    skippedFrames_ = 0;
    // Let go outside the lock: a streaming thread may be waiting for it.
    previous.reset();
}

int64_t SoundFeed::SkippedMs() const {
    const int rate = skippedRate_;
    return rate > 0 ? static_cast<int64_t>(skippedFrames_ * 1000 / static_cast<uint64_t>(rate)) : 0;
}

bool SoundFeed::FindSound(const float* samples, size_t frames, int channels, float threshold,
                          size_t* first, size_t* last) {
    const auto width = static_cast<size_t>(channels);
    bool found = false;
    for (size_t f = 0; f < frames; ++f) {
        for (size_t c = 0; c < width; ++c) {
            if (std::abs(samples[f * width + c]) > threshold) {
                if (!found) {
                    *first = f;
                    found = true;
                }
                *last = f;
                break;
            }
        }
    }
    return found;
}

namespace {

size_t FramesOf(GstBuffer* buffer, int channels) {
    return gst_buffer_get_size(buffer) / (sizeof(float) * static_cast<size_t>(channels));
}

// Frames [from, to) of `buffer`, sharing its memory.
GstBuffer* FramesPart(GstBuffer* buffer, int channels, size_t from, size_t to) {
    const size_t bytes = sizeof(float) * static_cast<size_t>(channels);
    return gst_buffer_copy_region(buffer, GST_BUFFER_COPY_MEMORY, from * bytes, (to - from) * bytes);
}

GstFlowReturn PushTo(SoundInput& input, GstBuffer* buffer) {
    const GstFlowReturn flow = input.Push(buffer);
    // The end of this input is not the end of what is decoded, which may go
    // on into another input.
    return flow == GST_FLOW_EOS ? GST_FLOW_FLUSHING : flow;
}

}  // namespace

void SoundFeed::DropHeld() {
    std::lock_guard guard(lock_);
    for (GstBuffer* buffer : held_) {
        gst_buffer_unref(buffer);
    }
    held_.clear();
    heldFrames_ = 0;
    silentRun_ = 0;
}

GstFlowReturn SoundFeed::PushHeld(size_t keepFrames) {
    for (;;) {
        GstBuffer* buffer = nullptr;
        std::shared_ptr<SoundInput> input;
        {
            std::lock_guard guard(lock_);
            if (held_.empty() || heldFrames_ - FramesOf(held_.front(), channels_) < keepFrames) {
                return GST_FLOW_OK;
            }
            buffer = held_.front();
            held_.pop_front();
            heldFrames_ -= FramesOf(buffer, channels_);
            input = input_;
        }
        if (!input) {
            gst_buffer_unref(buffer);
            continue;
        }
        // Pushed outside the lock: a push may wait for the output.
        if (const GstFlowReturn flow = PushTo(*input, buffer); flow != GST_FLOW_OK) {
            return flow;
        }
    }
}

GstFlowReturn SoundFeed::Take(GstBuffer* buffer, GstCaps* caps) {
    std::shared_ptr<SoundInput> input = Current();
    if (!input) {
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    input->SetCaps(caps);
    GstAudioInfo info;
    const bool watching = silence_.trim || silence_.deadAirSeconds > 0;
    if (!watching || !gst_audio_info_from_caps(&info, caps) ||
        GST_AUDIO_INFO_FORMAT(&info) != GST_AUDIO_FORMAT_F32LE) {
        return PushTo(*input, buffer);
    }
    rate_ = GST_AUDIO_INFO_RATE(&info);
    channels_ = GST_AUDIO_INFO_CHANNELS(&info);
    const auto threshold = static_cast<float>(std::pow(10.0, silence_.thresholdDb / 20));
    size_t frames = FramesOf(buffer, channels_);
    size_t first = 0;
    size_t last = 0;
    bool sound = false;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        sound = FindSound(reinterpret_cast<const float*>(map.data), frames, channels_, threshold,
                          &first, &last);
        gst_buffer_unmap(buffer, &map);
    }
    const auto deadAirFrames = static_cast<size_t>(silence_.deadAirSeconds * rate_);

    // The silence before the first sound is left out.
    if (!soundStarted_ && silence_.trim) {
        skippedRate_ = rate_;
        if (!sound) {
            skippedFrames_ += frames;
            gst_buffer_unref(buffer);
            return GST_FLOW_OK;
        }
        if (first > 0) {
            skippedFrames_ += first;
            GstBuffer* rest = FramesPart(buffer, channels_, first, frames);
            gst_buffer_unref(buffer);
            buffer = rest;
            frames -= first;
            last -= first;
            first = 0;
        }
    }
    soundStarted_ = true;

    size_t run = 0;
    size_t held = 0;
    {
        std::lock_guard guard(lock_);
        run = silentRun_ + (sound ? first : frames);
        held = heldFrames_;
    }
    // Silence that lasted too long inside the medium, then sound or more
    // silence than is held back: dead air. Silence that ends with the medium
    // (the end comes while it is held) is not.
    const bool heldFull = static_cast<double>(held + frames) >= kHeldSilence * rate_;
    if (deadAirFrames > 0 && run >= deadAirFrames && (sound || heldFull)) {
        gst_buffer_unref(buffer);
        if (!silence_.trim) {
            // It plays as much silence as it took to tell.
            PushHeld(held > deadAirFrames ? held - deadAirFrames : 0);
        }
        DropHeld();
        deadAir_ = true;
        input->End();
        return GST_FLOW_EOS;
    }
    if (!sound) {
        {
            std::lock_guard guard(lock_);
            held_.push_back(buffer);
            heldFrames_ += frames;
            silentRun_ += frames;
        }
        // Held back no more than so much: the oldest goes on.
        return PushHeld(static_cast<size_t>(kHeldSilence * rate_));
    }
    // Sound: what was held goes first, then this up to its last sound; the
    // silence after that waits.
    if (const GstFlowReturn flow = PushHeld(0); flow != GST_FLOW_OK) {
        gst_buffer_unref(buffer);
        return flow;
    }
    GstBuffer* tail = nullptr;
    if (last + 1 < frames) {
        tail = FramesPart(buffer, channels_, last + 1, frames);
        GstBuffer* head = FramesPart(buffer, channels_, 0, last + 1);
        gst_buffer_unref(buffer);
        buffer = head;
    }
    {
        std::lock_guard guard(lock_);
        silentRun_ = tail != nullptr ? frames - last - 1 : 0;
        if (tail != nullptr) {
            held_.push_back(tail);
            heldFrames_ += frames - last - 1;
        }
    }
    return PushTo(*input, buffer);
}

GstFlowReturn SoundFeed::NewSample(GstAppSink* sink, gpointer data) {
    auto* feed = static_cast<SoundFeed*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) {
        return GST_FLOW_OK;
    }
    const GstFlowReturn flow =
        feed->Take(gst_buffer_ref(gst_sample_get_buffer(sample)), gst_sample_get_caps(sample));
    gst_sample_unref(sample);
    return flow;
}

void SoundFeed::Eos(GstAppSink*, gpointer data) {
    auto* feed = static_cast<SoundFeed*>(data);
    // Silence at the end: left out with segues, else it plays.
    if (!feed->silence_.trim) {
        feed->PushHeld(0);
    }
    feed->DropHeld();
    if (std::shared_ptr<SoundInput> input = feed->Current()) {
        input->End();
    }
}

// ---------------------------------------------------------------------------

SoundOutput& SoundOutput::Instance() {
    static SoundOutput* output = new SoundOutput;  // lives as long as the process
    return *output;
}

SoundOutput::SoundOutput() {
    EnsureGStreamer();
    // The "wave output" line is the output's master: the sound server's volume
    // of the output where the sink has one, else the master gain.
    MixerLine& wave = MixerLineOf(MixerLineType::WaveOutput);
    connect(&wave, &MixerLine::Changed, this, [this, &wave] { SetMasterGain(wave.Level()); });
    connect(this, &SoundOutput::StreamVolumeChanged, &wave, &MixerLine::TakeOutsideLevel);
}

SoundOutput::~SoundOutput() = default;

bool SoundOutput::RealTime() const {
    return !pipeline_ || pipeline_->realTime;
}

bool SoundOutput::Build() {
    GstElement* sink = MakeAudioSink();
    if (sink == nullptr) {
        std::fprintf(stderr, "zurezoza: no audio sink can be made (ZUREZOZA_AUDIO_SINK, autoaudiosink)\n");
        return false;
    }
    auto p = std::make_unique<Pipeline>();
    p->pipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("output"))));
    GstElement* bin = p->pipeline.get();
    p->realTime = KeepsTime(sink);
    // In real time the mixer keeps time itself and mixes silence while nothing
    // plays (force-live can only be given when the element is made).
    p->mixer = gst_element_factory_make_full("audiomixer", "name", "mixer", "force-live",
                                             static_cast<gboolean>(p->realTime), nullptr);
    GstElement* mixFormat = gst_element_factory_make("capsfilter", nullptr);

    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    p->sink = sink;
    p->format = mixFormat;
    for (GstElement* element : {p->mixer, mixFormat, convert, resample}) {
        if (element == nullptr) {
            gst_object_unref(gst_object_ref_sink(sink));
            std::fprintf(stderr, "zurezoza: the GStreamer elements of the sound output "
                                 "(audiomixer, audioconvert, audioresample) are missing\n");
            return false;
        }
    }
    gst_bin_add_many(GST_BIN(bin), p->mixer, mixFormat, convert, resample, sink, nullptr);
    GstCaps* caps = MixCaps();
    g_object_set(mixFormat, "caps", caps, nullptr);
    // Sound that was not changed on its way (one input at unity gain) reaches a
    // 16-bit sink bit for bit, silence as silence: no dither noise is added.
    gst_util_set_object_arg(G_OBJECT(convert), "dithering", "none");
    gst_util_set_object_arg(G_OBJECT(convert), "noise-shaping", "none");
    gst_caps_unref(caps);
    g_object_set(p->mixer, "output-buffer-duration",
                 static_cast<guint64>(p->realTime ? kBlock : kFastBlock), nullptr);
    if (p->realTime) {
        g_object_set(p->mixer, "latency", static_cast<guint64>(kMixerLatency),
                     "ignore-inactive-pads", TRUE, nullptr);
    }
    if (!gst_element_link_many(p->mixer, mixFormat, convert, resample, sink, nullptr)) {
        std::fprintf(stderr, "zurezoza: the audio sink does not take the mixed sound\n");
        return false;
    }

    // The master gain and the limiter work on the mixed sound in place, and the
    // probe keeps count of what the mixer has made.
    p->limiter = std::make_unique<TruePeakLimiter>(kOutputChannels, kOutputRate, kCeiling);
    Pipeline* raw = p.get();
    GstPad* masterOut = gst_element_get_static_pad(mixFormat, "src");
    gst_pad_add_probe(
        masterOut, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
            auto* pipeline = static_cast<Pipeline*>(data);
            GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
                auto* samples = reinterpret_cast<float*>(map.data);
                const size_t count = map.size / sizeof(float);
                if (const float gain = pipeline->masterGain; gain != 1.0f) {
                    for (size_t i = 0; i < count; ++i) {
                        samples[i] *= gain;
                    }
                }
                pipeline->limiter->Process(samples, count / kOutputChannels);
                SoundOutput::Instance().Tap(samples, count / kOutputChannels);
                gst_buffer_unmap(buffer, &map);
            }
            if (GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_DURATION_IS_VALID(buffer)) {
                pipeline->mixedEnd = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
            }
            if (!pipeline->realTime && !pipeline->cueQueued.exchange(true)) {
                QueueWhileAlive(&SoundOutput::Instance(), pipeline->alive,
                                [] { SoundOutput::Instance().FireDueCues(); });
            }
            return GST_PAD_PROBE_OK;
        },
        raw, nullptr);
    gst_object_unref(masterOut);

    p->bridge = std::make_unique<BusBridge>(bin, this,
                                            [this](GstMessage* message) { HandleMessage(message); });
    p->cueTimer.setSingleShot(true);
    p->cueTimer.setTimerType(Qt::PreciseTimer);
    connect(&p->cueTimer, &QTimer::timeout, this, &SoundOutput::FireDueCues);
    p->idleTimer.setInterval(1000);
    connect(&p->idleTimer, &QTimer::timeout, this, &SoundOutput::IdleCheck);
    if (p->realTime) {
        gst_pipeline_set_latency(GST_PIPELINE(bin), kOutputLatency);
    }
    pipeline_ = std::move(p);

    if (gst_element_set_state(bin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        pipeline_.reset();
        std::fprintf(stderr, "zurezoza: the audio output cannot be started\n");
        return false;
    }
    if (pipeline_->realTime) {
        // A live output is playing at once; one that is not prerolls on the
        // first sound, which has yet to come.
        gst_element_get_state(bin, nullptr, nullptr, 2 * GST_SECOND);
    }
    if (pipeline_ && pipeline_->failed) {
        pipeline_.reset();
        return false;
    }
    if (pipeline_->realTime) {
        UpdateLatency();
        pipeline_->idleTimer.start();
    }
    pipeline_->streamVolume.reset(StreamVolumeOf(sink));
    SetMasterGain(MixerLineOf(MixerLineType::WaveOutput).Level());
    if (GstElement* volume = pipeline_->streamVolume.get()) {
        g_signal_connect(volume, "notify::volume",
                         G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer) {
                             const double level = gst_stream_volume_get_volume(
                                 GST_STREAM_VOLUME(object), GST_STREAM_VOLUME_FORMAT_LINEAR);
                             QMetaObject::invokeMethod(
                                 &SoundOutput::Instance(),
                                 [level] { emit SoundOutput::Instance().StreamVolumeChanged(level); },
                                 Qt::QueuedConnection);
                         }),
                         nullptr);
    }
    return true;
}

void SoundOutput::SetDucking(double db) {
    duckDb_ = std::max(0.0, db);
}

void SoundOutput::UpdateLatency() {
    if (!pipeline_ || !pipeline_->realTime) {
        return;
    }
    GstQuery* query = gst_query_new_latency();
    if (gst_element_query(pipeline_->pipeline.get(), query)) {
        gboolean live = FALSE;
        GstClockTime min = 0;
        gst_query_parse_latency(query, &live, &min, nullptr);
        pipeline_->latency = std::max(min, kOutputLatency);
    }
    gst_query_unref(query);
}

GstClockTime SoundOutput::HeardTime() const {
    if (!pipeline_) {
        return GST_CLOCK_TIME_NONE;
    }
    const Pipeline& p = *pipeline_;
    if (!p.realTime || p.paused) {
        return p.mixedEnd;
    }
    GstClock* clock = gst_element_get_clock(p.pipeline.get());
    if (clock == nullptr) {
        return p.mixedEnd;
    }
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(p.pipeline.get());
    if (now < base + p.latency) {
        return 0;
    }
    return now - base - p.latency;
}

void SoundOutput::FollowClock(GstElement* pipeline, GstClockTime joinTime) {
    if (!pipeline_ || !pipeline_->realTime || pipeline_->paused) {
        return;
    }
    GstClock* clock = gst_element_get_clock(pipeline_->pipeline.get());
    if (clock == nullptr) {
        return;
    }
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_object_unref(clock);
    gst_element_set_start_time(pipeline, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(pipeline, gst_element_get_base_time(pipeline_->pipeline.get()) +
                                            joinTime + pipeline_->latency);
}

void SoundOutput::SetMasterGain(double gain) {
    if (!pipeline_) {
        return;
    }
    if (GstElement* volume = pipeline_->streamVolume.get()) {
        gst_stream_volume_set_volume(GST_STREAM_VOLUME(volume), GST_STREAM_VOLUME_FORMAT_LINEAR,
                                     gain);
    } else {
        pipeline_->masterGain = static_cast<float>(gain);
    }
}

std::shared_ptr<SoundInput> SoundOutput::Join(GstCaps* caps, SoundRole role) {
    if ((!pipeline_ || pipeline_->failed) && !Build()) {
        if (caps != nullptr) {
            gst_caps_unref(caps);
        }
        return nullptr;
    }
    Pipeline& p = *pipeline_;
    Wake();

    auto branch = std::make_shared<SoundInput::Branch>();
    branch->pipeline = &p;
    branch->source = gst_element_factory_make("appsrc", nullptr);
    if (branch->source != nullptr) {
        gst_object_ref_sink(branch->source);
    }
    branch->convert = gst_element_factory_make("audioconvert", nullptr);
    branch->resample = gst_element_factory_make("audioresample", nullptr);
    branch->format = gst_element_factory_make("capsfilter", nullptr);
    GstCaps* mixCaps = MixCaps();
    g_object_set(branch->format, "caps", mixCaps, nullptr);
    gst_caps_unref(mixCaps);
    g_object_set(branch->source, "format", GST_FORMAT_TIME, "block", TRUE, "max-time",
                 static_cast<guint64>(kQueued), "max-bytes", static_cast<guint64>(0),
                 "max-buffers", static_cast<guint64>(0), nullptr);
    GstBin* bin = GST_BIN(p.pipeline.get());
    gst_bin_add_many(bin, branch->source, branch->convert, branch->resample, branch->format,
                     nullptr);
    gst_element_link_many(branch->source, branch->convert, branch->resample, branch->format,
                          nullptr);
    branch->mixerPad = gst_element_request_pad_simple(p.mixer, "sink_%u");
    GstPad* out = gst_element_get_static_pad(branch->format, "src");
    gst_pad_link(out, branch->mixerPad);
    branch->role = role;
    if (role == SoundRole::Music) {
        gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, DuckProbe, branch.get(), nullptr);
    }
    gst_object_unref(out);

    // Its place on the time line: the earliest the mixer can still take, not
    // before the end of what played to its end.
    GstClockTime earliest = p.mixedEnd;
    if (p.realTime) {
        const GstClockTime heard = HeardTime();
        if (heard != GST_CLOCK_TIME_NONE) {
            earliest = std::max(earliest, heard + p.latency);
        }
        earliest += kJoinMargin;
    }
    {
        std::lock_guard guard(p.followLock);
        branch->join = std::max(earliest, p.follow);
    }
    if (role == SoundRole::Music && p.fadeFrom != GST_CLOCK_TIME_NONE) {
        // Music that follows one that fades out fades in over it.
        if (branch->join == p.fadeFrom) {
            branch->fadeLength = p.fadeLength;
            branch->fadeInFrom = p.fadeFrom;
        }
        p.fadeFrom = GST_CLOCK_TIME_NONE;
    }
    if (role == SoundRole::Music && duckDb_ > 0) {
        // Music that comes in under a voice starts down and comes up after it.
        const GstClockTime join = branch->join;
        for (const auto& voice : p.branches) {
            if (voice->role != SoundRole::Voice || voice->removed || voice->duckId >= 0) {
                continue;
            }
            std::lock_guard guard(voice->lock);
            if (voice->end != GST_CLOCK_TIME_NONE && voice->end <= join) {
                continue;
            }
            std::lock_guard ducking(p.duckLock);
            voice->duckId = p.nextDuck++;
            p.ducks.push_back({voice->duckId, join > kDuckDown ? join - kDuckDown : 0, voice->end,
                               static_cast<float>(std::pow(10.0, -duckDb_ / 20))});
        }
    }
    if (role == SoundRole::Voice && duckDb_ > 0) {
        // Music that sounds on where the voice comes in goes down first, from
        // where none of it has yet passed on its way into the mixer.
        GstClockTime down = 0;
        bool music = false;
        for (const auto& other : p.branches) {
            if (other->role != SoundRole::Music || other->removed) {
                continue;
            }
            GstClockTime end = GST_CLOCK_TIME_NONE;
            if (other->ended) {
                std::lock_guard guard(other->lock);
                end = other->end;
            }
            if (end == GST_CLOCK_TIME_NONE || end > branch->join) {
                music = true;
                down = std::max(down, other->probedEnd.load());
            }
        }
        if (music) {
            down = std::max(down + kJoinMargin, earliest);
            branch->join = std::max(branch->join.load(), down + kDuckDown);
            std::lock_guard guard(p.duckLock);
            // Ducks long over are forgotten.
            const GstClockTime now = p.mixedEnd;
            std::erase_if(p.ducks, [now](const Pipeline::Duck& duck) {
                return duck.up != GST_CLOCK_TIME_NONE && duck.up + kDuckUp < now;
            });
            branch->duckId = p.nextDuck++;
            p.ducks.push_back({branch->duckId, down, GST_CLOCK_TIME_NONE,
                               static_cast<float>(std::pow(10.0, -duckDb_ / 20))});
        }
    }
    // The last holder may be a streaming thread: the input goes on this one.
    auto input = std::shared_ptr<SoundInput>(new SoundInput(branch), [](SoundInput* gone) {
        if (QThread::currentThread() == SoundOutput::Instance().thread()) {
            delete gone;
        } else {
            QMetaObject::invokeMethod(&SoundOutput::Instance(), [gone] { delete gone; },
                                      Qt::QueuedConnection);
        }
    });
    input->SetCaps(caps);
    if (caps != nullptr) {
        gst_caps_unref(caps);
    }
    for (GstElement* element : {branch->format, branch->resample, branch->convert, branch->source}) {
        gst_element_sync_state_with_parent(element);
    }
    p.branches.push_back(branch);
    ScheduleCues();
    return input;
}

void SoundOutput::Leave(const std::shared_ptr<SoundInput::Branch>& branch, bool cut) {
    if (branch->removed) {
        return;
    }
    if (!cut && !branch->playedOut && pipeline_ && !pipeline_->failed) {
        // Ended: it plays out and leaves by itself.
        return;
    }
    Remove(branch);
}

void SoundOutput::Remove(const std::shared_ptr<SoundInput::Branch>& branch) {
    if (branch->removed) {
        return;
    }
    branch->removed = true;
    branch->left = true;
    Pipeline* p = branch->pipeline;
    if (p == nullptr || !pipeline_ || p != pipeline_.get()) {
        return;  // its output is gone and took the elements with it
    }
    if (branch->duckId >= 0) {
        // A voice cut short lets the music up from where the mixer is.
        EndDuck(*p, branch->duckId, p->mixedEnd);
    }
    // Setting the elements to NULL releases a Push that waits for room.
    for (GstElement* element : {branch->source, branch->convert, branch->resample, branch->format}) {
        gst_element_set_locked_state(element, TRUE);
        gst_element_set_state(element, GST_STATE_NULL);
    }
    GstPad* out = gst_element_get_static_pad(branch->format, "src");
    gst_pad_unlink(out, branch->mixerPad);
    gst_object_unref(out);
    gst_element_release_request_pad(p->mixer, branch->mixerPad);
    gst_object_unref(branch->mixerPad);
    branch->mixerPad = nullptr;
    gst_bin_remove_many(GST_BIN(p->pipeline.get()), branch->source, branch->convert,
                        branch->resample, branch->format, nullptr);
    branch->pipeline = nullptr;
    auto& all = p->branches;
    all.erase(std::remove(all.begin(), all.end(), branch), all.end());
    if (all.empty()) {
        p->idleSince = 0;
    }
}

void SoundOutput::ScheduleCues() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { ScheduleCues(); }, Qt::QueuedConnection);
        return;
    }
    if (!pipeline_) {
        return;
    }
    Pipeline& p = *pipeline_;
    // What has ended is followed by what joins from now on.
    for (const auto& branch : p.branches) {
        if (branch->ended && !branch->followed) {
            branch->followed = true;
            std::lock_guard guard(branch->lock);
            std::lock_guard follow(p.followLock);
            GstClockTime next = branch->end;
            if (branch->crossfade > 0 && branch->end != GST_CLOCK_TIME_NONE) {
                // It fades out over its last stretch (at most half of it),
                // where what follows fades in.
                const GstClockTime length =
                    std::min(branch->crossfade, (branch->end - branch->join) / 2);
                next = branch->end - length;
                branch->fadeLength = length;
                branch->fadeOutFrom = next;
                p.fadeFrom = next;
                p.fadeLength = length;
            }
            p.follow = std::max(p.follow, next);
        }
    }
    if (!p.realTime) {
        FireDueCues();
    } else {
        ArmCueTimer();
    }
}

void SoundOutput::ArmCueTimer() {
    Pipeline& p = *pipeline_;
    // The next moment something is heard: a first sample, or the end of an
    // input; an input without sound yet is looked at again shortly.
    const GstClockTime heard = HeardTime();
    GstClockTime next = GST_CLOCK_TIME_NONE;
    for (const auto& branch : p.branches) {
        if (!branch->firstHeard) {
            next = std::min(next, branch->pushed > 0 ? branch->join.load() : heard + kBlock);
        }
        if (branch->ended && !branch->playedOut) {
            std::lock_guard guard(branch->lock);
            next = std::min(next, branch->end);
        }
    }
    if (next == GST_CLOCK_TIME_NONE) {
        return;
    }
    const GstClockTime wait = next > heard ? next - heard : 0;
    p.cueTimer.start(static_cast<int>(wait / GST_MSECOND) + 1);
}

void SoundOutput::FireDueCues() {
    if (!pipeline_) {
        return;
    }
    Pipeline& p = *pipeline_;
    p.cueQueued = false;
    const GstClockTime heard = HeardTime();
    // Handlers may make or drop inputs: work on a copy.
    const std::vector<std::shared_ptr<SoundInput::Branch>> branches = p.branches;
    const std::weak_ptr<bool> alive = p.alive;
    for (const auto& branch : branches) {
        if (alive.expired() || branch->removed) {
            continue;
        }
        // An input that has nothing yet is heard once it has.
        if (!branch->firstHeard && heard > branch->join && branch->pushed > 0) {
            branch->firstHeard = true;
            // A handler may let its input go: it runs from a copy.
            if (branch->input != nullptr && branch->input->OnFirstHeard) {
                const std::function<void()> heard = branch->input->OnFirstHeard;
                heard();
            }
        }
        GstClockTime end = GST_CLOCK_TIME_NONE;
        if (branch->ended) {
            std::lock_guard guard(branch->lock);
            end = branch->end;
        }
        if (end != GST_CLOCK_TIME_NONE && heard >= end && !branch->playedOut && !alive.expired()) {
            branch->playedOut = true;
            if (!branch->firstHeard) {
                branch->firstHeard = true;  // nothing to hear: no first sound
            }
            if (branch->input != nullptr && branch->input->OnPlayedOut) {
                const std::function<void()> done = branch->input->OnPlayedOut;
                done();
            }
            if (!alive.expired()) {
                Remove(branch);
            }
        }
    }
    if (!alive.expired() && p.realTime) {
        ArmCueTimer();
    }
}

void SoundOutput::Wake() {
    Pipeline& p = *pipeline_;
    if (p.paused) {
        p.paused = false;
        gst_element_set_state(p.pipeline.get(), GST_STATE_PLAYING);
        gst_element_get_state(p.pipeline.get(), nullptr, nullptr, GST_SECOND);
    }
    p.idleSince = 0;
}

void SoundOutput::SetBroadcaster(Broadcaster* broadcaster) {
    {
        std::lock_guard guard(tapLock_);
        broadcaster_ = broadcaster;
    }
    if (broadcaster != nullptr && ((pipeline_ && !pipeline_->failed) || Build())) {
        Wake();
    }
}

void SoundOutput::SetLocal(bool on) {
    local_ = on;
}

void SoundOutput::Tap(float* samples, size_t frames) {
    {
        std::lock_guard guard(tapLock_);
        if (broadcaster_ != nullptr) {
            broadcaster_->Feed(samples, frames, kOutputRate);
        }
    }
    if (!local_) {
        std::fill_n(samples, frames * kOutputChannels, 0.0f);
    }
}

void SoundOutput::IdleCheck() {
    if (!pipeline_ || !pipeline_->realTime || pipeline_->paused) {
        return;
    }
    Pipeline& p = *pipeline_;
    bool broadcasting = false;
    {
        std::lock_guard guard(tapLock_);
        broadcasting = broadcaster_ != nullptr;
    }
    if (!p.branches.empty() || broadcasting) {
        p.idleSince = 0;
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (p.idleSince == 0) {
        p.idleSince = now;
    } else if (now - p.idleSince >= kIdlePauseMs) {
        p.paused = true;
        gst_element_set_state(p.pipeline.get(), GST_STATE_PAUSED);
    }
}

void SoundOutput::HandleMessage(GstMessage* message) {
    if (!pipeline_) {
        return;
    }
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
            Fail(ErrorText(message));
            break;
        case GST_MESSAGE_LATENCY:
            gst_bin_recalculate_latency(GST_BIN(pipeline_->pipeline.get()));
            UpdateLatency();
            break;
        default:
            break;
    }
}

void SoundOutput::Fail(const std::string& reason) {
    Pipeline& p = *pipeline_;
    if (p.failed) {
        return;
    }
    p.failed = true;
    std::fprintf(stderr, "zurezoza: the audio output failed: %s\n", reason.c_str());
    // Every input has been heard as far as it ever will be.
    const std::vector<std::shared_ptr<SoundInput::Branch>> branches = p.branches;
    for (const auto& branch : branches) {
        branch->left = true;
        branch->firstHeard = true;
        branch->playedOut = true;
    }
    Close();
    for (const auto& branch : branches) {
        if (branch->input != nullptr && branch->input->OnPlayedOut) {
            const std::function<void()> done = branch->input->OnPlayedOut;
            done();
        }
    }
}

void SoundOutput::Close() {
    if (!pipeline_) {
        return;
    }
    std::unique_ptr<Pipeline> p = std::move(pipeline_);
    p->alive.reset();
    p->cueTimer.stop();
    p->idleTimer.stop();
    for (const auto& branch : p->branches) {
        branch->left = true;
        branch->removed = true;
        branch->pipeline = nullptr;
    }
    GstElement* bin = p->pipeline.get();
    // Its messages are read here from now on.
    p->bridge.reset();
    // Unblock the inputs' pushers, then let what was mixed reach the sink.
    for (const auto& branch : p->branches) {
        gst_element_set_state(branch->source, GST_STATE_NULL);
    }
    if (!p->failed) {
        GstPad* pad = gst_element_get_static_pad(p->format, "sink");
        gst_pad_send_event(pad, gst_event_new_eos());
        gst_object_unref(pad);
        GstBus* bus = gst_element_get_bus(bin);
        if (GstMessage* done = gst_bus_timed_pop_filtered(
                bus, 2 * GST_SECOND,
                static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
            gst_message_unref(done);
        }
        gst_object_unref(bus);
    }
    gst_element_set_state(bin, GST_STATE_NULL);
    for (const auto& branch : p->branches) {
        gst_object_unref(branch->mixerPad);
        branch->mixerPad = nullptr;
    }
}
