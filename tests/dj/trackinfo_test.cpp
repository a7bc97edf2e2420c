#include "dj/trackinfo.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/testing.h"

void PrintTo(const TTrackInfo& info, std::ostream* out) {
    *out << "{Title \"" << info.Title << "\", Artist \"" << info.Artist << "\", Album \""
         << info.Album << "\", Year \"" << info.Year << "\", Track \"" << info.Track
         << "\", Comment \"" << info.Comment << "\"}";
}

namespace {

using namespace std::string_literals;

// An ID3v2.3 text frame: identifier, four size bytes (big-endian), two flag
// bytes, the encoding byte and the text.
std::string Frame23(const std::string& id, const std::string& text, char encoding = '\0') {
    const size_t size = text.size() + 1;
    std::string frame = id;
    for (const int shift : {24, 16, 8, 0}) {
        frame += static_cast<char>((size >> shift) & 0xFF);
    }
    return frame + "\0\0"s + encoding + text;
}

// An ID3v2.2 text frame: identifier, three size bytes, the encoding byte and the text.
std::string Frame22(const std::string& id, const std::string& text) {
    const size_t size = text.size() + 1;
    return id + static_cast<char>(size >> 16) + static_cast<char>((size >> 8) & 0xFF) +
           static_cast<char>(size & 0xFF) + '\0' + text;
}

// The ID3v2 header (version, no flags, syncsafe size) in front of the frames.
std::string Id3v2(char version, const std::string& frames) {
    const size_t size = frames.size();
    std::string tag = "ID3"s + version + '\0' + '\0';
    for (const int shift : {21, 14, 7, 0}) {
        tag += static_cast<char>((size >> shift) & 0x7F);
    }
    return tag + frames;
}

// A 128-byte ID3v1 record; each value is zero-filled to its field.
std::string Id3v1(const std::string& title, const std::string& artist, const std::string& album,
                  const std::string& year, const std::string& comment) {
    auto field = [](const std::string& value, size_t width) {
        return value + std::string(width - value.size(), '\0');
    };
    return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
           field(comment, 30) + '\x0C';
}

// Stand-in for audio frames: bytes that contain no 'T'.
std::string Audio(size_t bytes) {
    return std::string(bytes, '\xFF');
}

std::string Utf16(const std::string& latin) {
    std::string text = "\xFF\xFE";
    for (const char c : latin) {
        text += c;
        text += '\0';
    }
    return text;
}

const std::string kFullV23 =
    Id3v2(3, Frame23("TIT2", "Song A") + Frame23("TPE1", "Artist B") + Frame23("TALB", "Album C") +
                 Frame23("TYER", "1999") + Frame23("TRCK", "13"));
const std::string kFullV1 = Id3v1("Song A", "Artist B", "Album C", "1999", "  Great tune  ");

constexpr char kPath[] = "<path>";

TTrackInfo Info(std::string title, std::string artist, std::string album, std::string year,
                std::string track, std::string comment = "") {
    return TTrackInfo{std::move(title), std::move(artist), std::move(album),
                      std::move(year),  std::move(track),  std::move(comment)};
}

}  // namespace

