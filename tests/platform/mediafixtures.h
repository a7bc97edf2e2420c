// Test media made at test time (GStreamer's own encoders, disc images), and
// GStreamer set up as a test needs it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gstbridge.h"
#include "platform/soundoutput.h"
#include "support/files.h"

// A stereo 44.1 kHz tone of `ms` milliseconds (a multiple of 10) encoded by
// `encoder` (for example "wavenc", "lamemp3enc ! xingmux", "vorbisenc ! oggmux").
inline bool MakeTone(const std::string& path, int ms, const std::string& encoder) {
    return RunPipelineToEnd("audiotestsrc num-buffers=" + std::to_string(ms / 10) +
                            " samplesperbuffer=441 ! audio/x-raw,rate=44100,channels=2 ! "
                            "audioconvert ! " +
                            encoder + " ! filesink location=\"" + path + "\"");
}

// A GStreamer element that tags the stream passing through it, for an encoder
// or muxer behind it to write into the file: title, artist, album, the date
// 1999-05-01 and the track number. Values must not hold double quotes.
inline std::string TagInject(const std::string& title, const std::string& artist,
                             const std::string& album, int track) {
    return "taginject tags=\"title=\\\"" + title + "\\\",artist=\\\"" + artist + "\\\",album=\\\"" +
           album + "\\\",track-number=(uint)" + std::to_string(track) +
           ",date=(date)1999-05-01,datetime=(GstDateTime)1999-05-01\"";
}

// The sound formats a music folder holds today: extension and the encoder
// (with its container) for MakeTone.
struct SoundFormat {
    const char* extension;
    const char* encoder;
};
inline constexpr SoundFormat kSoundFormats[] = {
    {"flac", "flacenc"},
    {"opus", "audioresample ! opusenc ! oggmux"},
    {"m4a", "avenc_aac ! mp4mux"},
    {"ogg", "vorbisenc ! oggmux"},
    {"wav", "wavenc"},
    {"mp3", "lamemp3enc ! xingmux ! id3v2mux"},
};

// A video of `frames` frames at 25 per second, `width` × `height`, by default
// H.264 in Matroska; `encoder` names another encoder and container.
inline bool MakeVideo(const std::string& path, int frames, int width, int height,
                      const std::string& encoder = "x264enc speed-preset=ultrafast ! matroskamux") {
    return RunPipelineToEnd("videotestsrc num-buffers=" + std::to_string(frames) +
                            " ! video/x-raw,width=" + std::to_string(width) +
                            ",height=" + std::to_string(height) + ",framerate=25/1 ! " + encoder +
                            " ! filesink location=\"" + path + "\"");
}

// The length of the sound a decoder really gets out of `path` (encoders pad their
// output, so this can exceed what was encoded), -1 when it cannot be decoded.
inline double DecodedLengthMs(const std::string& path) {
    const std::string decoded = path + ".decoded.wav";
    if (!RunPipelineToEnd("filesrc location=\"" + path +
                          "\" ! decodebin ! audioconvert ! "
                          "audioresample ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! "
                          "wavenc ! filesink location=\"" +
                          decoded + "\"")) {
        return -1;
    }
    struct stat status {};
    if (::stat(decoded.c_str(), &status) != 0) {
        return -1;
    }
    ::unlink(decoded.c_str());
    constexpr double kHeaderBytes = 44;
    constexpr double kBytesPerMs = 4 * 44.1;
    return (static_cast<double>(status.st_size) - kHeaderBytes) / kBytesPerMs;
}

// Everything the player's one output plays goes to the WAV file `path`, as
// 16-bit samples in `channels` at 44.1 kHz, without dither (silence stays
// silence), in real time or as fast as it comes. The file is whole once
// SoundOutput::Instance().Close() has ended the output.
inline void CaptureOutput(const std::string& path, bool realTime = false, int channels = 2) {
    const std::string sink =
        std::string(realTime ? "identity sync=true ! " : "") +
        "audioconvert dithering=none noise-shaping=none ! audio/x-raw,format=S16LE,channels=" +
        std::to_string(channels) + " ! wavenc ! filesink location=\"" + path + "\"";
    setenv("ZUREZOZA_AUDIO_SINK", sink.c_str(), 1);
}

// What a WAV file of CaptureOutput holds: the first channel's samples.
struct HeardSound {
    int rate = 0;
    int channels = 0;
    bool complete = false;  // its header was finished at the end of the output
    std::vector<int16_t> samples;

    // The first and the last sample above `level` (of 32768); {-1, -1} for none.
    std::pair<long, long> Span(int level = 300) const {
        long first = -1;
        long last = -1;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (std::abs(samples[i]) > level) {
                first = first < 0 ? static_cast<long>(i) : first;
                last = static_cast<long>(i);
            }
        }
        return {first, last};
    }

    // How long the sound lasts from its first to its last loud sample, in ms.
    double SpanMs(int level = 300) const {
        const auto [first, last] = Span(level);
        return first < 0 || rate <= 0 ? 0 : (last - first + 1) * 1000.0 / rate;
    }
};

