#include "app/playlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "support/patterns.h"

namespace {

// The extensions written out in AudioMasks and VideoMasks, dot included (".mp3";
// ".mid*" as it stands, which no real extension equals), sorted for lookup: a
// scan asks once for every file of a library.
const std::vector<std::string_view>& MediaExtensions() {
    static const std::vector<std::string_view> extensions = [] {
        std::vector<std::string_view> list;
        for (std::string_view masks : {AudioMasks, VideoMasks}) {
            while (!masks.empty()) {
                const size_t end = std::min(masks.find(';'), masks.size());
                if (masks.substr(0, 2) == "*.") {
                    list.push_back(masks.substr(1, end - 1));
                }
                masks.remove_prefix(std::min(end + 1, masks.size()));
            }
        }
        std::sort(list.begin(), list.end());
        return list;
    }();
    return extensions;
}

// No media extension is longer than this (dot included); longer ones are not
// looked up at all.
constexpr size_t kLongestExtension = 16;

bool HasMediaExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot > kLongestExtension) {
        return false;
    }
    // The lower-cased extension, built on the stack.
    std::array<char, kLongestExtension> wanted{};
    size_t length = 0;
    for (size_t i = dot; i < name.size(); ++i) {
        const char c = name[i];
        wanted[length++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::vector<std::string_view>& extensions = MediaExtensions();
    return std::binary_search(extensions.begin(), extensions.end(),
                              std::string_view(wanted.data(), length));
}

// Whether an entry of the open folder `parent` is a folder to descend into, a
// file to consider, or neither. Only regular files are media files: opening a
// FIFO waits for a writer that may never come, and a socket or a device is no
// file to play. Links are never descended: a link to a folder could lead back up
// the tree. A link to a regular file counts as a file; a broken link or a loop
// of links is neither.
enum class EntryKind { Folder, File, Other };

EntryKind KindOf(DIR* parent, const dirent& entry) {
    unsigned char type = entry.d_type;
    struct stat info {};
    if (type == DT_UNKNOWN) {
        // Some file systems do not fill in the type.
        if (fstatat(dirfd(parent), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return EntryKind::Other;
        }
        type = S_ISDIR(info.st_mode)   ? DT_DIR
               : S_ISLNK(info.st_mode) ? DT_LNK
               : S_ISREG(info.st_mode) ? DT_REG
                                       : DT_UNKNOWN;
    }
    switch (type) {
        case DT_DIR:
            return EntryKind::Folder;
        case DT_REG:
            return EntryKind::File;
        case DT_LNK:
            return fstatat(dirfd(parent), entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode)
                       ? EntryKind::File
                       : EntryKind::Other;
        default:
            return EntryKind::Other;
    }
}

struct Scan {
    std::string_view mask;
    std::vector<std::string>& entries;
    size_t limit;
    size_t& leftOut;

    // `path` is the path of the open `folder`, with trailing slash; it is extended
    // and restored while the walk descends, so that folder paths cost no allocations.
    void Walk(DIR* folder, std::string& path) {
        while (const dirent* entry = readdir(folder)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            const EntryKind kind = KindOf(folder, *entry);
            if (kind == EntryKind::Folder) {
                // O_NOFOLLOW: should the entry have become a link since it was
                // listed, it is not followed.
                const int fd =
                    openat(dirfd(folder), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0) {
                    continue;  // unreadable: skipped silently
                }
                DIR* child = fdopendir(fd);
                if (child == nullptr) {
                    close(fd);
                    continue;
                }
                const size_t length = path.size();
                path.append(name).push_back('/');
                Walk(child, path);
                path.resize(length);
                closedir(child);
            } else if (kind == EntryKind::File) {
                const std::string_view fileName(name);
                if (!HasMediaExtension(fileName) || !MatchesPatternList(mask, fileName)) {
                    continue;
                }
                if (entries.size() >= limit) {
                    ++leftOut;
                    continue;
                }
                std::string& added = entries.emplace_back();
                added.reserve(path.size() + fileName.size());
                added.append(path).append(fileName);
            }
        }
    }
};

// One entry while sorting: eight of its bytes from `depth` on, lower-cased and
// packed into a number (zeros past its end), so that comparisons are integer
// comparisons on a small array rather than walks through scattered strings.
// `tie` holds the entry's index, with the top bit set when the entry goes on
// past the digit: of two entries with equal digits, one that ends there is a
// prefix of the other and comes first; entries equal throughout keep their order.
struct SortKey {
    uint64_t digit;
    const char* bytes;
    uint32_t length;
    uint32_t tie;
};

constexpr size_t kDigitBytes = 8;
constexpr size_t kPrefetchAhead = 16;
constexpr uint32_t kGoesOn = 0x80000000u;

void PackDigit(SortKey& key, size_t depth) {
    uint64_t digit = 0;
    for (size_t i = depth; i < depth + kDigitBytes; ++i) {
        unsigned char c = i < key.length ? static_cast<unsigned char>(key.bytes[i]) : 0u;
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c - 'A' + 'a');
        }
        digit = (digit << 8) | c;
    }
    key.digit = digit;
    key.tie = (key.tie & ~kGoesOn) | (key.length > depth + kDigitBytes ? kGoesOn : 0u);
}

