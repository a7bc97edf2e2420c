/*
 * Turns loudness figures into playback gains, and runs one loudness measurement at a time on a
 * thread of its own. TrackGainDb prefers the ReplayGain tag, shifted by the gap between the target
 * and the ReplayGain reference, then a stored measurement. Start cancels and joins any earlier
 * thread before launching the next one.
 */
#include "app/levelling.h"

#include <algorithm>
#include <cmath>

#include "platform/loudness.h"
#include "platform/mediatags.h"

double LevellingGainDb(double loudness, double target) {
    return std::clamp(target - loudness, -kMostGainDb, kMostGainDb);
}

double LinearGain(double db) {
    return std::pow(10.0, db / 20);
}

std::optional<double> TrackGainDb(const std::string& file, double target, LoudnessStore& store) {
    if (const std::optional<double> replayGain = ReadReplayGain(file)) {
        // A tag of +3 dB with a target of -14 LUFS gives 3 + (-14 + 18) = 7 dB.
        return std::clamp(*replayGain + (target - kReplayGainReference), -kMostGainDb, kMostGainDb);
    }
    if (const std::optional<double> loudness = store.Known(file)) {
        return LevellingGainDb(*loudness, target);
    }
    return std::nullopt;
}

LoudnessEstimate::~LoudnessEstimate() {
    Cancel();
}

void LoudnessEstimate::Start(const std::string& file, double seconds,
                             std::function<void(std::optional<double>)> done) {
    Cancel();
    // The flag is reset only after the old thread has joined, so the new measurement is not
    // cancelled at once.
    cancelled_ = false;
    thread_ = std::thread([this, file, seconds, done = std::move(done)] {
        done(MeasureLoudness(file, &cancelled_, seconds));
    });
}

void LoudnessEstimate::Cancel() {
    cancelled_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}
