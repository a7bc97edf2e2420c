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

// Parameter `index` of the command line: 0 is the path every file of the
// player is named after (see ProgramFilesPath: the program path itself, moved
// by "redirect_exes.txt" beside it, or for an installed program into the
// per-user data folder), 1, 2 ... the arguments; an index beyond the count
// gives the empty text. The first call fixes parameter 0 for the run and
// creates the folders an installed program keeps its files in.
std::string AppParamStr(int index);

// The number of arguments after the program path.
int AppParamCount();

// The program path that a "redirect_exes.txt" holding `redirect` (taken exactly
// as stored, line breaks included) makes of `realProgramPath`; the real path
// when `redirect` is empty.
std::string RedirectedProgramPath(std::string_view realProgramPath, std::string_view redirect);

// True for a program that has been installed rather than run from where it was
// built or unpacked: its folder cannot be written, or the installation it sits
// in holds its launcher file (../share/applications/NAME.desktop from its
// folder), as when it was installed into a prefix the user can write to.
bool IsInstalledProgram(std::string_view realProgramPath);

// Where the player's own files go, given as the path they are named after
// (NAME.cfg, NAME.CPLY ... beside it, templates, words and jingles in its
// folder), for the program file `realProgramPath`: a non-empty `redirect` (the
// content of "redirect_exes.txt" beside the program) moves it as
// RedirectedProgramPath does; otherwise an `installed` program's files go to
// `dataFolder` (a folder with trailing slash), the others stay beside it.
std::string ProgramFilesPath(std::string_view realProgramPath, std::string_view redirect,
                             bool installed, std::string_view dataFolder);

// The settings file: AppParamStr(0) with the extension ".cfg", except for an
// installed program without redirection, whose settings file is NAME.cfg in
// $XDG_CONFIG_HOME/zurezoza/ (by default ~/.config/zurezoza/).
std::string AppSettingsFile();

// The per-user folder named by the environment variable `variable`
// (XDG_DATA_HOME, XDG_CONFIG_HOME ...) with trailing slash; `belowHome`
// (".local/share", ".config") inside $HOME when it is unset or not an absolute
// path. Not created.
std::string XdgFolder(const char* variable, const char* belowHome);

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

// The per-user cache folder, $XDG_CACHE_HOME/razirez/ (by default
// ~/.cache/razirez/); not created here.
std::string UserCacheDir();

// `n` random capital letters from the process-wide generator.
std::string RandomLetters(int n);
