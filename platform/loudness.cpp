/*
 * Measures the integrated loudness of sound and keeps those measurements across runs.
 * LoudnessMeter wraps a libebur128 state in integrated mode and counts frames only while that
 * state exists. MeasureLoudness decodes a regular file through a GStreamer pipeline of
 * uridecodebin, audioconvert and an appsink that yields interleaved 32-bit floats, and feeds each
 * pulled buffer to a meter built from the first sample's format. LoudnessStore's worker thread
 * first loads the tab-separated store file, then takes paths from a queue guarded by lock_. It
 * skips paths whose size and mtime match a known entry and measures the rest with the lock
 * released. It then appends each result to the file and posts Measured to the object's thread.
 */
#include "platform/loudness.h"

#include <ebur128.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <sys/stat.h>

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/gstbridge.h"

// heard lets Loudness give nothing for a meter that never received a frame, without asking the
// library.
struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
    bool heard = false;
};

// Channels and rate are clamped to at least 1. A null meter is tolerated throughout: Add then
// ignores input and Loudness gives nothing.
LoudnessMeter::LoudnessMeter(int channels, int rate) : state_(new State) {
    state_->meter = ebur128_init(static_cast<unsigned>(std::max(channels, 1)),
                                 static_cast<unsigned long>(std::max(rate, 1)), EBUR128_MODE_I);
}

LoudnessMeter::~LoudnessMeter() {
    if (state_->meter != nullptr) {
        ebur128_destroy(&state_->meter);
    }
    delete state_;
}

// count is in frames, each holding one value per channel given at construction; heard is set only
// when at least one frame reached the meter.
void LoudnessMeter::Add(const int16_t* frames, size_t count) {
    if (state_->meter != nullptr && count > 0) {
        ebur128_add_frames_short(state_->meter, frames, count);
        state_->heard = true;
    }
}

void LoudnessMeter::Add(const float* frames, size_t count) {
    if (state_->meter != nullptr && count > 0) {
        ebur128_add_frames_float(state_->meter, frames, count);
        state_->heard = true;
    }
}

// A non-finite result, like the starting -HUGE_VAL, is reported as nothing rather than as a
// number.
std::optional<double> LoudnessMeter::Loudness() const {
    double loudness = -HUGE_VAL;
    if (state_->meter == nullptr || !state_->heard ||
        ebur128_loudness_global(state_->meter, &loudness) != EBUR128_SUCCESS ||
        !std::isfinite(loudness)) {
        return std::nullopt;
    }
    return loudness;
}

