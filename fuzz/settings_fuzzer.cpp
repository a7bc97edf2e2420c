// The settings line (".cfg"). The input is the file's text. The window must
// land on the screen, the line written back must read the same, and the colour
// drift must stay in range with whatever speed and step the file holds.
#include "app/colours.h"
#include "app/settings.h"
#include "fuzz/fuzzing.h"
#include "support/randomorder.h"

namespace {

struct Screen {
    ScreenArea area;
    int windowWidth;
    int windowHeight;
};

// A common screen, a screen smaller than the window, and one of no size.
const Screen kScreens[] = {
    {{0, 0, 1920, 1080}, 480, 118},
    {{0, 0, 320, 100}, 480, 118},
    {{0, 0, 0, 0}, 480, 118},
};

bool Same(const Settings& a, const Settings& b) {
    return a.top == b.top && a.left == b.left && a.dj == b.dj && a.loop == b.loop &&
           a.colourSpeed == b.colourSpeed && a.colourStep == b.colourStep && a.jingles == b.jingles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzzing::Bytes(data, size);
    for (const Screen& screen : kScreens) {
        const Settings defaults =
            DefaultPlacement(screen.area, screen.area, screen.windowWidth, screen.windowHeight);
        const Settings settings =
            ParseSettings(input, defaults, screen.area, screen.windowWidth, screen.windowHeight);
        FUZZ_CHECK(settings.top >= 0 && settings.left >= 0);
        FUZZ_CHECK(settings.top <= std::max(0, screen.area.height - screen.windowHeight - 25));
        FUZZ_CHECK(settings.left <= std::max(0, screen.area.width - screen.windowWidth));
        FUZZ_CHECK(settings.colourSpeed >= 1);

        const std::string line = FormatSettings(settings);
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
        const Settings again =
            ParseSettings(line, Settings{}, screen.area, screen.windowWidth, screen.windowHeight);
        FUZZ_CHECK(Same(again, settings));
    }

    const Settings settings = ParseSettings(input, Settings{}, kScreens[0].area, 480, 118);
    StartRandomAt(static_cast<uint32_t>(size));
    ColourChannels channels;
    for (int tick = 0; tick < 40; ++tick) {
        CycleColourChannels(channels, settings.colourSpeed, settings.colourStep, false);
        for (const auto* colour : {&channels.start, &channels.end}) {
            for (const int channel : *colour) {
                FUZZ_CHECK(channel >= kLowestChannel && channel <= kHighestChannel);
            }
        }
    }
    return 0;
}
