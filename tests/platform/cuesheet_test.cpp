/*
 * Tests cue sheets from parsing to playback. ParseCueSheet turns the text into a CueSheet, and
 * LayOutCueSheet places it on a disc, given the length of each file it names. The resulting table
 * of contents is compared through its fingerprint: the first track's number, a colon, each track's
 * start in sectors with a "d" before data tracks, and the end of the disc. Error texts are
 * expected to name the sheet and usually the line. CueImageTest writes real sound files, some
 * encoded through GStreamer pipelines, and reads sectors back through CueImage. It checks that
 * each track begins with the level its fixture gave it, and that silence lies where the fixture
 * left it.
 */
#include "platform/cuesheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/cueimage.h"
#include "platform/gstbridge.h"
#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

namespace fs = std::filesystem;

namespace {

// One raw sector of CD sound: 588 stereo frames of two 16-bit samples. At 75 sectors a second, an
// MSF time of 00:02:00 is 150 sectors.
constexpr int32_t kSectorBytes = 2352;

// The disc a sheet makes of files of the given lengths (bytes of a raw file,
// sectors of a sound file): its fingerprint, or the error.
std::string DiscOf(const std::string& sheet, const std::vector<int64_t>& lengths) {
    // The fingerprint and the error text come back in the same string, so callers tell them apart
    // by content alone: a test expecting a fingerprint fails on any error.
    std::string error;
    const std::optional<CueSheet> parsed = ParseCueSheet(sheet, "disc.cue", error);
    if (!parsed) {
        return error;
    }
    const std::optional<CueLayout> layout = LayOutCueSheet(*parsed, lengths, "disc.cue", error);
    return layout ? layout->toc.Fingerprint() : error;
}

TEST(CueSheetTest, SheetsAsRippersWriteThemBecomeDiscs) {
    struct Case {
        const char* form;
        std::string sheet;
        std::vector<int64_t> lengths;
        const char* disc;
    };
    // Worked case, one raw image: INDEX 01 at 00:02:00 is 150 sectors, and 300 sectors' worth of
    // bytes end the disc at 300, giving 1:0,150,300.
    const Case cases[] = {
        {"one raw image",
         "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
         " TRACK 02 AUDIO\n  INDEX 00 00:01:00\n  INDEX 01 00:02:00\n",
         {300 * kSectorBytes},
         "1:0,150,300"},
        {"one sound image, CR LF and a byte-order mark",
         "\xEF\xBB\xBFREM DATE 1999\r\nFILE album.flac WAVE\r\n  TRACK 01 AUDIO\r\n"
         "    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    INDEX 01 01:00:00\r\n",
         {9000},
         "1:0,4500,9000"},
        {"a file per track, each gap at the end of the file before",
         "FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n    INDEX 00 00:03:00\nFILE \"02.wav\" WAVE\n    INDEX 01 00:00:00\n",
         {300, 150},
         "1:0,300,450"},
        {"a file per track, each gap at the start of its own file",
         "FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
         "FILE \"02.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n",
         {300, 150},
         "1:0,375,450"},
        {"a gap that no file holds",
         "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:01:00\n",
         {150},
         "1:0,225,300"},
        {"a data track of 2048-byte sectors first",
         "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n",
         {150 * 2048 + 75 * kSectorBytes},
         "1:d0,150,225"},
        {"a disc whose first track is 3",
         "FILE \"a.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n",
         {75 * kSectorBytes},
         "3:0,75"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DiscOf(c.sheet, c.lengths), c.disc) << c.form;
    }
}

TEST(CueSheetTest, BrokenSheetsNameTheLineAndWhatIsWrong) {
    const std::string bin = "FILE \"a.bin\" BINARY\n";
    const std::string one = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    const std::vector<int64_t> lengths{300 * kSectorBytes};
    struct Case {
        std::string sheet;
        const char* says;
    };
    // The out-of-order INDEX is reported at its own line, 5. A track without INDEX 01 is reported
    // at the line of that TRACK, 2. Seconds of 61 are outside an MSF time. A sheet with no tracks
    // is named as a whole, without a line.
    const Case cases[] = {
        {bin + one + "  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n", "line 4: TRACK 03 is out of order"},
        {bin + one + "  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n", "line 5: INDEX 01 00:00:00 is out of order"},
        {bin + "  TRACK 01 AUDIO\n    INDEX 01 00:61:00\n", "line 3: INDEX needs"},
        {bin + "  TRACK 01 AUDIO\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n", "line 2: TRACK 1 has no INDEX 01"},
        {"  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", "line 1: TRACK comes before any FILE"},
        {bin + "  TRACK 01 VIDEO\n", "line 2: TRACK needs"},
        {bin + one + "  TRACK 02 AUDIO\n    INDEX 01 00:05:00\n", "line 5: INDEX 01 lies past the end of a.bin"},
        {"REM nothing but remarks\n", "There is no disc with tracks in disc.cue"},
    };
    for (const Case& c : cases) {
        const std::string said = DiscOf(c.sheet, lengths);
        EXPECT_NE(said.find(c.says), std::string::npos) << c.says << " -> " << said;
        EXPECT_NE(said.find("disc.cue"), std::string::npos) << said;
    }
}

TEST(CueSheetTest, TracksTakeTheDiscsTagsTheyDoNotHaveThemselves) {
    std::string error;
    // Tags given before the first FILE belong to the disc. Track 2 carries its own PERFORMER and
    // REM DATE, which must win over the disc's.
    const std::optional<CueSheet> sheet = ParseCueSheet(
        "REM GENRE \"Jazz\"\nREM DATE 1959\nPERFORMER \"Miles Davis\"\nTITLE Kind of Blue\n"
        "FILE \"a.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"So What\"\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    TITLE \"Freddie Freeloader\"\n    PERFORMER \"Wynton Kelly\"\n"
        "    REM DATE 1960\n    INDEX 01 09:22:00\n",
        "disc.cue", error);
    ASSERT_TRUE(sheet) << error;
    std::string album;
    // The disc's TITLE comes back through the out-parameter as the album, and a null pointer is
    // accepted when it is not wanted.
    const CueTags first = CueTrackTags(*sheet, 1, &album);
    EXPECT_EQ(album, "Kind of Blue");
    EXPECT_EQ(first.title, "So What");
    EXPECT_EQ(first.performer, "Miles Davis");
    EXPECT_EQ(first.date, "1959");
    EXPECT_EQ(first.genre, "Jazz");
    // Here the disc's performer and date are overridden by track 2's own.
    const CueTags second = CueTrackTags(*sheet, 2, nullptr);
    EXPECT_EQ(second.performer, "Wynton Kelly");
    EXPECT_EQ(second.date, "1960");
}

// Sheets over files made here, read through the disc they make.
class CueImageTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureGStreamer(); }

    // `sectors` of 16-bit stereo, the first second of track n's part at
    // DiscTrackLevel(n): one value per part, in order.
    static std::string Sound(const std::vector<std::pair<int, int32_t>>& parts) {
        std::string bytes;
        for (const auto& [track, sectors] : parts) {
            // Each part holds sectors*2352/2 samples. Only the first 75 sectors, one second, are
            // set to the level; the rest stay silent, as does the whole of a part whose track is
            // 0.
            std::vector<int16_t> samples(static_cast<size_t>(sectors) * kSectorBytes / 2, 0);
            std::fill_n(samples.begin(), std::min<size_t>(samples.size(), 75 * kSectorBytes / 2),
                        track > 0 ? DiscTrackLevel(track) : int16_t{0});
            bytes.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
        }
        return bytes;
    }

    // A WAV file of raw sound; with `encoder` (a GStreamer element) it is
    // turned into that format.
    std::string SoundFile(const std::string& name, const std::string& sound,
                          const char* encoder = nullptr) {
        // With an encoder, the raw WAV goes to "<name>.source.wav" and the encoded file to `name`.
        // Either way the returned path is the file the sheet names.
        const std::string wav = dir / (encoder != nullptr ? name + ".source.wav" : name);
        std::string header = "RIFF????WAVEfmt ";
        auto le = [](uint32_t v, int n) {
            std::string out;
            for (int i = 0; i < n; ++i) {
                out += static_cast<char>(v >> (8 * i) & 0xFF);
            }
            return out;
        };
        // A 44-byte header for 16-bit stereo at 44100 Hz: a 16-byte fmt chunk, then the data chunk
        // holding the raw sound.
        header = "RIFF" + le(static_cast<uint32_t>(36 + sound.size()), 4) + "WAVEfmt " + le(16, 4) +
                 le(1, 2) + le(2, 2) + le(44100, 4) + le(44100 * 4, 4) + le(4, 2) + le(16, 2) +
                 "data" + le(static_cast<uint32_t>(sound.size()), 4);
        Put(wav, header + sound);
        if (encoder != nullptr) {
            EXPECT_TRUE(RunPipelineToEnd("filesrc location=\"" + wav + "\" ! wavparse ! " + encoder +
                                         " ! filesink location=\"" + (dir / name) + "\""));
        }
        return dir / name;
    }

    // The first sample of each track of the disc the sheet makes.
    std::vector<int16_t> TrackLevels(const std::string& sheet, std::string& error) {
        // An image that does not open gives an empty list, and `error` is left to tell why.
        std::unique_ptr<CueImage> image = CueImage::Open(sheet, error);
        std::vector<int16_t> levels;
        if (!image) {
            return levels;
        }
        std::vector<uint8_t> sector(kSectorBytes);
        // Only track starts are read, not the end of the disc. The first two bytes of each start
        // sector are that track's first left-channel sample.
        for (const int32_t start : image->Toc().starts) {
            EXPECT_TRUE(image->ReadSectors(start, 1, sector.data()));
            int16_t first = 0;
            std::memcpy(&first, sector.data(), 2);
            levels.push_back(first);
        }
        return levels;
    }

    TempDir dir;
};

