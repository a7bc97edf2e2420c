#include "platform/waverecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/gstbridge.h"
#include "platform/riff.h"
#include "platform/siblingfile.h"

namespace fs = std::filesystem;

namespace {

// How long a failing input has to tell why, and a starting one to deliver its first sound.
constexpr int kStartWaitMs = 2000;

// How long Stop waits for the captured sound to be drained through the encoder.
constexpr int kStopWaitMs = 3000;

// How long Stop waits for sound captured before it that the input has yet to hand over.
constexpr int kLateSoundWaitMs = 3000;

// How often the temporary's chunk sizes are brought up to date while recording.
constexpr std::chrono::seconds kCheckpointInterval{1};

// The most sound bytes a WAV file can hold: its sizes are 32-bit, and the
// chunks before the sound take at most 18 + 65535 bytes and their headers.
constexpr int64_t kLargestData = 0xFFFFFFFFLL - 0x20000;
std::atomic<int64_t> largestData{kLargestData};

std::string SystemErrorText(int error) {
    return error != 0 ? std::strerror(error) : "unknown error";
}

// The input: the source ZUREZOZA_AUDIO_SOURCE describes, else the desktop's
// default. Null with `reason` when it cannot be made.
GstElement* MakeAudioSource(std::string& reason) {
    const char* description = std::getenv("ZUREZOZA_AUDIO_SOURCE");
    if (description == nullptr || *description == '\0') {
        GstElement* source = gst_element_factory_make("autoaudiosrc", nullptr);
        if (source == nullptr) {
            reason = "GStreamer's autoaudiosrc is not installed";
        }
        return source;
    }
    GError* error = nullptr;
    GstElement* source = gst_parse_bin_from_description(description, TRUE, &error);
    if (error != nullptr) {
        reason = error->message;
        g_error_free(error);
        if (source != nullptr) {
            gst_object_unref(source);
        }
        return nullptr;
    }
    if (source == nullptr) {
        reason = std::string("\"") + description + "\" is no GStreamer source";
    }
    return source;
}

// The sound input, captured from before a recording starts: a sound server may
// take a second or two to hand over the first sound of a new capture, which
// would otherwise be lost from the recording's start. Warmed when the user
// asks to record, it runs while the questions are answered; its sound goes to
// the recording from the moment it starts, and to nowhere before.
//
// User-interface thread, but for the consumer, which runs on the input's
// streaming thread.
class RecordingInput : public QObject {
public:
    static RecordingInput& Instance() {
        static RecordingInput* input = new RecordingInput;  // lives as long as the process
        return *input;
    }

