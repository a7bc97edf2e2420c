#include "platform/limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr float kCeiling = 0.891f;  // -1 dBFS

// A stereo sine of `amplitude` at `freq` Hz, starting at `phase` (radians).
std::vector<float> Sine(double amplitude, double freq, double phase, size_t frames) {
    std::vector<float> samples(frames * 2);
    const double pi = std::acos(-1.0);
    for (size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(amplitude * std::sin(2 * pi * freq * i / kRate + phase));
        samples[2 * i] = value;
        samples[2 * i + 1] = value;
    }
    return samples;
}

// The highest value of the left channel, between samples too (by 16 times
// oversampling with a long windowed sinc).
double TruePeak(const std::vector<float>& samples, size_t from) {
    const double pi = std::acos(-1.0);
    double peak = 0;
    const size_t frames = samples.size() / 2;
    for (size_t i = from + 32; i + 32 < frames; ++i) {
        for (int step = 0; step < 16; ++step) {
            const double t = i + step / 16.0;
            double value = 0;
            for (size_t k = i - 31; k <= i + 32; ++k) {
                const double x = t - static_cast<double>(k);
                const double sinc = std::abs(x) < 1e-9 ? 1 : std::sin(pi * x) / (pi * x);
                value += samples[2 * k] * sinc * (0.5 + 0.5 * std::cos(pi * x / 32));
            }
            peak = std::max(peak, std::abs(value));
        }
    }
    return peak;
}

}  // namespace

TEST(TruePeakLimiter, KeepsPeaksBetweenSamplesUnderTheCeiling) {
    struct Case {
        const char* what;
        std::vector<float> sound;
    };
    // A quarter of the rate at 45 degrees: every sample at 0.71 of the peak,
    // so 1.2 has samples of 0.85, under the ceiling, and a true peak above it.
    const Case cases[] = {
        {"6 dB over", Sine(2.0, 997, 0, kRate / 8)},
        {"between samples", Sine(1.2, kRate / 4.0, std::acos(-1.0) / 4, kRate / 8)},
        {"a sudden burst", [] {
             std::vector<float> sound = Sine(0.1, 440, 0, kRate / 8);
             const std::vector<float> burst = Sine(1.8, 3000, 0, 300);
             std::copy(burst.begin(), burst.end(), sound.begin() + kRate / 16 * 2);
             return sound;
         }()},
    };
    for (const Case& c : cases) {
        TruePeakLimiter limiter(2, kRate, kCeiling);
        std::vector<float> sound = c.sound;
        // In pieces of uneven length, as buffers come.
        for (size_t at = 0, piece = 1; at < sound.size() / 2; at += piece, piece = piece * 3 % 1009 + 1) {
            limiter.Process(sound.data() + 2 * at, std::min(piece, sound.size() / 2 - at));
        }
        EXPECT_LE(TruePeak(sound, limiter.LookaheadFrames()), kCeiling * 1.01) << c.what;
        // Limited, not silenced.
        EXPECT_GT(TruePeak(sound, limiter.LookaheadFrames()), kCeiling * 0.7) << c.what;
    }
}

TEST(TruePeakLimiter, LeavesQuietSoundAsItWasOnlyLater) {
    const std::vector<float> quiet = Sine(0.3, 440, 0, 4000);
    std::vector<float> sound = quiet;
    TruePeakLimiter limiter(2, kRate, kCeiling);
    // In pieces, as buffers come: once settled, quiet pieces only pass the delay.
    for (size_t at = 0; at < 4000; at += 500) {
        limiter.Process(sound.data() + 2 * at, 500);
    }
    const size_t late = limiter.LookaheadFrames();
    EXPECT_GT(late, 0u);
    EXPECT_LT(late, kRate / 200u);  // a few ms
    for (size_t i = late; i < 4000; ++i) {
        ASSERT_FLOAT_EQ(sound[2 * i], quiet[2 * (i - late)]) << i;
    }
    EXPECT_FLOAT_EQ(limiter.Gain(), 1.0f);
}
