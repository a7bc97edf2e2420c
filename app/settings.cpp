#include "app/settings.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "support/fields.h"

namespace {

// Field n of the line as a whole number: blanks around it allowed, an optional
// sign, digits only, within the range of int.
std::optional<int> FieldNumber(std::string_view text, int n) {
    std::string field = TrimText(csvdelimel(text, ",", n));
    std::string_view digits = field;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);  // from_chars takes a minus but not a plus
        if (!digits.empty() && digits.front() == '-') {
            return std::nullopt;
        }
    }
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// A check box field: ticked by 1, cleared by any other number, unchanged by a
// field that is not a number.
void ReadTick(std::string_view text, int n, bool& tick) {
    if (const std::optional<int> value = FieldNumber(text, n)) {
        tick = *value == 1;
    }
}

}  // namespace

Settings DefaultPlacement(const ScreenArea& screen, const ScreenArea& available, int windowWidth,
                          int windowHeight) {
    Settings settings;
    settings.left = (screen.width - windowWidth) / 2 + screen.left;
    if (available.height < screen.height) {
        // A panel takes part of the screen: sit just above it.
        settings.top = std::max(50, available.top + available.height - windowHeight - 10);
    } else {
        settings.top = screen.height - 2 * windowHeight;
    }
    return settings;
}

ScreenArea PlaceAboveOrBelow(const ScreenArea& owner, int width, int height,
                             const ScreenArea& available) {
    ScreenArea placed{owner.left, owner.top - height, width, height};
    if (placed.top < available.top) {
        placed.top = owner.top + owner.height;
    }
    placed.left = std::max(available.left,
                           std::min(placed.left, available.left + available.width - width));
    placed.top = std::max(available.top,
                          std::min(placed.top, available.top + available.height - height));
    return placed;
}

Settings ParseSettings(std::string_view text, const Settings& defaults, const ScreenArea& screen,
                       int windowWidth, int windowHeight) {
    Settings settings = defaults;
    settings.top = FieldNumber(text, 1).value_or(defaults.top);
    settings.left = FieldNumber(text, 2).value_or(defaults.left);
    ReadTick(text, 3, settings.dj);
    ReadTick(text, 4, settings.loop);
    // A speed below 1 (only a file edited by hand holds one) would stop the drift.
    settings.colourSpeed = std::max(1, FieldNumber(text, 5).value_or(defaults.colourSpeed));
    settings.colourStep = FieldNumber(text, 6).value_or(defaults.colourStep);
    ReadTick(text, 7, settings.jingles);
    // A file written on a larger screen must not put the window out of sight.
    settings.top = std::max(0, std::min(settings.top, screen.height - (windowHeight + 25)));
    settings.left = std::max(0, std::min(settings.left, screen.width - windowWidth));
    return settings;
}

std::string FormatSettings(const Settings& settings) {
    auto tick = [](bool ticked) { return ticked ? "1" : "0"; };
    std::string line;
    line.reserve(48);
    line.append(std::to_string(settings.top)).append(",");
    line.append(std::to_string(settings.left)).append(",");
    line.append(tick(settings.dj)).append(",");
    line.append(tick(settings.loop)).append(",");
    line.append(std::to_string(settings.colourSpeed)).append(",");
    line.append(std::to_string(settings.colourStep)).append(",");
    line.append(tick(settings.jingles));
    return line;
}
