#include "app/playlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "support/patterns.h"

namespace {

// The media extensions as ";*.ext;" entries, so that one search answers whether
// an extension is written out in either list.
const std::string& MediaMaskList() {
    static const std::string list =
        ";" + std::string(AudioMasks) + ";" + std::string(VideoMasks) + ";";
    return list;
}

// No media extension is longer than this (dot included); longer ones are not
// looked up at all.
constexpr size_t kLongestExtension = 16;

bool HasMediaExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot > kLongestExtension) {
        return false;
    }
    // ";*" + lower-cased extension + ";" built on the stack: this runs for every
    // file of a library scan.
    std::array<char, kLongestExtension + 3> wanted{};
    size_t length = 0;
    wanted[length++] = ';';
    wanted[length++] = '*';
    for (size_t i = dot; i < name.size(); ++i) {
        const char c = name[i];
        wanted[length++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    wanted[length++] = ';';
    return MediaMaskList().find(std::string_view(wanted.data(), length)) != std::string::npos;
}

// Whether an entry of the open folder `parent` is a folder to descend into, a
// file to consider, or neither. Links are never descended: a link to a folder
// could lead back up the tree. A link to a file counts as a file.
enum class EntryKind { Folder, File, Other };

EntryKind KindOf(DIR* parent, const dirent& entry) {
    unsigned char type = entry.d_type;
    struct stat info{};
    if (type == DT_UNKNOWN) {
        // Some file systems do not fill in the type.
        if (fstatat(dirfd(parent), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return EntryKind::Other;
        }
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
        return EntryKind::Folder;
    }
    if (type == DT_LNK) {
        if (fstatat(dirfd(parent), entry.d_name, &info, 0) != 0 || S_ISDIR(info.st_mode)) {
            return EntryKind::Other;  // a broken link, or a link to a folder
        }
    }
    return EntryKind::File;
}

struct Scan {
    std::string_view mask;
    std::vector<std::string>& entries;
    size_t limit;
    size_t& leftOut;

    // `path` is the folder of `folder` with trailing slash; it is extended and
    // restored while the walk descends, so that folder paths cost no allocations.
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
                const int fd = openat(dirfd(folder), name,
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// The sort key of one entry: its bytes lower-cased in a shared buffer, with the
// first eight of them packed into a number so that most comparisons are one
// integer comparison.
struct SortKey {
    uint64_t head;
    size_t offset;
    uint32_t length;
    int32_t index;
};

uint64_t PackHead(const char* bytes, size_t length) {
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i) {
        head = (head << 8) | (i < length ? static_cast<unsigned char>(bytes[i]) : 0u);
    }
    return head;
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
    size_t total = 0;
    for (const std::string& entry : entries) {
        total += entry.size();
    }
    // Lower-casing every entry once into one buffer is far cheaper than lowering
    // bytes in each of the n log n comparisons.
    std::string lowered;
    lowered.resize(total);
    std::vector<SortKey> keys;
    keys.reserve(entries.size());
    size_t offset = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& entry = entries[i];
        char* out = lowered.data() + offset;
        for (size_t j = 0; j < entry.size(); ++j) {
            const char c = entry[j];
            out[j] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        keys.push_back({PackHead(out, entry.size()), offset, static_cast<uint32_t>(entry.size()),
                        static_cast<int32_t>(i)});
        offset += entry.size();
    }
    const char* base = lowered.data();
    std::sort(keys.begin(), keys.end(), [base](const SortKey& a, const SortKey& b) {
        if (a.head != b.head) {
            return a.head < b.head;
        }
        // Equal heads: the bytes after the eighth decide, then the length; entries
        // that differ only in case keep their order.
        if (a.length > 8 && b.length > 8) {
            const size_t common = std::min(a.length, b.length) - 8;
            const int order = std::memcmp(base + a.offset + 8, base + b.offset + 8, common);
            if (order != 0) {
                return order < 0;
            }
        }
        if (a.length != b.length) {
            return a.length < b.length;
        }
        return a.index < b.index;
    });
    std::vector<std::string> sorted;
    sorted.reserve(entries.size());
    for (const SortKey& key : keys) {
        sorted.push_back(std::move(entries[static_cast<size_t>(key.index)]));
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
