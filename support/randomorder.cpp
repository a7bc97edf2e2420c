#include "support/randomorder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>

#include "support/files.h"
#include "support/patterns.h"

namespace {

std::mt19937 generator(1);

// An unbiased draw below `bound` (1 .. 2^31): the 31-bit draw scaled by the
// bound, its top part the result. The few draws whose low part falls below
// 2^31 mod bound would favour some results and are thrown back; the division
// that finds that threshold is needed only when the low part is small.
uint32_t DrawBelow(uint32_t bound) {
    constexpr uint64_t kRange = uint64_t{1} << 31;
    uint64_t scaled = static_cast<uint64_t>(RandomDraw()) * bound;
    uint64_t low = scaled & (kRange - 1);
    if (low < bound) {
        const uint64_t threshold = kRange % bound;
        while (low < threshold) {
            scaled = static_cast<uint64_t>(RandomDraw()) * bound;
            low = scaled & (kRange - 1);
        }
    }
    return static_cast<uint32_t>(scaled >> 31);
}

}  // namespace

void StartRandomAt(uint32_t start) {
    generator = std::mt19937(start);
}

void StartRandomFromClock() {
    const double now = DateTimeFromTime(std::time(nullptr));
    const double fraction = now - std::floor(now);
    std::string digits = std::to_string(static_cast<uint64_t>(fraction * 1000000000.0));
    std::reverse(digits.begin(), digits.end());
    StartRandomAt(static_cast<uint32_t>(std::stoull(digits)));
}

int32_t RandomDraw() {
    return static_cast<int32_t>(generator() >> 1);
}

void ShuffleIntArray(int32_t* values, int n) {
    for (int i = n - 1; i > 0; --i) {
        const uint32_t k = DrawBelow(static_cast<uint32_t>(i) + 1);
        std::swap(values[i], values[k]);
    }
}

std::string ListFiles(std::string_view directory, std::string_view patterns) {
    std::string folder(directory);
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    std::string result;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return result;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        bool isFile = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat status {};
            isFile = stat((folder + name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
        }
        if (isFile && MatchesPatternList(patterns, name)) {
            result += name;
            result += "\r\n";
        }
    }
    closedir(dir);
    return result;
}
