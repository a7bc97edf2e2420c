// Where the player lives and where its own files are.
//
// Paths are native POSIX paths; a folder "with trailing slash" ends in '/'.
// The program path and the user data folder are looked up once and then fixed
// for the run. User-interface thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Remembers the command line. Run once at start, before any other call here.
void SetCommandLine(std::vector<std::string> arguments);

// Makes `path` the program path from now on, as if the program ran from there
// (its folder then holds the settings and playlist files). For tests that run
// the player's windows inside their own program.
void SetProgramPath(std::string path);

// Parameter `index` of the command line: 0 is the full path of the running
// program (moved by "redirect_exes.txt" beside it, see RedirectedProgramPath),
// 1, 2 ... the arguments; an index beyond the count gives the empty text.
std::string AppParamStr(int index);

// The program path that a "redirect_exes.txt" holding `redirect` (taken exactly
// as stored, line breaks included) makes of `realProgramPath`; the real path
// when `redirect` is empty.
std::string RedirectedProgramPath(std::string_view realProgramPath, std::string_view redirect);

// The folder of AppParamStr(0), as a full path with trailing slash; with
// `parent`, the folder above it.
std::string ProgramDirectory(bool parent);

// The program folder with trailing slash, fixed by InitSupport before any window
// exists. Templates, word list and jingles are found here.
const std::string& AppDir();

// The mount point of the file system holding `path` (the current folder for an
// empty path), with trailing slash.
std::string PathRoot(std::string_view path);

// `path` with the extension of its file name (from its last '.') replaced by
// `ext` (dot included), or `ext` added when the name has none: "a/b.mp3" and
// ".wav" give "a/b.wav", "a.b/c" gives "a.b/c.wav".
std::string ChangeFileExt(std::string_view path, std::string_view ext);

// 1-based position of the last occurrence of `sub` in `text` (overlaps count),
// 0 when there is none.
int LastPos(std::string_view sub, std::string_view text);

// A folder where the player may put a scratch file: the system's temporary
// folder, with trailing slash.
std::string FirstFixedDrive();

// The value of an environment variable, empty when it is not set.
std::string EnvValue(const char* name);

// The per-user data folder, $XDG_DATA_HOME/razirez/ (by default
// ~/.local/share/razirez/), created on first use.
std::string UserDataDir();

// `n` random capital letters from the process-wide generator.
std::string RandomLetters(int n);
