// The states of the media control and the names the player shows for them.
#pragma once

#include <array>
#include <string_view>

enum class MediaMode { NotReady, Stopped, Playing, Recording, Seeking, Paused, Open };

// Indexed by MediaMode.
inline constexpr std::array<std::string_view, 7> ModeNames = {
    "Not Ready", "Stopped", "Playing", "Recording", "Seeking", "Paused", "Open"};
