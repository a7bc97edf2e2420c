// The application object: shows an error that escapes an event handler in a
// message box and goes on with the next event.
#pragma once

#include <QApplication>
#include <string>

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Closing `mainWindow` ends the program even while other top-level windows (the
// disc information, the text display) are open; closing those never does.
// Call once the windows exist.
void LetOnlyMainWindowEndTheProgram(QWidget* mainWindow);

// The desktop's own open dialog: Qt's theme for the XDG desktop portal (which
// the desktops of today run, and which asks the desktop's file chooser) is
// chosen before the application object exists, when its plugin lies in
// `pluginFolder` and the user has chosen no theme (QT_QPA_PLATFORMTHEME). It
// leaves the rest of the look to the desktop's usual theme, and Qt's own
// dialog to sessions without a portal. True when it was chosen.
bool PreferDesktopDialogs(const std::string& pluginFolder);
