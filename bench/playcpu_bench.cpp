// The everyday cost of the player: CPU-seconds of the whole process (the real
// main window, shown, with its timers; GStreamer's threads included) over 25 s
//  - while an MP3 plays, colour cycling on (DJ and Jingles off);
//  - while it plays on with colour cycling off;
//  - while it is stopped, the window still open, colour cycling on.
// Sound goes to a silent sink that keeps real time. Needs an X server.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main.h"
#include "bench/measure.h"
#include "platform/gstbridge.h"
#include "platform/mediaplayer.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMeasureMs = 25000;

bool MakeMp3(const std::string& path, int seconds) {
    return RunPipelineToEnd("audiotestsrc wave=ticks num-buffers=" + std::to_string(seconds * 100) +
                                " samplesperbuffer=441 ! audio/x-raw,rate=44100,channels=2 ! "
                                "audioconvert ! lamemp3enc bitrate=192 ! xingmux ! filesink "
                                "location=\"" +
                                path + "\"",
                            300);
}

}  // namespace

int main(int argc, char** argv) {
    InitSupport(argc, argv);
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=true", 1);
    QApplication app(argc, argv);
    EnsureGStreamer();

    const fs::path dir = fs::temp_directory_path() / "zr-playcpu-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "music");
    if (!MakeMp3((dir / "music" / "long.mp3").string(), 70)) {
        std::fprintf(stderr, "could not make the MP3\n");
        return 1;
    }
    // DJ and Jingles off; colours drift at the usual speed and step.
    WriteWholeFile((dir / "zurezoza.cfg").string(), ",,0,0,15,5,0");
    SetProgramPath((dir / "zurezoza").string());
    SetCommandLine({(dir / "zurezoza").string(), (dir / "music").string()});

    double cycling = -1;
    double still = -1;
    double stopped = -1;
    {
        QEventLoop done;
        TMainForm form;
        MainForm = &form;
        form.show();
        bool measured = false;
        QObject::connect(&form, &TMainForm::TrackStarted, [&] {
            if (measured) {
                return;
            }
            measured = true;
            // The play loop runs nested in the event that started it: the
            // measurements are short timer events beside it, so that its own
            // waits go on as usual.
            auto at = [&](int ms, std::function<void()> step) {
                QTimer::singleShot(ms, &form, std::move(step));
            };
            auto marks = std::make_shared<std::vector<double>>();
            at(5000, [marks] { marks->push_back(CpuSeconds()); });
            at(5000 + kMeasureMs, [&, marks] {
                marks->push_back(CpuSeconds());
                cycling = marks->at(1) - marks->at(0);
                form.ColourCyclingOff = true;
            });
            at(5000 + 2 * kMeasureMs, [&, marks] {
                marks->push_back(CpuSeconds());
                still = marks->at(2) - marks->at(1);
                form.ColourCyclingOff = false;
                bool doDefault = true;
                form.MediaPlayer1Click(MediaButton::Stop, doDefault);
            });
            at(6000 + 2 * kMeasureMs, [marks] { marks->push_back(CpuSeconds()); });
            at(6000 + 3 * kMeasureMs, [&, marks] {
                marks->push_back(CpuSeconds());
                stopped = marks->at(4) - marks->at(3);
                done.quit();
            });
        });
        // Waiting without looking every few milliseconds, which would count too.
        QTimer::singleShot(180000, &done, &QEventLoop::quit);
        done.exec();
        form.Closing = true;
        form.Playing = false;
        while (form.LoopRunning) {
            WaitWithMessages(20);
        }
        MainForm = nullptr;
    }
    fs::remove_all(dir);
    if (stopped < 0) {
        std::fprintf(stderr, "the track did not play\n");
        return 1;
    }
    const double seconds = kMeasureMs / 1000.0;
    std::printf("CPU over %.0f s, whole process, window shown:\n", seconds);
    std::printf("  playing an MP3, colour cycling on:  %.3f s (%.2f %% of one core)\n", cycling,
                100 * cycling / seconds);
    std::printf("  playing an MP3, colour cycling off: %.3f s (%.2f %% of one core)\n", still,
                100 * still / seconds);
    std::printf("  stopped, colour cycling on:         %.3f s (%.2f %% of one core)\n", stopped,
                100 * stopped / seconds);
    return 0;
}