    // Starts capturing unless it does, from the input the environment names now.
    void Warm() {
        const char* named = std::getenv("ZUREZOZA_AUDIO_SOURCE");
        const std::string description = named != nullptr ? named : "";
        if (pipeline_ && description == description_ && error_.empty()) {
            return;
        }
        Cool();
        description_ = description;
        error_.clear();
        running_ = false;
        flowing_ = false;
        capturedUntil = 0;
        std::string reason;
        GstElement* source = MakeAudioSource(reason);
        if (source == nullptr) {
            error_ = reason;
            return;
        }
        GstElement* pipeline = gst_pipeline_new("input");
        pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(pipeline)));
        GError* error = nullptr;
        GstElement* tail = gst_parse_bin_from_description(
            "queue ! audioconvert ! appsink name=input sync=false enable-last-sample=false", TRUE,
            &error);
        if (error != nullptr || tail == nullptr) {
            error_ = error != nullptr ? error->message : "the capture cannot be built";
            g_clear_error(&error);
            gst_object_unref(gst_object_ref_sink(source));
            if (tail != nullptr) {
                gst_object_unref(gst_object_ref_sink(tail));
            }
            pipeline_.reset();
            return;
        }
        gst_bin_add_many(GST_BIN(pipeline), source, tail, nullptr);
        if (!gst_element_link(source, tail)) {
            error_ = "the input gives no sound to record";
            pipeline_.reset();
            return;
        }
        GstElement* sink = gst_bin_get_by_name(GST_BIN(tail), "input");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* appsink, gpointer) -> GstFlowReturn {
            return Instance().Take(appsink);
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, nullptr, nullptr);
        gst_object_unref(sink);
        bridge_ = std::make_unique<BusBridge>(pipeline, this,
                                              [this](GstMessage* message) { Handle(message); });
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE &&
            error_.empty()) {
            // Its error message tells why; AwaitRunning waits for it.
        }
    }

    // Stops capturing.
    void Cool() {
        SetConsumer(nullptr);
        if (pipeline_) {
            gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        }
        bridge_.reset();
        pipeline_.reset();
        running_ = false;
        flowing_ = false;
    }

    // Waits (handling events) up to `ms` until the input hands over sound or
    // fails: empty when it runs, else why it does not. A live input that has
    // started but has nothing yet after `ms` counts as running.
    std::string AwaitRunning(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!flowing_ && error_.empty() && pipeline_ && clock.elapsed() < ms) {
            WaitWithMessagesHere(10);
        }
        if (!error_.empty()) {
            return error_;
        }
        if (!pipeline_) {
            return "the input is not open";
        }
        return flowing_ || running_ ? std::string() : "it did not start";
    }

    // The input's running time now.
    GstClockTime Now() const {
        if (!pipeline_) {
            return 0;
        }
        GstClock* clock = gst_element_get_clock(pipeline_.get());
        if (clock == nullptr) {
            return 0;
        }
        const GstClockTime now = gst_clock_get_time(clock);
        gst_object_unref(clock);
        const GstClockTime base = gst_element_get_base_time(pipeline_.get());
        return now > base ? now - base : 0;
    }

    // Where the sound goes (on the streaming thread); null: nowhere.
    using Consumer = std::function<void(GstSample* sample)>;
    void SetConsumer(Consumer consumer) {
        std::lock_guard guard(lock_);
        consumer_ = std::move(consumer);
    }

    // Runs (user-interface thread) when the input fails or ends, with why.
    std::function<void(const std::string& why)> OnEnded;

    // How far the input has handed over its sound, in its running time.
    std::atomic<GstClockTime> capturedUntil{0};

private:
    static void WaitWithMessagesHere(int ms) {
        QEventLoop wait;
        QTimer::singleShot(ms, &wait, &QEventLoop::quit);
        wait.exec();
    }

    GstFlowReturn Take(GstAppSink* appsink) {
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        if (sample == nullptr) {
            return GST_FLOW_OK;
        }
        if (GstBuffer* buffer = gst_sample_get_buffer(sample); GST_BUFFER_PTS_IS_VALID(buffer)) {
            const GstClockTime duration =
                GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
            capturedUntil = GST_BUFFER_PTS(buffer) + duration;
        }
        flowing_ = true;
        {
            std::lock_guard guard(lock_);
            if (consumer_) {
                consumer_(sample);
            }
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    void Handle(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_STATE_CHANGED:
                if (pipeline_ && GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_.get())) {
                    GstState state = GST_STATE_VOID_PENDING;
                    gst_message_parse_state_changed(message, nullptr, &state, nullptr);
                    running_ = running_ || state == GST_STATE_PLAYING;
                }
                break;
            case GST_MESSAGE_ERROR:
            case GST_MESSAGE_EOS: {
                const std::string why = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR
                                            ? ErrorText(message)
                                            : std::string();
                error_ = why.empty() ? "it ended without any sound" : why;
                running_ = false;
                if (OnEnded) {
                    OnEnded(why);
                }
                break;
            }
            default:
                break;
        }
    }

    GstElementPtr pipeline_;
    std::unique_ptr<BusBridge> bridge_;
    std::string description_;
    std::string error_;
    bool running_ = false;
    std::atomic<bool> flowing_{false};  // the first sound has been handed over
    std::mutex lock_;
    Consumer consumer_;
};

}  // namespace

void WarmRecordingInput() {
    EnsureGStreamer();
    RecordingInput::Instance().Warm();
}

void CoolRecordingInput() {
    RecordingInput::Instance().Cool();
}

