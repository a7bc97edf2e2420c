// Process entry: the information switches and the display check first, which
// need no window; then the support library, the application and its seven
// windows, then the event loop until the main window has closed.
#include <QIcon>
#include <QLibraryInfo>
#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/commandline.h"
#include "app/disply.h"
#include "app/main.h"
#include "cd/discinf.h"
#include "dialogs/kqdisplay.h"
#include "dialogs/kqdlgsrc.h"
#include "dialogs/kqfnddlg.h"
#include "dialogs/verbopts.h"
#include "platform/windowlist.h"
#include "support/reports.h"
#include "support/support.h"

namespace {

// Creates the windows in their fixed order (the main window first, its
// constructor starting the start-up timer), runs the event loop, and destroys
// them in reverse order.
int RunWindows(TApplication& app) {
    auto mainForm = std::make_unique<TMainForm>();
    MainForm = mainForm.get();
    auto discInfo = std::make_unique<Tdscinf>();
    dscinf = discInfo.get();
    auto video = std::make_unique<Tdsp>();
    dsp = video.get();
    auto prompt = std::make_unique<Tkqgrabstr>();
    kqgrabstr = prompt.get();
    auto textDisplay = std::make_unique<Tkqdsply>();
    kqdsply = textDisplay.get();
    auto chooser = std::make_unique<Tkqchklist>();
    kqchklist = chooser.get();
    auto find = std::make_unique<Tkqfind>();
    kqfind = find.get();

    LetOnlyMainWindowEndTheProgram(mainForm.get());
    mainForm->show();
    const int result = app.exec();

    kqfind = nullptr;
    kqchklist = nullptr;
    kqdsply = nullptr;
    kqgrabstr = nullptr;
    dsp = nullptr;
    dscinf = nullptr;
    MainForm = nullptr;
    return result;
}

// The program's icon in the sizes built into it, for every window's title bar
// and task switcher entry.
QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/zurezoza-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int exitCode =
            AnswerInformationSwitch(std::vector<std::string>(argv, argv + argc), stdout);
        exitCode >= 0) {
        return exitCode;
    }
    // Qt would abort with several lines of advice; one line says what is wrong.
    if (const std::string problem = DisplayProblem(); !problem.empty()) {
        std::fprintf(stderr, "zurezoza: %s\n", problem.c_str());
        return 1;
    }
    InitSupport(argc, argv);
    PreferDesktopDialogs(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString());
    TApplication app(argc, argv);
    app.setWindowIcon(ProgramIcon());
    // Lets the desktop match the windows to the launcher file of that name.
    app.setDesktopFileName(QStringLiteral("zurezoza"));
    // QApplication takes the user's locale for numbers too; the player's files use '.'.
    std::setlocale(LC_NUMERIC, "C");
    try {
        return RunWindows(app);
    } catch (const std::exception& error) {
        Report(error.what());
    } catch (...) {
        Report("Unknown error");
    }
    return 1;
}
