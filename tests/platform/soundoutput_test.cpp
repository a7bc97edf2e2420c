#include "platform/soundoutput.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

namespace {

// The longest run of quiet samples between the first and the last loud one.
long LongestSilenceWithin(const HeardSound& heard, int level = 300) {
    const auto [first, last] = heard.Span(level);
    long longest = 0;
    long run = 0;
    for (long i = first; i >= 0 && i <= last; ++i) {
        run = std::abs(heard.samples[static_cast<size_t>(i)]) > level ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

int Loudest(const HeardSound& heard) {
    int loudest = 0;
    for (const int16_t sample : heard.samples) {
        loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    }
    return loudest;
}

// A tone as 16-bit mono at `rate`: `ms` long at `amplitude` (of full scale).
GstBuffer* Tone(int rate, int ms, double amplitude, double freq = 440) {
    const size_t frames = static_cast<size_t>(rate) * static_cast<size_t>(ms) / 1000;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frames * 2, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    auto* samples = reinterpret_cast<int16_t*>(map.data);
    const double pi = std::acos(-1.0);
    for (size_t i = 0; i < frames; ++i) {
        samples[i] = static_cast<int16_t>(32767 * amplitude * std::sin(2 * pi * freq * i / rate));
    }
    gst_buffer_unmap(buffer, &map);
    return buffer;
}

GstCaps* MonoCaps(int rate) {
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                               G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, rate, "channels",
                               G_TYPE_INT, 1, nullptr);
}

// Pushes `ms` of a tone into `input` in pieces of 40 ms on a thread of its
// own (a push may wait for the output), then ends it.
std::thread Feed(SoundInput& input, int rate, int ms, double amplitude, double freq = 440) {
    return std::thread([&input, rate, ms, amplitude, freq] {
        for (int done = 0; done < ms; done += 40) {
            if (input.Push(Tone(rate, std::min(40, ms - done), amplitude, freq)) != GST_FLOW_OK) {
                return;
            }
        }
        input.End();
    });
}

class SoundOutputTest : public ::testing::Test {
protected:
    ~SoundOutputTest() override { SoundOutput::Instance().Close(); }

    // Waits (handling events) until `input` has played out.
    bool AwaitPlayedOut(SoundInput& input, int ms = 10000) {
        return WaitUntil([&] { return input.PlayedOut(); }, ms);
    }

    TempDir dir;
};

}  // namespace

TEST_F(SoundOutputTest, ASoundThatJoinsAfterAnotherEndedFollowsItWithoutAGap) {
    for (const bool realTime : {false, true}) {
        const std::string path = dir / (realTime ? "real.wav" : "fast.wav");
        CaptureOutput(path, realTime);
        SoundOutput& output = SoundOutput::Instance();
        std::shared_ptr<SoundInput> first = output.Join(MonoCaps(22050));
        ASSERT_TRUE(first);
        EXPECT_EQ(output.RealTime(), realTime);
        int firstHeard = 0;
        first->OnFirstHeard = [&] { ++firstHeard; };
        std::thread feeding = Feed(*first, 22050, 400, 0.5);
        feeding.join();
        // The next joins as soon as the first has ended, while its end is still to be heard.
        WaitWithMessages(20);
        std::shared_ptr<SoundInput> second = output.Join(MonoCaps(44100));
        std::thread feedingSecond = Feed(*second, 44100, 300, 0.5, 660);
        feedingSecond.join();
        ASSERT_TRUE(AwaitPlayedOut(*second)) << realTime;
        EXPECT_TRUE(first->PlayedOut());
        EXPECT_EQ(firstHeard, 1);
        EXPECT_EQ(first->HeardMs(), 400);
        output.Close();

        // A sine crosses zero, but never stays quiet for a millisecond; the
        // resampler of the first may leave up to its filter's length (1.5 ms)
        // between them. As fast as it goes, the mixer finishes two blocks of
        // 20 ms before the next comes.
        const double allowedMs = realTime ? 2 : 41;
        const HeardSound heard = ReadHeard(path);
        EXPECT_NEAR(heard.SpanMs(), 700 + allowedMs / 2, allowedMs / 2 + 2) << realTime;
        EXPECT_LT(LongestSilenceWithin(heard), allowedMs * kOutputRate / 1000) << realTime;
    }
}

TEST_F(SoundOutputTest, InputsAreMixedAndLimitedUnderTheCeiling) {
    const std::string path = dir / "mixed.wav";
    CaptureOutput(path, false);
    SoundOutput& output = SoundOutput::Instance();
    std::shared_ptr<SoundInput> low = output.Join(MonoCaps(44100));
    std::shared_ptr<SoundInput> high = output.Join(MonoCaps(44100));
    std::thread feedingLow = Feed(*low, 44100, 500, 0.8, 300);
    std::thread feedingHigh = Feed(*high, 44100, 500, 0.8, 300);
    feedingLow.join();
    feedingHigh.join();
    ASSERT_TRUE(AwaitPlayedOut(*low));
    ASSERT_TRUE(AwaitPlayedOut(*high));
    output.Close();
    const int loudest = Loudest(ReadHeard(path));
    // Together 1.6 of full scale; out no more than -1 dBFS, and not much less.
    EXPECT_LE(loudest, static_cast<int>(32767 * 0.891));
    EXPECT_GT(loudest, static_cast<int>(32767 * 0.8));
}

TEST_F(SoundOutputTest, AnInputLeftBeforeItsEndIsSilencedAndGainActsAtOnce) {
    const std::string path = dir / "cut.wav";
    CaptureOutput(path, true);
    SoundOutput& output = SoundOutput::Instance();
    std::shared_ptr<SoundInput> input = output.Join(MonoCaps(44100));
    input->SetGain(0.5);
    bool sounding = false;
    input->OnFirstHeard = [&] { sounding = true; };
    std::thread feeding = Feed(*input, 44100, 5000, 0.8);
    ASSERT_TRUE(WaitUntil([&] { return sounding; }, 5000));
    WaitWithMessages(300);
    const int64_t played = input->HeardMs();
    EXPECT_GT(played, 200);
    EXPECT_LT(played, 600);
    input->Leave();  // the feeder's waiting push returns at once
    feeding.join();
    input.reset();
    WaitWithMessages(200);
    output.Close();
    const HeardSound heard = ReadHeard(path);
    // Heard for about as long as it played, not the 5 s pushed; at half the level.
    EXPECT_LT(heard.SpanMs(), played + 400);
    EXPECT_NEAR(Loudest(heard), 32767 * 0.4, 32767 * 0.03);
}

TEST_F(SoundOutputTest, AFailingSinkEndsEveryInputAndTheNextOutputIsNew) {
    setenv("ZUREZOZA_AUDIO_SINK", "wavenc ! filesink location=/nonexistent/folder/x.wav", 1);
    SoundOutput& output = SoundOutput::Instance();
    std::shared_ptr<SoundInput> input = output.Join(MonoCaps(44100));
    if (input) {
        std::thread feeding = Feed(*input, 44100, 300, 0.5);
        feeding.join();
        EXPECT_TRUE(AwaitPlayedOut(*input));
    }
    const std::string path = dir / "after.wav";
    CaptureOutput(path, false);
    std::shared_ptr<SoundInput> next = output.Join(MonoCaps(44100));
    ASSERT_TRUE(next);
    std::thread feeding = Feed(*next, 44100, 300, 0.5);
    feeding.join();
    EXPECT_TRUE(AwaitPlayedOut(*next));
    output.Close();
    EXPECT_GT(ReadHeard(path).SpanMs(), 200);
}

