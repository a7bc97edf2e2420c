// Handing things over to the rest of the desktop: documents, folders and links
// opened the way the user's desktop opens them, programs started, properties
// shown, another program's window found by its caption.
//
// Nothing here passes a text through a shell: a command line is split into a
// program and its arguments by shell-like quoting rules and the program is
// started directly, so names holding ';', '|', '$(...)' or backquotes are only
// names. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Opens a file, folder, web link or program: a link in the program that opens
// ".htm" files, a page with an anchor (page.htm#intro) likewise, any other file
// in the program the desktop associates with its extension, and what has no
// associated program (a folder, say) the way the desktop opens it. Blank
// targets do nothing. Failures are silent.
void OpenDocument(std::string_view target);

// True when the text begins with "http://", "https://", "ftp://", "www.",
// "news://" or "file://" (any case). A leading '/' starts a path here, not a link.
bool LooksLikeUrl(std::string_view text);

// The full path of the program the desktop opens files with extension `ext`
// (dot included) in; empty when there is none.
std::string AssociatedProgram(std::string_view ext);

// Splits a command line into words: blanks separate, single quotes keep
// everything literally, double quotes keep blanks and take a backslash before
// '"', '\\', '$' or '`' as that character, and a backslash outside quotes takes
// the next character literally. Nothing else is special.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Starts the program named by the first word with the other words as its
// arguments, and with `wait` waits for it to end while window events go on.
// The process identifier, or -1 after reporting "Could not launch".
int64_t RunCommandLine(std::string_view commandLine, bool wait);

// As RunCommandLine, with the words already apart.
int64_t RunProgram(const std::vector<std::string>& words, bool wait);

// Shows the properties of a file or folder: the file manager's own sheet where
// the desktop offers one, else a small window of the player's. Does not block.
void ShowFileProperties(const std::string& path);

// A top-level window of the desktop whose caption begins with `prefix` (its
// first 90 characters, compared regardless of case); 0 when there is none.
uint32_t FindWindowByCaption(std::string_view prefix);

// Makes the main window the desktop's active window and raises it.
void BringAppToFront();