TEST(ReadTrackInfo, ReadsTheTagsOfGeneratedFiles) {
    std::mt19937 noise(5);
    std::string garbage;
    for (int i = 0; i < 4096; ++i) {
        const char c = static_cast<char>(noise() & 0xFF);
        garbage += c == 'T' ? 'U' : c;
    }
    const std::string utf8Title = std::string(79, 'x') + "\xC3\xA9";  // 81 bytes, "é" last

    struct Case {
        const char* name;
        std::string bytes;
        TagSource source;
        TTrackInfo info;
        std::string caption;  // kPath: the file's path
        std::optional<std::string> hint;
    };
    const Case cases[] = {
        {"ID3v2.3", kFullV23 + Audio(3000), TagSource::Id3v2,
         Info("Song A", "Artist B", "Album C", "1999", "13"),
         "Song A / Artist B / Album C [1999] / 13", std::nullopt},
        {"ID3v2.2",
         Id3v2(2, Frame22("TT2", "Song A") + Frame22("TP1", "Artist B") +
                      Frame22("TAL", "Album C") + Frame22("TYE", "1999") + Frame22("TRK", "7/12")) +
             Audio(500),
         TagSource::Id3v2, Info("Song A", "Artist B", "Album C", "1999", "7/12"),
         "Song A / Artist B / Album C [1999] / 7/12", std::nullopt},
        {"ID3v1 only", Audio(3000) + kFullV1, TagSource::Id3v1,
         Info("Song A", "Artist B", "Album C", "1999", "", "  Great tune  "),
         "Song A / Artist B / Album C [1999]", "Great tune"},
        {"both tags: only ID3v2 counts", kFullV23 + Audio(3000) + kFullV1, TagSource::Id3v2,
         Info("Song A", "Artist B", "Album C", "1999", "13"),
         "Song A / Artist B / Album C [1999] / 13", std::nullopt},
        {"ID3v2 track only, the rest from ID3v1",
         Id3v2(3, Frame23("TRCK", "13")) + Audio(3000) + kFullV1, TagSource::Id3v1,
         Info("Song A", "Artist B", "Album C", "1999", "13", "  Great tune  "),
         "Song A / Artist B / Album C [1999]", "Great tune"},
        {"UTF-16 frames",
         Id3v2(3, Frame23("TIT2", Utf16("Caf\xE9 A"), '\x01') +
                      Frame23("TPE1", Utf16("Artist B"), '\x01')),
         TagSource::Id3v2, Info("Caf\xE9 A", "Artist B", "", "", ""), "Caf\xE9 A / Artist B / ",
         std::nullopt},
        {"a long UTF-16 title stops at its frame's end",
         Id3v2(3, Frame23("TIT2", Utf16(std::string(70, 't')), '\x01') +
                      Frame23("TPE1", Utf16("Artist B"), '\x01')),
         TagSource::Id3v2, Info(std::string(70, 't'), "Artist B", "", "", ""),
         std::string(70, 't') + " / Artist B / ", std::nullopt},
        {"frame of size 1",
         Id3v2(3, Frame23("TALB", "") + Frame23("TIT2", "Song A") + Frame23("TPE1", "Artist B")),
         TagSource::Id3v2, Info("Song A", "Artist B", "", "", ""), "Song A / Artist B / ",
         std::nullopt},
        {"a later frame replaces an earlier one",
         Id3v2(3, Frame23("TIT2", "First") + Frame23("TIT2", "Second")), TagSource::Id3v2,
         Info("Second", "", "", "", ""), "Second /  / ", std::nullopt},
        {"long values are cut to their width",
         Id3v2(3, Frame23("TIT2", std::string(100, 'a')) + Frame23("TPE1", utf8Title) +
                      Frame23("TYER", "19999")),
         TagSource::Id3v2, Info(std::string(80, 'a'), std::string(79, 'x'), "", "1999", ""),
         std::string(80, 'a') + " / " + std::string(79, 'x') + " /  [1999]", std::nullopt},
        {"tags past the scanned bytes",
         Id3v2(3, Frame23("APIC", Audio(40000)) + Frame23("TIT2", "Hidden")) + kFullV1,
         TagSource::Id3v1, Info("Song A", "Artist B", "Album C", "1999", "", "  Great tune  "),
         "Song A / Artist B / Album C [1999]", "Great tune"},
        {"a frame cut by the end of the scanned bytes",
         Audio(kId3v2ScanBytes - 14) + Frame23("TIT2", "Song A") + Audio(100), TagSource::Id3v2,
         Info("Son", "", "", "", ""), "Son /  / ", std::nullopt},
        {"ID3v1 of zero bytes", Audio(300) + Id3v1("", "", "", "", ""), TagSource::Id3v1,
         Info("", "", "", "", ""), " /  / ", std::nullopt},
        {"shorter than five bytes", "TIT2", TagSource::None, Info("", "", "", "", ""), kPath,
         std::nullopt},
        {"TAG in a file shorter than a record", "TAGSong A", TagSource::None,
         Info("", "", "", "", ""), kPath, std::nullopt},
        {"identifier at the very end", Audio(10) + "TIT2\0"s, TagSource::None,
         Info("", "", "", "", ""), kPath, std::nullopt},
        {"a frame of size 0 holds nothing", Audio(10) + "TYER\0\0\0\0"s + "\0\0\0"s + "1999",
         TagSource::None, Info("", "", "", "", ""), kPath, std::nullopt},
        {"garbage", garbage, TagSource::None, Info("", "", "", "", ""), kPath, std::nullopt},
    };
    TempDir dir;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / ("track" + std::to_string(++number) + ".mp3");
        Put(path, c.bytes);
        const TrackTags tags = ReadTrackInfo(path);
        EXPECT_EQ(tags.source, c.source);
        EXPECT_EQ(tags.info, c.info);
        EXPECT_EQ(TrackCaption(tags, path), c.caption == kPath ? path : c.caption);
        EXPECT_EQ(SeekBarHint(tags), c.hint);
        EXPECT_EQ(HasInformation(tags.info),
                  c.source == TagSource::Id3v2 ||
                      (c.source == TagSource::Id3v1 && !c.info.Title.empty()));
    }
}

