/*
 * Tests the WAV recorder, which opens an existing WAV file, takes its format, records the input
 * into a file beside it and writes the result over the original only on Save. The input comes from
 * a GStreamer description in ZUREZOZA_AUDIO_SOURCE, set by AudioSource for one test.
 * WriteStartFile builds the file each recording starts from, and the result is checked by its RIFF
 * layout and by decoding it back with GStreamer. The cases cover formats, every way of ending
 * without saving, inputs that end or fail, files that cannot be recorded into, and timing through
 * a sound server.
 */
#include "platform/waverecorder.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gstbridge.h"
#include "platform/riff.h"
#include "tests/soundserver.h"
#include "tests/testing.h"

namespace {

// A live source produces sound at clock pace, like a real input, so recording length follows
// elapsed time.
constexpr const char* kSine = "audiotestsrc wave=sine freq=440 is-live=true";

// The sound input for one test.
class AudioSource {
public:
    // Set for the object's lifetime; the destructor unsets it, so later tests fall back to the
    // default input.
    explicit AudioSource(const char* description) {
        setenv("ZUREZOZA_AUDIO_SOURCE", description, 1);
    }
    ~AudioSource() { unsetenv("ZUREZOZA_AUDIO_SOURCE"); }
};

// Writes what a recording starts from: a WAV file in `format` with 260 zero
// bytes of sound. Returns its bytes.
std::string WriteStartFile(const std::string& name, const WaveFormat& format) {
    // Builds a RIFF/WAVE form holding a "fmt " chunk with the format's bytes and a "data" chunk of
    // silence.
    RiffWriter writer;
    EXPECT_TRUE(writer.Create(name));
    writer.CreateForm(StringToFourCC("RIFF"), StringToFourCC("WAVE"));
    writer.CreateChunk(StringToFourCC("fmt "), 18);
    writer.Write(format.Bytes());
    writer.Ascend();
    writer.CreateChunk(StringToFourCC("data"), 260);
    writer.Write(std::string(260, '\0'));
    writer.Ascend();
    // The third Ascend closes the RIFF form itself, after the fmt and data chunks.
    writer.Ascend();
    EXPECT_TRUE(writer.Close());
    return Slurp(name);
}

// Reads the 32-bit field at `offset`; offset 4 is the RIFF size and 16 is the fmt chunk's size.
uint32_t Le32At(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

struct Decoded {
    double seconds = 0;
    double rms = 0;                 // of full scale 32768
    double crossingsPerSecond = 0;  // upward zero crossings: the frequency of a tone
};

// The sound of a WAV file as GStreamer's wavparse and its decoders read it.
Decoded Decode(const std::string& name, uint32_t rate) {
    const std::string raw = name + ".raw";
    Decoded decoded;
    // Decodes into a raw file beside the WAV as mono 16-bit samples at the file's own rate, since
    // nothing here resamples.
    if (!RunPipelineToEnd("filesrc location=\"" + name +
                          "\" ! wavparse ! decodebin ! "
                          "audioconvert ! audio/x-raw,format=S16LE,channels=1 ! "
                          "filesink location=\"" +
                          raw + "\"")) {
        // A pipeline that fails leaves everything at 0, so the checks that follow fail.
        return decoded;
    }
    const std::string bytes = Slurp(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    double sum = 0;
    int crossings = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        sum += double(samples[i]) * samples[i];
        // Counts upward zero crossings only; a 440 Hz tone over 2 s gives about 880.
        crossings += i > 0 && samples[i - 1] < 0 && samples[i] >= 0;
    }
    // Length from sample count and rate, e.g. 88200 samples at 44100 Hz is 2 s.
    decoded.seconds = double(samples.size()) / rate;
    if (!samples.empty()) {
        // A sine at amplitude a has an RMS of a/√2, so 0.8 of full scale gives about 0.57.
        decoded.rms = std::sqrt(sum / samples.size()) / 32768;
        decoded.crossingsPerSecond = crossings / decoded.seconds;
    }
    return decoded;
}

}  // namespace

TEST(WaveRecorder, RecordsTheInputIntoTheFileInItsFormat) {
    AudioSource sine(kSine);
    struct Case {
        const char* what;
        WaveFormat format;
    };
    // For the linear formats the byte rate is rate × block size, e.g. 44100 × 4 = 176400 for
    // 16-bit stereo; the ADPCM case adds extra format bytes.
    const Case cases[] = {
        {"u-law", {kWaveFormatMulaw, 1, 11025, 11025, 1, 8, ""}},
        {"PCM", {kWaveFormatPcm, 2, 44100, 176400, 4, 16, ""}},
        {"A-law", {kWaveFormatAlaw, 2, 8000, 16000, 2, 8, ""}},
        {"IMA ADPCM", {kWaveFormatImaAdpcm, 1, 22050, 11100, 512, 4, std::string("\xF9\x03", 2)}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string name = dir / "take.wav";
        const std::string start = WriteStartFile(name, c.format);
        WaveRecorder recorder;
        recorder.Open(name);
        EXPECT_EQ(recorder.FileName(), name);
        // The format is read back from the start file.
        EXPECT_EQ(recorder.Format(), c.format) << c.what;
        EXPECT_FALSE(recorder.Recording()) << c.what;
        recorder.Start();
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(recorder.Recording()) << c.what;
        WaitWithMessages(1000);
        const int64_t halfway = recorder.Position();
        // Position is compared with elapsed milliseconds, within 150 ms.
        EXPECT_NEAR(double(halfway), double(clock.elapsed()), 150) << c.what;
        WaitWithMessages(1000);
        const double recordedMs = double(clock.elapsed());
        recorder.Stop();
        EXPECT_FALSE(recorder.Recording()) << c.what;
        EXPECT_GT(recorder.Position(), halfway) << c.what;
        EXPECT_EQ(Slurp(name), start) << c.what << ": the file is untouched until saved";
        recorder.Save();
        EXPECT_FALSE(recorder.IsOpen()) << c.what;
        EXPECT_TRUE(recorder.Error().empty()) << c.what << ": " << recorder.Error();
        // Saving leaves no side file behind in the folder.
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"take.wav"}) << c.what;

        const std::string saved = Slurp(name);
        const std::optional<WaveFileLayout> layout = ReadWaveFileLayout(name);
        ASSERT_TRUE(layout) << c.what;
        // The header up to the sound is the start file's, format chunk and all.
        const size_t formatEnd = 20 + ((Le32At(start, 16) + 1) & ~1u);
        // Starts at offset 8, skipping the RIFF size, which grows with the recording.
        EXPECT_EQ(saved.substr(8, formatEnd - 8), start.substr(8, formatEnd - 8)) << c.what;
        EXPECT_EQ(layout->dataOffset, int64_t(formatEnd + 8)) << c.what;
        // The RIFF size counts everything after its own 8-byte header.
        EXPECT_EQ(Le32At(saved, 4), saved.size() - 8) << c.what;
        // An odd data size is followed by one pad byte.
        EXPECT_EQ(saved.size(), formatEnd + 8 + layout->dataSize + layout->dataSize % 2) << c.what;
        // Only whole blocks are written.
        EXPECT_EQ(layout->dataSize % c.format.blockAlign, 0u) << c.what;
        // E.g. 352800 bytes at 176400 bytes per second is 2000 ms.
        const double dataMs = 1000.0 * layout->dataSize / c.format.avgBytesPerSec;
        EXPECT_NEAR(dataMs, recordedMs, recordedMs / 10) << c.what;

        const Decoded sound = Decode(name, c.format.samplesPerSec);
        EXPECT_NEAR(sound.seconds * 1000, dataMs, dataMs / 10) << c.what;
        // RMS over 0.3 rules out silence or heavy attenuation.
        EXPECT_GT(sound.rms, 0.3) << c.what << ": a sine at 0.8 of full scale";
        EXPECT_NEAR(sound.crossingsPerSecond, 440, 20) << c.what;
    }
}