bool SameGroup(const SortKey& a, const SortKey& b) {
    return a.digit == b.digit && (a.tie & kGoesOn) == (b.tie & kGoesOn);
}

// Sorts keys[first, last), whose bytes before `depth` agree, digit by digit:
// sorting by one digit leaves groups that agree on it, each sorted by the next.
void SortByDigits(std::vector<SortKey>& keys, size_t first, size_t last, size_t depth) {
    while (last - first > 1) {
        bool allSame = true;
        for (size_t i = first; i < last; ++i) {
            // The entries lie scattered in memory: asking for those a little
            // ahead keeps several fetches going at once.
            if (i + kPrefetchAhead < last) {
                const SortKey& ahead = keys[i + kPrefetchAhead];
                __builtin_prefetch(ahead.bytes + std::min<size_t>(depth, ahead.length));
            }
            PackDigit(keys[i], depth);
            allSame = allSame && SameGroup(keys[i], keys[first]);
        }
        if (!allSame) {
            break;
        }
        if ((keys[first].tie & kGoesOn) == 0) {
            return;  // all equal and ended: already in order of index
        }
        depth += kDigitBytes;  // a prefix common to the whole range
    }
    if (last - first < 2) {
        return;
    }
    std::sort(keys.begin() + static_cast<ptrdiff_t>(first),
              keys.begin() + static_cast<ptrdiff_t>(last), [](const SortKey& a, const SortKey& b) {
                  return a.digit != b.digit ? a.digit < b.digit : a.tie < b.tie;
              });
    for (size_t group = first; group < last;) {
        size_t end = group + 1;
        while (end < last && SameGroup(keys[end], keys[group])) {
            ++end;
        }
        if ((keys[group].tie & kGoesOn) != 0 && end - group > 1) {
            SortByDigits(keys, group, end, depth + kDigitBytes);
        }
        group = end;
    }
}

}  // namespace

void ScanDirectory(const std::string& folder, std::string_view mask,
                   std::vector<std::string>& entries, size_t limit, size_t& leftOut) {
    DIR* top = opendir(folder.c_str());
    if (top == nullptr) {
        return;
    }
    std::string path = folder;
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    Scan{mask, entries, limit, leftOut}.Walk(top, path);
    closedir(top);
}

void SortPlaylist(std::vector<std::string>& entries) {
    std::vector<SortKey> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        keys.push_back({0, entries[i].data(), static_cast<uint32_t>(entries[i].size()),
                        static_cast<uint32_t>(i)});
    }
    SortByDigits(keys, 0, keys.size(), 0);
    std::vector<std::string> sorted;
    sorted.reserve(entries.size());
    for (const SortKey& key : keys) {
        sorted.push_back(std::move(entries[key.tie & ~kGoesOn]));
    }
    entries = std::move(sorted);
}

int32_t PickEntry(int32_t& orderPos, int32_t& startedOrderPos,
                  const std::vector<int32_t>& playOrder, int32_t count) {
    if (orderPos < 0) {
        orderPos = count - 1;
    } else if (orderPos >= count) {
        orderPos = 0;
    }
    startedOrderPos = orderPos;
    return playOrder[static_cast<size_t>(orderPos)];
}
