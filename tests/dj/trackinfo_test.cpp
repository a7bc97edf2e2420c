/*
 * Checks how ReadTrackInfo gets title, artist, album, year, track and comment from a file and
 * reports where they came from (ID3v2, ID3v1, the format's own tags or none), and how
 * TrackCaption, SeekBarHint, HasInformation and NowPlayingText present the result. The helpers
 * build ID3v2.2, v2.3 and v2.4 frames and headers and 128-byte ID3v1 records byte by byte, so each
 * case controls exact sizes and offsets; other cases use encoded tones and TagLib. Id3v2FrameText,
 * CutToWidth and CdTrackInfo are tested directly. Values are expected as UTF-8 cut to fixed byte
 * widths.
 */
#include "dj/trackinfo.h"

#include <gtest/gtest.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <QStringDecoder>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/mediafixtures.h"
#include "tests/platform/tagfixtures.h"
#include "tests/testing.h"

// GoogleTest calls this overload to print a TTrackInfo in failure messages instead of raw bytes.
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
    // The size counts the encoding byte plus the text: "Song A" gives 7, written 00 00 00 07. The
    // ten header bytes put the encoding byte at offset 10 of the frame.
    const size_t size = text.size() + 1;
    std::string frame = id;
    for (const int shift : {24, 16, 8, 0}) {
        frame += static_cast<char>((size >> shift) & 0xFF);
    }
    return frame + "\0\0"s + encoding + text;
}

// An ID3v2.2 text frame: identifier, three size bytes, the encoding byte and the text.
std::string Frame22(const std::string& id, const std::string& text) {
    // Three size bytes and no flags: "1999" gives size 5, written 00 00 05; sizes here stay far
    // below 2^24, the most three bytes hold.
    const size_t size = text.size() + 1;
    return id + static_cast<char>(size >> 16) + static_cast<char>((size >> 8) & 0xFF) +
           static_cast<char>(size & 0xFF) + '\0' + text;
}

// The ID3v2 header (version, no flags, syncsafe size) in front of the frames.
std::string Id3v2(char version, const std::string& frames) {
    // Each size byte carries seven bits, so 200 bytes of frames are written 00 00 01 48 (1 × 128 +
    // 72).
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
    // 0xFF bytes never form a frame identifier or the letters TAG, so the bytes around a tag
    // cannot be mistaken for one.
    return std::string(bytes, '\xFF');
}

// Writes the little-endian mark FF FE, then each byte followed by a zero byte, which is right only
// for single-byte Latin-1 text: "A" becomes FF FE 41 00.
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
// The comment carries spaces on both sides: TTrackInfo is expected to keep them, while SeekBarHint
// gives "Great tune" trimmed.
const std::string kFullV1 = Id3v1("Song A", "Artist B", "Album C", "1999", "  Great tune  ");

// A marker in an expected caption meaning the file's own path, which is only known inside the
// loop.
constexpr char kPath[] = "<path>";

// Comment and genre default to empty, as most cases have neither.
TTrackInfo Info(std::string title, std::string artist, std::string album, std::string year,
                std::string track, std::string comment = "", std::string genre = "") {
    return TTrackInfo{std::move(title), std::move(artist),  std::move(album), std::move(year),
                      std::move(track), std::move(comment), std::move(genre)};
}

}  // namespace

