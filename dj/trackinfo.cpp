#include "dj/trackinfo.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/fields.h"
#include "support/files.h"

namespace {

// One identifier the scan looks for: the five bytes that must stand at a
// position, where the field goes, and where the size byte and the text are
// relative to that position.
struct FrameRule {
    std::string_view bytes;
    std::string TTrackInfo::*field;
    size_t width;
    size_t sizeOffset;  // the last byte of the frame size
    size_t sizeBytes;   // those of its bytes that the identifier did not match as zero
    size_t textOffset;
};

using namespace std::string_view_literals;

// Tried in this order at every position. The zero bytes after an identifier are
// the high bytes of the frame size, so only frames shorter than 2^24 (ID3v2.3)
// or 2^8 (ID3v2.2) bytes match, which every text frame is.
const std::array<FrameRule, 10> kFrameRules = {{
    {"TALB\0"sv, &TTrackInfo::Album, kAlbumWidth, 7, 3, 11},
    {"TPE1\0"sv, &TTrackInfo::Artist, kArtistWidth, 7, 3, 11},
    {"TYER\0"sv, &TTrackInfo::Year, kYearWidth, 7, 3, 11},
    {"TIT2\0"sv, &TTrackInfo::Title, kTitleWidth, 7, 3, 11},
    {"TRCK\0"sv, &TTrackInfo::Track, kTrackWidth, 7, 3, 11},
    {"TT2\0\0"sv, &TTrackInfo::Title, kTitleWidth, 5, 1, 7},
    {"TP1\0\0"sv, &TTrackInfo::Artist, kArtistWidth, 5, 1, 7},
    {"TAL\0\0"sv, &TTrackInfo::Album, kAlbumWidth, 5, 1, 7},
    {"TRK\0\0"sv, &TTrackInfo::Track, kTrackWidth, 5, 1, 7},
    {"TYE\0\0"sv, &TTrackInfo::Year, kYearWidth, 5, 1, 7},
}};

constexpr size_t kRuleBytes = 5;
constexpr size_t kId3v1Bytes = 128;

void ScanId3v2Frames(std::string_view buffer, TTrackInfo& info) {
    if (buffer.size() < kRuleBytes) {
        return;
    }
    for (size_t p = 0; p + kRuleBytes <= buffer.size(); ++p) {
        // Every identifier starts with 'T': one compare rejects almost every position.
        if (buffer[p] != 'T') {
            continue;
        }
        const std::string_view here = buffer.substr(p, kRuleBytes);
        for (const FrameRule& rule : kFrameRules) {
            if (here == rule.bytes) {
                info.*rule.field = CutToWidth(
                    Id3v2FrameText(buffer, p + rule.sizeOffset, p + rule.textOffset, rule.sizeBytes),
                    rule.width);
                break;
            }
        }
    }
}

// The bytes of `record` from `from` up to the first zero byte or `to`.
std::string Id3v1Field(const std::array<char, kId3v1Bytes>& record, size_t from, size_t to) {
    const std::string_view range(record.data() + from, to - from);
    return std::string(range.substr(0, range.find('\0')));
}

// Reads the ID3v1 record at the end of the file into `info`; true when the file
// ends in one.
bool ReadId3v1Tag(std::FILE* file, TTrackInfo& info) {
    std::array<char, kId3v1Bytes> record{};
    if (fseeko(file, -static_cast<off_t>(kId3v1Bytes), SEEK_END) != 0 ||
        std::fread(record.data(), 1, record.size(), file) == 0) {
        return false;
    }
    if (std::string_view(record.data(), 3) != "TAG") {
        return false;
    }
    info.Title = Id3v1Field(record, 3, 33);
    info.Artist = Id3v1Field(record, 33, 63);
    info.Album = Id3v1Field(record, 63, 93);
    info.Year = Id3v1Field(record, 93, 97);
    info.Comment = Id3v1Field(record, 97, 127);
    return true;
}

// Length of the UTF-8 character that `lead` begins, 0 for a byte that begins none.
size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

bool HasInformation(const TTrackInfo& info) {
    return !info.Title.empty() || !info.Artist.empty() || !info.Album.empty() || !info.Year.empty();
}

std::string Id3v2FrameText(std::string_view bytes, size_t sizeAt, size_t textAt,
                           size_t sizeBytes) {
    if (sizeAt >= bytes.size() || sizeBytes == 0 || sizeBytes > sizeAt + 1) {
        return std::string();
    }
    size_t size = 0;
    for (size_t i = sizeAt + 1 - sizeBytes; i <= sizeAt; ++i) {
        size = size * 256 + static_cast<unsigned char>(bytes[i]);
    }
    if (size <= 1) {
        return std::string();  // the encoding byte counts in the size
    }
    const size_t examined = size - 1;
    std::string text;
    for (size_t i = textAt; i < bytes.size() && i < textAt + examined; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c <= 0xFA) {
            text.push_back(static_cast<char>(c));
        }
    }
    return text;
}

