#include "dj/trackinfo.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/cueimage.h"
#include "platform/mediatags.h"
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
// ID3v2.4 keeps the year in a date: TDRC (recorded) or TDOR (first released),
// "1999-05-01", of which the year's four bytes are kept.
const std::array<FrameRule, 12> kFrameRules = {{
    {"TALB\0"sv, &TTrackInfo::Album, kAlbumWidth, 7, 3, 11},
    {"TPE1\0"sv, &TTrackInfo::Artist, kArtistWidth, 7, 3, 11},
    {"TYER\0"sv, &TTrackInfo::Year, kYearWidth, 7, 3, 11},
    {"TDRC\0"sv, &TTrackInfo::Year, kYearWidth, 7, 3, 11},
    {"TDOR\0"sv, &TTrackInfo::Year, kYearWidth, 7, 3, 11},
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
                info.*rule.field = CutToWidth(Id3v2FrameText(buffer, p + rule.sizeOffset,
                                                             p + rule.textOffset, rule.sizeBytes),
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

// Appends `c` to `text` in UTF-8, unless it is a control character (C0, DEL,
// C1), a byte-order mark or a UTF-16 surrogate, none of which shows as text.
void AppendShown(std::string& text, char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFEFF || c == 0xFFFE ||
        (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return;
    }
    if (c < 0x80) {
        text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (c >> 6)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (c >> 12)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (c >> 18)));
        text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The characters Windows-1252 has at 0x80 to 0x9F, where Latin-1 has control
// characters; 0 where it has none either.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char32_t Windows1252(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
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

// The character of the well-formed UTF-8 sequence at `text[at]` and its length;
// length 0 when none begins there (a stray byte, an overlong form, a surrogate,
// a sequence cut short).
std::pair<char32_t, size_t> Utf8CharacterAt(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = Utf8SequenceLength(lead);
    if (length == 0 || at + length > text.size()) {
        return {0, 0};
    }
    char32_t c = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuationByte(text[at + i])) {
            return {0, 0};
        }
        c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return {0, 0};
    }
    return {c, length};
}

// True when `text` ends in the beginning of a UTF-8 character, from `at` on.
bool EndsInACutCharacter(std::string_view text, size_t at) {
    const size_t length = Utf8SequenceLength(static_cast<unsigned char>(text[at]));
    if (length == 0 || at + length <= text.size()) {
        return false;
    }
    for (size_t i = at + 1; i < text.size(); ++i) {
        if (!IsContinuationByte(text[i])) {
            return false;
        }
    }
    return true;
}

// Bytes that are UTF-8 where they form UTF-8 characters and Windows-1252
// elsewhere, as UTF-8. For a text declared UTF-8 (`declaredUtf8`), a character
// cut short at the end is where the frame was cut off and is left out.
std::string DecodeUtf8OrWindows1252(std::string_view text, bool declaredUtf8) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto [c, length] = Utf8CharacterAt(text, i);
        if (length == 0 && declaredUtf8 && EndsInACutCharacter(text, i)) {
            break;
        }
        if (length > 0) {
            AppendShown(decoded, c);
            i += length;
        } else {
            AppendShown(decoded, Windows1252(static_cast<unsigned char>(text[i])));
            ++i;
        }
    }
    return decoded;
}