struct WaveRecorder::Session {
    uint64_t serial = 0;
    WaveFormat format;
    fs::path target;       // the file itself, a link followed
    std::string tempName;  // where the recording is written until Save
    bool saved = false;

    // Written by GStreamer's streaming thread from Start until the pipeline is
    // stopped; read by the user-interface thread only after that.
    RiffWriter writer;
    bool writeFailed = false;
    int writeError = 0;
    // The file holds all it can: further sound is left out, what it has is kept.
    bool full = false;
    // When the temporary's sizes were last brought up to date.
    std::chrono::steady_clock::time_point checkpointAt;
    // Written by the streaming thread, read by the user-interface thread at any time.
    std::atomic<int64_t> bytes{0};
    // The input's running time at Start and Stop: what is recorded lies
    // between (read by the input's streaming thread).
    std::atomic<GstClockTime> startAt{0};
    std::atomic<GstClockTime> stopAt{GST_CLOCK_TIME_NONE};
    // Where the input's sound enters the encoding; its caps once it has them.
    GstElementPtr source;
    bool capsSet = false;

    GstElementPtr pipeline;
    std::unique_ptr<BusBridge> bridge;
    QObject* receiver = nullptr;
    // Expires with the session: a first-sound report of a closed session is dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Opening: the input is being opened. Ready: open, not started. Starting:
    // Start waits for the first sound. Recording. Stopping: Stop drains the
    // input. Over: the pipeline is stopped and the writer is this thread's.
    enum class Phase { Opening, Ready, Starting, Recording, Stopping, Over };
    Phase phase = Phase::Opening;
    bool firstSound = false;
    std::string startError;
    QEventLoop* wait = nullptr;

    ~Session() {
        // A wait for this session ends with it, instead of running out its time.
        QuitWait();
        RecordingInput::Instance().SetConsumer(nullptr);
        StopPipeline();
        bridge.reset();
        writer.Close();
        if (!saved && !tempName.empty()) {
            ::unlink(tempName.c_str());
        }
    }

    // Stops every streaming thread; from then on only this thread touches the writer.
    void StopPipeline() {
        if (pipeline) {
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        }
        phase = Phase::Over;
    }

    void QuitWait() {
        if (wait != nullptr) {
            wait->quit();
        }
    }

    static GstFlowReturn OnNewSample(GstElement* sink, gpointer data);

    // Runs on the input's streaming thread: the part of `sample` between
    // startAt and stopAt goes to the encoding.
    void Consume(GstSample* sample);
};

