// Long runs: everything a medium, an utterance, a sound loop or a recording
// makes in GStreamer (pipelines, buses with their socket pairs, bridges) is
// released when it ends, so that a player running for days keeps its
// descriptors and memory.
#include "platform/gstbridge.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/mediaplayer.h"
#include "platform/riff.h"
#include "platform/soundplayer.h"
#include "platform/speech.h"
#include "platform/waverecorder.h"
#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

namespace {

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// GStreamer's own count of the objects alive, through its leak tracer. The
// tracer is chosen before GStreamer starts; each test runs in a process of its own.
class LiveObjects {
public:
    LiveObjects() {
        setenv("GST_TRACERS", "leaks(filters=GstObject)", 1);
        EnsureGStreamer();
        GList* tracers = gst_tracing_get_active_tracers();
        for (GList* each = tracers; each != nullptr; each = each->next) {
            if (std::string(G_OBJECT_TYPE_NAME(each->data)) == "GstLeaksTracer") {
                tracer_ = GST_TRACER(gst_object_ref(each->data));
            }
        }
        g_list_free_full(tracers, gst_object_unref);
    }
    ~LiveObjects() {
        if (tracer_ != nullptr) {
            gst_object_unref(tracer_);
        }
    }

    bool Available() const { return tracer_ != nullptr; }

    unsigned Count() const {
        GstStructure* report = nullptr;
        g_signal_emit_by_name(tracer_, "get-live-objects", &report);
        const GValue* list = gst_structure_get_value(report, "live-objects-list");
        const unsigned count = gst_value_list_get_size(list);
        // GStreamer 1.22 puts the objects into the report without a reference
        // of its own but drops one when the report is freed: one is added
        // where the report holds none, so that the objects outlive it.
        for (unsigned i = 0; i < count; ++i) {
            const GstStructure* entry = gst_value_get_structure(gst_value_list_get_value(list, i));
            guint told = 0;
            const GValue* object = gst_structure_get_value(entry, "object");
            if (object != nullptr && G_VALUE_HOLDS_OBJECT(object) &&
                gst_structure_get_uint(entry, "ref-count", &told)) {
                auto* alive = static_cast<GObject*>(g_value_get_object(object));
                if (alive != nullptr && alive->ref_count == told) {
                    g_object_ref(alive);
                }
            }
        }
        gst_structure_free(report);
        return count;
    }

private:
    GstTracer* tracer_ = nullptr;
};

// Lets queued messages of closed pipelines arrive and be dropped.
void Settle() {
    WaitWithMessages(300);
}

WaveFormat Pcm16Mono() {
    WaveFormat format;
    format.formatTag = 1;
    format.channels = 1;
    format.samplesPerSec = 8000;
    format.bitsPerSample = 16;
    format.blockAlign = 2;
    format.avgBytesPerSec = 16000;
    return format;
}

void WriteWaveStart(const std::string& name) {
    RiffWriter writer;
    ASSERT_TRUE(writer.Create(name));
    writer.CreateForm(StringToFourCC("RIFF"), StringToFourCC("WAVE"));
    writer.CreateChunk(StringToFourCC("fmt "), 18);
    writer.Write(Pcm16Mono().Bytes());
    writer.Ascend();
    writer.CreateChunk(StringToFourCC("data"), 0);
    writer.Ascend();
    writer.Ascend();
    ASSERT_TRUE(writer.Close());
}

}  // namespace

TEST(LongRun, MediaUtterancesLoopsAndRecordingsReleaseWhatTheyMade) {
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=false", 1);
    setenv("ZUREZOZA_VIDEO_SINK", "fakesink sync=false", 1);
    setenv("ZUREZOZA_AUDIO_SOURCE", "audiotestsrc is-live=true", 1);
    LiveObjects live;
    ASSERT_TRUE(live.Available());
    TempDir dir;
    const std::string track = dir / "track.wav";
    const std::string jingle = dir / "jingle.mp3";
    ASSERT_TRUE(MakeTone(track, 300, "wavenc"));
    ASSERT_TRUE(MakeTone(jingle, 200, "lamemp3enc"));
    const std::string recording = dir / "take.wav";
    WriteWaveStart(recording);

    TMediaPlayer player;
    TSpVoice voice;
    // One round of everything a track start and end of the Auto DJ does.
    auto round = [&](int i) {
        player.SetFileName(i % 2 == 0 ? track : jingle);
        player.Open();
        player.Play();
        WaitUntil([&] { return player.Mode() != MediaMode::Playing; }, 2000);
        voice.Speak("Track " + std::to_string(i));
        voice.WaitUntilDone(5000);
        PlaySoundLoop(track);
        StopSounds();
        if (i % 10 == 0) {
            WaveRecorder recorder;
            recorder.Open(recording);
            recorder.Start();
            recorder.Discard();
        }
        player.Close();
    };
    // The first rounds make what lives for the process (plug-in features,
    // the synthesizer, the thread pools).
    for (int i = 0; i < 3; ++i) {
        round(i);
    }
    Settle();
    const int descriptors = OpenDescriptors();
    const unsigned objects = live.Count();

    for (int i = 0; i < 200; ++i) {
        round(i);
    }
    Settle();
    EXPECT_LE(OpenDescriptors(), descriptors);
    EXPECT_LE(live.Count(), objects);
}
