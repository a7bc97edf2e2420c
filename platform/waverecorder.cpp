#include "platform/waverecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/gstbridge.h"
#include "platform/riff.h"
#include "platform/siblingfile.h"

namespace fs = std::filesystem;

namespace {

// How long a failing input has to tell why, and a starting one to deliver its first sound.
constexpr int kStartWaitMs = 2000;

// How long Stop waits for the captured sound to be drained through the encoder.
constexpr int kStopWaitMs = 3000;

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

}  // namespace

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

    GstElement* source = MakeAudioSource(reason);
    if (source == nullptr) {
        throw RecordError("No sound input could be opened: " + reason);
    }
    GstElement* pipeline = gst_pipeline_new("recorder");
    session->pipeline.reset(GST_ELEMENT(gst_object_ref_sink(pipeline)));
    gst_bin_add(GST_BIN(pipeline), source);

    std::string description = "queue ! audioconvert ! audioresample ! " + chain->rawCaps;
    if (!chain->encoder.empty()) {
        description += " ! " + chain->encoder;
    }
    description += " ! appsink name=capture sync=false emit-signals=true enable-last-sample=false";
    GError* error = nullptr;
    GstElement* tail = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (error != nullptr || tail == nullptr) {
        reason = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        if (tail != nullptr) {
            gst_object_unref(tail);
        }
        throw RecordError("The recording chain cannot be built: " + reason);
    }
    gst_bin_add(GST_BIN(pipeline), tail);
    if (!gst_element_link(source, tail)) {
        throw RecordError("No sound input could be opened: the input gives no sound to record");
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(tail), "capture");
    g_signal_connect(sink, "new-sample", G_CALLBACK(Session::OnNewSample), session.get());
    gst_object_unref(sink);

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

    // A live input opens here and waits for Start; one that cannot be opened fails here.
    Session& s = *session_;
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        if (s.startError.empty() && !WaitFor(s, kStartWaitMs)) {
            throw RecordError("No sound input could be opened: the recorder was closed");
        }
        reason = !s.startError.empty() ? s.startError : "it did not start";
        Discard();
        throw RecordError("No sound input could be opened: " + reason);
    }
    s.phase = Session::Phase::Ready;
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

void WaveRecorder::Start() {
    using Phase = Session::Phase;
    if (!session_) {
        throw RecordError("No recording is open");
    }
    Session& s = *session_;
    if (s.phase != Phase::Ready) {
        throw RecordError("The recording has been started before");
    }
    if (s.startError.empty()) {
        s.phase = Phase::Starting;
        const bool failed =
            gst_element_set_state(s.pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE;
        // A failure tells why through the bus; a working input delivers its first sound.
        if ((failed || !s.firstSound) && s.startError.empty() && !WaitFor(s, kStartWaitMs)) {
            return;
        }
        if (s.phase != Phase::Starting) {
            return;  // stopped meanwhile
        }
        if (!failed && s.startError.empty()) {
            s.phase = Phase::Recording;
            return;
        }
    }
    const std::string reason = !s.startError.empty() ? s.startError : "it did not start";
    s.StopPipeline();
    throw RecordError("No sound input could be opened: " + reason);
}

void WaveRecorder::Stop() {
    using Phase = Session::Phase;
    if (!session_) {
        return;
    }
    Session& s = *session_;
    if (s.phase == Phase::Starting) {
        // Stopped before any sound came: nothing to drain.
        s.StopPipeline();
        s.QuitWait();
        return;
    }
    if (s.phase != Phase::Recording) {
        return;
    }
    s.phase = Phase::Stopping;
    gst_element_send_event(s.pipeline.get(), gst_event_new_eos());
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
    switch (s.phase) {
        case Phase::Opening:
        case Phase::Ready:
        case Phase::Starting:
            // Open or Start tells it.
            if (s.startError.empty()) {
                s.startError = error ? ErrorText(message) : "it ended without any sound";
            }
            s.QuitWait();
            return;
        case Phase::Stopping:
            s.QuitWait();
            return;
        case Phase::Recording:
            // Capturing has ended by itself; what it captured is kept.
            error_ = error ? ErrorText(message) : "The sound input has ended";
            s.StopPipeline();
            if (OnEnded) {
                OnEnded();
            }
            return;
        case Phase::Over:
            return;
    }
}

void SetLargestRecordingForTests(int64_t bytes) {
    largestData.store(bytes > 0 ? bytes : kLargestData);
}
