// Whole-process measurements of audio CDs, on a CUE/BIN disc image made at
// start: 30 s in three tracks of 10 s, every sector holding a 440 Hz sine (the
// BIN is written in full, not sparse), and a WAV of the same sound beside it.
//  (a) from Open of Track01.cda to the first sound after Play (median of 25
//      runs), with the WAV's open to first sound for comparison;
//  (b) a track change within the disc as the track start makes it: with track
//      1 playing, Open of Track02.cda, SetPosition to the track's start and
//      Play, to the first sound (median of 25 runs);
//  (c) the CPU the process uses while the disc plays in real time, over 20 s,
//      and while the WAV does;
//  (d) the largest gap between the ticks of a 10 ms timer during a whole
//      freeDB look-up by the info button of the real main window, a track of
//      the disc playing, against a loopback server that answers the first
//      category after 3 s (the others at once, none of them knowing the disc);
//      one look-up on each track. The same gap while the disc plays for 3 s
//      without a look-up is the floor.
// Sound goes to a silent sink that keeps real time ("fakesink sync=true").
// Needs an X server.
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main.h"
#include "bench/measure.h"
#include "bench/spread.h"
#include "cd/cdtrack.h"
#include "cd/discinf.h"
#include "cd/freedb.h"
#include "dialogs/verbopts.h"
#include "platform/cdaudio.h"
#include "platform/gstbridge.h"
#include "platform/mediaplayer.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/support.h"
#include "tests/httpserver.h"
#include "tests/platform/mediafixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 25;
constexpr int kSectorBytes = 2352;
constexpr int32_t kTrackSectors = 750;  // 10 s
constexpr int32_t kLeadout = 3 * kTrackSectors;
constexpr int kCpuSeconds = 20;
constexpr int kServerDelayMs = 3000;

// 16-bit stereo samples of a 440 Hz sine at 44.1 kHz, `sectors` sectors long.
std::string SineBytes(int32_t sectors) {
    const size_t frames = static_cast<size_t>(sectors) * kSectorBytes / 4;
    std::string bytes(frames * 4, '\0');
    for (size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<int16_t>(
            std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0)));
        const auto low = static_cast<char>(value & 0xff);
        const auto high = static_cast<char>((value >> 8) & 0xff);
        bytes[i * 4] = bytes[i * 4 + 2] = low;
        bytes[i * 4 + 1] = bytes[i * 4 + 3] = high;
    }
    return bytes;
}

std::string LittleEndian(uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        text.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
    return text;
}

// `sound` (16-bit stereo at 44.1 kHz) as a WAV file.
std::string WavOf(const std::string& sound) {
    const auto size = static_cast<uint32_t>(sound.size());
    return "RIFF" + LittleEndian(36 + size, 4) + "WAVEfmt " + LittleEndian(16, 4) +
           LittleEndian(1, 2) + LittleEndian(2, 2) + LittleEndian(44100, 4) +
           LittleEndian(176400, 4) + LittleEndian(4, 2) + LittleEndian(16, 2) + "data" +
           LittleEndian(size, 4) + sound;
}

// Waits while events go on until `done` holds or `ms` have passed.
bool AwaitCondition(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        WaitWithMessages(1);
    }
    return true;
}

