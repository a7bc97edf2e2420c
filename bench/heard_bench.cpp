// What a user hears, measured through a real sound server: the player runs as
// a whole process with its sound going to a private PulseAudio server's null
// sink, whose monitor is recorded and measured.
//  - the silence between tracks (4 tones of 3 s, DJ and Jingles off);
//  - how much of each jingle is heard (3 jingles of 2 s after a track);
//  - the loudness of 10 tracks spread over 30 dB as they are played;
//  - the time from Speak to the voice's first sound (in this process, through
//    the same server).
// Needs an X server (scripts/bench runs it under Xvfb) and pulseaudio.
// "heard_bench PROGRAM" measures another build of the player (an earlier one,
// to compare) instead of the one built beside it. The player's sound goes to
// "pulsesink" unless ZUREZOZA_AUDIO_SINK names another sink (autoaudiosink:
// whatever the desktop's GStreamer picks).
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/spread.h"
#include "platform/gstbridge.h"
#include "platform/speech.h"
#include "support/files.h"
#include "support/support.h"
#include "tests/soundserver.h"

namespace fs = std::filesystem;

namespace {

// A tone of `ms` at `freq` Hz and `volume` (0..1), with `silentMs` of
// silence after it, as 44.1 kHz stereo WAV.
bool MakeTone(const std::string& path, int ms, int freq, double volume, int silentMs = 0) {
    std::string description = "audiotestsrc num-buffers=" + std::to_string(ms / 10) +
                              " samplesperbuffer=441 freq=" + std::to_string(freq) +
                              " volume=" + std::to_string(volume) +
                              " ! audio/x-raw,rate=44100,channels=2 ! wavenc ! filesink "
                              "location=\"" +
                              path + "\"";
    if (!RunPipelineToEnd(description)) {
        return false;
    }
    if (silentMs > 0) {
        // Zero samples appended to the data chunk, its sizes mended.
        std::string bytes = ReadWholeFile(path);
        const size_t silence = static_cast<size_t>(silentMs) * 441 / 10 * 4;
        bytes.append(silence, '\0');
        auto put32 = [&](size_t at, uint32_t value) {
            for (int i = 0; i < 4; ++i) {
                bytes[at + i] = static_cast<char>(value >> (8 * i));
            }
        };
        put32(4, static_cast<uint32_t>(bytes.size() - 8));
        put32(40, static_cast<uint32_t>(bytes.size() - 44));
        WriteWholeFile(path, bytes);
    }
    return true;
}

// Runs PROGRAM (copied into `folder` with `settings` beside it) on `arguments`
// for `seconds`, its sound going to the private server, and returns what was heard.
// CPU-seconds (user and system) the process `pid` has used so far.
double ProcessCpuSeconds(qint64 pid) {
    // Read as a stream: the file tells no size.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // Fields after the name: state is the 3rd, utime the 14th, stime the 15th.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size()) {
        const size_t end = stat.find(' ', at);
        fields.push_back(stat.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    if (fields.size() < 13) {
        return 0;
    }
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

std::vector<int16_t> HearPlayer(const std::string& program, const fs::path& folder,
                                const std::string& settings, const QStringList& arguments,
                                int seconds, double* cpuSeconds = nullptr) {
    const fs::path copy = folder / "zurezoza";
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    WriteWholeFile((folder / "zurezoza.cfg").string(), settings);
    fs::remove(folder / "zurezoza.CPLY");
    HeardRecorder heard;
    QProcess player;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("ZUREZOZA_AUDIO_SINK"))) {
        environment.insert(QStringLiteral("ZUREZOZA_AUDIO_SINK"), QStringLiteral("pulsesink"));
    }
    player.setProcessEnvironment(environment);
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(QString::fromStdString(copy.string()), arguments);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        WaitWithMessages(50);
    }
    if (cpuSeconds != nullptr) {
        *cpuSeconds = ProcessCpuSeconds(player.processId());
    }
    player.kill();
    player.waitForFinished(5000);
    heard.Stop();
    return heard.Samples();
}

void PrintStretches(const std::vector<HeardStretch>& stretches) {
    for (const HeardStretch& stretch : stretches) {
        std::printf("    sound %8.1f .. %8.1f ms (%.1f ms)\n", stretch.startMs, stretch.endMs,
                    stretch.endMs - stretch.startMs);
    }
}

