// The desktop's file associations, opening and properties, through GIO (the
// desktop's default applications) and the file manager's D-Bus interface.
//
// Called on the user-interface thread. Nothing here goes through a shell: GIO
// starts a program from its desktop entry with the target as one argument.
// Launches return at once; failures show as a false result and nothing else.
#pragma once

#include <string>
#include <string_view>

// The full path of the program the desktop opens files with extension `ext`
// (dot included) in; empty for an empty or unknown extension or no default program.
std::string DefaultProgramForExtension(std::string_view ext);

// Opens `target` (a file path or a link) in the default program for files with
// extension `ext`. False when there is no such program or it cannot start.
bool OpenWithDefaultProgram(std::string_view ext, const std::string& target);

// Opens `target` the way the desktop opens it by itself: a folder in the file
// manager, a link in the browser. False when the desktop cannot.
bool OpenWithDesktop(const std::string& target);

// Asks the file manager to show the properties of `path`
// (org.freedesktop.FileManager1.ShowItemProperties). False when no file manager
// offers it on the session bus.
bool ShowItemPropertiesInFileManager(const std::string& path);

// A small window of our own that shows `details` for `path`; it closes itself
// when the user closes it and does not block.
void ShowPropertiesWindow(const std::string& path, const std::string& details);
