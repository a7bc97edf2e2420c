#include "platform/cdaudio.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/mediaplayer.h"
#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

namespace fs = std::filesystem;

namespace {

// Three tracks: sound at sectors 0 and 300, data at 600; the disc ends at 900 (12 s).
const std::vector<DiscTrack> kMixedDisc = {{0}, {300}, {600, false}};
constexpr int32_t kMixedLeadout = 900;

class CdAudioTest : public ::testing::Test {
protected:
    // The track files of `cue`, written into a folder of the test.
    std::string TrackFolder(const std::string& cue) {
        std::string error;
        const std::optional<CdToc> toc = ReadCdToc(cue, error);
        EXPECT_TRUE(toc) << error;
        const std::string folder = dir / "discs" + "/" + CdTrackFolderName(cue, "") + "/";
        EXPECT_TRUE(toc && WriteCdTrackFiles(cue, *toc, "0a0b0c03", folder, error)) << error;
        return folder;
    }

    TempDir dir;
};

// The first sound the output gets: it writes what reaches it into a WAV file.
class CapturedOutput {
public:
    explicit CapturedOutput(const std::string& path, bool realTime = false) : path_(path) {
        CaptureOutput(path, realTime);
    }
    // The first left-channel sample that is not silence, once there is one.
    std::optional<int16_t> FirstSound() const {
        const HeardSound heard = ReadHeard(path_);
        const long first = heard.Span(0).first;
        return first < 0 ? std::nullopt : std::optional<int16_t>(heard.samples[first]);
    }

private:
    std::string path_;
};

}  // namespace

