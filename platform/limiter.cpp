#include "platform/limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// How far ahead the limiter looks, and how fast it comes back up.
constexpr double kLookaheadSeconds = 0.0015;
constexpr double kReleaseSeconds = 0.150;

// The estimate of the peaks between samples misses a little at sudden onsets:
// the limiter aims this much under the ceiling.
constexpr float kMargin = 0.98f;

// A frame below this (relative to the ceiling) cannot overshoot it between
// samples by enough to matter; the oversampling is skipped for it.
constexpr float kNearCeiling = 0.5f;

// The taps of a windowed-sinc filter that estimates the signal at 1/4, 2/4
// and 3/4 of the way between samples, from the 12 samples around them. The
// points it estimates lie this many frames behind the newest sample.
constexpr int kTaps = 12;
constexpr size_t kEstimateLag = kTaps / 2;

struct Phases {
    float taps[3][kTaps];
    Phases() {
        const double pi = std::acos(-1.0);
        for (int phase = 0; phase < 3; ++phase) {
            const double offset = (phase + 1) / 4.0;
            double sum = 0;
            for (int k = 0; k < kTaps; ++k) {
                // Sample k of the history sits at k - (kTaps / 2 - 1) from the
                // sample before the estimated point.
                const double x = (k - (kTaps / 2 - 1)) - offset;
                const double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(pi * x) / (pi * x);
                const double window = 0.5 + 0.5 * std::cos(pi * x / (kTaps / 2.0));
                taps[phase][k] = static_cast<float>(sinc * window);
                sum += sinc * window;
            }
            for (int k = 0; k < kTaps; ++k) {
                taps[phase][k] = static_cast<float>(taps[phase][k] / sum);
            }
        }
    }
};

const Phases& FilterPhases() {
    static const Phases phases;
    return phases;
}

}  // namespace

TruePeakLimiter::TruePeakLimiter(int channels, int rate, float ceiling)
    : channels_(std::max(channels, 1)),
      ceiling_(ceiling * kMargin),
      lookahead_(std::max<size_t>(1, static_cast<size_t>(kLookaheadSeconds * rate))),
      delayFrames_(lookahead_ + kEstimateLag - 1),
      release_(static_cast<float>(1.0 / (kReleaseSeconds * rate))),
      history_(static_cast<size_t>(channels_), std::vector<float>(2 * kTaps, 0.0f)),
      delay_(delayFrames_ * static_cast<size_t>(channels_), 0.0f),
      window_(lookahead_, 1.0f),
      windowSum_(static_cast<double>(lookahead_)) {}

float TruePeakLimiter::PeakOf(const float* frame) {
    const Phases& phases = FilterPhases();
    float peak = 0;
    bool near = false;
    // Each channel's last kTaps samples, oldest first, lie from historyAt_ on:
    // every sample is written twice, kTaps apart.
    for (int c = 0; c < channels_; ++c) {
        float* history = history_[static_cast<size_t>(c)].data();
        history[historyAt_] = frame[c];
        history[historyAt_ + kTaps] = frame[c];
    }
    historyAt_ = (historyAt_ + 1) % kTaps;
    for (int c = 0; c < channels_; ++c) {
        const float* history = history_[static_cast<size_t>(c)].data() + historyAt_;
        peak = std::max(peak, std::abs(frame[c]));
        near = near || std::max(std::abs(history[kTaps / 2 - 1]), std::abs(history[kTaps / 2])) >
                           kNearCeiling * ceiling_;
    }
    if (!near && peak <= kNearCeiling * ceiling_) {
        return peak;
    }
    // The points between the two middle samples of the history: a little
    // late, which the lookahead more than covers.
    for (int c = 0; c < channels_; ++c) {
        const float* history = history_[static_cast<size_t>(c)].data() + historyAt_;
        for (const auto& taps : phases.taps) {
            float value = 0;
            for (int k = 0; k < kTaps; ++k) {
                value += taps[k] * history[k];
            }
            peak = std::max(peak, std::abs(value));
        }
    }
    return peak;
}

