/*
 * Checks the ID3v1 writing side: Id3v1Record lays a title and a CRLF-separated tag text into one
 * fixed-size record, TagValue picks a numbered line of that text, WriteTag puts the record at a
 * file's end, LoadTagText asks the user before returning the text, and TagFileName derives the tag
 * file's path from the program's path. WriteTag's output is read back through ReadTrackInfo,
 * TrackCaption and SeekBarHint, so the written layout and the reader are checked together. Files
 * live in a TempDir, and a MessageRecorder captures shown messages and supplies the queued
 * answers.
 */
#include "dj/id3tag.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dj/trackinfo.h"
#include "tests/testing.h"

namespace {

using namespace std::string_literals;

// `value` filled with zero bytes to `width`.
std::string Field(const std::string& value, size_t width) {
    // Callers keep value no longer than width; Field("Name", 30) gives the four letters followed
    // by 26 zero bytes, the layout of one ID3v1 field.
    return value + std::string(width - value.size(), '\0');
}

// Four CRLF-ended lines that the records below expect as artist, album, year and comment, in that
// order; the title is passed separately.
const std::string kTagText = "Artist B\r\nAlbum C\r\n1999\r\nGreat tune\r\n";

// The name of the test program in capitals, which heads every question.
constexpr char kProgram[] = "DJ_TESTS";

}  // namespace