void Gaps(const std::string& program, const fs::path& dir) {
    const fs::path folder = dir / "gaps";
    fs::create_directories(folder / "music");
    for (int i = 0; i < 4; ++i) {
        MakeTone((folder / "music" / ("tone" + std::to_string(i) + ".wav")).string(), 3000,
                 440 + 110 * i, 0.5);
    }
    const std::vector<int16_t> samples =
        HearPlayer(program, folder, ",,0,0,15,5,0",
                   {QString::fromStdString((folder / "music").string())}, 17);
    const std::vector<HeardStretch> stretches = SoundStretches(samples);
    const std::vector<double> gaps = SilencesBetween(stretches);
    std::printf("Silence between tracks (4 tones of 3 s), %zu gaps:", gaps.size());
    for (double gap : gaps) {
        std::printf(" %.0f ms", gap);
    }
    std::printf("\n");
    if (gaps.size() != 3) {
        PrintStretches(stretches);
    }
}

// Tracks with 3 s of silence at both ends, with segues on: the silence left
// between their sounds. Then two tracks of 10 s crossfading over 5 s: the CPU
// of the whole player over the run, against the same run without a crossfade.
void Segues(const std::string& program, const fs::path& dir) {
    const fs::path folder = dir / "segues";
    fs::create_directories(folder / "music");
    for (int i = 0; i < 4; ++i) {
        const std::string path = (folder / "music" / ("tone" + std::to_string(i) + ".wav")).string();
        MakeTone(path, 3000, 440 + 110 * i, 0.5, 3000);
        // Silence before the tone too: the samples moved behind 3 s of zeros.
        std::string bytes = ReadWholeFile(path);
        const size_t lead = 3 * 44100 * 4;
        bytes.insert(44, std::string(lead, '\0'));
        bytes.resize(bytes.size() - lead);
        WriteWholeFile(path, bytes);
    }
    WriteWholeFile((folder / "sound.ini").string(), "[sound]\nsegue = on\n");
    const std::vector<int16_t> samples =
        HearPlayer(program, folder, ",,0,0,15,5,0",
                   {QString::fromStdString((folder / "music").string())}, 20);
    const std::vector<HeardStretch> stretches = SoundStretches(samples);
    const std::vector<double> gaps = SilencesBetween(stretches);
    std::printf("Segues on, 4 tones of 3 s with 3 s of silence at both ends, %zu gaps:",
                gaps.size());
    for (double gap : gaps) {
        std::printf(" %.0f ms", gap);
    }
    std::printf("\n");
    if (gaps.size() != 3) {
        PrintStretches(stretches);
    }

    const fs::path fading = dir / "crossfade";
    fs::create_directories(fading / "music");
    for (int i = 0; i < 2; ++i) {
        MakeTone((fading / "music" / ("tone" + std::to_string(i) + ".wav")).string(), 10000,
                 440 + 220 * i, 0.5);
    }
    double with = 0;
    double without = 0;
    WriteWholeFile((fading / "sound.ini").string(), "[sound]\nsegue = on\ncrossfade = 5\n");
    HearPlayer(program, fading, ",,0,0,15,5,0", {QString::fromStdString((fading / "music").string())},
               17, &with);
    WriteWholeFile((fading / "sound.ini").string(), "[sound]\nsegue = on\n");
    HearPlayer(program, fading, ",,0,0,15,5,0", {QString::fromStdString((fading / "music").string())},
               22, &without);
    std::printf("CPU of the whole player, two tracks of 10 s: with a crossfade of 5 s %.2f s "
                "(over 17 s), without %.2f s (over 22 s)\n",
                with, without);
}