inline HeardSound ReadHeard(const std::string& path) {
    const std::string bytes = ReadWholeFile(path);
    HeardSound heard;
    auto le = [&](size_t at, int size) {
        uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i) {
            value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
        }
        return value;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) {
        return heard;
    }
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = le(at + 4, 4);
        if (bytes.compare(at, 4, "fmt ") == 0 && at + 24 <= bytes.size()) {
            heard.channels = static_cast<int>(le(at + 10, 2));
            heard.rate = static_cast<int>(le(at + 12, 4));
        } else if (bytes.compare(at, 4, "data") == 0) {
            const size_t present = bytes.size() - at - 8;
            heard.complete = size == present;
            const size_t frame = static_cast<size_t>(std::max(heard.channels, 1)) * 2;
            for (size_t value = at + 8; value + frame <= bytes.size(); value += frame) {
                heard.samples.push_back(static_cast<int16_t>(le(value, 2)));
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return heard;
}

// One track of a test disc: its start sector and whether it holds sound.
struct DiscTrack {
    int32_t start;
    bool audio = true;
};

// The sample value every sound sector of track `n` of a MakeDiscImage disc
// begins with, so that what reaches the output tells which track it came from.
inline int16_t DiscTrackLevel(int n) {
    return static_cast<int16_t>(1000 * n);
}

// A CUE/BIN disc image `name`.cue (with `name`.bin beside it) whose tracks start
// at the given sectors and whose sound ends at `leadout`. The BIN is sparse: the
// first second of every sound track holds DiscTrackLevel of its number in both
// channels, the rest is silence. The path of the CUE sheet.
inline std::string MakeDiscImage(const std::string& folder, const std::string& name,
                                 const std::vector<DiscTrack>& tracks, int32_t leadout) {
    constexpr int kSectorBytes = 2352;
    const std::string bin = folder + name + ".bin";
    std::string cue = "FILE \"" + name + ".bin\" BINARY\n";
    FILE* out = std::fopen(bin.c_str(), "wb");
    for (size_t i = 0; i < tracks.size(); ++i) {
        const int32_t start = tracks[i].start;
        char msf[16];
        std::snprintf(msf, sizeof msf, "%02d:%02d:%02d", start / 4500, start / 75 % 60, start % 75);
        char track[24];
        std::snprintf(track, sizeof track, "%02d", static_cast<int>(i % 99) + 1);
        cue += std::string("  TRACK ") + track + (tracks[i].audio ? " AUDIO\n" : " MODE1/2352\n") +
               "    INDEX 01 " + msf + "\n";
        if (tracks[i].audio) {
            const int32_t end = i + 1 < tracks.size() ? tracks[i + 1].start : leadout;
            const int32_t marked = std::min(75, end - start);
            std::vector<int16_t> samples(static_cast<size_t>(marked) * kSectorBytes / 2,
                                         DiscTrackLevel(static_cast<int>(i) + 1));
            std::fseek(out, static_cast<long>(start) * kSectorBytes, SEEK_SET);
            std::fwrite(samples.data(), 2, samples.size(), out);
        }
    }
    std::fclose(out);
    ::truncate(bin.c_str(), static_cast<off_t>(leadout) * kSectorBytes);
    const std::string sheet = folder + name + ".cue";
    FILE* cueFile = std::fopen(sheet.c_str(), "wb");
    std::fwrite(cue.data(), 1, cue.size(), cueFile);
    std::fclose(cueFile);
    return sheet;
}

// Takes element `name` out of GStreamer's registry for the lifetime of the guard.
class WithoutElement {
public:
    explicit WithoutElement(const char* name) {
        EnsureGStreamer();
        feature_ = gst_registry_lookup_feature(gst_registry_get(), name);
        if (feature_ != nullptr) {
            gst_registry_remove_feature(gst_registry_get(), feature_);
        }
    }
    ~WithoutElement() {
        if (feature_ != nullptr) {
            gst_registry_add_feature(gst_registry_get(), feature_);
        }
    }
    WithoutElement(const WithoutElement&) = delete;
    WithoutElement& operator=(const WithoutElement&) = delete;

private:
    GstPluginFeature* feature_ = nullptr;
};

// A 440 Hz tone at half of full scale, pushed into the sound output for as
// long as this lives (at the output's pace: in real time or as fast as it goes).
class PlayingTone {
public:
    PlayingTone() {
        GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE",
                                            "layout", G_TYPE_STRING, "interleaved", "rate",
                                            G_TYPE_INT, 44100, "channels", G_TYPE_INT, 1, nullptr);
        input_ = SoundOutput::Instance().Join(caps);
        thread_ = std::thread([this] {
            constexpr size_t kPiece = 1764;  // 40 ms
            const double pi = std::acos(-1.0);
            for (size_t at = 0; !stop_; at += kPiece) {
                GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kPiece * 2, nullptr);
                GstMapInfo map;
                gst_buffer_map(buffer, &map, GST_MAP_WRITE);
                auto* samples = reinterpret_cast<int16_t*>(map.data);
                for (size_t i = 0; i < kPiece; ++i) {
                    samples[i] = static_cast<int16_t>(
                        16000 * std::sin(2 * pi * 440 * static_cast<double>((at + i) % 44100) / 44100));
                }
                gst_buffer_unmap(buffer, &map);
                if (input_->Push(buffer) != GST_FLOW_OK) {
                    return;
                }
                pushedFrames_ += kPiece;
            }
        });
    }
    ~PlayingTone() {
        stop_ = true;
        input_->Leave();
        thread_.join();
    }
    PlayingTone(const PlayingTone&) = delete;
    PlayingTone& operator=(const PlayingTone&) = delete;

    SoundInput& Input() { return *input_; }
    // How much of the tone has gone into the output, in seconds.
    double PushedSeconds() const { return static_cast<double>(pushedFrames_.load()) / 44100; }

private:
    std::shared_ptr<SoundInput> input_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> pushedFrames_{0};
    std::thread thread_;
};
