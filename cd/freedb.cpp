/*
 * Looks up a disc's freeDB entry one category at a time and turns each reply into the lines shown
 * in the disc information memo. SearchFreeDb builds each category's URL with FreeDbQueryUrl and
 * downloads it through the caller's function into a scratch file. ReadFreeDbReply then sorts the
 * reply into an entry, not found or refused, and the entry goes to FreeDbReplyProcessor::Process.
 * The loop uses one processor for every category, so FrameOffsets from an earlier entry stay in
 * force until a later entry has its own offsets block. FreeDbChoiceFor then picks, from the
 * collected DTITLE matches, whether there is nothing, one disc or a choice for the user, and
 * TextOfLines joins lines into the memo's CR LF text.
 */
#include "cd/freedb.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "support/fields.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/version.h"

namespace {

// The default read command, used when the URL variable is unset; the category and disc id are
// appended to it joined by '+'.
constexpr std::string_view kGnudbReadUrl = "https://gnudb.gnudb.org/~cddb/cddb.cgi?cmd=cddb+read+";

// Only the text is upper-cased before comparing, so callers must give `prefix` in upper case;
// "DTITLE=" then matches "dtitle=".
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && UpperText(text.substr(0, prefix.size())) == prefix;
}

// Percent-encodes everything but the unreserved characters of a URL.
std::string UrlEncoded(std::string_view text) {
    // Each other byte becomes '%' and two upper-case hex digits, so a space gives %20 and '+'
    // gives %2B; bytes of multi-byte characters are encoded one by one.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 15]);
        }
    }
    return encoded;
}

// Tries USER first, then the password entry of the effective user, and falls back to "anonymous"
// so the hello part is never empty.
std::string LoginName() {
    std::string name = EnvValue("USER");
    if (name.empty()) {
        if (const passwd* entry = getpwuid(geteuid()); entry != nullptr) {
            name = entry->pw_name;
        }
    }
    return name.empty() ? "anonymous" : name;
}

std::string HostName() {
    // The buffer is zeroed and gethostname gets one byte less than its size, so the last byte
    // stays zero and a cut-off name is still terminated.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

// The lines of a text: each ends at CR LF, CR or LF, and a final line break adds
// no empty line (as a memo reads a text).
std::vector<std::string_view> LinesOf(std::string_view text) {
    // For example, "a\r\nb\rc\n" gives "a", "b" and "c", while "a\n\nb" keeps the empty line
    // between the breaks. An empty text gives no lines.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        const bool pair = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        start = end + (pair ? 2 : 1);
    }
    return lines;
}

// The whole number at the start of `text` after blanks and tabs, with an optional
// sign; 0 when there is none. Held to the range of a 32-bit number.
int64_t LeadingNumber(std::string_view text) {
    // Each digit step is clamped to INT32_MAX, so `value * 10` cannot overflow. For example, "
    // -12x" gives -12, and a sign with no digits gives 0.
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string_view::npos) {
        return 0;
    }
    bool negative = false;
    if (text[i] == '-' || text[i] == '+') {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
    }
    return negative ? -value : value;
}

// Text from 1-based character `from` on (empty when the text is shorter).
std::string_view From(std::string_view text, size_t from) {
    // When `from` is 0, from - 1 wraps to the largest size_t, so the result is empty.
    // From("EXTD=abc", 6) is "abc".
    return from - 1 < text.size() ? text.substr(from - 1) : std::string_view();
}

// For example, "210 rock ..." and "210" count as status lines, but "2101" does not.
bool IsStatusLine(std::string_view line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2])) &&
           (line.size() == 3 || line[3] == ' ');
}

// The body of a CDDB reply without its status line and its closing "." line.
std::string_view CddbBody(std::string_view text) {
    // For example, "210 x\r\nDTITLE=a\r\n.\r\n" gives "DTITLE=a\r\n". A reply with no line break
    // has no body. The "." is cut only when it stands alone on the last non-empty line.
    const size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        return {};
    }
    std::string_view body = text.substr(end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    size_t last = body.find_last_not_of("\r\n");
    if (last != std::string_view::npos && body[last] == '.' &&
        (last == 0 || body[last - 1] == '\n' || body[last - 1] == '\r')) {
        body = body.substr(0, last);
    }
    return body;
}

// A file of its own for one download, removed when it goes out of scope.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& folder) {
        // mkstemp replaces the six X's with a unique name and creates the file. The descriptor is
        // closed at once because the download writes to the file by name.
        std::string pattern = folder + "freedb-XXXXXX";
        const int descriptor = mkstemp(pattern.data());
        if (descriptor >= 0) {
            close(descriptor);
            name_ = std::move(pattern);
        } else {
            error_ = std::strerror(errno);
        }
    }
    // Remove clears name_, so the file is deleted once whether Remove ran earlier or not.
    ~ScratchFile() { Remove(); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Empty when the file could not be made; error() then says why.
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

    void Remove() {
        if (!name_.empty()) {
            DeleteFileRetry(name_);
            name_.clear();
        }
    }

private:
    std::string name_;
    std::string error_;
};

}  // namespace

