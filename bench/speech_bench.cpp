// Whole-process measurement of the voice: from Speak of an announcement to its
// first sound reaching the output (median of 25 runs, each a fresh speech).
// Sound goes to a silent sink that keeps real time ("fakesink sync=true") unless
// ZUREZOZA_AUDIO_SINK names another.
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/spread.h"
#include "platform/speech.h"
#include "support/files.h"
#include "support/support.h"

int main(int argc, char** argv) {
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=true", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitSupport(argc, argv);
    QApplication app(argc, argv);

    TSpVoice voice;
    const TSpObjectTokens voices = voice.GetVoices();
    if (voices.Count() == 0) {
        std::fprintf(stderr, "no espeak-ng voice\n");
        return 1;
    }
    voice.SetVoice(voices.Item(0));

    std::vector<double> firstSound;
    for (int run = 0; run < 25; ++run) {
        bool sounding = false;
        voice.OnFirstAudio = [&] { sounding = true; };
        QElapsedTimer clock;
        clock.start();
        voice.Speak(
            "<PITCH MIDDLE=\"+3\">Coming up next is</PITCH> <PITCH MIDDLE=\"-2\">the very long "
            "title</PITCH> <PITCH MIDDLE=\"+1\">by the artist</PITCH>");
        while (!sounding && clock.elapsed() < 5000) {
            WaitWithMessages(1);
        }
        firstSound.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        voice.Stop();
    }
    const Spread first = SpreadOf(firstSound);
    std::printf(
        "Speak to first speech sound: median %.1f ms, min %.1f ms, max %.1f ms (%zu runs)\n",
        first.median, first.min, first.max, firstSound.size());
    return 0;
}
