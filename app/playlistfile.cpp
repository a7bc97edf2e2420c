#include "app/playlistfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include "support/fields.h"
#include "support/files.h"

namespace {

// A header line's number: leading blanks, an optional sign, decimal digits and
// nothing else, within the range of int32_t.
std::optional<int32_t> HeaderNumber(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
        negative = line[i] == '-';
        ++i;
    }
    const std::string_view digits = line.substr(i);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

std::string PlaylistHeader(int32_t startedOrderPos, int32_t lastPosition) {
    std::string header;
    header.reserve(kPlaylistHeaderBytes);
    header.append(ZeroPadInt64(startedOrderPos, 10)).append("\r\n");
    header.append(ZeroPadInt64(lastPosition, 10)).append("\r\n");
    return header;
}

std::string PlaylistFileText(const std::vector<std::string>& playlist,
                             const std::vector<int32_t>& playOrder, int32_t startedOrderPos,
                             int32_t lastPosition) {
    // The play order may be a fixed array longer than the playlist; only its
    // first playlist.size() positions are in use.
    const size_t count = std::min(playOrder.size(), playlist.size());
    size_t bytes = kPlaylistHeaderBytes;
    for (size_t i = 0; i < count; ++i) {
        const auto index = static_cast<size_t>(playOrder[i]);
        if (index < playlist.size()) {
            bytes += playlist[index].size() + 2;
        }
    }
    std::string text;
    text.reserve(bytes);
    text.append(PlaylistHeader(startedOrderPos, lastPosition));
    for (size_t i = 0; i < count; ++i) {
        const auto index = static_cast<size_t>(playOrder[i]);
        if (index < playlist.size()) {
            text.append(playlist[index]).append("\r\n");
        }
    }
    return text;
}

PlaylistFileContent ParsePlaylistFile(std::string_view text, size_t limit) {
    PlaylistFileContent content;
    // One line per LF, or per CR in a file of CR-only line ends.
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    if (lines == 0) {
        lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
    }
    content.entries.reserve(std::min(limit, lines + 1));

    // The first two lines are held back until it is known whether they are a header.
    std::vector<std::string> firstLines;
    auto take = [&](std::string&& line) {
        if (content.entries.size() < limit) {
            content.entries.push_back(std::move(line));
        } else {
            ++content.leftOut;
        }
    };
    FieldCursor cursor(false);
    for (int n = 1;; ++n) {
        std::string line = cursor.Next(text, "\r\n", n);
        if (line == kEndMarker) {
            break;
        }
        if (line.empty()) {
            continue;  // the gap between CR and LF, or a blank line
        }
        if (firstLines.size() < 2) {
            firstLines.push_back(std::move(line));
            if (firstLines.size() == 2) {
                const std::optional<int32_t> orderPos = HeaderNumber(firstLines[0]);
                const std::optional<int32_t> resume = HeaderNumber(firstLines[1]);
                if (orderPos && resume) {
                    content.orderPos = *orderPos;
                    content.resumePosition = *resume;
                } else {
                    take(std::move(firstLines[0]));
                    take(std::move(firstLines[1]));
                }
            }
            continue;
        }
        take(std::move(line));
    }
    if (firstLines.size() == 1) {
        take(std::move(firstLines[0]));  // a single line is never a header
    }
    return content;
}

bool StartsWithPlaylistHeader(std::string_view text) {
    constexpr size_t kNumberBytes = 10;
    if (text.size() < kPlaylistHeaderBytes) {
        return false;
    }
    const std::string_view first = text.substr(0, kNumberBytes + 2);
    const std::string_view second = text.substr(kNumberBytes + 2, kNumberBytes + 2);
    return first.ends_with("\r\n") && second.ends_with("\r\n") &&
           HeaderNumber(first.substr(0, kNumberBytes)) &&
           HeaderNumber(second.substr(0, kNumberBytes));
}

HeaderRewrite RewritePlaylistHeader(const std::string& path, int32_t startedOrderPos,
                                    int32_t lastPosition) {
    FileHandle file = OpenFileRetry(path, "r+b");
    if (!file) {
        return HeaderRewrite::Failed;
    }
    // Reading a FIFO would wait for a writer.
    struct stat status {};
    if (::fstat(::fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) {
        return HeaderRewrite::Failed;
    }
    char present[kPlaylistHeaderBytes];
    const size_t read = std::fread(present, 1, sizeof present, file.get());
    if (!StartsWithPlaylistHeader(std::string_view(present, read))) {
        return HeaderRewrite::NoHeader;
    }
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return HeaderRewrite::Failed;
    }
    const std::string header = PlaylistHeader(startedOrderPos, lastPosition);
    const bool written = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
    // Closed here rather than by the handle, so that a failed flush is noticed.
    return std::fclose(file.release()) == 0 && written ? HeaderRewrite::Rewritten
                                                       : HeaderRewrite::Failed;
}