TEST(ReadTrackInfo, AMissingFileHasNoTags) {
    TempDir dir;
    const TrackTags tags = ReadTrackInfo(dir / "gone.mp3");
    EXPECT_EQ(tags.source, TagSource::None);
    EXPECT_EQ(tags.info, TTrackInfo{});
    EXPECT_EQ(TrackCaption(tags, dir / "gone.mp3"), dir / "gone.mp3");
}

TEST(Id3v2FrameText, ExaminesTheBytesTheFrameSizeCounts) {
    const std::string many(300, 'a');
    struct Case {
        std::string bytes;  // size byte at 0, text from 1
        std::string text;
    };
    const Case cases[] = {
        {"\x01"
         "abc",
         ""},
        {"\x03"
         "abc",
         "ab"},
        {"\x05"
         "a\0b\x1F"
         "c"s,
         "ab"},
        {"\x07"
         " \xFA\xFB\xFF\x1F~",
         " \xFA~"},
        {"\x7F" + many, std::string(126, 'a')},
        // A size from 128 up is no reason to read past the frame.
        {"\x80" + many, std::string(127, 'a')},
        {"\xFF" + many, std::string(254, 'a')},
        {"\0"s + many, ""},
        {"\x10"
         "ab",
         "ab"},  // the bytes end before the frame does
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Id3v2FrameText(c.bytes, 0, 1), c.text) << c.bytes.substr(0, 10);
    }
    // Sizes over several bytes, as ID3v2.3 frames have them.
    EXPECT_EQ(Id3v2FrameText("\x01\x2C" + many, 1, 2, 2), std::string(299, 'a'));
    EXPECT_EQ(Id3v2FrameText("\0\0\x05"s + many, 2, 3, 3), "aaaa");
    EXPECT_EQ(Id3v2FrameText("ab", 2, 3), "");
    EXPECT_EQ(Id3v2FrameText("\x05", 0, 10), "");
}

TEST(CutToWidth, NeverSplitsAUtf8Character) {
    struct Case {
        std::string text;
        size_t width;
        std::string cut;
    };
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abcdef", 3, "abc"},
        {"ab\xC3\xA9", 3, "ab"},
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
        {"a\xE2\x82\xAC!", 2, "a"},
        {"a\xE2\x82\xAC!", 3, "a"},
        {"a\xE2\x82\xAC!", 4, "a\xE2\x82\xAC"},
        {"\xF0\x9F\x8E\xB5z", 3, ""},
        {"\xF0\x9F\x8E\xB5z", 4, "\xF0\x9F\x8E\xB5"},
        // Latin-1 bytes that begin no whole UTF-8 character are cut at the width.
        {"ab\xE9\x63\x64", 3, "ab\xE9"},
        {"ab\xC3z", 3, "ab\xC3"},
        {"\xA9\xA9\xA9\xA9\xA9", 2, "\xA9\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutToWidth(c.text, c.width), c.cut) << c.text << " at " << c.width;
    }
}

TEST(CdTrackInfo, SplitsTheCaptionAtItsSeparators) {
    struct Case {
        int cdTrack;
        std::string caption;
        TTrackInfo info;
    };
    const Case cases[] = {
        {5, "Song A / Artist B / Album C", Info("Song A", "Artist B", "Album C", "", "5")},
        {2, "Song A / Artist B / Album C / Part 2",
         Info("Song A", "Artist B", "Album C / Part 2", "", "2")},
        {3, "Song A / Disc", Info("Song A", "", "", "", "3")},
        {1, "No freeDB Information Yet", Info("", "", "", "", "1")},
        {12, std::string(90, 's') + " / a / b", Info(std::string(80, 's'), "a", "b", "", "12")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CdTrackInfo(c.cdTrack, c.caption), c.info) << c.caption;
    }
    EXPECT_FALSE(HasInformation(CdTrackInfo(1, "No freeDB Information Yet")));
}
