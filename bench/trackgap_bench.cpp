// The silence between two tracks: from the end of a track (its end-of-stream
// reaching the player) to the first sound of the next, DJ and Jingles off,
// through a silent sink that plays in real time. Median over a folder of short
// tracks played by the real main window. Needs an X server.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main.h"
#include "bench/spread.h"
#include "platform/gstbridge.h"
#include "platform/mediaplayer.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTracks = 16;

bool MakeTrack(const std::string& path) {
    return RunPipelineToEnd(
        "audiotestsrc num-buffers=50 samplesperbuffer=441 ! audio/x-raw,rate=44100,channels=2 ! "
        "lamemp3enc bitrate=192 ! xingmux ! filesink location=\"" +
        path + "\"");
}

}  // namespace

int main(int argc, char** argv) {
    InitSupport(argc, argv);
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=true", 1);
    QApplication app(argc, argv);
    EnsureGStreamer();

    const fs::path dir = fs::temp_directory_path() / "zr-trackgap-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "music");
    for (int i = 0; i < kTracks; ++i) {
        if (!MakeTrack((dir / "music" / ("track " + std::to_string(100 + i) + ".mp3")).string())) {
            std::fprintf(stderr, "could not make the tracks\n");
            return 1;
        }
    }
    // DJ and Jingles off.
    WriteWholeFile((dir / "zurezoza.cfg").string(), ",,0,0,15,5,0");
    SetProgramPath((dir / "zurezoza").string());
    SetCommandLine({(dir / "zurezoza").string(), (dir / "music").string()});

    TMainForm form;
    MainForm = &form;
    QElapsedTimer clock;
    clock.start();
    qint64 endedAt = -1;
    std::vector<double> gaps;
    const auto notify = form.MediaPlayer1->OnNotify;
    form.MediaPlayer1->OnNotify = [&](TMediaPlayer* sender) {
        endedAt = clock.nsecsElapsed();
        notify(sender);
    };
    form.MediaPlayer1->OnFirstAudio = [&] {
        if (endedAt >= 0) {
            gaps.push_back(static_cast<double>(clock.nsecsElapsed() - endedAt) / 1e6);
            endedAt = -1;
        }
    };
    form.show();
    while (gaps.size() + 1 < static_cast<size_t>(kTracks) && clock.elapsed() < 60000) {
        WaitWithMessages(50);
    }
    form.Closing = true;
    form.Playing = false;
    while (form.LoopRunning) {
        WaitWithMessages(20);
    }
    MainForm = nullptr;
    fs::remove_all(dir);
    if (gaps.empty()) {
        std::fprintf(stderr, "no track change seen\n");
        return 1;
    }
    const Spread gap = SpreadOf(gaps);
    std::printf(
        "End of a track to the next one's first sound (DJ, Jingles off), %zu changes: "
        "median %.1f ms, min %.1f, max %.1f\n",
        gaps.size(), gap.median, gap.min, gap.max);
    return 0;
}