TEST(ReadTrackInfo, ReadsTheTagsOfGeneratedFiles) {
    // Seeded so the garbage is the same every run; each 'T' becomes 'U' so no 'T'-led frame
    // identifier or TAG marker can appear and the file must read as untagged.
    std::mt19937 noise(5);
    std::string garbage;
    for (int i = 0; i < 4096; ++i) {
        const char c = static_cast<char>(noise() & 0xFF);
        garbage += c == 'T' ? 'U' : c;
    }
    // Cut to the 80-byte width, the two-byte character would straddle bytes 80 and 81, so the
    // expected artist keeps only the 79 x's.
    const std::string utf8Title = std::string(79, 'x') + "\xC3\xA9";  // 81 bytes, "é" last

    // source names the tag the values came from; hint is nullopt where SeekBarHint must give
    // nothing.
    struct Case {
        const char* name;
        std::string bytes;
        TagSource source;
        TTrackInfo info;
        std::string caption;  // kPath: the file's path
        std::optional<std::string> hint;
    };
    // The caption adds "[year]" only when a year is present, and " / track" only for sources other
    // than ID3v1; only ID3v1 sources with a non-empty comment give a hint. A v2 tag holding just a
    // track number leaves the source at ID3v1 yet keeps that track. A 40000-byte APIC frame pushes
    // TIT2 past kId3v2ScanBytes, so the ID3v1 record is used. In the cut-frame case, TIT2's header
    // starts 14 bytes before the limit, leaving only its encoding byte and "Son" inside.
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
         TagSource::Id3v2, Info("Caf\xC3\xA9 A", "Artist B", "", "", ""),
         "Caf\xC3\xA9 A / Artist B / ", std::nullopt},
        {"a long UTF-16 title stops at its frame's end",
         Id3v2(3, Frame23("TIT2", Utf16(std::string(70, 't')), '\x01') +
                      Frame23("TPE1", Utf16("Artist B"), '\x01')),
         TagSource::Id3v2, Info(std::string(70, 't'), "Artist B", "", "", ""),
         std::string(70, 't') + " / Artist B / ", std::nullopt},
        {"frame of size 1",
         Id3v2(3, Frame23("TALB", "") + Frame23("TIT2", "Song A") + Frame23("TPE1", "Artist B")),
         TagSource::Id3v2, Info("Song A", "Artist B", "", "", ""), "Song A / Artist B / ",
         std::nullopt},
        {"the year of an ID3v2.4 date",
         Id3v2(4, Frame23("TIT2", "Song A") + Frame23("TDRC", "1999-05-01")), TagSource::Id3v2,
         Info("Song A", "", "", "1999", ""), "Song A /  /  [1999]", std::nullopt},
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
    // The cases from "shorter than five bytes" on must give no tags and the path as caption,
    // whether the file is too short, a TAG marker sits in fewer than 128 bytes, an identifier ends
    // the file, or a frame claims size 0.
    TempDir dir;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own file, so no case reads bytes left by another.
        const std::string path = dir / ("track" + std::to_string(++number) + ".mp3");
        Put(path, c.bytes);
        const TrackTags tags = ReadTrackInfo(path);
        EXPECT_EQ(tags.source, c.source);
        EXPECT_EQ(tags.info, c.info);
        EXPECT_EQ(TrackCaption(tags, path), c.caption == kPath ? path : c.caption);
        EXPECT_EQ(SeekBarHint(tags), c.hint);
        // Here an ID3v2 source always counts as information, an ID3v1 one only with a title, so
        // the empty ID3v1 record does not.
        EXPECT_EQ(HasInformation(tags.info),
                  c.source == TagSource::Id3v2 ||
                      (c.source == TagSource::Id3v1 && !c.info.Title.empty()));
    }
}

