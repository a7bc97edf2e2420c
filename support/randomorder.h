// The process-wide random generator, shuffling, and the listing of a folder's
// files. The generator is started once from the clock by InitSupport; every
// random choice of the player draws on it. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Starts the generator from the time of day: the fraction of the day times
// 10^9, its decimal digits reversed, so that runs a moment apart draw very
// different numbers.
void StartRandomFromClock();

// Starts the generator at a fixed number, for repeatable runs (tests).
void StartRandomAt(uint32_t start);

// The next draw, 0 to 2147483647. Callers reduce it with a modulo.
int32_t RandomDraw();

// Puts the first n entries of `values` into a random order, each permutation
// equally likely; n below 2 changes nothing.
void ShuffleIntArray(int32_t* values, int n);

// The names (without folder) of the files directly in `directory` that the
// pattern list accepts (MatchesPatternList), each followed by CR LF, in the
// order the file system gives them. Folders are skipped; hidden files count.
// Empty when there is no such file or no such folder.
std::string ListFiles(std::string_view directory, std::string_view patterns);
