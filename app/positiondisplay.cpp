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
                         std::string_view lengthText, std::string_view cdTitle) {
    const size_t slash = fileName.rfind('/');
    if (slash != std::string_view::npos) {
        fileName.remove_prefix(slash + 1);
    }
    if (!cdTitle.empty()) {
        fileName = cdTitle;
    }
    std::string title;
    title.reserve(fileName.size() + positionText.size() + lengthText.size() + 6);
    title.append(fileName).append("  ").append(positionText).append(" of ").append(lengthText);
    return title;
}

std::string CdTrackTitle(int cdTrack, std::string_view caption) {
    constexpr size_t kMaxTitle = 999;
    const size_t separator = caption.rfind(" / ");
    if (separator == std::string_view::npos) {
        return std::string();
    }
    return std::to_string(cdTrack) + ") " + std::string(caption.substr(separator + 3, kMaxTitle));
}
