// The arithmetic and texts of the position display and the seek bar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/fields.h"  // DurationText

inline constexpr int kSeekBarMaximum = 1000;

// Where the seek bar stands for `position` in a medium of `length` (ms);
// -1 when the length is 0 or less (the bar stays where it is).
int SeekBarPosition(int64_t position, int64_t length);

// The position (ms) a seek-bar position stands for.
int64_t SeekBarTarget(int barPosition, int64_t length);

// The taskbar title: the file name without folders (or `cdTitle` when it is
// not empty), two blanks, the position, " of ", the length: "song.mp3  1m 5s of 3m 20s".
std::string PlayingTitle(std::string_view fileName, std::string_view positionText,
                         std::string_view lengthText, std::string_view cdTitle = {});

// The taskbar's name for CD track `cdTrack` with the track caption `caption`:
// the number, ") " and the caption's text after its last " / " (at most 999
// bytes); empty when the caption holds no " / ".
std::string CdTrackTitle(int cdTrack, std::string_view caption);