// Runs on the streaming thread for every encoded buffer: appends it to the recording.
GstFlowReturn WaveRecorder::Session::OnNewSample(GstElement* sink, gpointer data) {
    auto* session = static_cast<Session*>(data);
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    if (sample == nullptr) {
        return GST_FLOW_OK;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer != nullptr && !session->writeFailed && !session->full &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const int64_t before = session->bytes.load(std::memory_order_relaxed);
        std::string failure;
        if (before + static_cast<int64_t>(map.size) > largestData.load()) {
            session->full = true;
            failure = "The recording has reached the largest size a WAV file can hold";
        } else if (!session->writer.Write(map.data, map.size)) {
            session->writeError = errno;
            failure = "Could not write the recording: " + SystemErrorText(errno);
        } else {
            session->bytes.store(before + static_cast<int64_t>(map.size),
                                 std::memory_order_release);
            // The temporary stays a whole WAV file of what was captured: a
            // recording whose process is killed loses at most its last second.
            const auto now = std::chrono::steady_clock::now();
            if (now - session->checkpointAt >= kCheckpointInterval) {
                session->checkpointAt = now;
                session->writer.Checkpoint();
            }
            if (before == 0) {
                QueueWhileAlive(session->receiver, session->alive, [session] {
                    session->firstSound = true;
                    session->QuitWait();
                });
            }
        }
        gst_buffer_unmap(buffer, &map);
        if (!failure.empty()) {
            // Nothing more is written; capturing ends through the error on the bus.
            session->writeFailed = !session->full;
            GError* error =
                g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE, failure.c_str());
            gst_element_post_message(sink, gst_message_new_error(GST_OBJECT(sink), error, nullptr));
            g_error_free(error);
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

WaveRecorder::WaveRecorder()
    : receiver_(std::make_unique<QObject>()), alive_(std::make_shared<bool>(true)) {
    EnsureGStreamer();
}

WaveRecorder::~WaveRecorder() {
    alive_.reset();
    session_.reset();
}

void WaveRecorder::Open(const std::string& fileName) {
    Discard();
    error_.clear();

    std::string reason;
    const std::optional<WaveFileLayout> layout = ReadWaveFileLayout(fileName, &reason);
    if (!layout) {
        throw RecordError(reason);
    }
    const std::optional<WaveFormat> format = WaveFormat::FromBytes(layout->format);
    if (!format) {
        throw RecordError(fileName + " has a damaged format chunk");
    }
    const std::optional<CaptureChain> chain = CaptureChainFor(*format, &reason);
    if (!chain) {
        throw RecordError("The format of " + fileName + " cannot be recorded: " + reason);
    }

    auto session = std::make_unique<Session>();
    session->serial = ++serial_;
    session->format = *format;
    session->receiver = receiver_.get();
    session->target = fileName;
    std::error_code linkError;
    if (fs::is_symlink(session->target, linkError)) {
        // Record into the file the link names, keeping the link itself.
        const fs::path resolved = fs::weakly_canonical(session->target, linkError);
        if (!linkError) {
            session->target = resolved;
        }
    }

    // The input runs already when the user was about to record; otherwise it
    // starts now. One that cannot be opened fails here.
    RecordingInput& input = RecordingInput::Instance();
    input.Warm();
    const std::string inputError = input.AwaitRunning(kStartWaitMs);
    if (!inputError.empty()) {
        input.Cool();
        throw RecordError("No sound input could be opened: " + inputError);
    }

    // The encoding: what the input hands over from Start on, in the file's format.
    std::string description =
        "appsrc name=raw format=time ! audioconvert ! audioresample ! " + chain->rawCaps;
    if (!chain->encoder.empty()) {
        description += " ! " + chain->encoder;
    }
    description += " ! appsink name=capture sync=false emit-signals=true enable-last-sample=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr || pipeline == nullptr) {
        reason = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        throw RecordError("The recording chain cannot be built: " + reason);
    }
    session->pipeline.reset(GST_ELEMENT(gst_object_ref_sink(pipeline)));
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "capture");
    g_signal_connect(sink, "new-sample", G_CALLBACK(Session::OnNewSample), session.get());
    gst_object_unref(sink);
    session->source.reset(gst_bin_get_by_name(GST_BIN(pipeline), "raw"));

    // The recording starts as a WAV file with the format chunk exactly as the
    // target has it and a data chunk that the sound is appended to.
    const int fd = CreateSiblingFile(session->target.string(), session->tempName);
    RiffWriter& writer = session->writer;
    if (fd < 0 || !writer.Adopt(fd) ||
        !writer.CreateForm(StringToFourCC("RIFF"), StringToFourCC("WAVE")) ||
        !writer.CreateChunk(StringToFourCC("fmt "), static_cast<uint32_t>(layout->format.size())) ||
        !writer.Write(layout->format) || !writer.Ascend() ||
        !writer.CreateChunk(StringToFourCC("data"), 0) || !writer.Checkpoint()) {
        throw RecordError("Could not Create a recording file beside " + fileName + ": " +
                          SystemErrorText(errno));
    }
    session->checkpointAt = std::chrono::steady_clock::now();

    Session* opened = session.get();
    session->bridge = std::make_unique<BusBridge>(
        pipeline, receiver_.get(),
        [this, opened](GstMessage* message) { HandleMessage(opened, message); });
    session_ = std::move(session);
    fileName_ = fileName;
    const std::weak_ptr<bool> alive = alive_;
    input.OnEnded = [this, alive, opened](const std::string& why) {
        if (!alive.expired() && session_.get() == opened) {
            HandleInputEnd(*opened, why);
        }
    };
    session_->phase = Session::Phase::Ready;
}