// UTF-16 text as UTF-8. A leading byte-order mark sets the byte order;
// otherwise `bigEndian` does, or, when `guessOrder`, the side the zero bytes of
// Latin characters fall on (little-endian when that tells nothing, as Windows
// programs that leave the mark out write it). A trailing odd byte is dropped.
std::string DecodeUtf16(std::string_view text, bool bigEndian, bool guessOrder) {
    size_t at = 0;
    if (text.size() >= 2 && text.substr(0, 2) == "\xFE\xFF") {
        bigEndian = true;
        at = 2;
    } else if (text.size() >= 2 && text.substr(0, 2) == "\xFF\xFE") {
        bigEndian = false;
        at = 2;
    } else if (guessOrder) {
        size_t evenZeros = 0;
        size_t oddZeros = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\0') {
                ++(i % 2 == 0 ? evenZeros : oddZeros);
            }
        }
        bigEndian = evenZeros > oddZeros;
    }
    auto unitAt = [&](size_t i) {
        const auto first = static_cast<unsigned char>(text[i]);
        const auto second = static_cast<unsigned char>(text[i + 1]);
        return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    std::string decoded;
    decoded.reserve(text.size());
    for (; at + 1 < text.size(); at += 2) {
        const char16_t unit = unitAt(at);
        if (unit == 0xFFFE) {
            bigEndian = !bigEndian;  // the mark of a value written in the other order
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < text.size()) {
            const char16_t low = unitAt(at + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendShown(decoded, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                         (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        AppendShown(decoded, unit);  // a lone surrogate is left out here
    }
    return decoded;
}

// The first four digits in a row of a date, or the date as it is when it has none.
std::string_view YearOfDate(std::string_view date) {
    size_t run = 0;
    for (size_t i = 0; i < date.size(); ++i) {
        run = date[i] >= '0' && date[i] <= '9' ? run + 1 : 0;
        if (run == 4) {
            return date.substr(i - 3, 4);
        }
    }
    return date;
}

// A value of the file's own tags as the record holds it.
std::string RecordValue(std::string_view value, size_t width) {
    return CutToWidth(DecodeUtf8OrWindows1252(value, true), width);
}

// Fills `info` from the tags of the file's own format; true when they give a
// title, artist, album or year.
bool ReadNativeTags(const std::string& fileName, TTrackInfo& info) {
    const std::optional<MediaTags> tags = ReadMediaTags(fileName);
    if (!tags) {
        return false;
    }
    TTrackInfo read;
    read.Title = RecordValue(tags->Title, kTitleWidth);
    read.Artist = RecordValue(tags->Artist, kArtistWidth);
    read.Album = RecordValue(tags->Album, kAlbumWidth);
    read.Year = RecordValue(YearOfDate(tags->Date), kYearWidth);
    read.Track = RecordValue(tags->TrackNumber, kTrackWidth);
    read.Genre = RecordValue(tags->Genre, kAlbumWidth);
    if (!HasInformation(read)) {
        return false;
    }
    if (read.Track.empty()) {
        read.Track = info.Track;
    }
    info = std::move(read);
    return true;
}

}  // namespace

bool HasInformation(const TTrackInfo& info) {
    return !info.Title.empty() || !info.Artist.empty() || !info.Album.empty() || !info.Year.empty();
}

std::string Id3v2FrameText(std::string_view bytes, size_t sizeAt, size_t textAt, size_t sizeBytes) {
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
    if (textAt >= bytes.size()) {
        return std::string();
    }
    const std::string_view text = bytes.substr(textAt, size - 1);
    const char encoding = textAt > 0 ? bytes[textAt - 1] : '\0';
    switch (encoding) {
        case 1:
            return DecodeUtf16(text, false, true);
        case 2:
            return DecodeUtf16(text, true, false);
        case 3:
            return DecodeUtf8OrWindows1252(text, true);
        default: {
            std::string kept;
            kept.reserve(text.size());
            for (const char c : text) {
                if (static_cast<unsigned char>(c) >= 0x20 &&
                    static_cast<unsigned char>(c) <= 0xFA) {
                    kept.push_back(c);
                }
            }
            return DecodeUtf8OrWindows1252(kept, false);
        }
    }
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
    } else if (ReadNativeTags(fileName, tags.info)) {
        tags.source = TagSource::Native;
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

std::optional<TTrackInfo> CueSheetTrackInfo(const std::string& sheet, int cdTrack) {
    std::string error;
    const std::optional<CueSheet> read = ReadCueSheet(sheet, error);
    if (!read) {
        return std::nullopt;
    }
    std::string album;
    const CueTags tags = CueTrackTags(*read, cdTrack, &album);
    TTrackInfo info;
    info.Title = RecordValue(tags.title, kTitleWidth);
    info.Artist = RecordValue(tags.performer, kArtistWidth);
    info.Album = RecordValue(album, kAlbumWidth);
    info.Year = RecordValue(YearOfDate(tags.date), kYearWidth);
    info.Genre = RecordValue(tags.genre, kAlbumWidth);
    info.Track = std::to_string(cdTrack);
    if (!HasInformation(info)) {
        return std::nullopt;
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
    if (tags.source != TagSource::Id3v1 && !info.Track.empty()) {
        caption += " / " + TrimText(info.Track);
    }
    return caption;
}

std::string NowPlayingText(const TTrackInfo& info, const std::string& fileName) {
    const std::string title = TrimText(info.Title);
    const std::string artist = TrimText(info.Artist);
    if (title.empty()) {
        return fileName.substr(fileName.rfind('/') + 1);
    }
    return artist.empty() ? title : artist + " - " + title;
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
