#include "support/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/siblingfile.h"
#include "support/fields.h"
#include "support/reports.h"

namespace fs = std::filesystem;

namespace {

constexpr int kOpenAttempts = 10;
constexpr int kOpenPauseMs = 93;
constexpr int kSizeAttempts = 10;
constexpr int kSizePauseMs = 83;
constexpr int kEmptyFileRecheckMs = 250;
constexpr int kMoveFailuresBeforeQuestion = 100;
constexpr auto kMovePause = std::chrono::milliseconds(120);

// Runs `attempt` until it succeeds or kOpenAttempts have failed, handling window
// events between attempts. errno is that of the last failure.
template <typename Attempt>
auto RetryOpen(Attempt attempt) {
    for (int tried = 1;; ++tried) {
        auto result = attempt();
        if (result || tried >= kOpenAttempts) {
            return result;
        }
        const int error = errno;
        WaitWithMessages(kOpenPauseMs);
        errno = error;
    }
}

void ReportOpenFailure(std::string_view name) {
    const std::string reason = LastErrorText();
    Report("Could not Open " + std::string(name) + "\r\n" + reason);
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool AppendToFile(const std::string& name, std::string_view text) {
    if (text.empty()) {
        return true;
    }
    FileHandle file = OpenFileRetry(name, "ab");
    if (!file) {
        ReportOpenFailure(name);
        return false;
    }
    const size_t written = std::fwrite(text.data(), 1, text.size(), file.get());
    if (written != text.size() || std::fclose(file.release()) != 0) {
        Report("Could not Write " + name + "\r\n" + LastErrorText());
        return false;
    }
    return true;
}

bool ReplaceFile(const std::string& name, std::string_view text) {
    fs::path target = name;
    std::error_code error;
    if (fs::is_symlink(target, error)) {
        // Write through a link to the file it names, keeping the link itself.
        const fs::path resolved = fs::weakly_canonical(target, error);
        if (!error) {
            target = resolved;
        }
    }
    std::string tempName;
    const int fd = RetryOpen([&] {
                       const int opened = CreateSiblingFile(target.string(), tempName);
                       return opened >= 0 ? std::optional<int>(opened) : std::nullopt;
                   }).value_or(-1);
    if (fd < 0) {
        ReportOpenFailure(name);
        return false;
    }
    // The bytes reach the disk before the name does: after a power loss the
    // target is the old file or the new one, never an empty one.
    const bool written = WriteAll(fd, text) && SyncFileData(fd);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(tempName.c_str(), target.c_str()) != 0) {
        // The old file stays as it was; the user learns that the new one was not saved.
        const std::string reason = LastErrorText();
        ::unlink(tempName.c_str());
        Report("Could not Write " + name + "\r\n" + reason);
        return false;
    }
    // The rename itself lasts once the folder is on the disk. It has happened
    // already, so a failure here changes nothing and is not reported.
    SyncFolder(target.parent_path().string());
    return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EINVAL || errno == ENOSYS) {
        // The file system cannot rename without replacing: test first.
        if (::access(to.c_str(), F_OK) == 0) {
            errno = EEXIST;
            return false;
        }
        return ::rename(from.c_str(), to.c_str()) == 0;
    }
    return false;
}

// Moves a file to another file system: copy, then delete the original. A copy
// that cannot be finished, or whose original cannot be deleted, is removed again.
bool MoveAcrossFileSystems(const std::string& from, const std::string& to) {
    if (::access(to.c_str(), F_OK) == 0) {
        errno = EEXIST;
        return false;
    }
    std::error_code error;
    if (!fs::copy_file(from, to, fs::copy_options::none, error)) {
        fs::remove(to, error);
        errno = EIO;
        return false;
    }
    if (::unlink(from.c_str()) != 0) {
        const int reason = errno;
        ::unlink(to.c_str());
        errno = reason;
        return false;
    }
    return true;
}

bool TryRename(const std::string& from, const std::string& to) {
    if (RenameNoReplace(from, to)) {
        return true;
    }
    return errno == EXDEV && MoveAcrossFileSystems(from, to);
}

// Runs `attempt` every 120 ms until it succeeds. Every tenth failure checks
// whether `from` still exists (`goneResult` when it does not); after 100
// failures `question()` decides whether to go on.
template <typename Attempt, typename Question>
bool RetryMove(const std::string& from, bool goneResult, Attempt attempt, Question question) {
    int failures = 0;
    for (;;) {
        if (attempt()) {
            return true;
        }
        const int reason = errno;
        std::this_thread::sleep_for(kMovePause);
        ++failures;
        if (failures % 10 == 0 && !FileExistsCheck(from)) {
            return goneResult;
        }
        if (failures >= kMoveFailuresBeforeQuestion) {
            errno = reason;
            if (!question()) {
                return false;
            }
            failures = 0;
        }
    }
}

}  // namespace

