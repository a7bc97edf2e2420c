// Whole-process measurements of the wave recorder:
//  - from Start to the first captured sound (median of 15 runs);
//  - the CPU the process uses while recording 16-bit stereo PCM at 44.1 kHz
//    for 5 s, encoding and writing included;
//  - with the main window, from the confirmation of the codec chooser (Enter
//    on the preselected format) to the first captured sound: writing the file,
//    storing the previous list, opening and starting (median of 10 runs).
// The input is a live generated tone ("audiotestsrc wave=sine freq=440
// is-live=true") unless ZUREZOZA_AUDIO_SOURCE names another.
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main.h"
#include "bench/measure.h"
#include "bench/spread.h"
#include "dialogs/kqdlgsrc.h"
#include "platform/mediaplayer.h"
#include "platform/messagebox.h"
#include "platform/waverecorder.h"
#include "record/wavefile.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/support.h"

namespace {}  // namespace

int main(int argc, char** argv) {
    setenv("ZUREZOZA_AUDIO_SOURCE", "audiotestsrc wave=sine freq=440 is-live=true", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=true", 0);
    InitSupport(argc, argv);
    QApplication app(argc, argv);

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zr-record-bench";
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "take.wav").string();
    const WaveFormat cdQuality{kWaveFormatPcm, 2, 44100, 176400, 4, 16, ""};
    if (!WriteInitialWaveFile(wav, cdQuality)) {
        std::fprintf(stderr, "could not write the recording file\n");
        return 1;
    }

    WaveRecorder recorder;
    std::vector<double> startTimes;
    try {
        for (int run = 0; run < 15; ++run) {
            recorder.Open(wav);
            QElapsedTimer clock;
            clock.start();
            recorder.Start();  // returns with the first sound captured
            startTimes.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            if (recorder.CapturedBytes() == 0) {
                std::fprintf(stderr, "no sound was captured\n");
                return 1;
            }
            recorder.Discard();
        }
        const Spread start = SpreadOf(startTimes);
        std::printf(
            "start to first captured sound: median %.1f ms, min %.1f ms, max %.1f ms "
            "(%zu runs)\n",
            start.median, start.min, start.max, startTimes.size());

        recorder.Open(wav);
        recorder.Start();
        WaitWithMessages(500);
        const double cpuBefore = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        WaitWithMessages(5000);
        const double cpu = CpuSeconds() - cpuBefore;
        const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
        recorder.Stop();
        recorder.Save();
        std::printf(
            "CPU while recording 16-bit stereo PCM at 44.1 kHz: %.2f %% of one core "
            "over %.1f s\n",
            100.0 * cpu / seconds, seconds);
    } catch (const RecordError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    // The Record click on the main window, its two questions answered at once.
    SetMessageResponder([](const MessageRequest&) { return true; });
    SetProgramPath((dir / "zurezoza").string());
    SetCommandLine({(dir / "zurezoza").string()});
    Tkqgrabstr prompt;
    kqgrabstr = &prompt;
    std::vector<double> clickTimes;
    {
        TMainForm form;
        MainForm = &form;
        WaitWithMessages(400);  // start-up, which names the playlist files
        QElapsedTimer clock;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<Tkqgrabstr*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            if (dialog->Edit1->isEditable()) {
                dialog->Edit1->setEditText(QString::fromStdString(wav));
            } else {
                clock.start();
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(dialog->Edit1, &press);
        });
        answer.start(5);
        for (int run = 0; run < 10; ++run) {
            bool doDefault = true;
            form.MediaPlayer1Click(MediaButton::Record, doDefault);
            if (!form.IsRecording) {
                std::fprintf(stderr, "the window did not start recording\n");
                return 1;
            }
            clickTimes.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            form.MediaPlayer1Click(MediaButton::Stop, doDefault);
        }
        MainForm = nullptr;
    }
    kqgrabstr = nullptr;
    const Spread click = SpreadOf(clickTimes);
    std::printf(
        "codec chooser confirmed to first captured sound (main window): median %.1f ms, "
        "min %.1f ms, max %.1f ms (%zu runs)\n",
        click.median, click.min, click.max, clickTimes.size());
    std::filesystem::remove_all(dir);
    return 0;
}
