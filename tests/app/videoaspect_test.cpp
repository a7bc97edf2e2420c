/*
 * Checks that VideoAspectFor gives the outer height, picture plus frame, per unit of width, and
 * that HeightForWidth and WidthForHeight convert one side to the other with it, truncating.
 */
#include "app/videoaspect.h"

#include <gtest/gtest.h>

TEST(VideoAspectFor, IsOuterHeightPerWidthAndZeroWithoutAWidth) {
    struct Case {
        int w;
        int h;
        int frameHeight;
        long double aspect;
    };
    // 640x480 with a 27 frame gives 507/640 = 0.7921875; a zero or negative width gives 0.
    for (const Case& c : {Case{640, 480, 27, 507.0L / 640}, Case{1920, 1080, 0, 0.5625L},
                          Case{0, 480, 27, 0}, Case{-4, 480, 27, 0}}) {
        EXPECT_EQ(VideoAspectFor(c.w, c.h, c.frameHeight), c.aspect)
            << c.w << "x" << c.h << " frame " << c.frameHeight;
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(VideoAspectFor(640, 480, 27)), 0.7921875);
}

TEST(VideoAspect, OtherSideIsRoundedTowardZero) {
    const long double aspect = VideoAspectFor(640, 480, 27);
    struct Case {
        int given;
        int height;  // from `given` as the width
        int width;   // from `given` as the height
    };
    // 800 wide gives 800 × 0.7921875 = 633.75, so 633 high; 800 high gives 800 / 0.7921875 ≈
    // 1009.9, so 1009 wide.
    for (const Case& c : {Case{800, 633, 1009}, Case{400, 316, 504}, Case{640, 507, 807},
                          Case{507, 401, 640}, Case{1, 0, 1}}) {
        EXPECT_EQ(HeightForWidth(c.given, aspect), c.height) << c.given;
        EXPECT_EQ(WidthForHeight(c.given, aspect), c.width) << c.given;
    }
}