TEST_F(CueImageTest, EverySheetFormPlaysEachTrackFromItsOwnStart) {
    const std::vector<int16_t> three{DiscTrackLevel(1), DiscTrackLevel(2), DiscTrackLevel(3)};
    const std::string tracks = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                               "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n"
                               "  TRACK 03 AUDIO\n    INDEX 01 00:04:00\n";
    // Every track gets 150 sectors, the first 75 at its level, so starts 0, 150 and 300 match the
    // INDEX times 00:00, 00:02 and 00:04.
    const std::string image = Sound({{1, 150}, {2, 150}, {3, 150}});
    std::string error;

    // One FLAC image, the most common rip.
    SoundFile("album.flac", image, "flacenc");
    Put(dir / "album.cue", "FILE \"album.flac\" WAVE\n" + tracks);
    EXPECT_EQ(TrackLevels(dir / "album.cue", error), three) << error;

    // A sheet made for the WAV, beside the FLAC it was packed into.
    Put(dir / "wav.cue", "FILE \"album.wav\" WAVE\n" + tracks);
    EXPECT_EQ(TrackLevels(dir / "wav.cue", error), three) << error;

    // A raw image of another name than the sheet, in big-endian order.
    std::string swapped = image;
    // Swapping each pair of bytes turns the little-endian samples big-endian, which the MOTOROLA
    // file type declares.
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) {
        std::swap(swapped[i], swapped[i + 1]);
    }
    Put(dir / "Image Of Another Name.raw", swapped);
    Put(dir / "motorola.cue", "FILE \"Image Of Another Name.raw\" MOTOROLA\n" + tracks);
    EXPECT_EQ(TrackLevels(dir / "motorola.cue", error), three) << error;

    // A file per track, the gap before track 2 at the end of track 1's file.
    SoundFile("01.wav", Sound({{1, 150}, {0, 75}}));
    SoundFile("02.wav", Sound({{2, 150}}));
    SoundFile("03.wav", Sound({{3, 150}}));
    Put(dir / "split.cue",
        "FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 00 00:02:00\nFILE \"02.wav\" WAVE\n    INDEX 01 00:00:00\n"
        "FILE \"03.wav\" WAVE\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
    EXPECT_EQ(TrackLevels(dir / "split.cue", error), three) << error;
    const std::optional<CdToc> toc = ReadCdToc(dir / "split.cue", error);
    ASSERT_TRUE(toc) << error;
    EXPECT_EQ(toc->Fingerprint(), "1:0,225,375,525");
}

