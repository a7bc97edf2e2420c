#include "app/positiondisplay.h"

std::string DurationText(int64_t seconds) {
    std::string text;
    if (seconds > 0) {
        const int64_t days = seconds / 86400;
        const int64_t hours = seconds / 3600 % 24;
        const int64_t minutes = seconds / 60 % 60;
        if (days > 0) {
            text.append(std::to_string(days)).append("d ");
        }
        if (hours > 0) {
            text.append(std::to_string(hours)).append("h ");
        }
        if (minutes > 0) {
            text.append(std::to_string(minutes)).append("m ");
        }
        seconds %= 60;
    }
    return text.append(std::to_string(seconds)).append("s");
}

int SeekBarPosition(int64_t position, int64_t length) {
    if (length <= 0) {
        return -1;
    }
    return static_cast<int>(position * kSeekBarMaximum / length);
}

int64_t SeekBarTarget(int barPosition, int64_t length) {
    return static_cast<int64_t>(barPosition) * length / kSeekBarMaximum;
}

std::string PlayingTitle(std::string_view fileName, std::string_view positionText,
                         std::string_view lengthText) {
    const size_t slash = fileName.rfind('/');
    if (slash != std::string_view::npos) {
        fileName.remove_prefix(slash + 1);
    }
    std::string title;
    title.reserve(fileName.size() + positionText.size() + lengthText.size() + 6);
    title.append(fileName).append("  ").append(positionText).append(" of ").append(lengthText);
    return title;
}