bool TruePeakLimiter::PassQuietly(float* samples, size_t frames) {
    // Only where nothing is held down and the whole piece (and the history the
    // estimate reads) stays well under the ceiling.
    const auto channels = static_cast<size_t>(channels_);
    if (held_ < 1.0f || gain_ < 1.0f || minimum_.front().second < 1.0f ||
        quietFrames_ < static_cast<size_t>(kTaps) || frames < delayFrames_) {
        return false;
    }
    const float quiet = kNearCeiling * ceiling_;
    for (size_t i = 0; i < frames * channels; ++i) {
        if (std::abs(samples[i]) > quiet) {
            return false;
        }
    }
    // The history the estimate reads: the piece's last kTaps frames.
    for (size_t f = frames - static_cast<size_t>(kTaps); f < frames; ++f) {
        for (size_t c = 0; c < channels; ++c) {
            float* history = history_[c].data();
            history[historyAt_] = samples[f * channels + c];
            history[historyAt_ + kTaps] = samples[f * channels + c];
        }
        historyAt_ = (historyAt_ + 1) % kTaps;
    }
    // Out: the delayed frames, then the piece but its last delayFrames_,
    // which wait in the delay from now on.
    std::vector<float>& spare = spare_;
    spare.assign(samples + (frames - delayFrames_) * channels, samples + frames * channels);
    std::memmove(samples + delayFrames_ * channels, samples,
                 (frames - delayFrames_) * channels * sizeof(float));
    for (size_t d = 0; d < delayFrames_; ++d) {
        const size_t from = (delayAt_ + d) % delayFrames_;
        std::copy_n(delay_.data() + from * channels, channels, samples + d * channels);
    }
    std::copy(spare.begin(), spare.end(), delay_.begin());
    delayAt_ = 0;
    frame_ += frames;
    minimum_.clear();
    minimum_.emplace_back(frame_ - 1, 1.0f);
    return true;
}

void TruePeakLimiter::Process(float* samples, size_t frames) {
    if (PassQuietly(samples, frames)) {
        return;
    }
    const auto channels = static_cast<size_t>(channels_);
    for (size_t f = 0; f < frames; ++f, ++frame_) {
        float* frame = samples + f * channels;
        const float peak = PeakOf(frame);
        quietFrames_ = peak <= kNearCeiling * ceiling_ ? quietFrames_ + 1 : 0;
        const float needed = peak > ceiling_ ? ceiling_ / peak : 1.0f;
        // Down at once, up slowly.
        held_ = std::min(needed, std::min(1.0f, held_ + release_));
        while (!minimum_.empty() && minimum_.back().second >= held_) {
            minimum_.pop_back();
        }
        minimum_.emplace_back(frame_, held_);
        // A gain protects its frame and the kEstimateLag frames before it
        // (where the points between samples were estimated); each frame leaves
        // delayFrames_ later under the mean of the minima over lookahead_ steps.
        while (minimum_.front().first + delayFrames_ + 1 <= frame_) {
            minimum_.pop_front();
        }
        const float lowest = minimum_.front().second;
        windowSum_ += lowest - window_[windowAt_];
        window_[windowAt_] = lowest;
        windowAt_ = (windowAt_ + 1) % lookahead_;
        gain_ = std::min(1.0f, static_cast<float>(windowSum_ / static_cast<double>(lookahead_)));
        // The frame that entered delayFrames_ frames ago leaves with this gain.
        float* delayed = delay_.data() + delayAt_ * channels;
        for (size_t c = 0; c < channels; ++c) {
            const float out = delayed[c] * gain_;
            delayed[c] = frame[c];
            frame[c] = out;
        }
        delayAt_ = (delayAt_ + 1) % delayFrames_;
    }
}
