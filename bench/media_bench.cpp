// Whole-process measurements of the media control:
//  - from Open of a local MP3 to its first sound after Play (median of 25 runs);
//  - the CPU the process uses while an MP3 plays in real time, over 30 s.
// Sound goes to a silent sink that keeps real time ("fakesink sync=true") unless
// ZUREZOZA_AUDIO_SINK names another.
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "bench/spread.h"
#include "platform/gstbridge.h"
#include "platform/mediaplayer.h"
#include "support/files.h"
#include "support/support.h"

namespace {

bool MakeMp3(const std::string& path, int seconds) {
    const std::string description =
        "audiotestsrc wave=ticks num-buffers=" + std::to_string(seconds * 100) +
        " samplesperbuffer=441 ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! "
        "lamemp3enc bitrate=192 ! xingmux ! filesink location=\"" +
        path + "\"";
    return RunPipelineToEnd(description, 120);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=true", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitSupport(argc, argv);
    QApplication app(argc, argv);
    EnsureGStreamer();

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zr-media-bench";
    std::filesystem::create_directories(dir);
    const std::string mp3 = (dir / "music.mp3").string();
    if (!MakeMp3(mp3, 35)) {
        std::fprintf(stderr, "could not make the test MP3\n");
        return 1;
    }

    TMediaPlayer player;
    player.SetFileName(mp3);
    std::vector<double> startTimes;
    for (int run = 0; run < 25; ++run) {
        bool sounding = false;
        player.OnFirstAudio = [&] { sounding = true; };
        QElapsedTimer clock;
        clock.start();
        player.Open();
        player.Play();
        while (!sounding && clock.elapsed() < 5000) {
            WaitWithMessages(1);
        }
        startTimes.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        player.Close();
    }
    const Spread start = SpreadOf(startTimes);
    std::printf("open to first sound: median %.1f ms, min %.1f ms, max %.1f ms (%zu runs)\n",
                start.median, start.min, start.max, startTimes.size());

    player.OnFirstAudio = nullptr;
    player.Open();
    player.Play();
    WaitWithMessages(1000);
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    WaitWithMessages(30000);
    const double cpu = CpuSeconds() - cpuBefore;
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    std::printf("CPU while playing an MP3 in real time: %.2f %% of one core over %.1f s\n",
                100.0 * cpu / seconds, seconds);
    player.Close();
    std::filesystem::remove_all(dir);
    return 0;
}
