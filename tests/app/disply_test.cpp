/*
 * Tests the video window Tdsp, driven by a real TMediaPlayer that plays generated videos into
 * silent GStreamer sinks. It covers the window's size and caption for each video, its centring,
 * the Keep Window Size and Keep Aspect Ratio boxes, and the focus going back to the main window
 * after a click on the picture.
 */
#include "app/disply.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <string>

#include "platform/mediaplayer.h"
#include "platform/videosurface.h"
#include "platform/windowlist.h"
#include "support/fields.h"
#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

namespace {

// The video window with its media control and the main window's two check
// boxes, sound and pictures going to silent sinks.
class TdspTest : public ::testing::Test {
protected:
    TdspTest() {
        // fakesink with sync=false drops the buffers without waiting for the clock, so no sound or
        // picture device is needed.
        setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=false", 1);
        setenv("ZUREZOZA_VIDEO_SINK", "fakesink sync=false", 1);
        aspct->setChecked(true);
        // Both boxes start hidden so that the test can see ShowVideo show them.
        aspct->hide();
        wndsz->hide();
        window.MediaPlayer1 = &player;
        window.aspct = aspct;
        window.wndsz = wndsz;
    }

    // Opens a generated `w` × `h` video and shows it as the track start does.
    std::string ShowVideo(const std::string& name, int w, int h) {
        const std::string path = dir / name;
        EXPECT_TRUE(MakeVideo(path, 2, w, h)) << name;
        player.SetFileName(path);
        player.Open();
        player.SetDisplay(window.Panel1);
        window.ShowVideo(path);
        return path;
    }

    // The video fills the panel, which fills the window.
    void ExpectVideoFitted() {
        // The panel covers the whole window, and the player draws into the panel's whole contents
        // area from its top left.
        EXPECT_EQ(window.Panel1->geometry(), window.rect());
        EXPECT_EQ(player.DisplayRect(), QRect(QPoint(0, 0), window.Panel1->contentsRect().size()));
    }

    TempDir dir;
    QWidget mainWindow;
    QCheckBox* aspct = new QCheckBox(QStringLiteral("&Keep Aspect Ratio"), &mainWindow);
    QCheckBox* wndsz = new QCheckBox(QStringLiteral("&Keep Window Size"), &mainWindow);
    TMediaPlayer player;
    // The window only points at the player and the boxes; declared last, it is destroyed before
    // them, and mainWindow, their Qt parent, deletes the boxes.
    Tdsp window;
};

std::string Caption(const std::string& path, int w, int h) {
    return path + " (W:" + FormatThousands(w) + " H:" + FormatThousands(h) + ")";
}

}  // namespace

TEST_F(TdspTest, ShowsAVideoCentredAtItsOwnSizeWithTheSizeInTheCaption) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Movie Name"));
    // Before any video the window is hidden, at 342 by 222, with its default caption.
    EXPECT_EQ(window.size(), QSize(342, 222));
    EXPECT_FALSE(window.isVisible());

    const std::string path = ShowVideo("clip one.mkv", 640, 480);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(640, 480));
    EXPECT_EQ(window.windowTitle().toStdString(), path + " (W:640 H:480)");
    EXPECT_FALSE(aspct->isHidden());
    EXPECT_FALSE(wndsz->isHidden());
    // 480 / 640 = 0.75: the aspect is height over width.
    EXPECT_EQ(window.VideoAspect, 0.75L);  // no window frame without a window manager
    // Centred in the part of the primary screen that Qt reports as available.
    EXPECT_EQ(window.frameGeometry().center(),
              QGuiApplication::primaryScreen()->availableGeometry().center());
    ExpectVideoFitted();
}

TEST_F(TdspTest, KeepWindowSizeKeepsTheSizeForTheNextVideo) {
    ShowVideo("first.mkv", 640, 480);
    wndsz->setChecked(true);
    const std::string large = ShowVideo("large.mkv", 1920, 1080);
    EXPECT_EQ(window.size(), QSize(640, 480));
    EXPECT_EQ(window.windowTitle().toStdString(), Caption(large, 1920, 1080));
    // 1080 / 1920 = 0.5625: the aspect follows the new video while the size stays.
    EXPECT_EQ(window.VideoAspect, 0.5625L);
    ExpectVideoFitted();

    wndsz->setChecked(false);
    const std::string small = ShowVideo("small.mkv", 320, 240);
    EXPECT_EQ(window.size(), QSize(320, 240));
    EXPECT_EQ(window.windowTitle().toStdString(), Caption(small, 320, 240));
    ExpectVideoFitted();
}

TEST_F(TdspTest, ABorderDraggedByTheUserKeepsTheVideoAspect) {
    ShowVideo("clip.mkv", 640, 480);
    ASSERT_TRUE(WaitUntil([&] { return window.windowHandle()->isExposed(); }, 5000));
    struct Case {
        bool keepAspect;
        QSize dragged;  // as the window manager resizes it
        QSize kept;
    };
    // 800 · 0.75 = 600, 300 / 0.75 = 400 and 500 · 0.75 = 375; with the box unticked, the dragged
    // size stays.
    for (const Case& c : {Case{true, {800, 480}, {800, 600}},  // side: height from width
                          Case{true, {800, 300}, {400, 300}},  // bottom: width from height
                          Case{true, {500, 100}, {500, 375}},  // corner: height from width
                          Case{false, {700, 200}, {700, 200}}}) {
        aspct->setChecked(c.keepAspect);
        // The QWindow is resized rather than the widget, and the widget's size follows later,
        // hence the wait.
        window.windowHandle()->resize(c.dragged);
        EXPECT_TRUE(WaitUntil([&] { return window.size() == c.kept; }, 5000))
            << "dragged to " << c.dragged.width() << "x" << c.dragged.height() << ", is "
            << window.width() << "x" << window.height();
        ExpectVideoFitted();
    }
}

TEST_F(TdspTest, ClickOnTheVideoGivesTheFocusBackToTheMainWindow) {
    mainWindow.show();
    SetApplicationMainWindow(&mainWindow);
    ShowVideo("clip.mkv", 320, 240);
    ASSERT_TRUE(ActivateWindow(window));
    const QPointF inside(10, 10);
    // The press is built in panel coordinates, with its screen position from mapToGlobal, and
    // sendEvent delivers it straight to the panel.
    QMouseEvent click(QEvent::MouseButtonPress, inside, window.Panel1->mapToGlobal(inside),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.Panel1, &click);
    EXPECT_TRUE(WaitUntil([&] { return mainWindow.isActiveWindow(); }, 5000));
}
