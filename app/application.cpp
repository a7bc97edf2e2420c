/*
 * Sets up the application object and two start-up helpers. The constructor names the program and
 * installs a style that shortens tooltip delays. notify wraps the delivery of every event so that
 * a thrown exception goes to Report and the event loop keeps running.
 * LetOnlyMainWindowEndTheProgram and PreferDesktopDialogs adjust quitting and the choice of file
 * dialog; the dialog choice works through an environment variable, so it has to be made before the
 * application object is built.
 */
#include "app/application.h"

#include <QProxyStyle>
#include <QWidget>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "support/reports.h"

namespace {

// Hints show almost at once (10 ms) and move at once between neighbouring controls.
class HintStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay) {
            // Milliseconds before a tooltip first appears.
            return 10;
        }
        if (hint == SH_ToolTip_FallAsleepDelay) {
            return 1;
        }
        // Any other hint comes from the base style, so the rest of the look is unchanged.
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("ZURezoza"));
    // QApplication takes ownership of the style object, so it is not deleted here.
    setStyle(new HintStyle);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        // The exception's message text is handed to Report.
        Report(error.what());
    } catch (...) {
        Report("Unknown error");
    }
    // This is reached only after a catch. False tells Qt the event went unhandled, and the loop
    // goes on to the next event.
    return false;
}

void LetOnlyMainWindowEndTheProgram(QWidget* mainWindow) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // The flag is true for mainWindow alone. A top-level window created after this call keeps
        // Qt's default.
        window->setAttribute(Qt::WA_QuitOnClose, window == mainWindow);
    }
}

bool PreferDesktopDialogs(const std::string& pluginFolder) {
    const char* chosen = std::getenv("QT_QPA_PLATFORMTHEME");
    std::error_code failure;
    // The theme is left alone when the user has set a non-empty value, or when the portal plugin
    // file is absent. If the check itself fails, the error lands in `failure` and exists returns
    // false, which also leaves the theme alone.
    if ((chosen != nullptr && *chosen != '\0') ||
        !std::filesystem::exists(pluginFolder + "/platformthemes/libqxdgdesktopportal.so", failure)) {
        return false;
    }
    // The 1 lets setenv overwrite an empty value. The result is true only when setenv succeeds.
    return ::setenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal", 1) == 0;
}
