// Process entry: support library first, then the application and its windows,
// then the event loop until the main window has closed.
#include <clocale>
#include <exception>

#include "app/application.h"
#include "app/main.h"
#include "support/reports.h"
#include "support/support.h"

int main(int argc, char** argv) {
    InitSupport(argc, argv);
    TApplication app(argc, argv);
    // QApplication takes the user's locale for numbers too; the player's files use '.'.
    std::setlocale(LC_NUMERIC, "C");
    try {
        TMainForm mainForm;
        MainForm = &mainForm;
        mainForm.show();
        const int result = app.exec();
        MainForm = nullptr;
        return result;
    } catch (const std::exception& error) {
        Report(error.what());
    } catch (...) {
        Report("Unknown error");
    }
    return 1;
}