// Each expected record is "TAG", then title, artist and album in 30 bytes each, a 4-byte year, a
// 30-byte comment and one zero byte: 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes, the size the loop
// checks against kId3v1RecordBytes.
TEST(Id3v1Record, PlacesTheValuesInTheirFields) {
    struct Case {
        const char* name;
        std::string title;
        std::string tagText;
        std::string record;
    };
    // 14 bytes of multi-byte UTF-8, short enough to fit the 30-byte artist field whole.
    const std::string cyrillic = "\xD0\x9A\xD1\x83\xD0\xB7\xD1\x8C\xD0\xBC\xD0\xB8\xD0\xBD";
    // Values past the tag text's last line become "\n", while the empty value left after a final
    // CRLF stays empty. Only CRLF splits, so in the LF case the whole text is the artist, cut at
    // 30 bytes: "Artist B\n" (9) + "Album C\n" (8) + "1999\n" (5) + "A commen" (8). A 29-byte
    // title plus a two-byte character would need 31 bytes, so the character is dropped rather than
    // split.
    const Case cases[] = {
        {"four lines", "Name", kTagText,
         "TAG" + Field("Name", 30) + Field("Artist B", 30) + Field("Album C", 30) + "1999" +
             Field("Great tune", 30) + '\0'},
        {"two lines: a line feed for the missing values", "Name", "Artist B\r\nAlbum C",
         "TAG" + Field("Name", 30) + Field("Artist B", 30) + Field("Album C", 30) + Field("\n", 4) +
             Field("\n", 30) + '\0'},
        {"lines ending in LF only are one value", "Name", "Artist B\nAlbum C\n1999\nA comment\n",
         "TAG" + Field("Name", 30) + "Artist B\nAlbum C\n1999\nA commen" + Field("\n", 30) +
             Field("\n", 4) + Field("\n", 30) + '\0'},
        {"long values are cut", std::string(40, 'n'), "Artist B\r\nAlbum C\r\n19999\r\n",
         "TAG" + std::string(30, 'n') + Field("Artist B", 30) + Field("Album C", 30) + "1999" +
             Field("", 30) + '\0'},
        {"no UTF-8 character is split", std::string(29, 'n') + "\xC3\xA9", "",
         "TAG" + Field(std::string(29, 'n'), 30) + Field("", 30) + Field("\n", 30) +
             Field("\n", 4) + Field("\n", 30) + '\0'},
        {"UTF-8 values stay whole", "Name", cyrillic + "\r\n\xC2\xB7 Album\r\n",
         "TAG" + Field("Name", 30) + Field(cyrillic, 30) + Field("\xC2\xB7 Album", 30) +
             Field("", 4) + Field("\n", 30) + '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record = Id3v1Record(c.title, c.tagText);
        // ASSERT ends the case on a wrong length, so the byte comparison never runs on a record of
        // the wrong size.
        ASSERT_EQ(record.size(), kId3v1RecordBytes);
        EXPECT_EQ(record, c.record);
    }
}

// Values are numbered from 1 and split at CRLF only: a lone CR stays in the value, a zero byte
// ends the text so later values are missing, a value past the last line reads as "\n" while the
// empty one after a final CRLF reads as "", and index 0 gives "".
TEST(TagValue, SplitsAtLineBreaksLikeAFieldGetter) {
    EXPECT_EQ(TagValue("a\r\nb", 1), "a");
    EXPECT_EQ(TagValue("a\r\nb", 2), "b");
    EXPECT_EQ(TagValue("a\r\nb", 3), "\n");
    EXPECT_EQ(TagValue("a\r\nb\r\n", 3), "");
    EXPECT_EQ(TagValue("a\r\nb\r\n", 4), "\n");
    EXPECT_EQ(TagValue("a\r\r\nb", 1), "a\r");
    EXPECT_EQ(TagValue("a\0\r\nb"s, 2), "\n");
    EXPECT_EQ(TagValue("a\r\nb", 0), "");
}

// The record's title is the file name without its extension; the caption reads title / artist /
// album [year], and the comment line becomes the seek bar hint.
TEST(WriteTag, WritesARecordThatReadTrackInfoShows) {
    TempDir dir;
    const std::string song = dir / "First Song.mp3";
    const std::string audio(5000, '\x55');
    Put(song, audio);

    ASSERT_TRUE(WriteTag(song, kTagText));
    EXPECT_EQ(Slurp(song), audio + Id3v1Record("First Song", kTagText));
    TrackTags tags = ReadTrackInfo(song);
    EXPECT_EQ(TrackCaption(tags, song), "First Song / Artist B / Album C [1999]");
    EXPECT_EQ(SeekBarHint(tags), "Great tune");

    // A second run replaces the record instead of burying it in the audio.
    ASSERT_TRUE(WriteTag(song, "Artist D\r\nAlbum E"));
    // Exactly one record follows the audio after the second write, so WriteTag overwrites its
    // earlier record; the missing year and comment come back empty in the caption and hint.
    EXPECT_EQ(Slurp(song), audio + Id3v1Record("First Song", "Artist D\r\nAlbum E"));
    tags = ReadTrackInfo(song);
    EXPECT_EQ(TrackCaption(tags, song), "First Song / Artist D / Album E []");
    EXPECT_EQ(SeekBarHint(tags), "");

    // Any file gets a record, an empty one too.
    const std::string empty = dir / "quiet.wav";
    // A zero-byte file still gets a record, with the title "quiet" taken from its name.
    Put(empty, "");
    ASSERT_TRUE(WriteTag(empty, kTagText));
    EXPECT_EQ(TrackCaption(ReadTrackInfo(empty), empty), "quiet / Artist B / Album C [1999]");
}

// A missing path must not be created, and a directory with an audio extension is refused.
TEST(WriteTag, LeavesFilesItCannotOpenAlone) {
    TempDir dir;
    EXPECT_FALSE(WriteTag(dir / "missing.mp3", kTagText));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.mp3"));
    std::filesystem::create_directory(dir / "folder.mp3");
    EXPECT_FALSE(WriteTag(dir / "folder.mp3", kTagText));
    // Root ignores file permission bits, so the read-only check runs only for other users; the
    // file must keep its five bytes unchanged.
    if (geteuid() != 0) {
        const std::string locked = dir / "locked.mp3";
        Put(locked, "audio");
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
        EXPECT_FALSE(WriteTag(locked, kTagText));
        EXPECT_EQ(Slurp(locked), "audio");
    }
}

// Each pass queues one answer: yes returns the file's text unchanged, no returns "", and either
// way exactly one question is shown, headed by the program name, a blank line and the tag text.
TEST(LoadTagText, AsksBeforeTagging) {
    TempDir dir;
    const std::string tagFile = dir / "zurezoza.TAG";
    Put(tagFile, kTagText);
    for (const bool yes : {true, false}) {
        MessageRecorder recorder;
        recorder.answers.push_back(yes);
        EXPECT_EQ(LoadTagText(tagFile), yes ? kTagText : "");
        ASSERT_EQ(recorder.shown.size(), 1u);
        EXPECT_EQ(recorder.shown[0].kind, MessageKind::Question);
        EXPECT_EQ(
            recorder.shown[0].text,
            std::string(kProgram) + "\r\n\r\nTag All Files with this Info :-\n" + kTagText + " ?");
    }
    // A missing tag file returns "" without asking anything.
    MessageRecorder recorder;
    EXPECT_EQ(LoadTagText(dir / "missing.TAG"), "");
    EXPECT_TRUE(recorder.shown.empty());
}

// Only the last path component's extension is replaced or added; a dot in a folder name is left
// alone.
TEST(TagFileName, ReplacesTheProgramsExtension) {
    EXPECT_EQ(TagFileName("/opt/zr/zurezoza"), "/opt/zr/zurezoza.TAG");
    EXPECT_EQ(TagFileName("/opt/zr/player.exe"), "/opt/zr/player.TAG");
    EXPECT_EQ(TagFileName("/opt/z.r/zurezoza"), "/opt/z.r/zurezoza.TAG");
}
