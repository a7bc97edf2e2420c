#include "app/positiondisplay.h"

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