TEST(ReadTrackInfo, FilesWithoutId3TagsShowTheTagsOfTheirOwnFormat) {
    TempDir dir;
    struct Case {
        std::string file;
        TagSource source;
        std::string caption;
    };
    std::vector<Case> cases;
    int track = 0;
    // Track numbers count up per format, so each caption can only match the file it was read from.
    for (const SoundFormat& format : kSoundFormats) {
        const std::string title = std::string("Song ") + format.extension;
        const std::string file = dir / ("tagged." + std::string(format.extension));
        ASSERT_TRUE(MakeTaggedTone(file, 100, format, title, "Artist B", "Album C", ++track))
            << file;
        const std::string extension = format.extension;
        // id3v2mux writes the date into TDRC; wavenc writes no track number.
        cases.push_back({file, extension == "mp3" ? TagSource::Id3v2 : TagSource::Native,
                         title + " / Artist B / Album C [1999]" +
                             (extension == "wav" ? "" : " / " + std::to_string(track))});
    }
    const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";
    const std::string cjk = dir / "cjk.flac";
    // A FLAC tagged through a pipeline string with a non-Latin title must give back the same UTF-8
    // bytes.
    ASSERT_TRUE(MakeTone(cjk, 100, TagInject(tokyo, "Artist B", "Album C", 3) + " ! flacenc"));
    cases.push_back({cjk, TagSource::Native, tokyo + " / Artist B / Album C [1999] / 3"});
    const std::string untagged = dir / "untagged.flac";
    // An untagged FLAC gives source None and its path as caption.
    ASSERT_TRUE(MakeTone(untagged, 100, "flacenc"));
    cases.push_back({untagged, TagSource::None, untagged});

    for (const Case& c : cases) {
        const TrackTags tags = ReadTrackInfo(c.file);
        EXPECT_EQ(tags.source, c.source) << c.file;
        EXPECT_EQ(TrackCaption(tags, c.file), c.caption) << c.file;
        // None of these sources yields a seek bar hint.
        EXPECT_EQ(SeekBarHint(tags), std::nullopt) << c.file;
    }
}

// TagLib writes the frames in three encodings: UTF-16 with a byte-order mark under v2.3, and
// UTF-16BE and UTF-8 under v2.4, with encoding bytes 1, 2 and 3.
TEST(ReadTrackInfo, DecodesTheId3v2FramesATaggerWrites) {
    TempDir dir;
    const std::string tone = dir / "tone.mp3";
    ASSERT_TRUE(MakeTone(tone, 100, "lamemp3enc"));
    const std::string title = "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C";  // 東京の夜
    const std::string artist = "Bj\xC3\xB6rk";                                     // Björk
    struct Case {
        TagLib::ID3v2::Version version;
        TagLib::String::Type encoding;
        char encodingByte;  // what the tagger writes for it
    };
    const Case cases[] = {
        {TagLib::ID3v2::v3, TagLib::String::UTF16, 1},
        {TagLib::ID3v2::v4, TagLib::String::UTF16BE, 2},
        {TagLib::ID3v2::v4, TagLib::String::UTF8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encodingByte);
        const std::string path = dir / ("tagged" + std::to_string(c.encodingByte) + ".mp3");
        // Each case starts from a fresh copy of the untagged tone.
        Put(path, ReadWholeFile(tone));
        {
            // Scoped so the TagLib file object is destroyed, closing the file, before it is read
            // back below.
            TagLib::MPEG::File file(path.c_str());
            TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
            for (const auto& [id, value] : {std::pair{"TIT2", title}, std::pair{"TPE1", artist}}) {
                // The tag takes ownership of frames added with addFrame, so they are not deleted
                // here.
                auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, c.encoding);
                frame->setText(TagLib::String(value, TagLib::String::UTF8));
                tag->addFrame(frame);
            }
            // StripOthers drops other tag kinds, leaving only the ID3v2 tag to read.
            ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, c.version));
        }
        const std::string bytes = ReadWholeFile(path);
        const size_t frame = bytes.find("TIT2");
        ASSERT_NE(frame, std::string::npos);
        // The encoding byte sits after the ten-byte frame header; checking it confirms TagLib used
        // the case's encoding before ReadTrackInfo is judged.
        ASSERT_EQ(bytes[frame + 10], c.encodingByte);
        const TrackTags tags = ReadTrackInfo(path);
        EXPECT_EQ(tags.source, TagSource::Id3v2);
        EXPECT_EQ(tags.info.Title, title);
        EXPECT_EQ(tags.info.Artist, artist);
    }
}

namespace {

// With Stateless, no bytes are held over for a later call, so an incomplete last character also
// counts as an error.
bool IsUtf8(const std::string& text) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !utf8.hasError();
}

}  // namespace