TrackTags ReadTrackInfo(const std::string& fileName) {
    TrackTags tags;
    const int64_t size = GetFileSize64(fileName);
    FileHandle file = OpenFileRetry(fileName, "rb");
    if (!file) {
        return tags;
    }
    const int64_t scanned = std::clamp<int64_t>(size, 0, kId3v2ScanBytes);
    std::string buffer(static_cast<size_t>(scanned), '\0');
    buffer.resize(std::fread(buffer.data(), 1, buffer.size(), file.get()));
    ScanId3v2Frames(buffer, tags.info);
    if (HasInformation(tags.info)) {
        tags.source = TagSource::Id3v2;
    } else if (ReadId3v1Tag(file.get(), tags.info)) {
        tags.source = TagSource::Id3v1;
    }
    return tags;
}

TTrackInfo CdTrackInfo(int cdTrack, std::string_view caption) {
    TTrackInfo info;
    info.Track = std::to_string(cdTrack);
    constexpr std::string_view kSeparator = " / ";
    const size_t first = caption.find(kSeparator);
    if (first == std::string_view::npos) {
        return info;
    }
    info.Title = CutToWidth(caption.substr(0, first), kTitleWidth);
    const std::string_view rest = caption.substr(first + kSeparator.size());
    const size_t second = rest.find(kSeparator);
    if (second != std::string_view::npos) {
        info.Artist = CutToWidth(rest.substr(0, second), kArtistWidth);
        info.Album = CutToWidth(rest.substr(second + kSeparator.size()), kAlbumWidth);
    }
    return info;
}

std::string TrackCaption(const TrackTags& tags, const std::string& fileName) {
    if (tags.source == TagSource::None) {
        return fileName;
    }
    const TTrackInfo& info = tags.info;
    std::string caption =
        TrimText(info.Title) + " / " + TrimText(info.Artist) + " / " + TrimText(info.Album);
    if (!info.Year.empty()) {
        caption += " [" + TrimText(info.Year) + "]";
    }
    if (tags.source == TagSource::Id3v2 && !info.Track.empty()) {
        caption += " / " + TrimText(info.Track);
    }
    return caption;
}

std::optional<std::string> SeekBarHint(const TrackTags& tags) {
    if (tags.source != TagSource::Id3v1 || tags.info.Comment.empty()) {
        return std::nullopt;
    }
    return TrimText(tags.info.Comment);
}

std::string CutToWidth(std::string_view text, size_t width) {
    if (text.size() <= width) {
        return std::string(text);
    }
    // Look back (at most three bytes) for the lead byte of a character that
    // the cut would split; it goes only when it and its continuation bytes form
    // a whole UTF-8 character.
    for (size_t back = 1; back <= 3 && back <= width; ++back) {
        const size_t start = width - back;
        if (IsContinuationByte(text[start])) {
            continue;
        }
        const size_t length = Utf8SequenceLength(static_cast<unsigned char>(text[start]));
        if (length <= back || start + length > text.size()) {
            break;
        }
        for (size_t i = start + 1; i < start + length; ++i) {
            if (!IsContinuationByte(text[i])) {
                return std::string(text.substr(0, width));
            }
        }
        return std::string(text.substr(0, start));
    }
    return std::string(text.substr(0, width));
}