void WaitWithMessages(int ms) {
    if (ms <= 0) {
        return;
    }
    if (QCoreApplication::instance() == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

std::string LastErrorText() {
    const int error = errno;
    if (error == 0) {
        return std::string();
    }
    return TrimText(std::strerror(error));
}

FileHandle OpenFileRetry(const std::string& name, const char* mode) {
    // "e" keeps the file from being inherited by programs the player starts.
    const std::string modeNoInherit = std::string(mode) + "e";
    return RetryOpen([&] { return FileHandle(std::fopen(name.c_str(), modeNoInherit.c_str())); });
}

std::string ReadWholeFile(const std::string& name) {
    const int64_t size = GetFileSize64(name);
    if (size <= 0) {
        return std::string();
    }
    FileHandle file = OpenFileRetry(name, "rb");
    if (!file) {
        ReportOpenFailure(name);
        return std::string();
    }
    std::string text;
    try {
        text.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        Report("Not Enough Memory to Read " + name);
        return std::string();
    } catch (const std::length_error&) {
        Report("Not Enough Memory to Read " + name);
        return std::string();
    }
    // A file that shrank since its size was taken gives what is there now.
    text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    return text;
}

bool WriteWholeFile(std::string_view name, std::string_view text) {
    if (name.empty()) {
        return false;
    }
    if (name.front() == '+') {
        return AppendToFile(std::string(name.substr(1)), text);
    }
    return ReplaceFile(std::string(name), text);
}

int64_t GetFileSize64(const std::string& name) {
    if (name.empty()) {
        return 0;
    }
    struct stat status {};
    int failures = 0;
    while (::stat(name.c_str(), &status) != 0) {
        ++failures;
        if (errno == ENOENT || errno == ENOTDIR || failures >= kSizeAttempts) {
            return 0;
        }
        WaitWithMessages(kSizePauseMs);
    }
    if (failures == 0 && status.st_size == 0) {
        WaitWithMessages(kEmptyFileRecheckMs);
        struct stat again {};
        if (::stat(name.c_str(), &again) == 0) {
            return again.st_size;
        }
    }
    return status.st_size;
}

bool FileExistsCheck(const std::string& name) {
    return !name.empty() && ::access(name.c_str(), F_OK) == 0;
}

double DateTimeFromTime(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    const double localSeconds = static_cast<double>(time) + static_cast<double>(local.tm_gmtoff);
    constexpr double kDaysFrom1899To1970 = 25569.0;
    return localSeconds / 86400.0 + kDaysFrom1899To1970;
}

double GetFileDateTime(const std::string& name) {
    struct stat status {};
    if (name.empty() || ::stat(name.c_str(), &status) != 0) {
        return 0;
    }
    // Full resolution, so that two writes a moment apart have different times.
    return DateTimeFromTime(status.st_mtime) +
           static_cast<double>(status.st_mtim.tv_nsec) / 1e9 / 86400.0;
}

std::string FileDetailsText(const std::string& name) {
    struct stat status {};
    if (name.empty() || ::stat(name.c_str(), &status) != 0) {
        return name + " - File or Directory does not Exist";
    }
    // The C library's fixed calendar form (asctime), English whatever the locale.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    localtime_r(&status.st_mtime, &local);
    char date[64] = {};
    std::snprintf(date, sizeof date, "%s %s %2d %02d:%02d:%02d %d", kDays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
    std::string base = fs::path(name).lexically_normal().filename().string();
    if (base.empty()) {
        base = fs::path(name).lexically_normal().parent_path().filename().string();
    }
    const bool directory = S_ISDIR(status.st_mode);
    std::string attributes;
    attributes += (status.st_mode & S_IWUSR) ? '-' : 'R';
    attributes += (!base.empty() && base.front() == '.') ? 'H' : '-';
    attributes += '-';
    attributes += directory ? '-' : 'A';
    attributes += directory ? 'D' : '-';
    return name + " -  Size=" + FormatThousands(status.st_size) + "  Date=" + date +
           "  Attributes=" + attributes;
}

bool RenameFileRetry(const std::string& from, const std::string& to) {
    if (!FileExistsCheck(from)) {
        return false;
    }
    return RetryMove(
        from, false, [&] { return TryRename(from, to); },
        [&] {
            const std::string reason = LastErrorText();
            return AskYesNo("Could not Rename " + from + " to " + to + "\r\nReason :" + reason +
                            "\r\nFile Existence :-\r\n" + from + "=" +
                            BoolToText(FileExistsCheck(from)) + "\r\n" + to + "=" +
                            BoolToText(FileExistsCheck(to)) + "\r\nRetry");
        });
}

bool DeleteFileRetry(const std::string& name) {
    // A link is deleted itself, even when what it points to is gone.
    struct stat status {};
    if (name.empty() || ::lstat(name.c_str(), &status) != 0) {
        return true;
    }
    return RetryMove(
        name, true, [&] { return ::unlink(name.c_str()) == 0 || errno == ENOENT; },
        [&] {
            const std::string reason = LastErrorText();
            return AskYesNo("Could not Delete " + name + "\r\nReason :" + reason +
                            "\r\nFile Details :-\r\n" + FileDetailsText(name) + "\r\nRetry");
        });
}

std::string ExpandPathMask(std::string_view path) {
    const bool append = !path.empty() && path.front() == '+';
    if (append) {
        path.remove_prefix(1);
    }
    const std::string trimmed = TrimText(path);
    if (trimmed.empty()) {
        return std::string();
    }
    std::error_code error;
    const fs::path absolute = fs::absolute(trimmed, error);
    std::string full = error ? trimmed : absolute.lexically_normal().string();
    if (full.back() == '/') {
        full += "*.*";
    } else if (full.find_first_of("*?") == std::string::npos && fs::is_directory(full, error)) {
        full += "/*.*";
    }
    return append ? "+" + full : full;
}

void ChangeDriveDir(const std::string& path) {
    if (::chdir(path.c_str()) != 0) {
        // The current folder stays as it was.
    }
}
