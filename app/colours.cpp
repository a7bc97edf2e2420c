#include "app/colours.h"

#include <algorithm>
#include <cmath>

#include "support/randomorder.h"

namespace {

int RoundedQuotient(int64_t numerator, int64_t denominator) {
    return static_cast<int>(
        std::lround(static_cast<double>(numerator) / static_cast<double>(denominator)));
}

// A step may be as large as the settings file says (any int), so the move is
// made in 64 bits before it is clamped to the band.
void Drift(std::array<int, 3>& colour, int step) {
    for (int& channel : colour) {
        const int64_t delta = step >= 1 ? RandomDraw() % step + 1 : 1;
        const int64_t moved = channel + (RandomDraw() % 2 == 1 ? -delta : delta);
        channel = static_cast<int>(std::clamp<int64_t>(moved, kLowestChannel, kHighestChannel));
    }
}

}  // namespace

bool CycleColourChannels(ColourChannels& channels, int speed, int step, bool off) {
    if (!channels.started) {
        channels.started = true;
        for (std::array<int, 3>* colour : {&channels.start, &channels.end}) {
            for (int& channel : *colour) {
                channel = RandomDraw() % 160 + kLowestChannel;
            }
        }
    }
    channels.ticks += 1;
    // A speed below 1 (only a hand-edited settings file can hold one) counts as 1.
    const int every = std::max(speed, 1);
    if (off || (every != 1 && channels.ticks % every != 1)) {
        return false;
    }
    Drift(channels.start, step);
    Drift(channels.end, step);
    return true;
}

bool VolumeRefreshTick(int64_t ticks) {
    return ticks % 10 == 1;
}

int VolumeBarPosition(int left, int right, int minimum, int maximum) {
    const int64_t divisor = maximum < 1 ? 1 : maximum;
    const int64_t average = (static_cast<int64_t>(left) + right) / 2;
    return static_cast<int>((average - minimum) * 100 / divisor);
}

int MixerValueFor(int barPosition, int minimum, int maximum) {
    return static_cast<int>(minimum +
                            static_cast<int64_t>(barPosition) * (maximum - minimum) / 100);
}

int StripLeft(int k, int width, int bands) {
    return RoundedQuotient(static_cast<int64_t>(k) * width, bands + 1);
}

int StripChannel(int start, int end, int k, int bands) {
    return start + RoundedQuotient(static_cast<int64_t>(end - start) * k, bands);
}
