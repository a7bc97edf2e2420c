// The drifting colours of the main window's gradient and the gradient's strips.
#pragma once

#include <array>
#include <cstdint>

// Blue, green and red of the gradient's two end colours, each kept within 90..255.
struct ColourChannels {
    bool started = false;
    std::array<int, 3> start{};  // blue, green, red
    std::array<int, 3> end{};
    int64_t ticks = 0;
};

inline constexpr int kLowestChannel = 90;
inline constexpr int kHighestChannel = 255;

// One tick of the colour drift. The first tick gives all six channels random
// values in 90..249; then every `speed`-th tick (every tick for speed 1 or less)
// each channel moves up or down at random by 1..step (1 when step is below 1),
// clamped to 90..255, unless `off`. True when the colours changed.
bool CycleColourChannels(ColourChannels& channels, int speed, int step, bool off);

// True on the ticks that refresh the volume bar: the first and every tenth after it.
bool VolumeRefreshTick(int64_t ticks);

// The volume bar's position (0..100) for a mixer line's channel values.
int VolumeBarPosition(int left, int right, int minimum, int maximum);

// The mixer value for a volume bar position.
int MixerValueFor(int barPosition, int minimum, int maximum);

// The gradient's strip k of bands + 1: its left edge in a width of `width`, and
// one channel's value between `start` (k = 0) and `end` (k = bands), each rounded
// to the nearest whole number.
int StripLeft(int k, int width, int bands);
int StripChannel(int start, int end, int k, int bands);
