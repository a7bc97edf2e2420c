// Whole-process measurements of the player with a playlist of 500000 entries:
//  - from the start of "zurezoza -p" to its window, to the end of its start-up
//    with the list loaded, to its first track started and to that track's first
//    sound at the output, median of 5 starts;
//  - the resident memory the loaded list adds to the program's idle size.
// Needs an X server (scripts/bench runs it under Xvfb). Sound goes to a silent sink.
// "startup_bench PROGRAM" measures another build of the player (an earlier one,
// to compare) instead of the one built beside it.
#include <signal.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/playlistfile.h"
#include "bench/spread.h"
#include "platform/gstbridge.h"
#include "platform/windowlist.h"
#include "support/files.h"
#include "support/launch.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 500000;

bool MakeTone(const std::string& path) {
    const std::string description =
        "audiotestsrc num-buffers=500 samplesperbuffer=441 ! audio/x-raw,rate=44100,channels=2 ! "
        "wavenc ! filesink location=\"" +
        path + "\"";
    return RunPipelineToEnd(description);
}

long ResidentKilobytes(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

bool AwaitCaption(const std::string& prefix, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (FindWindowByCaption(prefix) != 0) {
            return true;
        }
        WaitWithMessages(5);
    }
    return false;
}

void Stop(QProcess& player) {
    player.terminate();
    player.waitForFinished(5000);
}

}  // namespace

int main(int argc, char** argv) {
    InitSupport(argc, argv);
    QApplication app(argc, argv);
    EnsureGStreamer();

    const fs::path dir = fs::temp_directory_path() / "zr-startup-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "music");
    const std::string program = (dir / "zurezoza").string();
    fs::copy_file(argc > 1 ? argv[1] : ZUREZOZA_BINARY, program);
    const std::string first = (dir / "music" / "first track.wav").string();
    if (!MakeTone(first)) {
        std::fprintf(stderr, "could not make the test track\n");
        return 1;
    }
    // The first entry plays; the others have realistic paths (they need not exist).
    std::vector<std::string> playlist{first};
    for (int i = 1; i < kEntries; ++i) {
        playlist.push_back("/home/listener/Music/Artist " + std::to_string(i % 997) + "/Album " +
                           std::to_string(i % 31) + "/" + std::to_string(i) + " - Some Song.mp3");
    }
    std::vector<int32_t> order(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        order[static_cast<size_t>(i)] = i;
    }
    const std::string list = PlaylistFileText(playlist, order, 0, 0);
    std::printf("playlist file: %zu entries, %.1f MB\n", playlist.size(), list.size() / 1e6);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZUREZOZA_AUDIO_SINK", "fakesink sync=true");

    QProcess idle;
    idle.setProcessEnvironment(environment);
    idle.start(QString::fromStdString(program), {});
    idle.waitForStarted();
    AwaitCaption("ZURezoza by Kestrin", 10000);
    WaitWithMessages(1000);
    const long idleKb = ResidentKilobytes(idle.processId());
    Stop(idle);

    // The stages of a start, each seen from outside: the window (its first
    // caption), the end of start-up with the list loaded (its idle caption),
    // the first track started (its caption), and its first sound (the first
    // bytes the output writes).
    const std::string sound = (dir / "first sound.raw").string();
    QProcessEnvironment withFile = environment;
    withFile.insert("ZUREZOZA_AUDIO_SINK",
                    QString::fromStdString("filesink location=\"" + sound + "\""));
    std::vector<double> windows, loaded, started, sounding;
    long loadedKb = -1;
    for (int run = 0; run < 5; ++run) {
        WriteWholeFile(program + ".CPLY", list);
        fs::remove(sound);
        QProcess player;
        player.setProcessEnvironment(withFile);
        QElapsedTimer clock;
        clock.start();
        player.start(QString::fromStdString(program), {"-p"});
        double window = -1, idle = -1, track = -1, first = -1;
        const std::string trackCaption = "ZURezoza 1/" + std::to_string(kEntries) + " ";
        while (first < 0 && clock.elapsed() < 20000) {
            const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            if (window < 0 && FindWindowByCaption("Not Yet ZURezoza") != 0) {
                window = now;
            }
            if (idle < 0 && FindWindowByCaption("ZURezoza by Kestrin") != 0) {
                idle = now;
            }
            if (track < 0 && FindWindowByCaption(trackCaption) != 0) {
                track = now;
            }
            std::error_code error;
            if (fs::file_size(sound, error) > 0 && !error) {
                first = now;
            }
            WaitWithMessages(1);
        }
        if (first < 0) {
            std::fprintf(stderr, "the first track did not sound\n");
            Stop(player);
            return 1;
        }
        windows.push_back(window);
        loaded.push_back(idle);
        started.push_back(track);
        sounding.push_back(first);
        WaitWithMessages(1000);
        loadedKb = std::max(loadedKb, ResidentKilobytes(player.processId()));
        Stop(player);
    }
    const Spread toWindow = SpreadOf(windows);
    const Spread toLoaded = SpreadOf(loaded);
    const Spread toTrack = SpreadOf(started);
    const Spread toSound = SpreadOf(sounding);
    std::printf("start with -p, median of 5 (min, max) from the process start to:\n");
    std::printf("  the window:                 %5.0f ms (%.0f, %.0f)\n", toWindow.median,
                toWindow.min, toWindow.max);
    std::printf("  start-up done, list loaded: %5.0f ms (%.0f, %.0f)\n", toLoaded.median,
                toLoaded.min, toLoaded.max);
    std::printf("  the first track started:    %5.0f ms (%.0f, %.0f)\n", toTrack.median,
                toTrack.min, toTrack.max);
    std::printf("  its first sound:            %5.0f ms (%.0f, %.0f)\n", toSound.median,
                toSound.min, toSound.max);
    std::printf("resident memory: idle %.1f MB, with the list %.1f MB, added %.1f MB\n",
                idleKb / 1024.0, loadedKb / 1024.0, (loadedKb - idleKb) / 1024.0);
    fs::remove_all(dir);
    return 0;
}