TEST_F(CdAudioTest, TableOfContentsCountsTheLeadInAndDataTracks) {
    std::string error;
    const std::string cue = MakeDiscImage(dir.path(), "mixed", kMixedDisc, kMixedLeadout);
    const std::optional<CdToc> toc = ReadCdToc(cue, error);
    ASSERT_TRUE(toc) << error;
    EXPECT_EQ(toc->Tracks(), 3);
    EXPECT_EQ(toc->audio, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(toc->TrackPosition(1), 2000);
    EXPECT_EQ(toc->TrackPosition(2), 6000);
    EXPECT_EQ(toc->TrackLength(2), 4000);
    EXPECT_EQ(toc->TrackLength(3), 4000);
    EXPECT_EQ(toc->Length(), 12000);
    EXPECT_EQ(toc->TrackPosition(4), 0);
    EXPECT_EQ(toc->TrackLength(0), 0);

    // A first track after the lead-in's end: 32 sectors later, 182 sectors into the disc.
    const std::string late = MakeDiscImage(dir.path(), "late", {{32}, {1532}}, 3032);
    const std::optional<CdToc> lateToc = ReadCdToc(late, error);
    ASSERT_TRUE(lateToc) << error;
    EXPECT_EQ(lateToc->TrackPosition(1), 182 * 1000 / 75);
    EXPECT_EQ(lateToc->Length(), CdToc::SectorMs(3032) - CdToc::SectorMs(32));
}

TEST_F(CdAudioTest, WhatIsNoDiscSaysWhy) {
    struct Case {
        std::string source;
        const char* says;
    };
    Put(dir / "garbled.cue", "this is not a cue sheet\n");
    // A FIFO, as the image or named by it, is refused for what it is, not
    // after the image probe's time-out.
    ASSERT_EQ(::mkfifo((dir / "pipe.cue").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    Put(dir / "piped.toc", "CD_DA\nTRACK AUDIO\nAUDIOFILE \"pipe.bin\" 0\n");
    for (const Case& c : {Case{dir / "gone.cue", "gone.cue"}, Case{"/dev/null", "neither"},
                          Case{dir.path(), "neither"}, Case{dir / "garbled.cue", "garbled.cue"},
                          Case{dir / "pipe.cue", "neither"},
                          Case{dir / "piped.toc", "pipe.bin is not a regular file"}}) {
        std::string error;
        EXPECT_FALSE(ReadCdToc(c.source, error)) << c.source;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.source << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// A Nero image: `sectors` of sound, then the footer of `chunks` (id, data).
std::string NeroImage(int32_t sectors,
                      const std::vector<std::pair<std::string, std::string>>& chunks) {
    auto bigEndian = [](uint64_t value, int bytes) {
        std::string out;
        for (int i = bytes - 1; i >= 0; --i) {
            out += static_cast<char>(value >> (8 * i) & 0xFF);
        }
        return out;
    };
    std::string image(static_cast<size_t>(sectors) * 2352, '\0');
    const size_t footer = image.size();
    for (const auto& [id, data] : chunks) {
        image += id + bigEndian(data.size(), 4) + data;
    }
    return image + "NER5" + bigEndian(footer, 8);
}

TEST_F(CdAudioTest, ImagesThatWouldCrashTheirReaderAreRefusedWithAReason) {
    // One sound track of 300 sectors after the 150 of the lead-in: a track list
    // (the lead-in, then each track's start and the next one's), and the
    // disc-at-once chunk that says the tracks are sound.
    auto entry = [](char track, char index, int32_t lsn) {
        const auto bits = static_cast<uint32_t>(lsn);
        return std::string{1, track, index, 0} + static_cast<char>(bits >> 24) +
               static_cast<char>(bits >> 16 & 0xFF) + static_cast<char>(bits >> 8 & 0xFF) +
               static_cast<char>(bits & 0xFF);
    };
    const std::string trackList =
        entry(0, 0, -150) + entry(1, 0, -150) + entry(1, 1, 0) + entry('\xAA', 1, 300);
    // 22 bytes of header; per track its ISRC, sector size (2352), mode (7: sound)
    // and three positions.
    const std::string discAtOnce = std::string(34, '\0') + "\x09\x30\x07" + std::string(27, '\0');
    Put(dir / "sound.nrg",
        NeroImage(450, {{"CUEX", trackList}, {"DAOX", discAtOnce}, {"END!", ""}}));
    std::string error;
    const std::optional<CdToc> toc = ReadCdToc(dir / "sound.nrg", error);
    ASSERT_TRUE(toc) << error;
    EXPECT_EQ(toc->Fingerprint(), "1:0,300");

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        // A track without a mode: libcdio divides by its sector size of 0.
        {"modeless.toc", "CD_DA\nTRACK\nFILE \"disc.bin\" 0\n"},
        // A chunk longer than the footer: libcdio reads past its buffer.
        {"overrun.nrg",
         NeroImage(0, {{"CUEX", trackList}}).replace(4, 4, std::string("\x8a\0\x01\x4e", 4))},
        // A track list without tracks: libcdio writes before its table.
        {"empty.nrg", NeroImage(0, {{"CUEX", entry(0, 0, -150) + entry(0, 0, 0)}, {"END!", ""}})},
        // A disc-at-once chunk too short for its track.
        {"short.nrg", NeroImage(450, {{"CUEX", trackList}, {"DAOX", std::string(22, '\0')}})},
    };
    MakeDiscImage(dir.path(), "disc", {{0}}, 300);
    for (const Case& c : cases) {
        Put(dir / c.name, c.bytes);
        EXPECT_FALSE(ReadCdToc(dir / c.name, error)) << c.name;
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
        EXPECT_EQ(CdAudioDisc::Open(dir / c.name, error), nullptr) << c.name;
    }
}

TEST_F(CdAudioTest, TrackFilesNameEverySoundTrackAndReplaceThoseOfAnEarlierDisc) {
    const std::string cue = MakeDiscImage(dir.path(), "mixed", kMixedDisc, kMixedLeadout);
    const std::string folder = dir / "disc/";
    fs::create_directories(folder);
    Put(folder + "Other.cda", "RIFF");  // not a track file of ours: kept
    std::string error;
    const CdToc earlier{
        1, {0, 100, 200, 300, 400, 500, 600, 700, 800}, std::vector<bool>(9, true), 900};
    ASSERT_TRUE(WriteCdTrackFiles(cue, earlier, "", folder, error)) << error;
    EXPECT_EQ(Entries(folder).size(), 10u);

    const std::optional<CdToc> toc = ReadCdToc(cue, error);
    ASSERT_TRUE(toc && WriteCdTrackFiles(cue, *toc, "0a0b0c03", folder, error)) << error;
    EXPECT_EQ(Entries(folder),
              (std::vector<std::string>{"Other.cda", "Track01.cda", "Track02.cda"}));
    const std::optional<CdTrackFile> second = ReadCdTrackFile(folder + "Track02.cda");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->source, cue);
    EXPECT_EQ(second->track, 2);
    EXPECT_EQ(second->fingerprint, toc->Fingerprint());
    EXPECT_EQ(second->discId, "0a0b0c03");
    EXPECT_FALSE(ReadCdTrackFile(cue));

    // Two sources of the same name never share a folder.
    // Two sources of the same name never share a folder, nor two discs in one drive.
    EXPECT_NE(CdTrackFolderName("/a/disc.cue", "1"), CdTrackFolderName("/b/disc.cue", "1"));
    const std::string drive = CdTrackFolderName("/dev/sr0", "2200fa03");
    EXPECT_EQ(drive.rfind("sr0-", 0), 0u) << drive;
    EXPECT_EQ(drive.substr(drive.size() - 9), "-2200fa03") << drive;
}

TEST_F(CdAudioTest, TrackFileOpensTheWholeDiscAndPlaysTheTrackItIsSoughtTo) {
    CapturedOutput output(dir / "out.wav");
    const std::string folder =
        TrackFolder(MakeDiscImage(dir.path(), "mixed", kMixedDisc, kMixedLeadout));
    TMediaPlayer player;
    player.SetFileName(folder + "Track02.cda");
    player.Open();
    EXPECT_EQ(player.Tracks(), 3);
    EXPECT_EQ(player.Length(), 12000);
    EXPECT_EQ(player.TrackPosition(2), 6000);
    EXPECT_EQ(player.TrackLength(2), 4000);
    // Stopped at the first track's start (the capturing output may count its
    // first gathered buffer as played).
    EXPECT_NEAR(static_cast<double>(player.Position()), 2000, 100);
    EXPECT_EQ(player.LineType(), MixerLineType::CdAudio);

    player.SetPosition(player.TrackPosition(2));
    EXPECT_EQ(player.Position(), 6000);
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return output.FirstSound().has_value(); }, 10000));
    EXPECT_EQ(*output.FirstSound(), DiscTrackLevel(2));
    EXPECT_TRUE(WaitUntil([&] { return player.Position() > 6500; }, 10000));
}

