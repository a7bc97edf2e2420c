// The small help screen of command-line switches and tips, shown on a right
// click of the main window's information button.
#pragma once

#include <string>

class QWidget;

// The keys of the main window and what they do, as the help screen and the
// command line's usage text list them.
struct KeyHelp {
    const char* keys;
    const char* action;
};
inline constexpr KeyHelp kMainWindowKeys[] = {
    {"Space", "play, or stop where it is (Play goes on from there)"},
    {"Left / Right", "step back / forward"},
    {"Ctrl+O", "open media files"},
    {"Ctrl+Q", "quit (a playing track stops first)"},
    {"Media keys", "play, pause, stop, next and previous track"},
};

// The help text, lines separated by CR LF: the switches and tips, the keys of
// the main window, and last the program's name and `year`.
std::string CommandLineHelpText(int year);

// Shows the help text in kqdsply, as wide as `mainWindow` and 380 pixels high,
// standing on the main window's top edge, left edges aligned.
void ShowCommandLineHelp(QWidget* mainWindow);
