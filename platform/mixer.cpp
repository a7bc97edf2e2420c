/*
 * Keeps a stereo volume per mixer line and follows levels reported from outside, announcing only
 * real changes through Changed.
 */
#include "platform/mixer.h"

#include <algorithm>
#include <cmath>

void MixerLine::SetValues(int left, int right) {
    left = std::clamp(left, Minimum(), Maximum());
    right = std::clamp(right, Minimum(), Maximum());
    if (left == left_ && right == right_) {
        return;
    }
    left_ = left;
    right_ = right;
    emit Changed();
}

double MixerLine::Level() const {
    return (static_cast<double>(left_) + right_) / 2.0 / Maximum();
}

void MixerLine::TakeOutsideLevel(double level) {
    const int value = static_cast<int>(std::lround(std::clamp(level, 0.0, 1.0) * Maximum()));
    // Our own setting echoed back by the sound server is no change.
    if (std::abs(value - static_cast<int>(std::lround(Level() * Maximum()))) <= 1) {
        return;
    }
    SetValues(value, value);
}

// Function-local statics, built on first use; every type other than CdAudio gets the wave output
// line.
MixerLine& MixerLineOf(MixerLineType type) {
    static MixerLine waveOutput;
    static MixerLine cdAudio;
    return type == MixerLineType::CdAudio ? cdAudio : waveOutput;
}