bool WaveRecorder::WaitFor(Session& session, int ms) {
    const std::weak_ptr<bool> alive = alive_;
    const uint64_t serial = session.serial;
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    QEventLoop* outer = session.wait;
    session.wait = &wait;
    wait.exec();
    // Events handled during the wait may have closed the session or the recorder.
    if (alive.expired() || !session_ || session_->serial != serial) {
        return false;
    }
    session.wait = outer;
    return true;
}

void WaveRecorder::Session::Consume(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    GstAudioInfo info;
    if (buffer == nullptr || caps == nullptr || !gst_audio_info_from_caps(&info, caps) ||
        !GST_BUFFER_PTS_IS_VALID(buffer)) {
        return;
    }
    // Only the sound captured from Start to Stop: a buffer that straddles
    // either moment is cut there.
    const GstClockTime from = startAt;
    const GstClockTime until = stopAt;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const gsize bpf = static_cast<gsize>(GST_AUDIO_INFO_BPF(&info));
    const gsize frames = gst_buffer_get_size(buffer) / bpf;
    const auto rate = static_cast<guint64>(GST_AUDIO_INFO_RATE(&info));
    const GstClockTime end = pts + gst_util_uint64_scale(frames, GST_SECOND, rate);
    if (end <= from || pts >= until) {
        return;
    }
    const gsize skip = pts < from ? gst_util_uint64_scale(from - pts, rate, GST_SECOND) : 0;
    const gsize keep =
        std::min<gsize>(frames - std::min(skip, frames),
                        end > until ? gst_util_uint64_scale(until - std::max(pts, from), rate,
                                                            GST_SECOND)
                                    : frames);
    if (keep == 0) {
        return;
    }
    GstBuffer* part = gst_buffer_copy_region(buffer, GST_BUFFER_COPY_MEMORY, skip * bpf,
                                             keep * bpf);
    GST_BUFFER_PTS(part) = std::max(pts, from) - from;
    GST_BUFFER_DURATION(part) = gst_util_uint64_scale(keep, GST_SECOND, rate);
    if (!capsSet) {
        gst_app_src_set_caps(GST_APP_SRC(source.get()), caps);
        capsSet = true;
    }
    gst_app_src_push_buffer(GST_APP_SRC(source.get()), part);
}

