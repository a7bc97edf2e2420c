/*
 * Tests the list of top-level windows on an X desktop, the registered application main window, and
 * BringToFront, using real Qt widgets shown with ShowAndWait. CaptionOf searches a fresh
 * ListTopLevelWindows result by native window id, so each check sees the captions as they are at
 * that moment. Desktop tests are skipped without X11, while a display with no server behind it
 * must give an empty list.
 */
#include "platform/windowlist.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/files.h"
#include "tests/testing.h"

namespace {

// Gives the caption of the listed window with a matching id, or nullopt when the window is not
// listed, so a missing window can be told apart from an empty caption.
std::optional<std::string> CaptionOf(WId id) {
    for (const TopLevelWindow& window : ListTopLevelWindows()) {
        if (window.id == id) {
            return window.caption;
        }
    }
    return std::nullopt;
}

}  // namespace

TEST(ListTopLevelWindowsOnDesktop, HoldsShownWindowWithUtf8Caption) {
    if (!OnX11()) {
        GTEST_SKIP() << "needs an X server";
    }
    QWidget window;
    // A caption with non-ASCII UTF-8 bytes must come back byte for byte.
    window.setWindowTitle(QString::fromUtf8("Caf\xc3\xa9"));
    ShowAndWait(window);
    EXPECT_EQ(CaptionOf(window.winId()), std::optional<std::string>("Caf\xc3\xa9"));

    window.setWindowTitle(QStringLiteral("Renamed"));
    // The new title reaches the window system only after 100 ms of message handling, so the list
    // is read again after that wait.
    WaitWithMessages(100);
    EXPECT_EQ(CaptionOf(window.winId()), std::optional<std::string>("Renamed"));
}

TEST(ListTopLevelWindowsOnDesktop, LongCaptionIsCutBetweenCharacters) {
    if (!OnX11()) {
        GTEST_SKIP() << "needs an X server";
    }
    // 1 + 2 * 300 bytes: however much of it is read, an odd cut would split an 'é'.
    const QString title = QStringLiteral("a") + QString(300, QChar(0xe9));
    QWidget window;
    window.setWindowTitle(title);
    ShowAndWait(window);
    const std::optional<std::string> caption = CaptionOf(window.winId());
    ASSERT_TRUE(caption);
    EXPECT_GE(caption->size(), 99u);
    // The caption must be a prefix of the title, and the round trip below keeps its bytes only if
    // the cut fell between characters.
    EXPECT_TRUE(title.startsWith(QString::fromUtf8(*caption))) << *caption;
    EXPECT_EQ(QString::fromUtf8(*caption).toUtf8().toStdString(), *caption) << "not valid UTF-8";
}

TEST(ListTopLevelWindows, EmptyWithoutXServer) {
    // A display name with no server behind it yields an empty list rather than an error.
    EXPECT_TRUE(ListTopLevelWindows(":9876").empty());
}

TEST(ApplicationMainWindow, ForgetsDeletedWindow) {
    EXPECT_EQ(ApplicationMainWindow(), nullptr);
    auto* window = new QWidget;
    SetApplicationMainWindow(window);
    EXPECT_EQ(ApplicationMainWindow(), window);
    // Deleting the widget must clear the registration, so the accessor then returns null.
    delete window;
    EXPECT_EQ(ApplicationMainWindow(), nullptr);
}

TEST(BringToFront, RestoresMinimisedAndLeavesHiddenAlone) {
    // A null widget must be accepted.
    BringToFront(nullptr);

    QWidget hidden;
    // A widget that was never shown stays hidden.
    BringToFront(&hidden);
    EXPECT_FALSE(hidden.isVisible());

    QWidget minimised;
    ShowAndWait(minimised);
    minimised.showMinimized();
    // Minimising is asynchronous, so messages are handled for 50 ms first, and the assertion stops
    // the test if the widget did not minimise, since the checks after it would prove nothing.
    WaitWithMessages(50);
    ASSERT_TRUE(minimised.isMinimized());
    BringToFront(&minimised);
    EXPECT_FALSE(minimised.isMinimized());
    EXPECT_TRUE(minimised.isVisible());
}
