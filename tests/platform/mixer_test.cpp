/*
 * Tests the mixer lines from MixerLineOf: each type has its own line, values are clamped to
 * 0..65535, Changed fires only on a real change, and levels from the sound server are taken
 * without echo.
 */
#include "platform/mixer.h"

#include <gtest/gtest.h>

TEST(MixerLine, ValuesRoundTripWithinBoundsAndAnnounceOnlyChanges) {
    MixerLine& line = MixerLineOf(MixerLineType::WaveOutput);
    EXPECT_NE(&line, &MixerLineOf(MixerLineType::CdAudio));
    EXPECT_TRUE(line.HasVolumeControl());
    EXPECT_EQ(line.Minimum(), 0);
    EXPECT_EQ(line.Maximum(), 65535);
    int changes = 0;
    QObject::connect(&line, &MixerLine::Changed, [&] { ++changes; });

    struct Case {
        int left, right, wantLeft, wantRight, wantChanges;
    };
    // The second case repeats the first, so the count stays 1; -5 and 70000 clamp to 0 and 65535.
    for (const Case& c : {Case{1000, 3000, 1000, 3000, 1}, Case{1000, 3000, 1000, 3000, 1},
                          Case{-5, 70000, 0, 65535, 2}, Case{65535, 65535, 65535, 65535, 3}}) {
        line.SetValues(c.left, c.right);
        EXPECT_EQ(line.Left(), c.wantLeft);
        EXPECT_EQ(line.Right(), c.wantRight);
        EXPECT_EQ(changes, c.wantChanges);
    }
    line.SetValues(0, 65535);
    EXPECT_DOUBLE_EQ(line.Level(), 0.5);
}

TEST(MixerLine, FollowsTheSoundServerButNotItsOwnEcho) {
    MixerLine& line = MixerLineOf(MixerLineType::CdAudio);
    // A known start value, since the line outlives each test.
    line.SetValues(32768, 32768);
    int changes = 0;
    QObject::connect(&line, &MixerLine::Changed, [&] { ++changes; });
    // Its own level coming back changes nothing and emits nothing; 0.25 gives 16384 on both sides,
    // a quarter of the range rounded to a whole value.
    line.TakeOutsideLevel(line.Level());
    EXPECT_EQ(changes, 0);
    line.TakeOutsideLevel(0.25);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(line.Left(), 16384);
    EXPECT_EQ(line.Right(), 16384);
}