TEST_F(CueImageTest, ReadingOnAcrossFilesAndBackAgainGivesTheSameSound) {
    SoundFile("01.flac", Sound({{1, 100}}), "flacenc");
    SoundFile("02.flac", Sound({{2, 100}}), "flacenc");
    Put(dir / "two.cue", "FILE \"01.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                         "FILE \"02.flac\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    std::string error;
    std::unique_ptr<CueImage> image = CueImage::Open(dir / "two.cue", error);
    ASSERT_TRUE(image) << error;
    // Two files of 100 sectors each end the disc at 200.
    ASSERT_EQ(image->Toc().leadout, 200);
    auto sampleAt = [&](int32_t lsn, uint32_t count) {
        std::vector<uint8_t> sectors(count * kSectorBytes);
        EXPECT_TRUE(image->ReadSectors(lsn, count, sectors.data()));
        std::vector<int16_t> firsts;
        for (uint32_t i = 0; i < count; ++i) {
            int16_t value = 0;
            std::memcpy(&value, sectors.data() + i * kSectorBytes, 2);
            firsts.push_back(value);
        }
        return firsts;
    };
    // Read on over the join: 74 sectors of level, silence to 100, then track 2.
    const std::vector<int16_t> across = sampleAt(70, 40);
    EXPECT_EQ(across[4], DiscTrackLevel(1));
    EXPECT_EQ(across[5], 0);
    EXPECT_EQ(across[30], DiscTrackLevel(2));
    // Back to the start, and past the end: silence.
    EXPECT_EQ(sampleAt(0, 1)[0], DiscTrackLevel(1));
    // Sector 199 is silence inside 02.flac, while 200 and 201 lie past the end of the disc and
    // also read as silence, with no failure.
    EXPECT_EQ(sampleAt(199, 3), (std::vector<int16_t>{0, 0, 0}));
}

TEST_F(CueImageTest, SheetOverMissingOrUnplayableFilesIsRefusedNamingTheLine) {
    Put(dir / "noise.flac", "this is not sound");
    Put(dir / "missing.cue", "REM made by a ripper\nFILE \"gone.flac\" WAVE\n"
                             "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    Put(dir / "noise.cue", "FILE \"noise.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    SoundFile("short.wav", Sound({{1, 75}}));
    Put(dir / "short.cue", "FILE \"short.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                           "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n");
    struct Case {
        const char* sheet;
        const char* says;
    };
    // short.wav has 75 sectors, and INDEX 01 at 00:02:00 is sector 150, past its end. A missing
    // file is reported at its FILE line, and one that cannot be decoded at its own FILE line.
    for (const Case& c : {Case{"missing.cue", "missing.cue, line 2: gone.flac is missing"},
                          Case{"noise.cue", "noise.cue, line 1: noise.flac cannot be decoded"},
                          Case{"short.cue", "short.cue, line 5: INDEX 01 lies past the end"}}) {
        std::string error;
        EXPECT_FALSE(ReadCdToc(dir / c.sheet, error)) << c.sheet;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // A sheet refused by ReadCdToc must also fail to open as a playable disc.
        EXPECT_EQ(CdAudioDisc::Open(dir / c.sheet, error), nullptr);
    }
}

}  // namespace