void WaveRecorder::Start() {
    using Phase = Session::Phase;
    if (!session_) {
        throw RecordError("No recording is open");
    }
    Session& s = *session_;
    if (s.phase != Phase::Ready) {
        throw RecordError("The recording has been started before");
    }
    RecordingInput& input = RecordingInput::Instance();
    const std::string inputError = input.AwaitRunning(kStartWaitMs);
    if (!inputError.empty()) {
        s.StopPipeline();
        throw RecordError("No sound input could be opened: " + inputError);
    }
    if (gst_element_set_state(s.pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        s.StopPipeline();
        throw RecordError("No sound input could be opened: the recording chain did not start");
    }
    // From now on; the sound of this moment may be handed over later.
    s.startAt = input.Now();
    Session* consumer = &s;
    input.SetConsumer([consumer](GstSample* sample) { consumer->Consume(sample); });
    s.phase = Phase::Starting;
    if (!s.firstSound && !WaitFor(s, kStartWaitMs)) {
        return;
    }
    if (s.phase == Phase::Starting) {
        s.phase = Phase::Recording;
    }
}

void WaveRecorder::Stop() {
    using Phase = Session::Phase;
    if (!session_) {
        return;
    }
    Session& s = *session_;
    if (s.phase != Phase::Recording && s.phase != Phase::Starting) {
        return;
    }
    RecordingInput& input = RecordingInput::Instance();
    s.phase = Phase::Stopping;
    // What was captured until now may still be on its way from the sound
    // server: it is waited for, then the encoding is drained.
    s.stopAt = input.Now();
    QElapsedTimer waited;
    waited.start();
    while (input.capturedUntil < s.stopAt && waited.elapsed() < kLateSoundWaitMs &&
           s.phase == Phase::Stopping) {
        if (!WaitFor(s, 20)) {
            return;  // the recorder or the session went away meanwhile
        }
    }
    input.SetConsumer(nullptr);
    input.Cool();
    if (s.phase != Phase::Stopping) {
        return;
    }
    gst_app_src_end_of_stream(GST_APP_SRC(s.source.get()));
    if (WaitFor(s, kStopWaitMs)) {
        s.StopPipeline();
    }
}

void WaveRecorder::Save() {
    if (!session_) {
        throw RecordError("No recording is open");
    }
    // Stop's wait handles events: this recorder may be gone when it returns.
    const std::weak_ptr<bool> alive = alive_;
    Stop();
    if (alive.expired()) {
        throw RecordError("The recording was closed while it was being stopped");
    }
    if (!session_) {
        throw RecordError("The recording was closed while it was being stopped");
    }
    Session& s = *session_;
    s.StopPipeline();
    RiffWriter& writer = s.writer;
    // The data chunk, then the RIFF chunk get their sizes; the bytes reach the
    // disk before the recording takes the target's place.
    const bool written = !s.writeFailed && writer.Ascend() && writer.Ascend() && writer.Close(true);
    const int reason = s.writeFailed ? s.writeError : errno;
    if (!written || ::rename(s.tempName.c_str(), s.target.c_str()) != 0) {
        const int why = written ? errno : reason;
        const std::string name = fileName_;
        Discard();
        throw RecordError("Could not write the recording into " + name + ": " +
                          SystemErrorText(why));
    }
    s.saved = true;
    SyncFolder(s.target.parent_path().string());
    session_.reset();
    fileName_.clear();
}

void WaveRecorder::Discard() {
    session_.reset();
    fileName_.clear();
}

bool WaveRecorder::IsOpen() const {
    return session_ != nullptr;
}

bool WaveRecorder::Recording() const {
    return session_ && (session_->phase == Session::Phase::Starting ||
                        session_->phase == Session::Phase::Recording);
}

int64_t WaveRecorder::CapturedBytes() const {
    return session_ ? session_->bytes.load(std::memory_order_acquire) : 0;
}

int64_t WaveRecorder::Position() const {
    if (!session_ || session_->format.avgBytesPerSec == 0) {
        return 0;
    }
    return CapturedBytes() * 1000 / session_->format.avgBytesPerSec;
}

const std::string& WaveRecorder::FileName() const {
    return fileName_;
}

const WaveFormat& WaveRecorder::Format() const {
    static const WaveFormat none;
    return session_ ? session_->format : none;
}

const std::string& WaveRecorder::Error() const {
    return error_;
}

void WaveRecorder::HandleMessage(Session* session, GstMessage* message) {
    using Phase = Session::Phase;
    const bool error = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (session != session_.get() || (!error && GST_MESSAGE_TYPE(message) != GST_MESSAGE_EOS)) {
        return;
    }
    Session& s = *session;
    if (s.phase == Phase::Stopping) {
        // Drained (or failed while draining): Stop goes on.
        s.QuitWait();
        return;
    }
    if (error) {
        // The file could not take more (full, a failed write).
        HandleInputEnd(s, ErrorText(message));
    }
}

void WaveRecorder::HandleInputEnd(Session& s, const std::string& why) {
    using Phase = Session::Phase;
    switch (s.phase) {
        case Phase::Opening:
        case Phase::Ready:
        case Phase::Over:
        case Phase::Stopping:
            return;
        case Phase::Starting:
        case Phase::Recording: {
            // Capturing has ended by itself; what it captured is kept, drained
            // through the encoder.
            error_ = why.empty() ? "The sound input has ended" : why;
            RecordingInput::Instance().SetConsumer(nullptr);
            RecordingInput::Instance().Cool();
            s.QuitWait();
            s.phase = Phase::Stopping;
            gst_app_src_end_of_stream(GST_APP_SRC(s.source.get()));
            if (!WaitFor(s, kStopWaitMs)) {
                return;  // the recorder or the session went away meanwhile
            }
            s.StopPipeline();
            if (OnEnded) {
                OnEnded();
            }
            return;
        }
    }
}

void SetLargestRecordingForTests(int64_t bytes) {
    largestData.store(bytes > 0 ? bytes : kLargestData);
}
