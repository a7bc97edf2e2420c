/*
 * Tests the looping sound player, which repeats one file until stopped and calls the observer once
 * per pass. Each test routes output to a fakesink with sync=true, so passes take real clock time
 * without a sound device, and the observer's timestamps or counts show gaps, doubled loops or
 * stray passes. The tests cover gapless repetition and stopping, replacement by another file, a
 * broken file, and a fifo.
 */
#include "platform/soundplayer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <numeric>
#include <vector>

#include "support/files.h"
#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

TEST(SoundLoop, KeepsLoopingWithoutGapsUntilStopped) {
    // Syncing to the clock makes each pass last as long as the file plays, so the pass times
    // measure the loop itself.
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=true", 1);
    TempDir dir;
    const std::string loop = dir / "loop.wav";
    ASSERT_TRUE(MakeTone(loop, 250, "wavenc"));

    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> passes;
    SetSoundLoopObserver([&] { passes.push_back(clock.elapsed()); });
    PlaySoundLoop(loop);
    EXPECT_TRUE(SoundLooping());
    WaitWithMessages(2200);
    // 2200 ms of 250 ms passes gives about eight, so six leaves room for a slow start.
    ASSERT_GE(passes.size(), 6u);

    // Each pass lasts as long as the file: a gap at the loop point would
    // lengthen every one of them.
    std::vector<qint64> lengths(passes.size() - 1);
    for (size_t i = 1; i < passes.size(); ++i) {
        lengths[i - 1] = passes[i] - passes[i - 1];
    }
    const double mean = std::accumulate(lengths.begin(), lengths.end(), 0.0) / lengths.size();
    EXPECT_NEAR(mean, 250.0, 10.0);

    StopSounds();
    EXPECT_FALSE(SoundLooping());
    const size_t stoppedAfter = passes.size();
    WaitWithMessages(600);
    // No pass may arrive in the 600 ms after StopSounds.
    EXPECT_EQ(passes.size(), stoppedAfter);
}

TEST(SoundLoop, AnotherFileReplacesTheLoopAndABrokenOneIsSilent) {
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=true", 1);
    TempDir dir;
    const std::string first = dir / "first.wav";
    const std::string second = dir / "second.wav";
    ASSERT_TRUE(MakeTone(first, 200, "wavenc"));
    ASSERT_TRUE(MakeTone(second, 200, "wavenc"));
    int passes = 0;
    SetSoundLoopObserver([&] { ++passes; });
    PlaySoundLoop(first);
    PlaySoundLoop(second);
    WaitWithMessages(1000);
    EXPECT_GE(passes, 3);  // one loop's passes, not two loops' worth
    EXPECT_LE(passes, 6);

    const std::string broken = dir / "broken.wav";
    ASSERT_TRUE(WriteWholeFile(broken, "RIFF nonsense"));
    PlaySoundLoop(broken);
    WaitWithMessages(500);
    EXPECT_FALSE(SoundLooping());
    StopSounds();
}

TEST(SoundLoop, FifoIsRefusedWithoutWaitingForAWriter) {
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=true", 1);
    TempDir dir;
    // The 3000 ms given to the fifo is well above the 1000 ms allowed below, so opening that
    // waited for a writer would fail the check.
    const ReleasedFifo fifo(dir / "fifo.wav", std::chrono::milliseconds(3000));
    ASSERT_TRUE(fifo.created);
    QElapsedTimer clock;
    clock.start();
    PlaySoundLoop(fifo.path());
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(SoundLooping());
    StopSounds();
}
