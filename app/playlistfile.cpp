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

// A line that begins with this holds a name percent-encoded: a name with a line
// break in it would otherwise come back as two entries. Only such names (and
// names that begin like an encoded line) are written so, so that every other
// line stays the plain path that other programs read.
constexpr std::string_view kEncodedPrefix = "file://";

// A zero byte (which only a decoded "%00" puts in a name) would end the text
// for the loader, and everything after it would be lost.
bool NeedsEncoding(std::string_view entry) {
    return entry.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos ||
           entry.starts_with(kEncodedPrefix);
}

// Control characters and '%' become %XX; everything else stays as it is.
void AppendEncoded(std::string& text, std::string_view entry) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    text.append(kEncodedPrefix);
    for (const char c : entry) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '%') {
            text.push_back('%');
            text.push_back(kHex[byte >> 4]);
            text.push_back(kHex[byte & 0xf]);
        } else {
            text.push_back(c);
        }
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The name an encoded line holds; any other line is the name itself. A '%' not
// followed by two hexadecimal digits stays as it is.
std::string DecodedEntry(std::string&& line) {
    if (!line.starts_with(kEncodedPrefix)) {
        return std::move(line);
    }
    std::string name;
    name.reserve(line.size() - kEncodedPrefix.size());
    for (size_t i = kEncodedPrefix.size(); i < line.size(); ++i) {
        const int high = line[i] == '%' && i + 2 < line.size() ? HexValue(line[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(line[i + 2]) : -1;
        if (low >= 0) {
            name.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            name.push_back(line[i]);
        }
    }
    return name;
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
            const std::string& entry = playlist[index];
            if (NeedsEncoding(entry)) {
                AppendEncoded(text, entry);
            } else {
                text.append(entry);
            }
            text.append("\r\n");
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
        std::string entry = DecodedEntry(std::move(line));
        if (entry.empty()) {
            return;  // a bare "file://" names nothing, like an empty line
        }
        if (content.entries.size() < limit) {
            content.entries.push_back(std::move(entry));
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