// Values from damaged or oversized tags must stay within their widths and, unless they come from
// ID3v1, be valid UTF-8.
TEST(ReadTrackInfo, HostileTagsGiveBoundedValuesOrNone) {
    TempDir dir;
    // A real FLAC with a title of a megabyte and an artist of control characters.
    const std::string huge = dir / "huge.flac";
    ASSERT_TRUE(MakeTone(huge, 100, "flacenc"));
    {
        TagLib::FLAC::File file(huge.c_str());
        TagLib::Ogg::XiphComment* comment = file.xiphComment(true);
        // A megabyte of 'x' plus a two-byte character: the title must come back as exactly 80
        // 'x's.
        comment->setTitle(TagLib::String(std::string(1 << 20, 'x') + "\xC3\xA9"));
        // The control characters, tab, CR and LF are all dropped, leaving "ArtistB".
        comment->setArtist(TagLib::String("\x01\x02\tArtist\r\nB"));
        ASSERT_TRUE(file.save());
    }
    TrackTags tags = ReadTrackInfo(huge);
    EXPECT_EQ(tags.source, TagSource::Native);
    EXPECT_EQ(tags.info.Title, std::string(80, 'x'));
    EXPECT_EQ(tags.info.Artist, "ArtistB");

    // An ID3v2 frame that claims 16 MB of UTF-16 and ends with the file.
    const std::string claims = dir / "claims.mp3";
    // Size bytes 00 FF FF FF claim 16,777,215 bytes, but only the mark, "x" and 5001 0xD8 bytes
    // follow; the reader must stop at the file's end, and the 0xD8 bytes, which pair into lone
    // surrogates with one odd byte left, add nothing to "x".
    Put(claims, Id3v2(3, "TIT2\0\xFF\xFF\xFF\0\0\x01\xFF\xFE"s + Utf16("x").substr(2) +
                             std::string(5001, '\xD8')));
    tags = ReadTrackInfo(claims);
    EXPECT_EQ(tags.info.Title, "x");

    // Real tagged files cut short, and with each word of their first 512 bytes
    // overwritten by a size no file has.
    std::vector<std::string> originals;
    for (const SoundFormat& format : kSoundFormats) {
        const std::string file = dir / ("whole." + std::string(format.extension));
        ASSERT_TRUE(MakeTaggedTone(file, 100, format, "Song A", "Artist B", "Album C", 1));
        originals.push_back(ReadWholeFile(file));
    }
    int number = 0;
    for (size_t f = 0; f < originals.size(); ++f) {
        const std::string& whole = originals[f];
        std::vector<std::string> variants;
        // Cuts at steps of size / 16 + 1, starting with the empty file, give at most 16 truncated
        // copies.
        for (size_t cut = 0; cut < whole.size(); cut += whole.size() / 16 + 1) {
            variants.push_back(whole.substr(0, cut));
        }
        for (size_t at = 0; at + 4 <= std::min<size_t>(whole.size(), 512); at += 4) {
            // Each 4-byte word in the first 512 bytes is replaced in its own copy by FF FF FF F0,
            // so any size field in the headers gets a length no file has.
            variants.push_back(whole.substr(0, at) + "\xFF\xFF\xFF\xF0" + whole.substr(at + 4));
        }
        for (const std::string& variant : variants) {
            const std::string path =
                dir / ("hostile" + std::to_string(++number) + "." + kSoundFormats[f].extension);
            Put(path, variant);
            tags = ReadTrackInfo(path);
            EXPECT_LE(tags.info.Title.size(), kTitleWidth);
            EXPECT_LE(tags.info.Artist.size(), kArtistWidth);
            EXPECT_LE(tags.info.Album.size(), kAlbumWidth);
            EXPECT_LE(tags.info.Year.size(), kYearWidth);
            EXPECT_LE(tags.info.Track.size(), kTrackWidth);
            // ID3v1 values are not required to be UTF-8, so that check is skipped for them.
            if (tags.source != TagSource::Id3v1) {
                EXPECT_TRUE(IsUtf8(tags.info.Title + tags.info.Artist + tags.info.Album)) << path;
            }
            // Deleting each variant keeps the folder from filling with hundreds of copies.
            std::remove(path.c_str());
        }
    }
}

