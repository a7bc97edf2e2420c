// Whole-process measurements of the player with a playlist of 500000 entries:
//  - from the start of "zurezoza -p" to its first track playing (the caption of
//    the started track appears), median of 5 starts;
//  - the resident memory the loaded list adds to the program's idle size.
// Needs an X server (scripts/bench runs it under Xvfb). Sound goes to a silent sink.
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
    fs::copy_file(ZUREZOZA_BINARY, program);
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

    std::vector<double> starts;
    long loadedKb = -1;
    for (int run = 0; run < 5; ++run) {
        WriteWholeFile(program + ".CPLY", list);
        QProcess player;
        player.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        player.start(QString::fromStdString(program), {"-p"});
        if (!AwaitCaption("ZURezoza 1/" + std::to_string(kEntries) + " ", 20000)) {
            std::fprintf(stderr, "the first track did not start\n");
            Stop(player);
            return 1;
        }
        starts.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        WaitWithMessages(1000);
        loadedKb = std::max(loadedKb, ResidentKilobytes(player.processId()));
        Stop(player);
    }
    const Spread start = SpreadOf(starts);
    std::printf("start with -p to the first track playing: median %.0f ms (min %.0f, max %.0f)\n",
                start.median, start.min, start.max);
    std::printf("resident memory: idle %.1f MB, with the list %.1f MB, added %.1f MB\n",
                idleKb / 1024.0, loadedKb / 1024.0, (loadedKb - idleKb) / 1024.0);
    fs::remove_all(dir);
    return 0;
}