// Opens `file`, runs `prepare`, plays, and gives the ms from the Open to the first
// sound; -1 when no sound came.
double OpenToFirstSound(TMediaPlayer& player, const std::string& file,
                        const std::function<void()>& prepare = {}) {
    bool sounding = false;
    player.OnFirstAudio = [&] { sounding = true; };
    QElapsedTimer clock;
    clock.start();
    player.SetFileName(file);
    player.Open();
    if (prepare) {
        prepare();
    }
    player.Play();
    if (!AwaitCondition([&] { return sounding; }, 5000)) {
        return -1;
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The CPU used while `file` plays in real time for kCpuSeconds, in % of one core.
double CpuWhilePlaying(TMediaPlayer& player, const std::string& file) {
    player.OnFirstAudio = nullptr;
    player.SetFileName(file);
    player.Open();
    player.Play();
    WaitWithMessages(1000);
    const double before = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    WaitWithMessages(kCpuSeconds * 1000);
    const double cpu = CpuSeconds() - before;
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    player.Close();
    return 100.0 * cpu / seconds;
}

void PrintSpread(const char* what, const std::vector<double>& values) {
    const Spread spread = SpreadOf(values);
    std::printf("%s: median %.1f ms, min %.1f ms, max %.1f ms (%zu runs)\n", what, spread.median,
                spread.min, spread.max, values.size());
}

// (a), (b) and (c) on the media control alone; false when something failed.
bool MeasureMediaControl(const std::string& folder, const std::string& wav) {
    TMediaPlayer player;
    const std::string track1 = folder + "Track01.cda";
    const std::string track2 = folder + "Track02.cda";
    try {
        std::vector<double> discOpens;
        std::vector<double> wavOpens;
        for (int run = 0; run < kRuns; ++run) {
            discOpens.push_back(OpenToFirstSound(player, track1));
            player.Close();
            wavOpens.push_back(OpenToFirstSound(player, wav));
            player.Close();
        }
        std::vector<double> changes;
        for (int run = 0; run < kRuns; ++run) {
            OpenToFirstSound(player, track1);
            WaitWithMessages(200);
            changes.push_back(OpenToFirstSound(
                player, track2, [&] { player.SetPosition(player.TrackPosition(2)); }));
            player.Close();
        }
        for (const auto* series : {&discOpens, &wavOpens, &changes}) {
            if (std::find(series->begin(), series->end(), -1.0) != series->end()) {
                std::fprintf(stderr, "a play gave no sound\n");
                return false;
            }
        }
        PrintSpread("(a) disc image: Open of Track01.cda to first sound", discOpens);
        PrintSpread("    the same sound as a WAV: Open to first sound", wavOpens);
        PrintSpread(
            "(b) track change within the disc: Open of Track02.cda, seek to its start, Play, "
            "to first sound",
            changes);
        const double discCpu = CpuWhilePlaying(player, track1);
        const double wavCpu = CpuWhilePlaying(player, wav);
        std::printf(
            "(c) CPU while playing in real time over %d s: disc image %.2f %%, WAV %.2f %% "
            "of one core\n",
            kCpuSeconds, discCpu, wavCpu);
    } catch (const MediaError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return false;
    }
    return true;
}

// (d) on the main window; false when something failed.
bool MeasureLookUp(const std::string& dir, const std::string& cue, const CdToc& toc) {
    TestHttpServer server;
    HttpReply late = OkReply(
        "<html><body><pre>\n# Track frame offsets:\n#\t150\n#\t900\n#\t1650\n#\n"
        "# Disc length: 32 seconds\nDTITLE=Artist / Album\nTTITLE0=One\nTTITLE1=Two\n"
        "TTITLE2=Three\n</pre></body></html>\n");
    late.delayMs = kServerDelayMs;
    server.ServeOthers(OkReply("<html><body>404 Not Found</body></html>\n"));
    std::vector<int64_t> starts;
    for (int track = 1; track <= toc.Tracks(); ++track) {
        starts.push_back(toc.TrackPosition(track));
    }
    server.Serve("/freedb/rock/" + DiscIdText(DiscIdOf(starts, toc.Length())), late);
    setenv(kFreeDbUrlVariable, server.Url("").c_str(), 1);
    // DJ and Jingles off.
    WriteWholeFile(dir + "zurezoza.cfg", ",,0,0,15,5,0");
    SetProgramPath(dir + "zurezoza");
    SetCommandLine({dir + "zurezoza", cue});

    Tdscinf info;
    dscinf = &info;
    Tkqchklist chooser;
    kqchklist = &chooser;
    TMainForm form;
    MainForm = &form;
    std::vector<double> gaps;
    double floor = -1;
    bool failed = false;
    QObject::connect(&form, &TMainForm::TrackStarted, [&] {
        QTimer::singleShot(300, &form, [&] {
            if (floor < 0) {
                floor = LargestTickGap([] { WaitWithMessages(kServerDelayMs); });
            }
            const size_t requested = server.RequestedPaths().size();
            gaps.push_back(LargestTickGap([&] { form.infobtnClick(); }));
            failed = failed || server.RequestedPaths().size() != requested + 11 ||
                     form.trknam->text().isEmpty() || !info.isVisible();
        });
    });
    form.show();
    QElapsedTimer clock;
    clock.start();
    while ((!form.LoopRunning || gaps.empty()) && clock.elapsed() < 10000) {
        WaitWithMessages(50);
    }
    while (form.LoopRunning && clock.elapsed() < 60000) {
        WaitWithMessages(50);
    }
    form.Closing = true;
    form.Playing = false;
    while (form.LoopRunning) {
        WaitWithMessages(20);
    }
    MainForm = nullptr;
    kqchklist = nullptr;
    dscinf = nullptr;
    if (failed || gaps.size() != 3) {
        std::fprintf(stderr, "the look-ups did not run as they should (%zu)\n", gaps.size());
        return false;
    }
    const Spread gap = SpreadOf(gaps);
    std::printf(
        "(d) largest gap between 10 ms timer ticks during a look-up by the info button "
        "(first category answered after %d ms), %zu runs: median %.1f ms, min %.1f, max %.1f "
        "(the disc playing %d ms without a look-up: %.1f ms)\n",
        kServerDelayMs, gaps.size(), gap.median, gap.min, gap.max, kServerDelayMs, floor);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=true", 1);
    const fs::path dir = fs::temp_directory_path() / "zr-cd-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    // Track files and scratch files go to the bench's own folder.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    InitSupport(argc, argv);
    QApplication app(argc, argv);
    EnsureGStreamer();

    const std::string folder = dir.string() + "/";
    const std::string cue =
        MakeDiscImage(folder, "disc", {{0}, {kTrackSectors}, {2 * kTrackSectors}}, kLeadout);
    const std::string sound = SineBytes(kLeadout);
    WriteWholeFile(folder + "disc.bin", sound);
    const std::string wav = folder + "sine.wav";
    WriteWholeFile(wav, WavOf(sound));

    std::string error;
    const std::optional<CdToc> toc = ReadCdToc(cue, error);
    const std::string tracks = folder + "tracks/";
    if (!toc || !WriteCdTrackFiles(cue, *toc, "", tracks, error)) {
        std::fprintf(stderr, "could not read the disc image: %s\n", error.c_str());
        return 1;
    }

    const bool ok = MeasureMediaControl(tracks, wav) && MeasureLookUp(folder, cue, *toc);
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
