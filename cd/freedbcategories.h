// The freeDB categories in the order a disc is looked up in them; the index of a
// category is stored with each match.
#pragma once

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 11> FreeDbCategories = {
    "rock", "misc", "jazz",    "newage", "reggae",   "soundtrack",
    "folk", "data", "country", "blues",  "classical"};
