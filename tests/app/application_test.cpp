#include "app/application.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "app/main.h"
#include "cd/discinf.h"
#include "support/paths.h"
#include "tests/testing.h"

TEST(WindowsOnDesktop, ClosingTheMainWindowEndsTheProgramWhileAnotherWindowIsOpen) {
    TempDir dir;
    SetProgramPath(dir / "zurezoza");
    SetCommandLine({dir / "zurezoza"});
    TMainForm form;
    Tdscinf info;
    LetOnlyMainWindowEndTheProgram(&form);
    form.show();
    info.show();
    QTimer::singleShot(500, &form, [&] { form.close(); });
    // A program that went on running would be ended here with 1.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
}