TEST(WaveRecorder, LeavesTheFileAsItWasUnlessSaved) {
    AudioSource sine(kSine);
    const WaveFormat format{kWaveFormatMulaw, 1, 11025, 11025, 1, 8, ""};
    // Ways to end without saving: stop then discard, discard while recording, destroy while
    // recording, and open again without starting.
    enum class End { StopDiscard, Discard, Destroy, ReopenWithoutStart };
    for (const End end : {End::StopDiscard, End::Discard, End::Destroy, End::ReopenWithoutStart}) {
        TempDir dir;
        const std::string name = dir / "take.wav";
        const std::string start = WriteStartFile(name, format);
        {
            WaveRecorder recorder;
            recorder.Open(name);
            if (end != End::ReopenWithoutStart) {
                recorder.Start();
                WaitWithMessages(300);
                // Bytes have already been captured after 300 ms.
                EXPECT_GT(recorder.CapturedBytes(), 0);
            }
            // The recording so far waits beside the file.
            EXPECT_EQ(Entries(dir.path()).size(), 2u);
            switch (end) {
                case End::StopDiscard:
                    recorder.Stop();
                    recorder.Discard();
                    break;
                case End::Discard:
                    recorder.Discard();
                    break;
                case End::ReopenWithoutStart:
                    recorder.Open(name);
                    // Opening again keeps the count at two, so the first side file is not left
                    // beside a second one.
                    EXPECT_EQ(Entries(dir.path()).size(), 2u);
                    break;
                case End::Destroy:
                    break;
            }
        }
        // After the recorder is gone, each ending leaves the original bytes and no side file.
        EXPECT_EQ(Slurp(name), start) << int(end);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"take.wav"}) << int(end);
    }
}

