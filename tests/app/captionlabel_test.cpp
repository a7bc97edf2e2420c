/*
 * Checks how CaptionLabel::ShownText fits a caption into a pixel width for a given font.
 */
#include "app/captionlabel.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

TEST(CaptionLabel, ALongCaptionKeepsOneLineWithItsMiddleLeftOut) {
    const QFont font("Arial", 9);
    const QFontMetrics metrics(font);
    // Sixty x's make the path too wide for 300 pixels, so the start and the file name must both
    // survive the shortening.
    const QString path = QStringLiteral("ZURezoza 12/500000 /music/") + QString(60, 'x') +
                         QStringLiteral("/the end.mp3");
    const QString shown = CaptionLabel::ShownText(path, metrics, 300);
    // The result must fit the width it was given.
    EXPECT_LE(metrics.horizontalAdvance(shown), 300);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("ZURezoza 12/500000"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("the end.mp3"))) << shown.toStdString();
    // Short ones stay whole; line breaks become blanks.
    EXPECT_EQ(CaptionLabel::ShownText(QStringLiteral("Song / Artist"), metrics, 300),
              QStringLiteral("Song / Artist"));
    EXPECT_EQ(CaptionLabel::ShownText(QStringLiteral("Here is\r\nSong"), metrics, 300),
              QStringLiteral("Here is Song"));
}
