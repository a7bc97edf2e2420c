// The player's version, as it introduces itself to network services.
#pragma once

#include <string_view>

inline constexpr std::string_view kProgramVersion = "0.9";
