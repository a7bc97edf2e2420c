// The desktop's top-level windows, read from the X server.
//
// Called on the user-interface thread. ListTopLevelWindows makes one round of
// requests to the X server named by DISPLAY (a few milliseconds); without an X
// server it gives an empty list. The main window is the one the application
// brings to the front before every message box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

struct TopLevelWindow {
    uint32_t id;          // X11 window id
    std::string caption;  // _NET_WM_NAME, else WM_NAME; bytes as the window set them
};

// The managed client windows (_NET_CLIENT_LIST) where a window manager lists
// them, else the children of the root window, in the server's order. `display`
// names another X server than DISPLAY's.
std::vector<TopLevelWindow> ListTopLevelWindows(const char* display = nullptr);

// Why the player's windows cannot be shown: empty when they can, else one
// line for the user ("no display: DISPLAY is not set", "cannot open the
// display :5"). Looks only where Qt's xcb platform would: with another
// platform chosen through QT_QPA_PLATFORM, or a Wayland display and no X
// display, Qt decides for itself and this says nothing. Needs no application
// object; one connection to the X server when DISPLAY is set.
std::string DisplayProblem();

// The application's main window, set once it exists.
void SetApplicationMainWindow(QWidget* window);
QWidget* ApplicationMainWindow();

// Restores the window if minimised, raises it and asks the window manager to
// make it the active window. Hidden windows are left alone.
void BringToFront(QWidget* window);
