#include "app/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

constexpr ScreenArea kScreen = {0, 0, 1920, 1080};
constexpr ScreenArea kAboveBottomPanel = {0, 0, 1920, 1040};
constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 240;

auto Fields(const Settings& s) {
    return std::make_tuple(s.top, s.left, s.dj, s.loop, s.colourSpeed, s.colourStep, s.jingles);
}

}  // namespace

TEST(DefaultPlacement, CentresAndSitsAboveThePanel) {
    struct Case {
        ScreenArea screen;
        ScreenArea available;
        int width;
        int top;
        int left;
    };
    const Case cases[] = {
        {kScreen, kAboveBottomPanel, kWindowWidth, 1040 - 240 - 10, 640},
        {kScreen, {0, 32, 1920, 1048}, kWindowWidth, 32 + 1048 - 240 - 10, 640},  // panel on top
        {kScreen, kScreen, kWindowWidth, 1080 - 2 * 240, 640},                    // no panel
        {kScreen, {0, 0, 1920, 200}, kWindowWidth, 50, 640},                      // never above 50
        {{1920, 0, 1001, 1080}, {1920, 0, 1001, 1080}, kWindowWidth, 600, 1920 + 180},
        {{0, 0, 1001, 1080}, kScreen, 1202, 600, -100},  // wider than the screen
    };
    for (const Case& c : cases) {
        const Settings placed = DefaultPlacement(c.screen, c.available, c.width, kWindowHeight);
        Settings expected;
        expected.top = c.top;
        expected.left = c.left;
        EXPECT_EQ(Fields(placed), Fields(expected))
            << "available " << c.available.top << "+" << c.available.height << " width " << c.width;
    }
}

TEST(PlaceAboveOrBelow, StaysOnTheScreen) {
    struct Case {
        const char* what;
        ScreenArea owner;
        int top;
        int left;
    };
    const Case cases[] = {
        {"room above", {100, 600, 640, 240}, 600 - 300, 100},
        {"main window at the top", {100, 0, 640, 240}, 240, 100},
        {"below the top panel", {100, 40, 640, 240}, 280, 100},
        {"at the right edge", {1700, 600, 640, 240}, 300, 1920 - 500},
        {"partly off the bottom", {100, 1000, 640, 240}, 700, 100},
    };
    for (const Case& c : cases) {
        const ScreenArea placed = PlaceAboveOrBelow(c.owner, 500, 300, {0, 30, 1920, 1010});
        EXPECT_EQ(std::make_pair(placed.top, placed.left), std::make_pair(c.top, c.left)) << c.what;
    }
}

TEST(ParseSettings, ReadsTheFieldsOverTheDefaults) {
    const Settings defaults =
        DefaultPlacement(kScreen, kAboveBottomPanel, kWindowWidth, kWindowHeight);
    ASSERT_EQ(defaults.top, 790);
    ASSERT_EQ(defaults.left, 640);
    struct Case {
        const char* text;
        Settings expected;
    };
    const Case cases[] = {
        {"", defaults},
        {"100", {100, 640, false, false, 15, 5, false}},
        {"608,334,1,0,15,5,0", {608, 334, true, false, 15, 5, false}},
        // Pulled inside the screen: top at most 1080 - (240 + 25), left at least 0.
        {"5000,-30,1,1,40,2,1", {815, 0, true, true, 40, 2, true}},
        {"10,5000", {10, 1280, false, false, 15, 5, false}},
        {"-10,1,0,0,1,1,0", {0, 1, false, false, 1, 1, false}},
        // A colour speed below 1 is taken as 1.
        {"608,334,1,0,0,5,0", {608, 334, true, false, 1, 5, false}},
        {"608,334,1,0,-3,0,0", {608, 334, true, false, 1, 0, false}},
        // Not numbers: the defaults stay.
        {"abc,12x, ,y,fast,,z", defaults},
        {"1e3,0x10,--1,+-1,99999999999,1.5,- 1", defaults},
        // Blanks around a number and a plus sign are fine; a line end is a blank.
        {" 12 , +34 ,\t1,0,\"20\",6,1\r\n", {12, 34, true, false, 20, 6, true}},
        // Only 1 ticks a box.
        {"608,334,2,-1,15,5,2", {608, 334, false, false, 15, 5, false}},
    };
    for (const Case& c : cases) {
        const Settings read = ParseSettings(c.text, defaults, kScreen, kWindowWidth, kWindowHeight);
        EXPECT_EQ(Fields(read), Fields(c.expected)) << c.text;
    }
}

TEST(ParseSettings, BoxesKeepATickedDefaultUnlessTheFieldIsANumber) {
    const Settings defaults = {10, 20, true, true, 15, 5, true};
    const Settings kept =
        ParseSettings("10,20,x,,", defaults, kScreen, kWindowWidth, kWindowHeight);
    EXPECT_EQ(Fields(kept), Fields(defaults));
    const Settings cleared =
        ParseSettings("10,20,0,3,15,5,0", defaults, kScreen, kWindowWidth, kWindowHeight);
    EXPECT_EQ(Fields(cleared), Fields(Settings{10, 20, false, false, 15, 5, false}));
}

TEST(FormatSettings, WritesTheLineThatIsReadBack) {
    for (const char* line : {"608,334,1,0,15,5,0", "0,0,0,1,1,100,1"}) {
        const Settings read = ParseSettings(line, Settings{}, kScreen, kWindowWidth, kWindowHeight);
        EXPECT_EQ(FormatSettings(read), line);
    }
}
