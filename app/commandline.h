// The command line's information switches, answered before any window or
// display is needed, and the reading of several paths given at once.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The text --help prints: the forms of the command line and the keys of the
// main window, lines ending in LF.
std::string UsageText();

// The line --version prints, LF included: "zurezoza " and the version.
std::string VersionText();

// `arguments` below are the command line as the process gets it, the program
// path first.

// Answers "--help" or "--version" as the first argument by writing its text to
// `out`; the program's exit code then (0), or -1 when the command line asks for
// neither and the program is to start.
int AnswerInformationSwitch(const std::vector<std::string>& arguments, std::FILE* out);

// True when the arguments after the program name are several paths to play
// together (as a launcher passes the files opened with the player) rather than
// one path with the optional "-r": there are at least two and the second is
// not "-r" in any case.
bool ArgumentsNameSeveralPaths(const std::vector<std::string>& arguments);