TEST_F(CdAudioTest, DiscPlaysToItsEndAndNotifiesOnce) {
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=false", 1);
    const std::string folder = TrackFolder(MakeDiscImage(dir.path(), "short", {{0}, {150}}, 300));
    TMediaPlayer player;
    int notifications = 0;
    player.OnNotify = [&](TMediaPlayer*) { ++notifications; };
    player.SetFileName(folder + "Track01.cda");
    player.Open();
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return notifications > 0; }, 10000));
    WaitWithMessages(200);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(player.Position(), player.TrackPosition(1) + player.Length());
    EXPECT_EQ(player.Mode(), MediaMode::Stopped);
}

TEST_F(CdAudioTest, TrackOfAGoneOrChangedDiscDoesNotOpen) {
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=false", 1);
    const std::string cue = MakeDiscImage(dir.path(), "disc", {{0}, {150}}, 300);
    const std::string folder = TrackFolder(cue);
    TMediaPlayer player;
    player.SetFileName(folder + "Track02.cda");
    // Another disc in its place: other track starts.
    MakeDiscImage(dir.path(), "disc", {{0}, {200}}, 300);
    EXPECT_THROW(player.Open(), MediaError);
    fs::remove(cue);
    try {
        player.Open();
        ADD_FAILURE() << "opened a track of a deleted image";
    } catch (const MediaError& error) {
        EXPECT_NE(std::string(error.what()).find("Track02.cda"), std::string::npos) << error.what();
    }
    // A .cda that is no track file of ours.
    Put(dir / "Track01.cda", "RIFF....CDDAfmt ");
    player.SetFileName(dir / "Track01.cda");
    EXPECT_THROW(player.Open(), MediaError);
    EXPECT_EQ(player.Mode(), MediaMode::NotReady);
}

