/*
 * Makes a temporary file beside a target so the target can be written whole and then renamed over,
 * syncs a file or folder to disk, and finds or deletes temporaries whose process is gone. Every
 * temporary's name carries the creating process's id, which SiblingOwner reads back.
 * StaleSiblingFiles treats a file as stale only when kill reports that this process no longer
 * exists. RemoveStaleSiblingFiles deletes exactly what StaleSiblingFiles lists.
 */
#include "platform/siblingfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// For example, target "/a/b.txt" with process 123 and counter 4 gives "/a/.b.txt.~123.4".
fs::path SiblingName(const fs::path& target, unsigned counter) {
    return target.parent_path() / ("." + target.filename().string() + ".~" +
                                   std::to_string(::getpid()) + "." + std::to_string(counter));
}

// The process id in a temporary's name; 0 when the name is not of that form.
pid_t SiblingOwner(std::string_view name) {
    // True only for a non-empty run of ASCII digits in [from, to).
    auto digitsAt = [&](size_t from, size_t to) {
        return to > from && std::all_of(name.begin() + static_cast<ptrdiff_t>(from),
                                        name.begin() + static_cast<ptrdiff_t>(to),
                                        [](char c) { return c >= '0' && c <= '9'; });
    };
    const size_t lastDot = name.rfind('.');
    if (name.size() < 2 || name.front() != '.' || lastDot == std::string_view::npos ||
        !digitsAt(lastDot + 1, name.size())) {
        return 0;
    }
    // For ".b.~123.4": lastDot is 7, mark is 2, and the digits "123" give 123. A mark below 2
    // would leave no target name, and more than 9 digits are refused so the sum stays below 10^9.
    const size_t mark = name.rfind(".~", lastDot);
    if (mark == std::string_view::npos || mark < 2 || !digitsAt(mark + 2, lastDot) ||
        lastDot - mark - 2 > 9) {
        return 0;
    }
    pid_t pid = 0;
    for (size_t i = mark + 2; i < lastDot; ++i) {
        pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

}  // namespace

int CreateSiblingFile(const std::string& target, std::string& tempName) {
    // Shared by all threads, so names made in this process never repeat.
    static std::atomic<unsigned> counter{0};
    struct stat status {};
    const bool exists = ::stat(target.c_str(), &status) == 0;
    // An existing target that may not be written fails here, with errno set by access.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        return -1;
    }
    for (;;) {
        const fs::path temp = SiblingName(target, ++counter);
        // With O_EXCL, a name that is already taken gives EEXIST and the loop tries the next
        // counter. The umask applies to 0666; fchmod then copies the target's mode.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (exists) {
                ::fchmod(fd, status.st_mode & 07777);
            }
            tempName = temp.string();
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
}

bool SyncFileData(int fd) {
    while (::fsync(fd) != 0) {
        // A file system that cannot sync counts as success, and an interrupted call is retried.
        if (errno == EINVAL || errno == ENOTSUP) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

void SyncFolder(const std::string& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        SyncFileData(fd);
        ::close(fd);
    }
}

std::vector<StaleSiblingFile> StaleSiblingFiles(const std::string& folder) {
    std::vector<StaleSiblingFile> found;
    const std::string base = folder.empty() ? "." : folder;
    DIR* listing = ::opendir(base.c_str());
    if (listing == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        const pid_t owner = SiblingOwner(name);
        // Signal 0 only probes whether the process exists. Only ESRCH marks the owner as gone;
        // EPERM means it still runs under another user.
        if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH) {
            continue;  // not such a file, or its writer may still run (EPERM: another user's)
        }
        struct stat status {};
        // Symbolic links are not followed, so only regular files are listed.
        if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            // ".NAME.~PID.N" stands for NAME.
            const std::string_view target = name.substr(1, name.rfind(".~", name.rfind('.')) - 1);
            const fs::path folderPath(base);
            found.push_back({(folderPath / std::string(name)).string(),
                             (folderPath / std::string(target)).string()});
        }
    }
    ::closedir(listing);
    return found;
}

void RemoveStaleSiblingFiles(const std::string& folder) {
    // Unlink failures are ignored.
    for (const StaleSiblingFile& stale : StaleSiblingFiles(folder)) {
        ::unlink(stale.path.c_str());
    }
}