// When the URL variable is set, trailing slashes are dropped from it and "/freedb/<category>/<id>"
// is added. Otherwise the default read command gets a hello field of user, host, program name and
// version.
std::string FreeDbQueryUrl(std::string_view category, std::string_view discId) {
    std::string base = EnvValue(kFreeDbUrlVariable);
    if (!base.empty()) {
        while (!base.empty() && base.back() == '/') {
            base.pop_back();
        }
        return base + "/freedb/" + UrlEncoded(category) + "/" + UrlEncoded(discId);
    }
    std::string user = EnvValue(kFreeDbEmailVariable);
    std::string host;
    // The split is at the last '@', so "a@b@c" gives user "a@b" and host "c". A missing part falls
    // back to the login or host name.
    if (const size_t at = user.rfind('@'); at != std::string::npos) {
        host = user.substr(at + 1);
        user.erase(at);
    }
    if (user.empty()) {
        user = LoginName();
    }
    if (host.empty()) {
        host = HostName();
    }
    return std::string(kGnudbReadUrl) + UrlEncoded(category) + "+" + UrlEncoded(discId) +
           "&hello=" + UrlEncoded(user) + "+" + UrlEncoded(host) + "+zurezoza+" +
           UrlEncoded(kProgramVersion) + "&proto=6";
}

// A "404 NOT FOUND" anywhere, in any case, means not found. Status 401 or 202 also means not
// found, and 210 keeps the body. Any other status is refused, with the trimmed status line as the
// text. A reply without a status line is taken whole as the entry.
FreeDbReply ReadFreeDbReply(std::string_view reply) {
    const std::string text = NormaliseLineBreaks(reply);
    if (UpperText(text).find("404 NOT FOUND") != std::string::npos) {
        return {FreeDbReplyKind::NotFound, {}};
    }
    std::string_view entry = text;
    const std::string_view firstLine = entry.substr(0, entry.find_first_of("\r\n"));
    if (IsStatusLine(firstLine)) {
        const std::string_view code = firstLine.substr(0, 3);
        if (code == "401" || code == "202") {
            return {FreeDbReplyKind::NotFound, {}};
        }
        if (code != "210") {
            return {FreeDbReplyKind::Refused, TrimText(firstLine)};
        }
        entry = CddbBody(entry);
    }
    const std::string upper = UpperText(entry);
    const size_t pre = upper.find("<PRE>");
    const size_t endPre = upper.find("</PRE>");
    // Only when both tags are present is the entry narrowed to what lies between them; 5 is the
    // length of "<PRE>", and a "</PRE>" found before that end gives an empty entry.
    if (pre != std::string::npos && endPre != std::string::npos) {
        entry = endPre >= pre + 5 ? entry.substr(pre + 5, endPre - pre - 5) : std::string_view();
    }
    return {FreeDbReplyKind::Entry, std::string(entry)};
}

std::vector<std::string> FreeDbReplyProcessor::Process(int category, std::string_view entry,
                                                       std::vector<FreeDbMatch>& matches) {
    // A category outside the table gets an empty name in its header and matches.
    const std::string categoryName =
        category >= 0 && static_cast<size_t>(category) < kFreeDbCategoryCount
            ? UpperText(FreeDbCategories[static_cast<size_t>(category)])
            : std::string();
    std::vector<std::string> out;
    out.push_back(":==================: " + categoryName + " :==================:");
    std::string extended;

    // Lines are taken in turn and either copied out, rewritten or left out, so
    // that a reply of many lines costs one pass.
    const std::vector<std::string_view> in = LinesOf(entry);
    size_t s = 0;
    // EXTD text is gathered from every EXTD line, with each literal "\n" turned into CR LF, and is
    // added after all other lines. "EXTD=a\nb" followed by "EXTD=c" gives the lines "a" and "bc".
    const auto appendExtended = [&] {
        for (const std::string_view line : LinesOf(extended)) {
            out.emplace_back(line);
        }
    };
    while (s < in.size()) {
        std::string_view line = in[s];
        if (!line.empty() && line.front() == ':') {
            out.emplace_back(line);
            ++s;
            continue;
        }
        // An entry that ends on an EXTD line returns here, after adding the extended text.
        while (StartsWithNoCase(line, "EXTD=")) {
            extended += ReplaceText(TrimText(From(line, 6)), "\\n", "\r\n", true);
            if (++s >= in.size()) {
                appendExtended();
                return out;
            }
            line = in[s];
        }
        // The first line whose number after '#' is below 1 ends the block and is skipped as well
        // by the ++s below. Offsets beyond kMaxFrameOffsets are read but not kept.
        if (line.starts_with("# Track frame offsets:")) {
            FrameOffsets.clear();
            // The offset lines ("#" and a number) follow, then one line that ends them.
            for (;;) {
                if (++s >= in.size()) {
                    appendExtended();
                    return out;
                }
                const int64_t offset = LeadingNumber(From(in[s], 2));
                if (offset < 1) {
                    break;
                }
                if (FrameOffsets.size() < kMaxFrameOffsets) {
                    FrameOffsets.push_back(offset);
                }
            }
            ++s;
            continue;
        }
        if (line.starts_with("# Disc length: ")) {
            // The length in seconds times 75 frames per second becomes a last offset, which gives
            // the last track an end. With "3000" seconds and a first offset of 150, the frames are
            // 225000 and the shown length is (225000 - 150) / 75 = 2998 s.
            const int64_t frames = LeadingNumber(From(line, 16)) * 75;
            if (FrameOffsets.size() < kMaxFrameOffsets) {
                FrameOffsets.push_back(frames);
            }
            out.push_back("Disc length: " + DurationText((frames - FrameOffsets.front()) / 75));
            ++s;
            continue;
        }
        // The DTITLE test comes before the removed check, so a DTITLE with an empty value is still
        // counted as a match.
        const bool removed =
            line.empty() || line.front() == '#' || TrimText(getdelimel(line, "=", 2)).empty();
        if (StartsWithNoCase(line, "DTITLE=")) {
            matches.push_back({categoryName + " : " + std::string(From(line, 8)), category});
        }
        if (!removed) {
            if (StartsWithNoCase(line, "TTITLE")) {
                // TTITLE numbers start at 0, so TTITLE0 is track 1, timed from offsets 0 to 1.
                // With offsets 150 and 15000, that is (15000 - 150) / 75 = 198 s. Without both
                // offsets the duration stays "?".
                const int64_t track = LeadingNumber(From(line, 7)) + 1;
                const size_t equals = std::max<size_t>(line.find('='), 6);
                std::string duration = "?";
                if (track >= 1 && static_cast<uint64_t>(track) < FrameOffsets.size()) {
                    const size_t k = static_cast<size_t>(track);
                    duration = DurationText((FrameOffsets[k] - FrameOffsets[k - 1]) / 75);
                }
                out.push_back("TRACK " + FormatThousands(track) + std::string(line.substr(equals)) +
                              "  <" + duration + ">");
            } else {
                out.emplace_back(line);
            }
        }
        ++s;
    }
    appendExtended();
    return out;
}

