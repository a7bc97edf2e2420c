#include "record/recovery.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/riff.h"
#include "platform/waverecorder.h"
#include "record/wavefile.h"
#include "support/files.h"
#include "support/paths.h"
#include "tests/testing.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// 16-bit mono at 8 kHz: 16000 bytes a second.
WaveFormat Pcm8k() {
    WaveFormat format;
    TextToWaveFormat("1,1,8000,16000,2,16,0", format);
    return format;
}

// The id of a process that has ended.
pid_t GoneProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

// What a killed recording into `target` leaves: a WAV temporary whose sizes
// were last brought up to date before `sound` bytes had been appended.
std::string LeaveTemporary(const std::string& target, pid_t owner, size_t sound) {
    const fs::path path(target);
    const std::string temp = (path.parent_path() / ("." + path.filename().string() + ".~" +
                                                    std::to_string(owner) + ".1"))
                                 .string();
    RiffWriter writer;
    EXPECT_TRUE(writer.Create(temp));
    writer.CreateForm(StringToFourCC("RIFF"), StringToFourCC("WAVE"));
    writer.CreateChunk(StringToFourCC("fmt "), 18);
    writer.Write(Pcm8k().Bytes());
    writer.Ascend();
    writer.CreateChunk(StringToFourCC("data"), 0);
    writer.Checkpoint();
    writer.Write(std::string(sound, '\x11'));
    // Dropped without ending its chunks, as a killed writer leaves it.
    writer.Close();
    return temp;
}

uint32_t SoundBytes(const std::string& file) {
    const std::optional<WaveFileLayout> layout = ReadWaveFileLayout(file);
    return layout ? layout->dataSize : 0;
}

}  // namespace

TEST(RecoverRecordings, NamesTheSoundAsTheRecordingOrBesideWhatTookItsPlace) {
    TempDir dir;
    const pid_t gone = GoneProcess();
    // A recording whose file is still the empty one it started from.
    const std::string first = dir / "interview.wav";
    ASSERT_TRUE(WriteInitialWaveFile(first, Pcm8k()));
    LeaveTemporary(first, gone, 48001);
    // One whose name has since been given to other sound.
    const std::string second = dir / "take two.wav";
    Put(second, std::string(1000, 'x'));
    LeaveTemporary(second, gone, 32000);
    // One that had no sound yet, and a playlist's temporary: not recordings to keep.
    const std::string silent = LeaveTemporary(dir / "silent.wav", gone, 0);
    Put(dir / (".zurezoza.CPLY.~" + std::to_string(gone) + ".4"), "half a list");

    const std::vector<std::string> told = RecoverRecordings(dir.path());

    ASSERT_EQ(told.size(), 2u);
    for (const std::string& line : told) {
        EXPECT_EQ(line.rfind("Recovered a recording that was not saved: ", 0), 0u) << line;
    }
    // Whole blocks only: the odd byte of a cut-off sample goes.
    EXPECT_EQ(SoundBytes(first), 48000u);
    EXPECT_EQ(Slurp(second), std::string(1000, 'x'));
    EXPECT_EQ(SoundBytes(dir / "take two (recovered).wav"), 32000u);
    const bool toldLength = told[0].find(first + " (3s)") != std::string::npos ||
                            told[1].find(first + " (3s)") != std::string::npos;
    EXPECT_TRUE(toldLength) << told[0] << "\n" << told[1];
    EXPECT_TRUE(fs::exists(silent));
    EXPECT_TRUE(fs::exists(dir / (".zurezoza.CPLY.~" + std::to_string(gone) + ".4")));
}

// Run as a process of its own by the test below, which kills it.
TEST(RecordingChild, RecordsUntilKilled) {
    const char* target = std::getenv("ZR_RECORD_INTO");
    if (target == nullptr) {
        GTEST_SKIP() << "only run by KilledRecordingIsThereAtTheNextStart";
    }
    WaveRecorder recorder;
    recorder.Open(target);
    NoteRecordingStarted(target);
    recorder.Start();
    WaitWithMessages(60000);
}

TEST(RecoverRecordings, KilledRecordingIsThereAtTheNextStart) {
    TempDir dir;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const std::string target = dir / "live.wav";
    ASSERT_TRUE(WriteInitialWaveFile(target, Pcm8k()));

    setenv("ZR_RECORD_INTO", target.c_str(), 1);
    setenv("ZUREZOZA_AUDIO_SOURCE", "audiotestsrc wave=sine is-live=true", 1);
    std::string filter = "--gtest_filter=RecordingChild.RecordsUntilKilled";
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program, nullptr, nullptr, arguments, environ), 0);
    unsetenv("ZR_RECORD_INTO");

    // Until the child's temporary holds more than 2.5 s of sound.
    const std::string temp = dir / (".live.wav.~" + std::to_string(child) + ".1");
    const bool recorded =
        WaitUntil([&] { return GetFileSize64(temp) > 2500 * 16 + 100; }, 30000);
    // The temporary is a WAV file of what was captured, even while recording.
    EXPECT_GE(SoundBytes(temp), 16000u);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(recorded);
    const int64_t left = GetFileSize64(temp);

    const std::vector<std::string> told = RecoverKilledRecordings();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(target), std::string::npos) << told[0];
    EXPECT_FALSE(fs::exists(temp));
    // Everything the child wrote is sound of the recording, the header aside.
    EXPECT_GE(SoundBytes(target), static_cast<uint32_t>(left - 100));
    EXPECT_GE(SoundBytes(target), 2500u * 16);
    // The note is gone with it: the next start recovers nothing.
    EXPECT_TRUE(RecoverKilledRecordings().empty());
}
