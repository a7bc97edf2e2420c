/*
 * Works out, once per run, where the player and its own files are. AppParamStr(0) finds the real
 * program file through /proc/self/exe or the first command-line word, reads "redirect_exes.txt"
 * beside it, decides whether the program counts as installed, and then fixes the program path and
 * settings file in file-scope state. SetProgramPath can override that state. ProgramDirectory,
 * AppDir and AppSettingsFile all derive from that first call, and AppDir keeps its result until
 * SetProgramPath clears it. The other helpers build per-user XDG folders, find a mount point and
 * edit paths using LastPos's 1-based positions.
 */
#include "support/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "support/files.h"
#include "support/randomorder.h"

namespace fs = std::filesystem;

namespace {

// The folder below the per-user data and configuration folders that holds an
// installed program's files.
constexpr const char* kInstalledFolderName = "zurezoza/";

// Arguments as given to SetCommandLine; element 0 is only used as the fallback for locating the
// program file.
std::vector<std::string> commandLine;
// Set before the lookup in AppParamStr starts, and by SetProgramPath, so the lookup runs at most
// once and never replaces an explicitly set path.
bool programPathKnown = false;
std::string programPath;
std::string settingsFile;
std::string appDir;
std::string userDataDir;

// The Linux /proc/self/exe link gives the executable even when started through a symlink or from
// PATH; otherwise the first argument is resolved against the current folder, which only works if
// that folder has not changed since start.
std::string RealProgramPath() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        return self.string();
    }
    if (!commandLine.empty()) {
        return fs::absolute(commandLine[0], error).lexically_normal().string();
    }
    return std::string();
}

// Keeps the slash: LastPos gives the 1-based position of the last '/', so "/usr/bin/player" (slash
// at 9) gives its first 9 bytes, "/usr/bin/". A path without '/' gives the empty text.
std::string FolderPart(std::string_view path) {
    return std::string(path.substr(0, static_cast<size_t>(LastPos("/", path))));
}

std::string WithTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

// The counterpart of FolderPart: "/usr/bin/player" gives "player", a path without '/' is returned
// whole.
std::string FileNamePart(std::string_view path) {
    return std::string(path.substr(static_cast<size_t>(LastPos("/", path))));
}

// A path that cannot be made absolute is returned as given.
std::string FullPath(std::string_view path) {
    std::error_code error;
    const fs::path full = fs::absolute(fs::path(path), error);
    return error ? std::string(path) : full.lexically_normal().string();
}

}  // namespace

void SetCommandLine(std::vector<std::string> arguments) {
    commandLine = std::move(arguments);
}

// Clearing appDir makes the next AppDir call recompute the folder from the new path.
void SetProgramPath(std::string path) {
    programPath = std::move(path);
    programPathKnown = true;
    settingsFile = ChangeFileExt(programPath, ".cfg");
    appDir.clear();
}

std::string RedirectedProgramPath(std::string_view realProgramPath, std::string_view redirect) {
    if (redirect.empty()) {
        return std::string(realProgramPath);
    }
    // The redirect text is used byte for byte as the folder, so a trailing line break ends up
    // inside the resulting path.
    return WithTrailingSlash(std::string(redirect)) + FileNamePart(realProgramPath);
}

bool IsInstalledProgram(std::string_view realProgramPath) {
    const std::string folder = FolderPart(realProgramPath);
    // An empty folder means the program was named without one, so the current folder is checked;
    // not being writable alone is enough to count as installed.
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
        return true;
    }
    std::error_code error;
    // FolderPart ends in '/', so "/opt/x/bin/player" checks
    // "/opt/x/bin/../share/applications/player.desktop".
    return fs::exists(
        folder + "../share/applications/" + FileNamePart(realProgramPath) + ".desktop", error);
}

std::string ProgramFilesPath(std::string_view realProgramPath, std::string_view redirect,
                             bool installed, std::string_view dataFolder) {
    if (!redirect.empty() || !installed) {
        return RedirectedProgramPath(realProgramPath, redirect);
    }
    return WithTrailingSlash(std::string(dataFolder)) + FileNamePart(realProgramPath);
}

std::string XdgFolder(const char* variable, const char* belowHome) {
    std::string base = EnvValue(variable);
    // A relative value is ignored as if unset; with no HOME either, the temporary folder is used
    // directly, without `belowHome` appended.
    if (base.empty() || base.front() != '/') {
        const std::string home = EnvValue("HOME");
        base = home.empty() ? FirstFixedDrive() : WithTrailingSlash(home) + belowHome;
    }
    return WithTrailingSlash(base);
}