std::optional<double> MeasureLoudness(const std::string& fileName,
                                      const std::atomic<bool>* cancelled, double firstSeconds) {
    // A FIFO would keep the decoder waiting for a writer.
    struct stat status {};
    if (::stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    EnsureGStreamer();
    gchar* uri = gst_filename_to_uri(fileName.c_str(), nullptr);
    if (uri == nullptr) {
        return std::nullopt;
    }
    GstElement* pipeline = gst_pipeline_new("loudness");
    GstElement* decode = gst_element_factory_make("uridecodebin", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    // Elements not yet added to a bin are floating: sinking the reference and then releasing it
    // frees them.
    if (decode == nullptr || convert == nullptr || sink == nullptr) {
        g_free(uri);
        for (GstElement* made : {decode, convert, sink}) {
            if (made != nullptr) {
                gst_object_unref(gst_object_ref_sink(made));
            }
        }
        gst_object_unref(pipeline);
        return std::nullopt;
    }
    // Only the sound is decoded; a video's picture is left alone.
    GstCaps* audio = gst_caps_from_string("audio/x-raw");
    g_object_set(decode, "uri", uri, "caps", audio, "expose-all-streams", FALSE, nullptr);
    gst_caps_unref(audio);
    g_free(uri);
    GstCaps* floats = gst_caps_from_string("audio/x-raw,format=F32LE,layout=interleaved");
    // sync FALSE lets the appsink take buffers as fast as decoding yields them, not at playback
    // speed.
    g_object_set(sink, "caps", floats, "sync", FALSE, nullptr);
    gst_caps_unref(floats);
    gst_bin_add_many(GST_BIN(pipeline), decode, convert, sink, nullptr);
    gst_element_link(convert, sink);
    // The callback links only the first pad to convert's sink and ignores later ones, so with
    // several audio streams only the first is measured. The unary + turns the captureless lambda
    // into a plain function pointer.
    g_signal_connect(decode, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                         GstPad* into = gst_element_get_static_pad(GST_ELEMENT(data), "sink");
                         if (!gst_pad_is_linked(into)) {
                             gst_pad_link(pad, into);
                         }
                         gst_object_unref(into);
                     }),
                     convert);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    std::unique_ptr<LoudnessMeter> meter;
    int channels = 1;
    int rate = 0;
    uint64_t frames = 0;
    GstBus* bus = gst_element_get_bus(pipeline);
    bool failed = false;
    // Each pull waits at most 100 ms, so cancellation is seen within about that long. A null pull
    // ends normally at end of stream, fails on a bus error, and otherwise waits again.
    while (!(cancelled != nullptr && *cancelled)) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
        if (sample == nullptr) {
            if (gst_app_sink_is_eos(GST_APP_SINK(sink))) {
                break;
            }
            if (GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
                gst_message_unref(error);
                failed = true;
                break;
            }
            continue;
        }
        // The meter takes its format from the first sample only. A missing channel count stays 1,
        // and a missing rate stays 0, which the meter raises to 1.
        if (!meter) {
            const GstStructure* format = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
            gst_structure_get_int(format, "channels", &channels);
            gst_structure_get_int(format, "rate", &rate);
            channels = std::max(channels, 1);
            meter = std::make_unique<LoudnessMeter>(channels, rate);
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // Bytes become frames. For example, a 4096-byte stereo buffer gives 4096 / 4 / 2 = 512
            // frames.
            const size_t count = map.size / sizeof(float) / static_cast<size_t>(channels);
            meter->Add(reinterpret_cast<const float*>(map.data), count);
            frames += count;
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        // The check runs after whole buffers. With 10 s at 44100 Hz, decoding stops once frames
        // reach 441000, possibly a little past that.
        if (firstSeconds > 0 && rate > 0 && static_cast<double>(frames) >= firstSeconds * rate) {
            break;
        }
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    // Cancellation during the last buffer still yields nothing, even though a meter exists.
    if (failed || !meter || (cancelled != nullptr && *cancelled)) {
        return std::nullopt;
    }
    return meter->Loudness();
}

// ---------------------------------------------------------------------------

LoudnessStore::LoudnessStore(std::string storeFile, QObject* parent)
    : QObject(parent), storeFile_(std::move(storeFile)) {
    // worker_ is the last member declared, so every other member is constructed before Run starts.
    worker_ = std::thread([this] { Run(); });
}

// cancelled_ cuts a running MeasureLoudness short and stopping_ ends Run's wait; the join finishes
// before any member is destroyed.
LoudnessStore::~LoudnessStore() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        cancelled_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

bool LoudnessStore::Identify(const std::string& fileName, int64_t& size, int64_t& modified) {
    struct stat status {};
    if (::stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    size = status.st_size;
    // Nanoseconds since the epoch. For example, 1 s and 500000000 ns give 1500000000.
    modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

std::optional<double> LoudnessStore::Known(const std::string& fileName) {
    int64_t size = 0;
    int64_t modified = 0;
    // The file is checked with stat on every call, under the lock, so a changed size or mtime
    // makes a stored entry count as unknown.
    std::lock_guard guard(lock_);
    const auto found = known_.find(fileName);
    if (found == known_.end() || !Identify(fileName, size, modified) ||
        found->second.size != size || found->second.modified != modified) {
        return std::nullopt;
    }
    return found->second.loudness;
}

void LoudnessStore::Measure(const std::string& fileName) {
    {
        std::lock_guard guard(lock_);
        // A path already queued is not added again, and its place in the queue stays where it was.
        if (std::find(waiting_.begin(), waiting_.end(), fileName) != waiting_.end()) {
            return;
        }
        waiting_.push_front(fileName);
    }
    wake_.notify_all();
}

// A local event loop runs while a 10 ms timer checks the queue, so queued Measured signals are
// delivered meanwhile. The result is false when time runs out first.
bool LoudnessStore::WaitUntilIdle(int ms) {
    QEventLoop wait;
    QTimer poll;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    connect(&poll, &QTimer::timeout, &wait, [&] {
        std::lock_guard guard(lock_);
        if (waiting_.empty() && !busy_) {
            wait.quit();
        }
    });
    poll.start(10);
    wait.exec();
    std::lock_guard guard(lock_);
    return waiting_.empty() && !busy_;
}

// Run calls this while holding lock_. A later line for the same path overwrites an earlier one, so
// the newest appended result wins.
void LoudnessStore::LoadLocked() {
    std::ifstream in(storeFile_);
    for (std::string line; std::getline(in, line);) {
        // LUFS, size, mtime, path: the path last, since it may hold tabs.
        size_t fields[3];
        size_t at = 0;
        bool whole = true;
        // The first three tabs are found. In "-14.20\t1234\t5\t/a\tb" they sit at 6, 11 and 13,
        // and the path is "/a\tb".
        for (size_t& field : fields) {
            field = line.find('\t', at);
            whole = whole && field != std::string::npos;
            at = whole ? field + 1 : at;
        }
        if (!whole) {
            continue;
        }
        Entry entry{};
        const char* text = line.data();
        const bool read =
            std::from_chars(text, text + fields[0], entry.loudness).ec == std::errc() &&
            std::from_chars(text + fields[0] + 1, text + fields[1], entry.size).ec == std::errc() &&
            std::from_chars(text + fields[1] + 1, text + fields[2], entry.modified).ec ==
                std::errc() &&
            std::isfinite(entry.loudness);
        if (read) {
            known_[line.substr(fields[2] + 1)] = entry;
        }
    }
    loaded_ = true;
}

void LoudnessStore::Run() {
    std::unique_lock guard(lock_);
    LoadLocked();
    while (true) {
        wake_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) {
            return;
        }
        const std::string file = waiting_.front();
        waiting_.pop_front();
        int64_t size = 0;
        int64_t modified = 0;
        const auto found = known_.find(file);
        // Files that cannot be identified, and known entries whose size and mtime still match, are
        // dropped without measuring.
        if (!Identify(file, size, modified) ||
            (found != known_.end() && found->second.size == size &&
             found->second.modified == modified)) {
            continue;
        }
        // busy_ is set before the lock is released, so WaitUntilIdle never sees an empty queue and
        // an idle worker while a file is being measured.
        busy_ = true;
        guard.unlock();
        const std::optional<double> loudness = MeasureLoudness(file, &cancelled_);
        guard.lock();
        busy_ = false;
        if (!loudness || stopping_) {
            continue;
        }
        known_[file] = Entry{*loudness, size, modified};
        // A name with a line break could not be read back: it is measured again next run.
        if (file.find('\n') == std::string::npos) {
            char number[32];
            const auto written =
                std::to_chars(number, number + sizeof number, *loudness, std::chars_format::fixed, 2);
            const std::string line = std::string(number, written.ptr) + "\t" +
                                     std::to_string(size) + "\t" + std::to_string(modified) +
                                     "\t" + file + "\n";
            // "a" appends to the file and creates it if needed; "e" is the glibc close-on-exec
            // flag.
            if (FILE* out = std::fopen(storeFile_.c_str(), "ae")) {
                std::fwrite(line.data(), 1, line.size(), out);
                std::fclose(out);
            }
        }
        // The QPointer is checked on the receiving thread, so nothing is emitted for a store that
        // has gone by then.
        const QPointer<LoudnessStore> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, name = QString::fromStdString(file)] {
                if (self) {
                    emit self->Measured(name);
                }
            },
            Qt::QueuedConnection);
    }
}
