/*
 * Drives the main window's Record button with a sound source set by the environment, then checks
 * the window's state and the WAV files it leaves behind. RecordAnswers has to exist before each
 * Record click: the click blocks inside modal prompts, and only its polling timer can answer them.
 * ReadWave reads back the format and the sound that were written. The fixture sets up a live sine
 * source, records to a sink, and installs a prompt dialog through the global kqgrabstr before each
 * test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <cstring>
#include <filesystem>

#include "app/main.h"
#include "dialogs/kqdlgsrc.h"
#include "platform/mediaplayer.h"
#include "record/wavefile.h"
#include "tests/app/playerfixture.h"

namespace fs = std::filesystem;

namespace {

// Answers the questions of a Record click as the user would: the file name in
// the prompt, then the format in the codec chooser (the preselected one unless
// `format` names the display text of another).
class RecordAnswers {
public:
    // Every 20 ms the timer looks for a visible Tkqgrabstr as the modal widget. An editable combo
    // box is the file name question, and a non-editable one is the format chooser.
    explicit RecordAnswers(std::string fileName, std::string format = {})
        : fileName_(std::move(fileName)), format_(std::move(format)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<Tkqgrabstr*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            if (dialog->Edit1->isEditable()) {
                dialog->Edit1->setEditText(QString::fromStdString(fileName_));
            } else {
                // findText gives -1 for text that is not listed, which would clear the selection
                // instead of choosing.
                if (!format_.empty()) {
                    dialog->Edit1->setCurrentIndex(
                        dialog->Edit1->findText(QString::fromStdString(format_)));
                }
                chosen = dialog->Edit1->currentText().toStdString();
                // Polling stops after the format is answered, so later dialogs, such as "Save
                // Recording ?", are left to the message recorder.
                poll_.stop();
            }
            PressKey(dialog->Edit1, Qt::Key_Return);
        });
        poll_.start(20);
    }

    std::string chosen;

private:
    std::string fileName_;
    std::string format_;
    QTimer poll_;
};

// The fields of a WAV file's "fmt " chunk and the size of its "data" chunk.
struct WaveFacts {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t dataBytes = 0;
    std::string data;
};

// Returns all-zero facts unless the file has at least 44 bytes and starts with the RIFF/WAVE
// header.
WaveFacts ReadWave(const std::string& path) {
    const std::string bytes = Slurp(path);
    WaveFacts facts;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        return facts;
    }
    // Walks the chunks from offset 12. Each has a 4-byte id and a 4-byte size, then the body,
    // padded to an even length. In a 44-byte file with a 16-byte "fmt " at 12, the next chunk
    // starts at 12 + 8 + 16 = 36.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        // The size is copied as it lies in the file, little-endian.
        std::memcpy(&size, bytes.data() + at + 4, 4);
        const std::string id = bytes.substr(at, 4);
        if (id == "fmt ") {
            // Inside "fmt ", the format tag, channel count and sample rate follow the chunk header
            // at offsets 0, 2 and 4.
            std::memcpy(&facts.tag, bytes.data() + at + 8, 2);
            std::memcpy(&facts.channels, bytes.data() + at + 10, 2);
            std::memcpy(&facts.rate, bytes.data() + at + 12, 4);
        } else if (id == "data") {
            facts.dataBytes = size;
            // substr clamps, so a size larger than the bytes left gives only what the file holds.
            facts.data = bytes.substr(at + 8, size);
        }
        // The odd-size pad byte is skipped: a 5-byte chunk moves on by 8 + 5 + 1 = 14. The loop
        // ends when fewer than 8 bytes remain for a header.
        at += 8 + size + (size & 1);
    }
    return facts;
}

class RecorderOnDesktop : public PlayerOnDesktop {
protected:
    // The base SetUp runs first. The source, the codec index and the prompt are set after it, so
    // each test can still replace the source before Start.
    void SetUp() override {
        PlayerOnDesktop::SetUp();
        UseSink(true);
        setenv("ZUREZOZA_AUDIO_SOURCE", "audiotestsrc wave=sine freq=440 is-live=true", 1);
        LastCodecIndex = -1;
        prompt = std::make_unique<Tkqgrabstr>();
        kqgrabstr = prompt.get();
    }

    // Clears the global kqgrabstr after the base teardown and before prompt is destroyed with the
    // fixture.
    void TearDown() override {
        PlayerOnDesktop::TearDown();
        kqgrabstr = nullptr;
    }

    // Clicks a button of the window's media bar with default handling left on.
    void Click(MediaButton button) {
        bool doDefault = true;
        form->MediaPlayer1Click(button, doDefault);
    }

    std::unique_ptr<Tkqgrabstr> prompt;
};

}  // namespace

// A short list is played first, so that there is a list to be saved when the recording replaces
// it.
TEST_F(RecorderOnDesktop, RecordsInThePreselectedFormatAndTheRecordingBecomesTheList) {
    MessageRecorder recorder;
    const std::string old = Tone("old/a.wav", 100);
    Start({dir / "old"});
    ASSERT_TRUE(AwaitLoopEnd(10000));

    const std::string take = dir / "take.wav";
    // The name is given without an extension, and the window adds ".wav".
    RecordAnswers answers(dir / "take");
    Click(MediaButton::Record);
    EXPECT_EQ(answers.chosen, "CCITT U-LAW 11.025 kHz, 8 Bit, Mono, 11 kBytes/s");
    ASSERT_TRUE(form->IsRecording) << (recorder.shown.empty() ? "" : recorder.shown[0].text);
    EXPECT_EQ(form->Label8->text(), QStringLiteral("Recording"));
    EXPECT_EQ(form->windowTitle().toStdString(), "ZURezoza Recording to " + take);
    EXPECT_EQ(form->Playlist, std::vector<std::string>{take});

    // While recording, nothing else may touch the medium or the list.
    started.clear();
    // Every action below must be refused while recording. close() is the only one that is expected
    // to show a message.
    Click(MediaButton::Play);
    Click(MediaButton::Next);
    form->rnditClick();
    form->zKnob1->setValue(500);
    form->FileOpen();
    EXPECT_TRUE(form->IsRecording);
    EXPECT_FALSE(form->LoopRunning);
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(form->close());
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_NE(recorder.shown[0].text.find("recording"), std::string::npos)
        << recorder.shown[0].text;

    WaitWithMessages(2000);
    EXPECT_NE(form->Label2->text(), QStringLiteral("0s"));
    Click(MediaButton::Record);
    EXPECT_FALSE(form->IsRecording);
    EXPECT_NE(form->Label8->text(), QStringLiteral("Recording"));

    const WaveFacts wave = ReadWave(take);
    // Format tag 7 is u-law. At 11025 Hz, mono and 8 bits one byte is one sample, so the data size
    // divided by 11025 gives the seconds recorded, about the 2 s waited.
    EXPECT_EQ(wave.tag, 7);
    EXPECT_EQ(wave.channels, 1);
    EXPECT_EQ(wave.rate, 11025u);
    EXPECT_NEAR(wave.dataBytes / 11025.0, 2.0, 0.3);
    // u-law silence is 0xFF (or 0x7F); a sine is not.
    EXPECT_NE(wave.data.find_first_not_of("\xff\x7f"), std::string::npos);

    // The list before the recording can be recalled; the recording plays.
    EXPECT_NE(Slurp(dir / "zurezoza.cold").find(old), std::string::npos);
    Click(MediaButton::Play);
    ASSERT_TRUE(AwaitLoopEnd(10000));
    EXPECT_EQ(started, std::vector<std::string>{take});
}

// Stopping the recording brings up "Save Recording ?", which is answered No. The file is then left
// byte for byte as it was first written.
TEST_F(RecorderOnDesktop, StopAndNoLeaveTheFileAsItWasWritten) {
    MessageRecorder recorder(false);  // "Save Recording ?" -> No
    Start({});
    const std::string take = dir / "take.wav";
    RecordAnswers answers(take);
    Click(MediaButton::Record);
    ASSERT_TRUE(form->IsRecording);
    WaitWithMessages(500);
    Click(MediaButton::Stop);
    EXPECT_FALSE(form->IsRecording);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_NE(recorder.shown[0].text.find("Save Recording"), std::string::npos);

    const std::string initial = dir / "initial.wav";
    WaveFormat format;
    TextToWaveFormat(kDefaultWaveFormatText, format);
    ASSERT_TRUE(WriteInitialWaveFile(initial, format));
    // The file is compared with a fresh initial file of the default format, 306 bytes long.
    EXPECT_EQ(Slurp(take).size(), 306u);
    EXPECT_EQ(Slurp(take), Slurp(initial));
    form->close();
    // The two WAVs, the list, the settings, the sound's settings and the DJ's
    // first templates and words.
    EXPECT_EQ(Entries(dir.path()).size(), 7u)
        << "a temporary file of the recording was left behind";
}

TEST_F(RecorderOnDesktop, NoSoundInputIsReportedAndNothingRecords) {
    // An element that does not exist makes the source pipeline fail. This replaces the fixture's
    // sine before Start.
    setenv("ZUREZOZA_AUDIO_SOURCE", "nosuchsourceelement", 1);
    MessageRecorder recorder;
    Start({});
    RecordAnswers answers(dir / "take");
    Click(MediaButton::Record);
    EXPECT_FALSE(form->IsRecording);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].text.rfind("No sound input could be opened: ", 0), 0u)
        << recorder.shown[0].text;
    EXPECT_NE(form->Label8->text(), QStringLiteral("Recording"));
}

// The source stops after 150 × 441 = 66150 samples, which is 6 s at 11025 Hz. The window ends the
// recording by itself, reports it, and then asks whether to save.
TEST_F(RecorderOnDesktop, InputThatEndsByItselfLeavesTheChoiceToSave) {
    // 150 buffers of 441 samples at the format's 11025 Hz, six seconds of
    // sound from the click on Record, then the input is over.
    setenv("ZUREZOZA_AUDIO_SOURCE",
           "audiotestsrc wave=sine is-live=true num-buffers=150 samplesperbuffer=441 ! "
           "capsfilter caps=audio/x-raw,rate=11025",
           1);
    MessageRecorder recorder(true);  // "Save Recording ?" -> Yes
    Start({});
    const std::string take = dir / "take.wav";
    RecordAnswers answers(take);
    QElapsedTimer clock;
    clock.start();
    Click(MediaButton::Record);
    // The questions were answered meanwhile; the recording runs from here on.
    const double askedSeconds = clock.elapsed() / 1000.0;
    ASSERT_TRUE(WaitUntil([&] { return !form->IsRecording; }, 10000));
    ASSERT_EQ(recorder.shown.size(), 2u) << recorder.shown.at(0).text;
    EXPECT_EQ(recorder.shown[0].text, "The recording has stopped: The sound input has ended");
    EXPECT_NE(recorder.shown[1].text.find("Save Recording"), std::string::npos);
    // After the recording ends, the player no longer holds it.
    EXPECT_FALSE(form->MediaPlayer1->HoldsRecording());
    const WaveFacts wave = ReadWave(take);
    EXPECT_EQ(wave.tag, 7);
    EXPECT_NEAR(wave.dataBytes / 11025.0, 6.0 - askedSeconds, 0.4);
    EXPECT_EQ(form->Playlist, std::vector<std::string>{take});
}

// A child that exits at once leaves behind the id of a process that no longer runs. The note and
// the temporary file use that id, so the run that wrote them looks killed.
TEST_F(RecorderOnDesktop, ARecordingOfAKilledRunIsRecoveredAtStartAndTold) {
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ::waitpid(gone, nullptr, 0);
    // What the killed run left: its note, the file it recorded into, and the sound.
    const std::string target = dir / "takes/evening.wav";
    fs::create_directories(dir / "takes");
    WaveFormat format;
    TextToWaveFormat("1,1,8000,16000,2,16,0", format);
    ASSERT_TRUE(WriteInitialWaveFile(target, format));
    // Both the note and the temporary sound file carry the suffix ".~", the pid and ".1".
    const std::string suffix = ".~" + std::to_string(gone) + ".1";
    fs::create_directories(dir / "data/razirez");
    Put(dir / ("data/razirez/.recording" + suffix), target + "\n");
    std::string sound = Slurp(target);
    // The temporary file holds the initial file minus kInitialDataSize bytes, then 32000 bytes of
    // sound.
    sound.resize(sound.size() - kInitialDataSize);
    Put(dir / ("takes/.evening.wav" + suffix), sound + std::string(32000, '\x20'));

    MessageRecorder messages;
    Start({});
    ASSERT_TRUE(WaitUntil([&] { return !messages.shown.empty(); }, 10000));
    EXPECT_EQ(messages.shown[0].text, "Recovered a recording that was not saved: " + target + " (2s)");
    // On recovery the 32000 bytes become the target's data, which the message reports as 2s, and
    // the note is removed from the data directory.
    EXPECT_EQ(ReadWave(target).dataBytes, 32000u);
    EXPECT_EQ(Entries(dir / "data/razirez"), std::vector<std::string>{});
}
