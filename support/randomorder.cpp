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

// An unbiased draw below `bound` (1 .. 2^31): draws from the top of the range
// that would favour the small values are thrown back.
uint32_t DrawBelow(uint32_t bound) {
    const uint32_t range = 0x80000000u;
    const uint32_t limit = range - range % bound;
    uint32_t draw;
    do {
        draw = static_cast<uint32_t>(RandomDraw());
    } while (draw >= limit);
    return draw % bound;
}

}  // namespace

void SeedRandom(uint32_t seed) { generator.seed(seed); }

void SeedRandomFromClock() {
    const double now = DateTimeFromTime(std::time(nullptr));
    const double fraction = now - std::floor(now);
    std::string digits = std::to_string(static_cast<uint64_t>(fraction * 1000000000.0));
    std::reverse(digits.begin(), digits.end());
    SeedRandom(static_cast<uint32_t>(std::stoull(digits)));
}

int32_t RandomDraw() { return static_cast<int32_t>(generator() >> 1); }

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
