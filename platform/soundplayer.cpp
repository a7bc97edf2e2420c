#include "platform/soundplayer.h"

#include <sys/stat.h>

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "platform/gstbridge.h"
#include "platform/soundoutput.h"

namespace {

// One looping pipeline. playbin plays streams back to back without a gap: just
// before the file runs out it asks for the next one ("about-to-finish"), and
// being given the same file again makes the loop. Each new pass starts with a
// STREAM_START message.
class SoundLoop : public QObject {
public:
    explicit SoundLoop(const std::string& fileName) {
        // Only a regular file: GStreamer opens the file while the state changes,
        // on this thread, and a FIFO would keep it waiting for a writer.
        struct stat status {};
        if (::stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return;
        }
        EnsureGStreamer();
        GstElement* playbin = gst_element_factory_make("playbin", nullptr);
        if (playbin == nullptr) {
            return;
        }
        gchar* uri = gst_filename_to_uri(fileName.c_str(), nullptr);
        if (uri == nullptr) {
            gst_object_unref(gst_object_ref_sink(playbin));
            return;
        }
        pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(playbin)));
        uri_ = uri;
        g_free(uri);
        // Audio only, into the player's one output.
        g_object_set(playbin, "uri", uri_.c_str(), "flags", 0x2u, nullptr);
        if (GstElement* sink = feed_.MakeSink()) {
            g_object_set(playbin, "audio-sink", sink, nullptr);
        }
        feed_.Set(SoundOutput::Instance().Join(nullptr));
        // Called on a streaming thread; the uri does not change while the loop
        // lives. An output that does not keep time (a file, a test's silent
        // sink) plays the file once: a loop there would never end, and playbin
        // deadlocks when it is asked for a pass while still switching to the
        // one before, which a short file decoded at full speed soon does.
        if (SoundOutput::Instance().RealTime()) {
            g_signal_connect(playbin, "about-to-finish", G_CALLBACK(QueueAgain), &uri_);
        }
        bridge_ = std::make_unique<BusBridge>(playbin, this,
                                              [this](GstMessage* message) { Handle(message); });
        gst_element_set_state(playbin, GST_STATE_PLAYING);
    }

    ~SoundLoop() override {
        // Silenced at once, which also releases a streaming thread waiting for the output.
        if (std::shared_ptr<SoundInput> input = feed_.Current()) {
            input->Leave();
        }
        if (pipeline_) {
            gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        }
        bridge_.reset();
        feed_.Set(nullptr);
    }

    bool Alive() const { return pipeline_ != nullptr; }
    bool Failed() const { return failed_; }

    std::function<void()> observer;

private:
    static void QueueAgain(GstElement* playbin, gpointer data) {
        g_object_set(playbin, "uri", static_cast<std::string*>(data)->c_str(), nullptr);
    }

    void Handle(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_STREAM_START:
                // The decoder runs ahead of what is heard: a pass is told when
                // its start is heard, at a whole number of the file's lengths.
                if (passes_++ > 0) {
                    TellPassWhenHeard(passes_ - 1);
                }
                break;
            case GST_MESSAGE_ERROR:
            case GST_MESSAGE_EOS:
                gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
                failed_ = true;
                break;
            default:
                break;
        }
    }

    void TellPassWhenHeard(int pass) {
        gint64 duration = 0;
        const std::shared_ptr<SoundInput> input = feed_.Current();
        if (!input || !gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &duration) ||
            duration <= 0) {
            if (observer) {
                observer();
            }
            return;
        }
        // On the output's time line: the input may not be heard yet at all.
        const GstClockTime start = input->JoinTime() + static_cast<GstClockTime>(duration) * pass;
        const GstClockTime heard = SoundOutput::Instance().HeardTime();
        const int64_t wait = heard != GST_CLOCK_TIME_NONE && start > heard
                                 ? static_cast<int64_t>((start - heard) / GST_MSECOND)
                                 : 0;
        QTimer::singleShot(static_cast<int>(wait), Qt::PreciseTimer, this, [this] {
            if (observer) {
                observer();
            }
        });
    }

    GstElementPtr pipeline_;
    SoundFeed feed_;
    std::string uri_;
    std::unique_ptr<BusBridge> bridge_;
    int passes_ = 0;
    bool failed_ = false;
};

std::unique_ptr<SoundLoop> currentLoop;
std::function<void()> loopObserver;

}  // namespace

void PlaySoundLoop(const std::string& fileName) {
    currentLoop.reset();
    currentLoop = std::make_unique<SoundLoop>(fileName);
    if (!currentLoop->Alive()) {
        currentLoop.reset();
        return;
    }
    currentLoop->observer = [] {
        if (loopObserver) {
            loopObserver();
        }
    };
}

void StopSounds() {
    currentLoop.reset();
}

bool SoundLooping() {
    return currentLoop && !currentLoop->Failed();
}

void SetSoundLoopObserver(std::function<void()> observer) {
    loopObserver = std::move(observer);
}

void PlaySystemSound(const std::string&) {}
