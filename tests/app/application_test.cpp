#include "app/application.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "app/main.h"
#include "cd/discinf.h"
#include "support/paths.h"
#include "tests/testing.h"

namespace {

// Shows the main window and the disc information window, closes the main
// window and runs the event loop: ends the process with 0 when the program
// ends by itself, with 1 when it would have gone on running.
[[noreturn]] void CloseTheMainWindowAndRun() {
    TempDir dir;
    SetProgramPath(dir / "zurezoza");
    SetCommandLine({dir / "zurezoza"});
    TMainForm form;
    Tdscinf info;
    LetOnlyMainWindowEndTheProgram(&form);
    form.show();
    info.show();
    QTimer::singleShot(500, &form, [&] { form.close(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    std::_Exit(QApplication::exec());
}

}  // namespace

TEST(WindowsOnDesktop, ClosingTheMainWindowEndsTheProgramWhileAnotherWindowIsOpen) {
    // The event loop of the whole program runs in a process of its own: once it
    // has ended, no later event loop of the same process would run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CloseTheMainWindowAndRun(), ::testing::ExitedWithCode(0), "");
}

TEST(DesktopDialogs, ThePortalThemeIsChosenOnlyWhereItIsAndTheUserChoseNone) {
    TempDir dir;
    const char* before = std::getenv("QT_QPA_PLATFORMTHEME");
    const std::string kept = before != nullptr ? before : "";
    const std::string plugins = dir / "plugins";
    auto theme = [] {
        const char* value = std::getenv("QT_QPA_PLATFORMTHEME");
        return std::string(value != nullptr ? value : "(unset)");
    };

    unsetenv("QT_QPA_PLATFORMTHEME");
    EXPECT_FALSE(PreferDesktopDialogs(plugins));  // no portal plugin
    EXPECT_EQ(theme(), "(unset)");
    std::filesystem::create_directories(dir / "plugins/platformthemes");
    Put(dir / "plugins/platformthemes/libqxdgdesktopportal.so", "");
    EXPECT_TRUE(PreferDesktopDialogs(plugins));
    EXPECT_EQ(theme(), "xdgdesktopportal");
    setenv("QT_QPA_PLATFORMTHEME", "kde", 1);  // the user's own choice stays
    EXPECT_FALSE(PreferDesktopDialogs(plugins));
    EXPECT_EQ(theme(), "kde");

    if (before != nullptr) {
        setenv("QT_QPA_PLATFORMTHEME", kept.c_str(), 1);
    } else {
        unsetenv("QT_QPA_PLATFORMTHEME");
    }
}