// A path that does not exist gives source None, a default TTrackInfo and the path as caption.
TEST(ReadTrackInfo, AMissingFileHasNoTags) {
    TempDir dir;
    const TrackTags tags = ReadTrackInfo(dir / "gone.mp3");
    EXPECT_EQ(tags.source, TagSource::None);
    EXPECT_EQ(tags.info, TTrackInfo{});
    EXPECT_EQ(TrackCaption(tags, dir / "gone.mp3"), dir / "gone.mp3");
}

// Arguments as used here: the bytes, the index of the size's last byte, where the text starts, and
// how many size bytes there are (one unless given). The size counts the encoding byte before the
// text, so size 3 keeps two text bytes; zero bytes and control characters are dropped, and the
// size byte is read unsigned, so 0x80 keeps 127 bytes.
TEST(Id3v2FrameText, ExaminesTheBytesTheFrameSizeCounts) {
    const std::string many(300, 'a');
    struct Case {
        std::string bytes;  // size byte at 0, the Latin-1 encoding byte, text from 2
        std::string text;
    };
    const Case cases[] = {
        {"\x01\0abc"s, ""},
        {"\x03\0abc"s, "ab"},
        {"\x05\0a\0b\x1F"
         "c"s,
         "ab"},
        // 0xFB to 0xFF are left out; the bytes kept become UTF-8.
        {"\x07\0 \xFA\xFB\xFF\x1F~"s, " \xC3\xBA~"},
        {"\x7F\0"s + many, std::string(126, 'a')},
        // A size from 128 up is no reason to read past the frame.
        {"\x80\0"s + many, std::string(127, 'a')},
        {"\xFF\0"s + many, std::string(254, 'a')},
        {"\0\0"s + many, ""},
        {"\x10\0ab"s, "ab"},  // the bytes end before the frame does
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Id3v2FrameText(c.bytes, 0, 2), c.text) << c.bytes.substr(0, 10);
    }
    // Sizes over several bytes, as ID3v2.3 frames have them.
    EXPECT_EQ(Id3v2FrameText("\x01\x2C\0"s + many, 1, 3, 2), std::string(299, 'a'));
    EXPECT_EQ(Id3v2FrameText("\0\0\x05\0"s + many, 2, 4, 3), "aaaa");
    // A size position past the end, or text starting past it, gives an empty string.
    EXPECT_EQ(Id3v2FrameText("ab", 2, 3), "");
    EXPECT_EQ(Id3v2FrameText("\x05", 0, 10), "");
}

