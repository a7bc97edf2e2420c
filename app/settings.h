// The settings file beside the program: one line of seven comma-separated
// fields (window top, window left, DJ ticked, loop ticked, colour speed, colour
// step, jingles ticked), and where the window goes on the screen.
#pragma once

#include <string>
#include <string_view>

struct ScreenArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct Settings {
    int top = 0;
    int left = 0;
    bool dj = false;
    bool loop = false;
    int colourSpeed = 15;
    int colourStep = 5;
    bool jingles = false;
};

// Where the window goes without a settings file: centred horizontally; just
// above the desktop's panel (10 pixels above the bottom of the available area,
// its top never above 50) when the available area is shorter than the screen,
// else at screen height minus twice the window height. `windowHeight` and
// `windowWidth` are the frame's size.
Settings DefaultPlacement(const ScreenArea& screen, const ScreenArea& available, int windowWidth,
                          int windowHeight);

// Where a window of `width` × `height` (its frame) goes beside the main window
// `owner`: just above it, left edges aligned, when it fits on the screen there,
// else just below it; in either case pulled inside `available`.
ScreenArea PlaceAboveOrBelow(const ScreenArea& owner, int width, int height,
                             const ScreenArea& available);

// The settings read from the file's text over `defaults`: a field that is
// missing or not a number keeps its default; a check box is ticked only by 1;
// the position is pulled inside the screen (top at most screen height - window
// height - 25, left at most screen width - window width, neither below 0); a
// colour speed below 1 is taken as 1.
Settings ParseSettings(std::string_view text, const Settings& defaults, const ScreenArea& screen,
                       int windowWidth, int windowHeight);

// The file's one line, without a line end.
std::string FormatSettings(const Settings& settings);
