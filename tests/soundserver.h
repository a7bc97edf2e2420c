// What a user hears, for tests and benchmarks: a private PulseAudio sound
// server with a null sink, started by the test itself (no sound card needed),
// the recording of that sink's monitor, and measurements of the recorded sound
// (where there is sound and where silence, loudness, full-scale samples).
//
// The server runs as a child process in a folder of its own; PULSE_SERVER
// points this process (and the programs it starts) at it, and the player's
// output is sent there with ZUREZOZA_AUDIO_SINK="pulsesink".
#pragma once

#include <ebur128.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gstbridge.h"

// The rate and channels the null sink and its recording use.
inline constexpr int kHeardRate = 48000;
inline constexpr int kHeardChannels = 2;

class PrivateSoundServer {
public:
    static constexpr const char* kSink = "zurezoza_out";

    PrivateSoundServer() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zr-pulse-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        folder_ = pattern;
        socket_ = folder_ + "/native";
        const std::string runtime = folder_;
        const std::string sink = std::string("module-null-sink sink_name=") + kSink +
                                 " rate=" + std::to_string(kHeardRate) + " channels=2";
        const std::string protocol =
            "module-native-protocol-unix auth-anonymous=1 socket=" + socket_;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("HOME", runtime.c_str(), 1);
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
            }
            ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                     "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr", "-L",
                     sink.c_str(), "-L", protocol.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Up once its socket takes connections.
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            if (Connectable()) {
                running_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (running_) {
            ::setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
        }
    }

    ~PrivateSoundServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (running_) {
            ::unsetenv("PULSE_SERVER");
        }
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool Running() const { return running_; }

private:
    bool Connectable() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_.c_str(), sizeof(address.sun_path) - 1);
        const bool connected =
            fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return connected;
    }

    std::string folder_;
    std::string socket_;
    pid_t pid_ = -1;
    bool running_ = false;
};

// Records what the private server's null sink plays (its monitor), as 16-bit
// stereo at kHeardRate, from construction until Stop. Each sample's time is
// known on the monotonic clock of GStreamer's system clock.
class HeardRecorder {
public:
    HeardRecorder() {
        EnsureGStreamer();
        const std::string description =
            std::string("pulsesrc device=") + PrivateSoundServer::kSink +
            ".monitor ! audio/x-raw,format=S16LE,rate=" +
            std::to_string(kHeardRate) + ",channels=2 ! appsink name=heard sync=false";
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        if (error != nullptr) {
            g_error_free(error);
            return;
        }
        GstClock* clock = gst_system_clock_obtain();
        gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock);
        gst_object_unref(clock);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "heard");
        g_object_set(sink, "emit-signals", TRUE, nullptr);
        g_signal_connect(sink, "new-sample", G_CALLBACK(OnSample), this);
        gst_object_unref(sink);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        gst_element_get_state(pipeline_, nullptr, nullptr, 5 * GST_SECOND);
    }

    ~HeardRecorder() { Stop(); }
    HeardRecorder(const HeardRecorder&) = delete;
    HeardRecorder& operator=(const HeardRecorder&) = delete;

    // Ends the recording; the samples stay.
    void Stop() {
        if (pipeline_ != nullptr) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
            pipeline_ = nullptr;
        }
    }

    // The samples so far, interleaved left and right.
    std::vector<int16_t> Samples() const {
        std::lock_guard lock(mutex_);
        return samples_;
    }

    // The monotonic clock time (ns) at which sample frame 0 was heard; 0 before any.
    uint64_t StartNs() const {
        std::lock_guard lock(mutex_);
        return startNs_;
    }

private:
    static GstFlowReturn OnSample(GstElement* sink, gpointer data) {
        auto* self = static_cast<HeardRecorder*>(data);
        GstSample* sample = nullptr;
        g_signal_emit_by_name(sink, "pull-sample", &sample);
        if (sample == nullptr) {
            return GST_FLOW_OK;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            std::lock_guard lock(self->mutex_);
            if (self->samples_.empty() && GST_BUFFER_PTS_IS_VALID(buffer)) {
                self->startNs_ =
                    GST_BUFFER_PTS(buffer) + gst_element_get_base_time(GST_ELEMENT(sink));
            }
            const auto* values = reinterpret_cast<const int16_t*>(map.data);
            self->samples_.insert(self->samples_.end(), values, values + map.size / 2);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    GstElement* pipeline_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<int16_t> samples_;
    uint64_t startNs_ = 0;
};

// A stretch of sound between silences, in ms from the start of the recording.
struct HeardStretch {
    double startMs;
    double endMs;
};

// The stretches where either channel rises above `thresholdDb` (dBFS), joined
// across silences shorter than `bridgeMs`.
inline std::vector<HeardStretch> SoundStretches(const std::vector<int16_t>& samples,
                                                double thresholdDb = -50, double bridgeMs = 5) {
    const double threshold = 32768.0 * std::pow(10.0, thresholdDb / 20);
    const double msPerFrame = 1000.0 / kHeardRate;
    std::vector<HeardStretch> stretches;
    const size_t frames = samples.size() / kHeardChannels;
    for (size_t frame = 0; frame < frames; ++frame) {
        const bool loud = std::abs(samples[frame * 2]) > threshold ||
                          std::abs(samples[frame * 2 + 1]) > threshold;
        if (!loud) {
            continue;
        }
        const double at = static_cast<double>(frame) * msPerFrame;
        if (!stretches.empty() && at - stretches.back().endMs <= bridgeMs) {
            stretches.back().endMs = at + msPerFrame;
        } else {
            stretches.push_back({at, at + msPerFrame});
        }
    }
    return stretches;
}

// The silences between consecutive stretches, in ms.
inline std::vector<double> SilencesBetween(const std::vector<HeardStretch>& stretches) {
    std::vector<double> gaps;
    for (size_t i = 1; i < stretches.size(); ++i) {
        gaps.push_back(stretches[i].startMs - stretches[i - 1].endMs);
    }
    return gaps;
}

// The integrated loudness (LUFS, EBU R128) of the frames from `fromMs` to
// `toMs`; -HUGE_VAL for silence.
inline double LoudnessOf(const std::vector<int16_t>& samples, double fromMs, double toMs) {
    ebur128_state* state = ebur128_init(kHeardChannels, kHeardRate, EBUR128_MODE_I);
    const size_t frames = samples.size() / kHeardChannels;
    const size_t from = std::min(frames, static_cast<size_t>(fromMs * kHeardRate / 1000));
    const size_t to = std::min(frames, static_cast<size_t>(toMs * kHeardRate / 1000));
    if (to > from) {
        ebur128_add_frames_short(state, samples.data() + from * kHeardChannels, to - from);
    }
    double loudness = -HUGE_VAL;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
}

// The samples at full scale (|value| >= 32767) from `fromMs` to `toMs`.
inline int FullScaleSamples(const std::vector<int16_t>& samples, double fromMs, double toMs) {
    const size_t from = std::min(samples.size(), static_cast<size_t>(fromMs * kHeardRate / 1000) * 2);
    const size_t to = std::min(samples.size(), static_cast<size_t>(toMs * kHeardRate / 1000) * 2);
    int count = 0;
    for (size_t i = from; i < to; ++i) {
        count += samples[i] >= 32767 || samples[i] <= -32767;
    }
    return count;
}