// Encoding 0 reads as Windows-1252, so 0x80 to 0x9F become quotes, dashes and the euro while 0x81
// is dropped, yet text already valid as UTF-8 is kept; unknown encodings read the same way.
// Encoding 1 follows each value's own mark or guesses the byte order, and values are joined with
// nothing between. Encoding 2 is big-endian unless a little-endian mark says otherwise. Encoding 3
// drops its mark and control characters and reads invalid bytes as Latin-1. Lone surrogates, odd
// last bytes and a cut last character are dropped.
TEST(Id3v2FrameText, DecodesEachEncodingIntoUtf8) {
    const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";  // 東京 in UTF-8
    const std::string tokyoLe = "\x71\x67\xAC\x4E";        // and in UTF-16LE
    const std::string tokyoBe = "\x67\x71\x4E\xAC";
    const std::string le = "\xFF\xFE";  // the byte-order marks
    const std::string be = "\xFE\xFF";
    struct Case {
        const char* name;
        char encoding;
        std::string text;  // the frame's text bytes
        std::string decoded;
    };
    const Case cases[] = {
        {"Latin-1", 0, "Caf\xE9 \xC6", "Caf\xC3\xA9 \xC3\x86"},
        {"Windows-1252 quotes, dash, euro", 0, "\x93Hi\x94 \x96 \x80\x81",
         "\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x93 \xE2\x82\xAC"},
        {"UTF-8 written under Latin-1", 0, "Caf\xC3\xA9 " + tokyo, "Caf\xC3\xA9 " + tokyo},
        {"an unknown encoding reads as Latin-1", 7, "Caf\xE9", "Caf\xC3\xA9"},
        {"UTF-16LE with its mark", 1, le + tokyoLe + "!\0"s, tokyo + "!"},
        {"UTF-16BE with its mark", 1, be + tokyoBe + "\0!"s, tokyo + "!"},
        {"UTF-16LE without a mark", 1, "S\0o\0n\0g\0 \0"s + tokyoLe, "Song " + tokyo},
        {"UTF-16BE without a mark", 1, "\0S\0o\0n\0g\0 "s + tokyoBe, "Song " + tokyo},
        {"UTF-16 without a mark or a Latin letter", 1, tokyoLe, tokyo},
        {"two values, each with its mark", 1, le + "A\0\0\0"s + le + "B\0"s, "AB"},
        {"a second value in the other byte order", 1, le + "A\0\0\0"s + be + "\0B"s, "AB"},
        {"a pair of surrogates", 1, le + "\x3C\xD8\xB5\xDF", "\xF0\x9F\x8E\xB5"},
        {"a lone surrogate and an odd last byte", 1, le + "\x3C\xD8" + "A\0B"s, "A"},
        {"UTF-16BE", 2, tokyoBe + "\0!"s, tokyo + "!"},
        {"UTF-16BE with a little-endian mark", 2, le + tokyoLe, tokyo},
        {"UTF-8", 3, tokyo + " Caf\xC3\xA9", tokyo + " Caf\xC3\xA9"},
        {"UTF-8 with a mark and control characters", 3, "\xEF\xBB\xBF"s + "A\tB\nC\0"s, "ABC"},
        {"UTF-8 with stray Latin-1 bytes", 3, "Caf\xE9 \xE9t\xE9!",
         "Caf\xC3\xA9 \xC3\xA9t\xC3\xA9!"},
        {"UTF-8 with an overlong form", 3, "A\xC0\xAF", "A\xC3\x80\xC2\xAF"},
        {"UTF-8 cut inside its last character", 3, "A" + tokyo.substr(0, 4), "A\xE6\x9D\xB1"},
    };
    for (const Case& c : cases) {
        // Four big-endian size bytes with only the low two used, the encoding byte at index 4 and
        // the text from 5, matching the arguments 3, 5 and 4.
        const size_t size = c.text.size() + 1;
        const std::string frame = "\0\0"s + static_cast<char>(size >> 8) +
                                  static_cast<char>(size & 0xFF) + c.encoding + c.text;
        EXPECT_EQ(Id3v2FrameText(frame, 3, 5, 4), c.decoded) << c.name;
    }
}

// Width is in bytes; a cut that would split a UTF-8 character falls back to that character's
// start, so "a" plus a three-byte character gives "a" at widths 2 and 3. Bytes that begin no
// complete character count as single bytes and are cut at the width.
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

// The caption splits at " / ": title first, then artist, and the rest, separators and all, is the
// album; the track is the CD track number as text and the year stays empty. "Song A / Disc" keeps
// only the title, the placeholder caption without a separator leaves the title empty, and the
// 90-byte title is cut to 80.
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
    // The placeholder caption counts as no information.
    EXPECT_FALSE(HasInformation(CdTrackInfo(1, "No freeDB Information Yet")));
}

// Title and artist are trimmed and joined as "artist - title"; with no artist the title alone is
// said, and with no title the file name with its extension but without its folder.
TEST(NowPlaying, ListenersAreToldArtistAndTitleElseTheFileName) {
    struct Case {
        TTrackInfo info;
        const char* said;
    };
    const Case cases[] = {
        {Info(" So What ", "Miles Davis ", "Kind of Blue", "1959", "1"), "Miles Davis - So What"},
        {Info("So What", "", "", "", ""), "So What"},
        {Info("", "Miles Davis", "Kind of Blue", "", ""), "so what.flac"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NowPlayingText(c.info, "/music/jazz/so what.flac"), c.said);
    }
}