void Jingles(const std::string& program, const fs::path& dir) {
    const fs::path folder = dir / "jingles";
    fs::create_directories(folder / "music");
    fs::create_directories(folder / "Jingles");
    MakeTone((folder / "music" / "a.wav").string(), 3000, 440, 0.5, 1000);
    MakeTone((folder / "music" / "b.wav").string(), 3000, 550, 0.5, 1000);
    for (int i = 0; i < 3; ++i) {
        // A second of silence after each keeps them apart in what is heard.
        MakeTone((folder / "Jingles" / ("j" + std::to_string(i) + ".wav")).string(), 2000,
                 880 + 220 * i, 0.5, 1000);
    }
    const std::vector<int16_t> samples =
        HearPlayer(program, folder, ",,0,0,15,5,1",
                   {QString::fromStdString((folder / "music").string())}, 20);
    const std::vector<HeardStretch> stretches = SoundStretches(samples);
    std::printf("Jingles of 2000 ms after a track of 3000 ms, heard:");
    for (size_t i = 1; i < stretches.size() && i <= 3; ++i) {
        std::printf(" %.0f ms", stretches[i].endMs - stretches[i].startMs);
    }
    std::printf("\n");
    if (stretches.size() < 4) {
        PrintStretches(stretches);
    }
}

void Loudness(const std::string& program, const fs::path& dir) {
    const fs::path folder = dir / "loudness";
    fs::create_directories(folder / "music");
    // From about -6 to -36 LUFS: 30 dB in ten steps; a second of silence after each.
    for (int i = 0; i < 10; ++i) {
        const double volume = std::pow(10.0, -3.3 * i / 20);
        char name[32];
        std::snprintf(name, sizeof name, "level%02d.wav", i);
        MakeTone((folder / "music" / name).string(), 4000, 500, 0.9 * volume, 1000);
    }
    const std::vector<int16_t> samples =
        HearPlayer(program, folder, ",,0,0,15,5,0",
                   {QString::fromStdString((folder / "music").string())}, 60);
    const std::vector<HeardStretch> stretches = SoundStretches(samples, -70);
    std::printf("Loudness of 10 tracks spread over 30 dB as played (LUFS):");
    std::vector<double> levels;
    for (const HeardStretch& stretch : stretches) {
        if (stretch.endMs - stretch.startMs < 1000) {
            continue;
        }
        levels.push_back(LoudnessOf(samples, stretch.startMs + 200, stretch.endMs - 200));
        std::printf(" %.1f", levels.back());
    }
    if (!levels.empty()) {
        const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
        std::printf("  (spread %.1f LU)", *high - *low);
    }
    std::printf("\n");
}

void SpeechLatency() {
    setenv("ZUREZOZA_AUDIO_SINK", "pulsesink", 0);
    TSpVoice voice;
    voice.GetVoices();
    std::vector<double> latencies;
    for (int i = 0; i < 5; ++i) {
        HeardRecorder heard;
        WaitWithMessages(300);
        GstClock* clock = gst_system_clock_obtain();
        const GstClockTime spoken = gst_clock_get_time(clock);
        gst_object_unref(clock);
        voice.Speak("Hello and welcome");
        voice.WaitUntilDone(10000);
        WaitWithMessages(300);
        heard.Stop();
        const std::vector<HeardStretch> stretches = SoundStretches(heard.Samples());
        if (stretches.empty() || heard.StartNs() == 0) {
            continue;
        }
        const double firstNs = static_cast<double>(heard.StartNs()) + stretches[0].startMs * 1e6;
        latencies.push_back((firstNs - static_cast<double>(spoken)) / 1e6);
    }
    if (latencies.empty()) {
        std::printf("Speak to the voice's first sound: nothing heard\n");
        return;
    }
    const Spread latency = SpreadOf(latencies);
    std::printf("Speak to the voice's first sound, %zu times: median %.0f ms, min %.0f, max %.0f\n",
                latencies.size(), latency.median, latency.min, latency.max);
}

}  // namespace

int main(int argc, char** argv) {
    InitSupport(argc, argv);
    QApplication app(argc, argv);
    EnsureGStreamer();
    const std::string program = argc > 1 ? argv[1] : ZUREZOZA_BINARY;
    PrivateSoundServer server;
    if (!server.Running()) {
        std::fprintf(stderr, "heard_bench: no PulseAudio server could be started\n");
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / "zr-heard-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::printf("Heard through a PulseAudio null sink, player %s\n", program.c_str());
    Gaps(program, dir);
    Segues(program, dir);
    Jingles(program, dir);
    Loudness(program, dir);
    SpeechLatency();
    fs::remove_all(dir);
    return 0;
}
