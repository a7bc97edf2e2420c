#include "cd/cdtrack.h"

#include <climits>
#include <cstdio>

#include "platform/cdaudio.h"
#include "support/fields.h"
#include "support/patterns.h"

namespace {

std::string_view FileNameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The sum of the decimal digits of `value` (of its magnitude when negative).
int64_t DigitSum(int64_t value) {
    uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int64_t sum = 0;
    for (; rest > 0; rest /= 10) {
        sum += static_cast<int64_t>(rest % 10);
    }
    return sum;
}

// Whole seconds of a millisecond count, rounded down also below zero, so that
// two positions in the same second give the same number.
int64_t FloorSeconds(int64_t ms) {
    return ms >= 0 ? ms / 1000 : -((-(ms + 1)) / 1000) - 1;
}

}  // namespace

bool IsCdTrackFile(std::string_view path) {
    return IsCdTrackFileName(path);
}

int CdTrackNumberOf(std::string_view path) {
    if (!IsCdTrackFile(path)) {
        return 0;
    }
    const std::string_view name = FileNameOf(path);
    size_t i = name.find_first_of("0123456789");
    int64_t number = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        number = number * 10 + (name[i] - '0');
        if (number > INT_MAX) {
            return 0;
        }
    }
    return static_cast<int>(number);
}

uint32_t DiscIdOf(const std::vector<int64_t>& trackStartsMs, int64_t lengthMs) {
    int64_t checksum = 0;
    for (const int64_t start : trackStartsMs) {
        checksum += DigitSum(start / 1000);
    }
    const int64_t firstStart = trackStartsMs.empty() ? 0 : trackStartsMs.front();
    const int64_t seconds = FloorSeconds(firstStart + lengthMs) - FloorSeconds(firstStart);
    return static_cast<uint32_t>(checksum % 255) << 24 | static_cast<uint32_t>(seconds) << 8 |
           static_cast<uint32_t>(trackStartsMs.size());
}

std::string DiscIdText(uint32_t discId) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(discId));
    return digits;
}

std::string CdTrackCaption(const std::string& discText, int track) {
    if (TrimText(discText).empty()) {
        return std::string(kNoFreeDbInformation);
    }
    // The line patterns expect every line, the last one too, to end in CR LF.
    std::string text = NormaliseLineBreaks(discText);
    if (text.back() != '\n') {
        text.append("\r\n");
    }
    std::string disc;
    if (FindPattern("kqre:DTITLE=.*\r\n", text, true)) {
        disc = TrimText(getdelimel(LastMatchText, "=", 2));
    }
    std::string title;
    if (FindPattern("TRACK " + std::to_string(track) + "=*<", text, true)) {
        title = TrimText(getdelimel(LastMatchText, "=<", 2));
    }
    return TrimText(title + " / " + disc);
}
