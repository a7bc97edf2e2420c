// The application object: shows an error that escapes an event handler in a
// message box and goes on with the next event.
#pragma once

#include <QApplication>

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Closing `mainWindow` ends the program even while other top-level windows (the
// disc information, the text display) are open; closing those never does.
// Call once the windows exist.
void LetOnlyMainWindowEndTheProgram(QWidget* mainWindow);
