#include "app/application.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <cstdlib>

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