std::string AppParamStr(int index) {
    if (index == 0) {
        if (!programPathKnown) {
            programPathKnown = true;
            const std::string real = RealProgramPath();
            const std::string redirect = ReadWholeFile(FolderPart(real) + "redirect_exes.txt");
            // A non-empty redirect always wins, so a redirected program is never treated as
            // installed and gets no separate config folder.
            const bool installed = redirect.empty() && IsInstalledProgram(real);
            const std::string dataFolder =
                XdgFolder("XDG_DATA_HOME", ".local/share") + kInstalledFolderName;
            programPath = ProgramFilesPath(real, redirect, installed, dataFolder);
            settingsFile = ChangeFileExt(programPath, ".cfg");
            if (installed) {
                const std::string configFolder =
                    XdgFolder("XDG_CONFIG_HOME", ".config") + kInstalledFolderName;
                // Named after the real program file, not after programPath, and placed in the
                // config folder rather than beside the data files.
                settingsFile = configFolder + ChangeFileExt(FileNamePart(real), ".cfg");
                // Created at the first run, so that the jingles have a folder to
                // be put in and the settings and lists can be written at the end.
                std::error_code error;
                fs::create_directories(dataFolder + "Jingles", error);
                fs::create_directories(configFolder, error);
            }
        }
        return programPath;
    }
    // Negative indexes and any index past the end give the empty text rather than failing.
    if (index < 0 || static_cast<size_t>(index) >= commandLine.size()) {
        return std::string();
    }
    return commandLine[static_cast<size_t>(index)];
}

int AppParamCount() {
    // Element 0 is the program, so one element gives 0 and an empty command line also gives 0.
    return commandLine.empty() ? 0 : static_cast<int>(commandLine.size()) - 1;
}

std::string ProgramDirectory(bool parent) {
    std::string folder = FolderPart(AppParamStr(0));
    if (folder.empty()) {
        folder = "./";
    }
    // Example with parent: "/usr/bin/" loses its slash, the last '/' of "/usr/bin" is at 5, and
    // resizing to 5 gives "/usr/". The root "/" has size 1 and is returned unchanged.
    folder = WithTrailingSlash(FullPath(folder));
    if (parent && folder.size() > 1) {
        folder.pop_back();
        const int slash = LastPos("/", folder);
        if (slash > 0) {
            folder.resize(static_cast<size_t>(slash));
        }
    }
    return folder;
}

std::string AppSettingsFile() {
    // Called for its side effect: settingsFile is only filled in by the first AppParamStr(0).
    AppParamStr(0);
    return settingsFile;
}

const std::string& AppDir() {
    if (appDir.empty()) {
        appDir = ProgramDirectory(false);
    }
    return appDir;
}

std::string PathRoot(std::string_view path) {
    std::error_code error;
    fs::path current = path.empty() ? fs::current_path(error) : fs::path(FullPath(path));
    struct stat status {};
    // Climbs to the nearest existing ancestor, so a path that does not exist yet still gets the
    // mount point of the folder it would be created in.
    while (stat(current.c_str(), &status) != 0 && current.has_relative_path()) {
        current = current.parent_path();
    }
    const dev_t device = status.st_dev;
    // Climbs while the parent has the same device number; the first parent on another device, or
    // the root, ends the walk.
    while (current.has_relative_path()) {
        struct stat parentStatus {};
        const fs::path parent = current.parent_path();
        if (stat(parent.c_str(), &parentStatus) != 0 || parentStatus.st_dev != device) {
            break;
        }
        current = parent;
    }
    return WithTrailingSlash(current.string());
}

int LastPos(std::string_view sub, std::string_view text) {
    if (sub.empty()) {
        return 0;
    }
    const size_t hit = text.rfind(sub);
    // For "a/b/c", LastPos("/") is 4; 0 is kept for "not found", which is why positions are
    // 1-based.
    return hit == std::string_view::npos ? 0 : static_cast<int>(hit) + 1;
}

std::string FirstFixedDrive() {
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    return WithTrailingSlash(error ? std::string("/tmp") : temp.string());
}

std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string UserDataDir() {
    if (userDataDir.empty()) {
        // Created on every call until created successfully, since emptiness of the cached value is
        // the only marker.
        userDataDir = XdgFolder("XDG_DATA_HOME", ".local/share") + "razirez/";
        std::error_code error;
        fs::create_directories(userDataDir, error);
    }
    return userDataDir;
}

std::string UserCacheDir() {
    return XdgFolder("XDG_CACHE_HOME", ".cache") + "razirez/";
}

std::string RandomLetters(int n) {
    std::string letters;
    for (int i = 0; i < n; ++i) {
        // RandomDraw yields a non-negative 31-bit value, so the remainder is always 0 to 25.
        letters += static_cast<char>('A' + RandomDraw() % 26);
    }
    return letters;
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    const int dot = LastPos(".", path);
    // A dot only counts when it follows the last '/': "a/b.mp3" has dot 4 after slash 2 and is cut
    // to "a/b", while in "a.b/c" dot 2 precedes slash 4 and nothing is cut.
    if (dot > LastPos("/", path)) {
        path = path.substr(0, static_cast<size_t>(dot - 1));
    }
    return std::string(path).append(ext);
}
