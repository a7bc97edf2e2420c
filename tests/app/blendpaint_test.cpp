/*
 * Grabs the gradient widget into an image and checks its pixels against the strip arithmetic it is
 * meant to follow.
 */
#include "app/blendpaint.h"

#include <gtest/gtest.h>

#include <QImage>

#include "app/colours.h"

TEST(TzBlendPaint, PaintsHundredStripsFromStartToEnd) {
    TzBlendPaint gradient;
    gradient.resize(632, 20);
    gradient.SetColours(QColor(100, 150, 200), QColor(200, 100, 90));
    const QImage image = gradient.grab().toImage();
    ASSERT_EQ(image.width(), 632);
    for (const int k : {0, 1, 49, 98, 99}) {
        // Strip k is sampled midway between its left edge and the next strip's, away from the
        // edges where a neighbour could show.
        const int middle = (StripLeft(k, 632, 99) + StripLeft(k + 1, 632, 99)) / 2;
        const QColor seen = image.pixelColor(middle, 10);
        EXPECT_EQ(seen.red(), StripChannel(100, 200, k, 99)) << k;
        EXPECT_EQ(seen.green(), StripChannel(150, 100, k, 99)) << k;
        EXPECT_EQ(seen.blue(), StripChannel(200, 90, k, 99)) << k;
    }
    EXPECT_EQ(image.pixelColor(0, 0), QColor(100, 150, 200));
    EXPECT_EQ(image.pixelColor(631, 19), QColor(200, 100, 90));
}
