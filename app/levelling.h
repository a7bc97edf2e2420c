// Levelling: every track, jingle and voice is played at one target loudness.
// A track's gain comes from its ReplayGain track gain where its tags carry
// one, else from its measured loudness (platform/loudness); a track of which
// neither is known yet plays as it is, and is measured for next time. Gains
// are clamped to ±24 dB.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

class LoudnessStore;

// ReplayGain's track gain brings a track to this loudness.
inline constexpr double kReplayGainReference = -18;  // LUFS

inline constexpr double kMostGainDb = 24;

// The gain (dB) that brings sound of `loudness` (LUFS) to `target`, clamped.
double LevellingGainDb(double loudness, double target);

// The linear gain of a decibel figure.
double LinearGain(double db);

// The gain (dB) `file` is played at for `target`: from its ReplayGain tag,
// else its loudness in `store`; nothing when neither is known. Reads the
// file's tags (a fraction of a millisecond).
std::optional<double> TrackGainDb(const std::string& file, double target, LoudnessStore& store);

// The loudness of a track from its first seconds, judged on a thread of its
// own while the track starts; one at a time, a new one cancelling the one
// before (and the end of this object the one under way).
class LoudnessEstimate {
public:
    LoudnessEstimate() = default;
    ~LoudnessEstimate();
    LoudnessEstimate(const LoudnessEstimate&) = delete;
    LoudnessEstimate& operator=(const LoudnessEstimate&) = delete;

    // Judges the first `seconds` of `file` and hands the result to `done`, on
    // that thread; nothing when the file cannot be judged or was cancelled.
    void Start(const std::string& file, double seconds,
               std::function<void(std::optional<double>)> done);
    void Cancel();

private:
    std::atomic<bool> cancelled_{false};
    std::thread thread_;
};
