// A true-peak limiter: keeps the sound it is given under a ceiling, also
// between the samples (where a digital-to-analogue converter's reconstruction
// may overshoot them), without clipping and without audible pumping.
//
// It looks ahead: every frame leaves delayed by the lookahead, so that the
// gain can already be on its way down when a peak arrives; it comes back up
// with a gentle release. Peaks between samples are estimated by 4 times
// oversampling where a frame comes near the ceiling.
//
// Not thread-safe: one stream, one thread at a time.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

class TruePeakLimiter {
public:
    // `channels` interleaved, at `rate` frames a second; `ceiling` linear
    // (0.891 for -1 dBFS).
    TruePeakLimiter(int channels, int rate, float ceiling);

    // Limits `frames` interleaved frames in place. What comes out is what came
    // in LookaheadFrames() earlier, with the gain applied.
    void Process(float* samples, size_t frames);

    size_t LookaheadFrames() const { return delayFrames_; }

    // The gain applied to the last frame that left, linear.
    float Gain() const { return gain_; }

private:
    float PeakOf(const float* frame);
    // Passes a piece that is quiet through the delay alone; false when it is not.
    bool PassQuietly(float* samples, size_t frames);

    int channels_;
    float ceiling_;
    size_t lookahead_;    // the frames the gain takes to come down
    size_t delayFrames_;  // how late a frame leaves
    float release_;       // per frame, towards 1
    // The last frames of input, per channel, for the oversampling filter.
    std::vector<std::vector<float>> history_;
    size_t historyAt_ = 0;
    // How many frames in a row came well under the ceiling.
    size_t quietFrames_ = 0;
    std::vector<float> spare_;
    // The delayed input, interleaved, delayFrames_ frames.
    std::vector<float> delay_;
    size_t delayAt_ = 0;
    float held_ = 1.0f;
    // Sliding minimum of the held gains over the delay and one frame: (frame, gain).
    std::deque<std::pair<size_t, float>> minimum_;
    // Running mean of the sliding minimum over the lookahead.
    std::vector<float> window_;
    size_t windowAt_ = 0;
    double windowSum_;
    size_t frame_ = 0;
    float gain_ = 1.0f;
};