TEST(WaveRecorder, InputThatEndsByItselfEndsTheRecordingButKeepsItsSound) {
    // Half a second of sound (50 buffers of 10 ms), then the input is over or
    // fails, or the file can take no more.
    struct Case {
        const char* source;
        const char* error;
        int64_t largest = 0;
    };
    // 50 buffers of 441 samples at 44100 Hz is 0.5 s, 22050 mono 16-bit frames or 44100 bytes; the
    // third case caps the recording at those 44100 bytes.
    const Case cases[] = {
        {"audiotestsrc is-live=true num-buffers=50 samplesperbuffer=441",
         "The sound input has ended"},
        {"audiotestsrc is-live=true samplesperbuffer=441 ! identity error-after=51",
         "Failed after iterations as requested."},
        {"audiotestsrc is-live=true samplesperbuffer=441",
         "The recording has reached the largest size a WAV file can hold", 44100},
    };
    const WaveFormat format{kWaveFormatPcm, 1, 44100, 88200, 2, 16, ""};
    for (const Case& c : cases) {
        SetLargestRecordingForTests(c.largest);
        AudioSource source(c.source);
        TempDir dir;
        const std::string name = dir / "take.wav";
        WriteStartFile(name, format);
        WaveRecorder recorder;
        int ended = 0;
        recorder.OnEnded = [&] { ++ended; };
        recorder.Open(name);
        recorder.Start();
        // The recording ends by itself, well within 3 s.
        EXPECT_TRUE(WaitUntil([&] { return !recorder.Recording(); }, 3000)) << c.source;
        EXPECT_EQ(ended, 1) << c.source;
        EXPECT_EQ(recorder.Error(), c.error) << c.source;
        recorder.Stop();  // does nothing now
        recorder.Save();
        const std::optional<WaveFileLayout> layout = ReadWaveFileLayout(name);
        ASSERT_TRUE(layout) << c.source;
        // Each case keeps about 44100 bytes, within 10 %, whichever way it ended.
        EXPECT_NEAR(layout->dataSize, 44100, 4410) << c.source;
    }
    // Resets the cap set for the last case so later tests are not limited.
    SetLargestRecordingForTests(0);
}

TEST(WaveRecorder, InputThatCannotBeOpenedFailsFast) {
    // A missing element, a missing file, a source with no buffers, and one that fails on its first
    // buffer.
    const char* sources[] = {
        "nosuchelement",
        "filesrc location=/nonexistent/sound",
        "audiotestsrc is-live=true num-buffers=0",
        "audiotestsrc is-live=true ! identity error-after=1",
    };
    TempDir dir;
    const std::string name = dir / "take.wav";
    const std::string start = WriteStartFile(name, {kWaveFormatMulaw, 1, 11025, 11025, 1, 8, ""});
    for (const char* description : sources) {
        AudioSource source(description);
        WaveRecorder recorder;
        QElapsedTimer clock;
        clock.start();
        try {
            recorder.Open(name);
            recorder.Start();
            ADD_FAILURE() << description << ": no error";
        } catch (const RecordError& error) {
            const std::string text = error.what();
            // rfind at position 0 is a starts-with test.
            EXPECT_EQ(text.rfind("No sound input could be opened: ", 0), 0u)
                << description << ": " << text;
            // Something must follow the prefix, so the reason is given as well.
            EXPECT_GT(text.size(), std::strlen("No sound input could be opened: ")) << description;
        }
        // The failure is reported within 2.5 s, not after a long wait.
        EXPECT_LT(clock.elapsed(), 2500) << description;
        EXPECT_FALSE(recorder.Recording()) << description;
        recorder.Discard();
        // A failed start leaves the file and folder as they were once discarded.
        EXPECT_EQ(Slurp(name), start) << description;
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"take.wav"}) << description;
    }
}

