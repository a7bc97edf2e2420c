// The jingles played between two tracks: the audio files directly in the
// "Jingles/" folder beside the program, found once at start-up and played three
// at a time in a random order that stays fixed for the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How many jingles one break between two tracks plays.
inline constexpr int kJinglesPerBreak = 3;

class JingleList {
public:
    // Finds the files of `jingleDir` (ending in '/') that the pattern list
    // `masks` accepts, in the order the folder lists them, and shuffles the
    // order they are played in. A missing folder gives no jingles.
    void LoadJingles(const std::string& jingleDir, std::string_view masks);

    // The paths of the next break's jingles; none when there are no jingles.
    // Breaks go on through the order; when fewer than three positions are left
    // the order starts again from its beginning, so with one or two jingles a
    // break plays them in turn until it has three.
    std::vector<std::string> NextBreak();

    int Count() const { return static_cast<int>(JingleFiles.size()); }

    std::string JingleDir;
    std::vector<std::string> JingleFiles;
    // Positions 0 .. count-1: a random order of the jingles; the positions after
    // them (a break that starts near the end of a short list reads them) are 0.
    std::vector<int32_t> JingleOrder;
    int JinglePos = 0;
};
