// The small help screen of command-line switches and tips, shown on a right
// click of the main window's information button.
#pragma once

#include <string>

class QWidget;

// The help text, lines separated by CR LF, ending with the program's name and `year`.
std::string CommandLineHelpText(int year);

// Shows the help text in kqdsply, as wide as `mainWindow` and 380 pixels high,
// standing on the main window's top edge, left edges aligned.
void ShowCommandLineHelp(QWidget* mainWindow);