TEST_F(CdAudioTest, CdrdaoTocImageReadsLikeItsCueSheet) {
    const std::string cue = MakeDiscImage(dir.path(), "disc", {{0}, {150}}, 300);
    Put(dir / "disc.toc",
        "CD_DA\nTRACK AUDIO\nFILE \"disc.bin\" 0 00:02:00\n"
        "TRACK AUDIO\nFILE \"disc.bin\" 00:02:00 00:02:00\n");
    std::string error;
    const std::optional<CdToc> fromCue = ReadCdToc(cue, error);
    const std::optional<CdToc> fromToc = ReadCdToc(dir / "disc.toc", error);
    ASSERT_TRUE(fromCue && fromToc) << error;
    EXPECT_EQ(fromToc->Fingerprint(), fromCue->Fingerprint());
}

TEST_F(CdAudioTest, HostileTrackFilesAreNoTrackFiles) {
    Put(dir / "long.cda", std::string(8 << 20, 'x'));
    Put(dir / "huge.cda",
        "ZURezoza CD track\nSource=/x.cue\nTrack=99999999999999999999\nToc=1:0,75\n");
    Put(dir / "zero.cda", "ZURezoza CD track\nSource=/x.cue\nTrack=0\nToc=1:0,75\n");
    for (const char* name : {"long.cda", "huge.cda", "zero.cda"}) {
        EXPECT_FALSE(ReadCdTrackFile(dir / name)) << name;
    }
}

TEST_F(CdAudioTest, DataTracksAreSilentAndASeekWhilePlayingLandsInItsTrack) {
    const std::string out = dir / "out.wav";
    CapturedOutput output(out, true);
    const std::string folder =
        TrackFolder(MakeDiscImage(dir.path(), "mixed", {{0}, {150, false}, {300}}, 450));
    TMediaPlayer player;
    player.SetFileName(folder + "Track01.cda");
    player.Open();
    player.SetPosition(player.TrackPosition(2));
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return player.Position() > player.TrackPosition(2) + 300; }, 10000));
    EXPECT_FALSE(output.FirstSound().has_value()) << "a data track sounds as silence";
    // Playing in real time, the data track is still playing: the third track's
    // sound can only come from the seek.
    player.SetPosition(player.TrackPosition(3));
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return output.FirstSound().has_value(); }, 10000));
    EXPECT_EQ(*output.FirstSound(), DiscTrackLevel(3));
}

TEST_F(CdAudioTest, DiscThatCanNoLongerBeReadEndsThePlay) {
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=true", 1);
    const std::string cue = MakeDiscImage(dir.path(), "disc", {{0}}, 3000);
    const std::string folder = TrackFolder(cue);
    TMediaPlayer player;
    int notifications = 0;
    player.OnNotify = [&](TMediaPlayer*) { ++notifications; };
    player.SetFileName(folder + "Track01.cda");
    player.Open();
    // The image loses its sound, as a disc taken out of its drive does.
    ASSERT_EQ(::truncate((dir / "disc.bin").c_str(), 0), 0);
    player.Play();
    // The 40 s disc in real time: it ends seconds after its sound has gone,
    // not as silence to its end.
    ASSERT_TRUE(WaitUntil([&] { return notifications > 0; }, 10000));
    EXPECT_EQ(player.Mode(), MediaMode::Stopped);
}