// One deadline of limitMs covers all categories, and each download gets only what is left of it.
// The search stops when no scratch file can be made, when time runs out, when a download returns 0
// (with a message only if time ran out), or when a reply is refused. A not-found reply moves on to
// the next category.
FreeDbSearchResult SearchFreeDb(std::string_view discId, const FreeDbDownload& download,
                                const std::string& scratchFolder, int limitMs) {
    const auto started = std::chrono::steady_clock::now();
    auto timeLeft = [&] {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        return static_cast<int>(std::max<int64_t>(limitMs - spent.count(), 0));
    };
    const std::string outOfTime = "The freeDB search was stopped after " +
                                  DurationText(limitMs / 1000) + ": the server answered too slowly";
    // ScratchFile appends its name pattern directly to the folder, so the folder must end in '/'.
    std::string folder = scratchFolder.empty() ? UserDataDir() : scratchFolder;
    if (folder.back() != '/') {
        folder += '/';
    }
    FreeDbSearchResult result;
    FreeDbReplyProcessor processor;
    for (size_t m = 0; m < kFreeDbCategoryCount; ++m) {
        ScratchFile scratch(folder);
        if (scratch.name().empty()) {
            result.Message =
                "Could not create a temporary file in " + folder + " - " + scratch.error();
            break;
        }
        const int left = timeLeft();
        if (left == 0) {
            result.Message = outOfTime;
            break;
        }
        if (download(FreeDbQueryUrl(FreeDbCategories[m], discId), scratch.name(), left) == 0) {
            if (timeLeft() == 0) {
                result.Message = outOfTime;
            }
            break;
        }
        const std::string reply = ReadWholeFile(scratch.name());
        // The scratch file is removed as soon as it is read, and each category makes a new one.
        scratch.Remove();
        const FreeDbReply sorted = ReadFreeDbReply(reply);
        if (sorted.Kind == FreeDbReplyKind::Refused) {
            result.Message = sorted.Text;
            break;
        }
        // CategoryTexts is indexed by category number; categories without an entry stay empty.
        if (sorted.Kind == FreeDbReplyKind::Entry) {
            result.CategoryTexts[m] =
                processor.Process(static_cast<int>(m), sorted.Text, result.Matches);
        }
    }
    return result;
}

FreeDbChoice FreeDbChoiceFor(const FreeDbSearchResult& result) {
    // A first category with text but no DTITLE match still leads to AskUser, as does any count of
    // matches other than one.
    if (result.Matches.empty() && result.CategoryTexts[0].empty()) {
        return FreeDbChoice::None;
    }
    if (result.Matches.size() == 1) {
        return FreeDbChoice::Single;
    }
    return FreeDbChoice::AskUser;
}

std::string TextOfLines(const std::vector<std::string>& lines) {
    size_t size = 0;
    for (const std::string& line : lines) {
        // The two extra bytes per line are the CR LF, so the text is reserved once. Every line,
        // the last too, ends in CR LF, and no lines give an empty text.
        size += line.size() + 2;
    }
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        text.append(line).append("\r\n");
    }
    return text;
}
