#include "support/paths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "support/files.h"
#include "support/randomorder.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> commandLine;
bool programPathKnown = false;
std::string programPath;
std::string appDir;
std::string userDataDir;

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

std::string FolderPart(std::string_view path) {
    return std::string(path.substr(0, static_cast<size_t>(LastPos("/", path))));
}

std::string WithTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

std::string FullPath(std::string_view path) {
    std::error_code error;
    const fs::path full = fs::absolute(fs::path(path), error);
    return error ? std::string(path) : full.lexically_normal().string();
}

}  // namespace

void SetCommandLine(std::vector<std::string> arguments) {
    commandLine = std::move(arguments);
}

void SetProgramPath(std::string path) {
    programPath = std::move(path);
    programPathKnown = true;
    appDir.clear();
}

std::string RedirectedProgramPath(std::string_view realProgramPath, std::string_view redirect) {
    if (redirect.empty()) {
        return std::string(realProgramPath);
    }
    const std::string fileName(
        realProgramPath.substr(static_cast<size_t>(LastPos("/", realProgramPath))));
    return WithTrailingSlash(std::string(redirect)) + fileName;
}

std::string AppParamStr(int index) {
    if (index == 0) {
        if (!programPathKnown) {
            programPathKnown = true;
            const std::string real = RealProgramPath();
            programPath =
                RedirectedProgramPath(real, ReadWholeFile(FolderPart(real) + "redirect_exes.txt"));
        }
        return programPath;
    }
    if (index < 0 || static_cast<size_t>(index) >= commandLine.size()) {
        return std::string();
    }
    return commandLine[static_cast<size_t>(index)];
}

std::string ProgramDirectory(bool parent) {
    std::string folder = FolderPart(AppParamStr(0));
    if (folder.empty()) {
        folder = "./";
    }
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
    while (stat(current.c_str(), &status) != 0 && current.has_relative_path()) {
        current = current.parent_path();
    }
    const dev_t device = status.st_dev;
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
        std::string base = EnvValue("XDG_DATA_HOME");
        if (base.empty() || base.front() != '/') {
            const std::string home = EnvValue("HOME");
            base = home.empty() ? FirstFixedDrive() : WithTrailingSlash(home) + ".local/share";
        }
        userDataDir = WithTrailingSlash(base) + "razirez/";
        std::error_code error;
        fs::create_directories(userDataDir, error);
    }
    return userDataDir;
}

std::string RandomLetters(int n) {
    std::string letters;
    for (int i = 0; i < n; ++i) {
        letters += static_cast<char>('A' + RandomDraw() % 26);
    }
    return letters;
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    const int dot = LastPos(".", path);
    if (dot > LastPos("/", path)) {
        path = path.substr(0, static_cast<size_t>(dot - 1));
    }
    return std::string(path).append(ext);
}
