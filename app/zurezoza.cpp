// Process entry: support library first, then the application and its seven
// windows, then the event loop until the main window has closed.
#include <clocale>
#include <exception>
#include <memory>

#include "app/application.h"
#include "app/disply.h"
#include "app/main.h"
#include "cd/discinf.h"
#include "dialogs/kqdisplay.h"
#include "dialogs/kqdlgsrc.h"
#include "dialogs/kqfnddlg.h"
#include "dialogs/verbopts.h"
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

}  // namespace

int main(int argc, char** argv) {
    InitSupport(argc, argv);
    TApplication app(argc, argv);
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
