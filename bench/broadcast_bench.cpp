// The broadcast against a real icecast2 on loopback:
//  - CPU of the whole process over 20 s while a tone plays in real time (to a
//    silent sink that keeps time), without and with broadcasting Ogg Vorbis at
//    128 kbit/s;
//  - the delay from the moment a sound is heard locally to the moment a
//    listener receives it decoded (a listening program adds its own buffer);
//  - memory while the server is down for an hour of sound, mixed as fast as
//    it goes, and the way back on the air.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <fstream>
#include <gst/app/gstappsink.h>

#include "bench/measure.h"
#include "platform/broadcast.h"
#include "platform/gstbridge.h"
#include "platform/soundoutput.h"
#include "tests/icecastserver.h"
#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

namespace {

constexpr int kMeasureMs = 20000;

double CpuOver(int ms) {
    const double before = CpuSeconds();
    WaitWithMessages(ms);
    return CpuSeconds() - before;
}

// A listener that decodes the stream as it comes and notes when its first
// loud sample arrived (ms of `clock`).
class Listener {
public:
    Listener(int port, const std::string& mount, const QElapsedTimer& clock) : clock_(clock) {
        const std::string description = "souphttpsrc location=http://127.0.0.1:" +
                                        std::to_string(port) + mount +
                                        " ! decodebin ! audioconvert ! "
                                        "audio/x-raw,format=S16LE,channels=1 ! "
                                        "appsink name=heard sync=false";
        pipeline_ = gst_parse_launch(description.c_str(), nullptr);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "heard");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
            auto* self = static_cast<Listener*>(data);
            GstSample* sample = gst_app_sink_pull_sample(appsink);
            GstMapInfo map;
            if (sample != nullptr && gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
                const auto* samples = reinterpret_cast<const int16_t*>(map.data);
                for (size_t i = 0; i < map.size / 2 && self->loudAt_ < 0; ++i) {
                    // The server's burst to a new listener may begin with sound
                    // of long ago: only sound after 2 s of silence counts.
                    if (std::abs(samples[i]) <= 3000) {
                        ++self->quiet_;
                    } else if (self->quiet_ >= 2 * 44100) {
                        self->loudAt_ = self->clock_.elapsed();
                    } else {
                        self->quiet_ = 0;
                    }
                }
                gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
            }
            if (sample != nullptr) {
                gst_sample_unref(sample);
            }
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }
    ~Listener() {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
    qint64 LoudAt() const { return loudAt_; }

private:
    const QElapsedTimer& clock_;
    GstElement* pipeline_;
    std::atomic<qint64> loudAt_{-1};
    size_t quiet_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=true", 1);
    QApplication app(argc, argv);
    EnsureGStreamer();
    IcecastServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "icecast2 could not be started\n");
        return 1;
    }
    std::string error;
    const BroadcastTarget target = *ParseBroadcastUrl(server.Url("/live.ogg"), error);
    Broadcaster broadcaster;
    SoundOutput& output = SoundOutput::Instance();

    // CPU, without and with the broadcast.
    double without = 0;
    double with = 0;
    {
        PlayingTone tone;
        WaitWithMessages(2000);
        without = CpuOver(kMeasureMs);
        output.SetBroadcaster(&broadcaster);
        broadcaster.Start(target, BroadcastStream{});
        if (!WaitUntil([&] { return broadcaster.State() == "On the air"; }, 10000)) {
            std::fprintf(stderr, "not on the air: %s\n", broadcaster.State().toStdString().c_str());
            return 1;
        }
        WaitWithMessages(2000);
        with = CpuOver(kMeasureMs);
    }

    // The delay: silence on the air, a listener, then a sound.
    QElapsedTimer clock;
    clock.start();
    qint64 delay = -1;
    {
        WaitWithMessages(3000);
        Listener listener(server.Port(), "/live.ogg", clock);
        WaitWithMessages(4000);
        qint64 heardAt = -1;
        PlayingTone tone;
        tone.Input().OnFirstHeard = [&] { heardAt = clock.elapsed(); };
        WaitUntil([&] { return heardAt >= 0 && listener.LoudAt() >= 0; }, 15000);
        delay = heardAt >= 0 && listener.LoudAt() >= 0 ? listener.LoudAt() - heardAt : -1;
    }

    // An hour of sound while the server is down, mixed as fast as it goes.
    server.Stop();
    WaitUntil([&] { return broadcaster.State().startsWith("Off the air"); }, 15000);
    output.Close();
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=false", 1);
    std::vector<double> resident;
    const int attemptsBefore = broadcaster.Attempts();
    QElapsedTimer outage;
    outage.start();
    {
        PlayingTone tone;
        for (int minutes = 0; minutes <= 60; minutes += 10) {
            WaitUntil([&] { return tone.PushedSeconds() >= minutes * 60.0; }, 600000);
            resident.push_back(ResidentMb());
        }
    }
    const double outageSeconds = static_cast<double>(outage.elapsed()) / 1000;
    const int attempts = broadcaster.Attempts() - attemptsBefore;
    server.Start();
    QElapsedTimer back;
    back.start();
    const bool onAir = WaitUntil([&] { return broadcaster.State() == "On the air"; }, 40000);
    const double backSeconds = static_cast<double>(back.elapsed()) / 1000;
    broadcaster.Stop();
    output.SetBroadcaster(nullptr);
    output.Close();

    const double seconds = kMeasureMs / 1000.0;
    std::printf("Broadcast, Ogg Vorbis 128 kbit/s to icecast2 on loopback:\n");
    std::printf("  CPU over %.0f s while a tone plays: %.3f s without, %.3f s with "
                "(the broadcast: %.2f %% of one core)\n",
                seconds, without, with, 100 * (with - without) / seconds);
    std::printf("  local sound to the listener's decoded sound: %lld ms\n",
                static_cast<long long>(delay));
    std::printf("  an hour of sound (mixed in %.0f s) with the server down, %d attempts; "
                "resident MB every 10 min of sound:",
                outageSeconds, attempts);
    for (const double mb : resident) {
        std::printf(" %.1f", mb);
    }
    std::printf("\n  back on the air %.1f s after the server's return%s\n", backSeconds,
                onAir ? "" : " (NOT back)");
    return 0;
}
