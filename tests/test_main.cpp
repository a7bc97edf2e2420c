// Test entry: every test program runs with an application object and the
// support library initialised, as the player does.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "support/support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    InitSupport(argc, argv);
    if (std::getenv("DISPLAY") == nullptr) {
        // Without an X server the tests that need no window still run.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("ZURezoza"));
    return RUN_ALL_TESTS();
}
