/*
 * Tests the colour drift of CycleColourChannels, the volume bar and mixer arithmetic, and the
 * gradient strip positions; each drift test starts the random generator at a fixed number so that
 * its draws repeat.
 */
#include "app/colours.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "support/randomorder.h"

namespace {

// Runs ticks and counts those that changed the colours.
int ChangingTicks(ColourChannels& channels, int ticks, int speed, int step, bool off = false) {
    // Counts the ticks on which CycleColourChannels returned true.
    int changes = 0;
    for (int i = 0; i < ticks; ++i) {
        changes += CycleColourChannels(channels, speed, step, off) ? 1 : 0;
    }
    return changes;
}

// True when every channel of both the start and end colours lies from kLowestChannel to
// kHighestChannel inclusive.
bool WithinBand(const ColourChannels& channels) {
    for (const auto* colour : {&channels.start, &channels.end}) {
        for (const int channel : *colour) {
            if (channel < kLowestChannel || channel > kHighestChannel) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

TEST(CycleColourChannels, SpeedSetsHowOftenTheColoursChange) {
    // Speed 15 over 150 ticks gives 10 changes, one every 15 ticks; speed 1 changes on every tick.
    struct Case {
        int speed, ticks, changes;
    };
    // A speed below 1 would stop the drift (and divide by zero): it counts as 1.
    for (const Case& c : {Case{1, 50, 50}, Case{15, 150, 10}, Case{100, 1000, 10}, Case{0, 20, 20},
                          Case{-3, 20, 20}}) {
        // Restarted for each case so that every case draws the same numbers.
        StartRandomAt(5);
        ColourChannels channels;
        EXPECT_EQ(ChangingTicks(channels, c.ticks, c.speed, 5), c.changes) << c.speed;
    }
}

TEST(CycleColourChannels, FirstValuesAndEveryStepStayInTheBand) {
    StartRandomAt(11);
    ColourChannels channels;
    // A first tick at speed 1000 already sets the colours, and their channels must lie in 90 to
    // 249.
    CycleColourChannels(channels, 1000, 5, false);
    for (const int channel : channels.start) {
        EXPECT_GE(channel, 90);
        EXPECT_LE(channel, 249);
    }
    for (int i = 0; i < 20000; ++i) {
        // Steps of 100 can overshoot the band, so these 20000 ticks exercise the clamping.
        CycleColourChannels(channels, 1, 100, false);
        ASSERT_TRUE(WithinBand(channels));
    }
}

TEST(CycleColourChannels, AStepOfAnySizeKeepsTheChannelsInTheBand) {
    // A settings file edited by hand may hold any step. Started at this number, the
    // second tick moves a channel up by nearly 2^31, past the largest int.
    StartRandomAt(1310333);
    ColourChannels channels;
    for (int i = 0; i < 3; ++i) {
        CycleColourChannels(channels, 1, INT_MAX, false);
        ASSERT_TRUE(WithinBand(channels));
    }
}

TEST(CycleColourChannels, StepOneMovesEachChannelByExactlyOneUnlessClamped) {
    StartRandomAt(3);
    ColourChannels channels;
    CycleColourChannels(channels, 1, 1, false);
    for (int i = 0; i < 500; ++i) {
        const ColourChannels before = channels;
        CycleColourChannels(channels, 1, 1, false);
        for (size_t k = 0; k < 3; ++k) {
            for (const auto& [was, now] : {std::pair{before.start[k], channels.start[k]},
                                           std::pair{before.end[k], channels.end[k]}}) {
                // A channel at an edge may be held there by the clamp, so only channels away from
                // the edges must move by exactly one.
                const bool clamped = (was == kLowestChannel || was == kHighestChannel);
                if (!clamped) {
                    EXPECT_EQ(std::abs(now - was), 1);
                }
            }
        }
    }
}

TEST(CycleColourChannels, SwitchedOffFreezesTheColoursButTicksGoOn) {
    StartRandomAt(1);
    ColourChannels channels;
    CycleColourChannels(channels, 1, 5, false);
    const ColourChannels frozen = channels;
    EXPECT_EQ(ChangingTicks(channels, 30, 1, 5, true), 0);
    EXPECT_EQ(channels.start, frozen.start);
    EXPECT_EQ(channels.end, frozen.end);
    // The counter went on while frozen: one tick before, plus 30 switched off, gives 31.
    EXPECT_EQ(channels.ticks, 31);
}

TEST(VolumeArithmetic, BarAndMixerValues) {
    EXPECT_TRUE(VolumeRefreshTick(1));
    EXPECT_TRUE(VolumeRefreshTick(11));
    EXPECT_FALSE(VolumeRefreshTick(10));
    struct Case {
        int left, right, minimum, maximum, bar;
    };
    // One silent channel yields 49, and a range whose minimum equals its maximum yields 1000.
    for (const Case& c : {Case{65535, 65535, 0, 65535, 100}, Case{0, 65535, 0, 65535, 49},
                          Case{32768, 32768, 0, 65535, 50}, Case{10, 10, 0, 0, 1000}}) {
        EXPECT_EQ(VolumeBarPosition(c.left, c.right, c.minimum, c.maximum), c.bar);
    }
    EXPECT_EQ(MixerValueFor(100, 0, 65535), 65535);
    // 65535 · 50 / 100 = 32767.5, kept as 32767.
    EXPECT_EQ(MixerValueFor(50, 0, 65535), 32767);
    EXPECT_EQ(MixerValueFor(0, 0, 65535), 0);
}

TEST(GradientStrips, RunFromStartToEndAcrossTheWidth) {
    EXPECT_EQ(StripLeft(0, 632, 99), 0);
    // Strip edges fall at width · k / 100: strip 100 starts at the right edge, 632, and 632 · 50 /
    // 100 = 316.
    EXPECT_EQ(StripLeft(100, 632, 99), 632);
    EXPECT_EQ(StripLeft(50, 632, 99), 316);
    EXPECT_EQ(StripChannel(90, 250, 0, 99), 90);
    EXPECT_EQ(StripChannel(90, 250, 99, 99), 250);
    EXPECT_EQ(StripChannel(250, 90, 50, 99), 169);  // 250 - 160 * 50 / 99 = 169.2
}