TEST(WaveRecorder, RefusesWhatItCannotRecordInto) {
    AudioSource sine(kSine);
    TempDir dir;
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // Format tag 0x0055 is 85, the number the message gives.
    WaveFormat mp3{0x0055, 2, 44100, 16000, 1, 0, std::string(12, '\0')};
    const std::string mp3File = dir / "mp3.wav";
    WriteStartFile(mp3File, mp3);
    const std::string textFile = dir / "text.wav";
    Put(textFile, "just some text, no sound");
    const Case cases[] = {
        {"missing", dir / "missing.wav", "Cannot open " + dir / "missing.wav"},
        {"not a WAV file", textFile, textFile + " is not a WAV file"},
        {"an MP3 format", mp3File,
         "The format of " + mp3File +
             " cannot be recorded: sound of format tag 85 cannot be recorded"},
    };
    for (const Case& c : cases) {
        WaveRecorder recorder;
        try {
            recorder.Open(c.bytes);
            ADD_FAILURE() << c.what;
        } catch (const RecordError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.what;
        }
        EXPECT_FALSE(recorder.IsOpen()) << c.what;
    }
    // A recorder that was never opened refuses Start and Save, lets Stop pass, and reports
    // position 0.
    WaveRecorder recorder;
    EXPECT_THROW(recorder.Start(), RecordError);
    EXPECT_THROW(recorder.Save(), RecordError);
    EXPECT_NO_THROW(recorder.Stop());
    EXPECT_EQ(recorder.Position(), 0);
}

TEST(WaveRecorder, ARecordingThroughTheSoundServerLastsAsLongAsItRecorded) {
    PrivateSoundServer server;
    ASSERT_TRUE(server.Running());
    // With no source set, the recorder takes the server's default input.
    unsetenv("ZUREZOZA_AUDIO_SOURCE");
    // The server's default input is its null sink's monitor: a tone plays into it.
    EnsureGStreamer();
    GError* error = nullptr;
    // The tone plays into the server's null sink, whose monitor is the default input.
    GstElement* tone = gst_parse_launch(
        "audiotestsrc wave=sine freq=440 volume=0.5 ! pulsesink", &error);
    ASSERT_EQ(error, nullptr) << error->message;
    gst_element_set_state(tone, GST_STATE_PLAYING);
    WaitWithMessages(500);

    // The input is started when the user clicks Record, before the file's
    // name and format are asked: a sound server takes a while to hand over
    // the first sound of a new capture.
    WarmRecordingInput();
    // The wait lets the server's delay in delivering the first sound of the new capture pass
    // before timing starts.
    WaitWithMessages(2500);
    TempDir dir;
    const std::string name = dir / "take.wav";
    const WaveFormat format{kWaveFormatPcm, 2, 44100, 176400, 4, 16, ""};
    WriteStartFile(name, format);
    WaveRecorder recorder;
    QElapsedTimer clock;
    clock.start();
    recorder.Open(name);
    recorder.Start();
    // How long Open and Start took, printed if the length check fails.
    const qint64 started = clock.elapsed();
    WaitWithMessages(3000);
    const qint64 recorded = clock.elapsed();
    recorder.Save();
    gst_element_set_state(tone, GST_STATE_NULL);
    gst_object_unref(tone);

    const std::optional<WaveFileLayout> layout = ReadWaveFileLayout(name);
    ASSERT_TRUE(layout);
    const double dataMs = 1000.0 * layout->dataSize / format.avgBytesPerSec;
    // From the click on Record to the save, not from some time after it.
    EXPECT_NEAR(dataMs, double(recorded), 250) << "Start took " << started << " ms";
    // An RMS over 0.1 shows the half-volume tone, not silence, was recorded.
    EXPECT_GT(Decode(name, 44100).rms, 0.1);
}
