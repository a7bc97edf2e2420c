// A long Auto DJ run: 1000 tagged tracks of 40 s (long enough to be announced) with
// DJ and Jingles ticked, played as fast as they decode by the real main window,
// each announced, back-announced and followed by jingles. Prints the process's
// open descriptors and resident memory every 100 tracks, and their growth per
// 100 tracks over the run; once more with DJ and Jingles off. Needs an X server.
//
// soak_bench [TRACKS] plays another number of tracks.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main.h"
#include "bench/measure.h"
#include "platform/gstbridge.h"
#include "platform/mediaplayer.h"
#include "platform/speech.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace {

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

struct Sample {
    int tracks;
    int descriptors;
    double residentMb;
};

// Plays `tracks` tracks of `folder` in the window, `dj` ticking DJ and Jingles;
// a sample every 100 tracks.
std::vector<Sample> Soak(const fs::path& dir, int tracks, bool dj) {
    WriteWholeFile((dir / "zurezoza.cfg").string(), dj ? ",,1,0,15,5,1" : ",,0,0,15,5,0");
    fs::remove(dir / "zurezoza.CPLY");
    SetProgramPath((dir / "zurezoza").string());
    SetCommandLine({(dir / "zurezoza").string(), (dir / "music").string()});

    std::vector<Sample> samples;
    TMainForm form;
    MainForm = &form;
    int started = 0;
    QObject::connect(&form, &TMainForm::TrackStarted, [&] {
        if (started % 100 == 0) {
            samples.push_back({started, OpenDescriptors(), ResidentMb()});
        }
        ++started;
    });
    // What was heard besides the tracks: speeches, and sounds of the media
    // control (tracks and jingles).
    int speeches = 0;
    int sounds = 0;
    QObject::connect(form.SpVoice1, &TSpVoice::Done, [&] { ++speeches; });
    form.MediaPlayer1->OnFirstAudio = [&] { ++sounds; };
    form.show();
    QElapsedTimer clock;
    clock.start();
    while (started <= tracks && clock.elapsed() < 3600000) {
        WaitWithMessages(50);
    }
    form.Closing = true;
    form.Playing = false;
    while (form.LoopRunning) {
        WaitWithMessages(20);
    }
    MainForm = nullptr;
    std::printf("%d tracks started, %d speeches, %d sounds of tracks and jingles\n", started,
                speeches, sounds);
    return samples;
}

void Print(const char* title, const std::vector<Sample>& samples) {
    std::printf("%s\n  tracks  descriptors  RSS (MB)\n", title);
    for (const Sample& sample : samples) {
        std::printf("  %6d  %11d  %8.1f\n", sample.tracks, sample.descriptors, sample.residentMb);
    }
    if (samples.size() < 3) {
        std::printf("  too few samples\n");
        return;
    }
    // From the first hundred on: the first tracks make what lives for the process.
    const Sample& from = samples[1];
    const Sample& to = samples.back();
    const double hundreds = (to.tracks - from.tracks) / 100.0;
    std::printf("  growth per 100 tracks (from track %d): %+.1f descriptors, %+.1f MB\n",
                from.tracks, (to.descriptors - from.descriptors) / hundreds,
                (to.residentMb - from.residentMb) / hundreds);
}

}  // namespace

int main(int argc, char** argv) {
    const int tracks = argc > 1 ? std::max(300, std::atoi(argv[1])) : 1000;
    InitSupport(argc, argv);
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=false", 1);
    QApplication app(argc, argv);
    EnsureGStreamer();

    const fs::path dir = fs::temp_directory_path() / "zr-soak-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "music");
    fs::create_directories(dir / "Jingles");
    const std::string track = (dir / "track.mp3").string();
    if (!RunPipelineToEnd("audiotestsrc num-buffers=400 samplesperbuffer=800 ! "
                          "audio/x-raw,rate=8000,channels=1 ! lamemp3enc bitrate=8 ! xingmux ! "
                          "taginject tags=\"title=\\\"Soak\\\",artist=\\\"The Bench\\\"\" ! id3v2mux ! "
                          "filesink location=\"" +
                          track + "\"")) {
        std::fprintf(stderr, "could not make the track\n");
        return 1;
    }
    for (int i = 0; i < 3; ++i) {
        if (!RunPipelineToEnd("audiotestsrc num-buffers=10 freq=" + std::to_string(600 + 200 * i) +
                              " ! audio/x-raw,rate=22050,channels=1 ! wavenc ! filesink "
                              "location=\"" +
                              (dir / "Jingles" / ("jingle" + std::to_string(i) + ".wav")).string() +
                              "\"")) {
            std::fprintf(stderr, "could not make the jingles\n");
            return 1;
        }
    }
    // The same sound under many names: hard links are regular files to a scan.
    for (int i = 0; i < tracks + 1; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "track %05d.mp3", i);
        fs::create_hard_link(track, dir / "music" / name);
    }
    WriteWholeFile((dir / "KQIntros.txt").string(), "Here is %song% by %artist%\n");
    WriteWholeFile((dir / "words.txt").string(), "lovely\nsplendid\n");

    Print("With DJ and Jingles:", Soak(dir, tracks, true));
    Print("Without:", Soak(dir, tracks, false));
    fs::remove_all(dir);
    return 0;
}
