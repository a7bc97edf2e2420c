/*
 * Tests TMediaPlayer against media that the fixtures encode into a temporary folder at test time.
 * Opening reports the length, position zero and the stopped mode, and playing to the end calls
 * OnNotify once. Stop and position writes keep or move the position, and bad or non-regular files
 * raise MediaError and leave the mode NotReady. Video reports its size and is drawn on a
 * VideoSurface, and the buttons only report clicks. Most tests choose their sinks through
 * environment variables before opening anything, then work through the fixture's player, folder
 * and notification counter.
 */
#include "platform/mediaplayer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "platform/videosurface.h"
#include "support/files.h"
#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

namespace {

// Each test runs in its own process, so the sinks are chosen before any pipeline
// exists. "Fast" plays faster than real time.
void UseSilentSinks(bool fast) {
    // With sync=false the fake sink takes buffers without waiting for the clock, so a 1.5 s tone
    // ends well before 1.5 s; sync=true holds playback to real time, which the tests that compare
    // positions after a wait need.
    const char* sink = fast ? "fakesink sync=false" : "fakesink sync=true";
    // The same sink description serves both outputs, and the final 1 overwrites any value set
    // earlier in this process.
    setenv("ZUREZOZA_AUDIO_SINK", sink, 1);
    setenv("ZUREZOZA_VIDEO_SINK", sink, 1);
}

// Each test gets a fresh folder and player; notifications counts the OnNotify calls of the tests
// that install a counter.
class MediaPlayerTest : public ::testing::Test {
protected:
    std::string Tone(const std::string& name, int ms, const std::string& encoder) {
        const std::string path = dir / name;
        // EXPECT rather than ASSERT: a failed encode is reported with its name, the path is still
        // returned, and the following Open fails visibly.
        EXPECT_TRUE(MakeTone(path, ms, encoder)) << name;
        return path;
    }

    // The file name has to be set before Open, which throws MediaError for media it cannot open.
    void OpenFile(const std::string& path) {
        player.SetFileName(path);
        player.Open();
    }

    // Declared before player, so the player is destroyed first (members go in reverse order) and
    // releases its medium before the folder's destructor runs.
    TempDir dir;
    TMediaPlayer player;
    int notifications = 0;
};

}  // namespace

TEST_F(MediaPlayerTest, OpensAudioStoppedAtStartWithItsLength) {
    UseSilentSinks(true);
    struct Case {
        const char* name;
        const char* encoder;
    };
    for (const Case& c : {Case{"tone.wav", "wavenc"}, Case{"tone.mp3", "lamemp3enc ! xingmux"},
                          Case{"tone.ogg", "vorbisenc ! oggmux"},
                          // Variable bit rate without a header telling the length:
                          // a rough estimate from the size and the bit rate.
                          Case{"vbr.mp3", "lamemp3enc target=bitrate cbr=false"}}) {
        const std::string path = Tone(c.name, 1500, c.encoder);
        OpenFile(path);
        const double truth = DecodedLengthMs(path);
        // Decoded length is the reference because encoders pad their output; vbr.mp3 has only an
        // estimate, so a truth near 1500 ms allows ±750 ms while the others allow ±50 ms.
        const double tolerance = std::string(c.name) == "vbr.mp3" ? truth * 0.5 : 50.0;
        EXPECT_NEAR(static_cast<double>(player.Length()), truth, tolerance) << c.name;
        EXPECT_EQ(player.Position(), 0) << c.name;
        EXPECT_EQ(player.Mode(), MediaMode::Stopped) << c.name;
        // The mpUsesWindow bit stays clear for sound-only media.
        EXPECT_EQ(player.Capabilities() & mpUsesWindow, 0u) << c.name;
    }
}

// A VBR file with no length header first gets an estimate; once played to the end, Length must
// match the decoded length and the position must sit at the end.
TEST_F(MediaPlayerTest, EstimatedLengthIsTheTrueOneOnceTheMediumHasEnded) {
    UseSilentSinks(true);
    const std::string path = Tone("vbr.mp3", 3000, "lamemp3enc target=bitrate cbr=false");
    OpenFile(path);
    EXPECT_GT(player.Length(), 1500);  // an estimate, but no end before the start
    player.OnNotify = [this](TMediaPlayer*) { ++notifications; };
    player.Play();
    // The notification marks the end; 10 s is generous for 3 s of sound on a sink that does not
    // wait for the clock.
    ASSERT_TRUE(WaitUntil([&] { return notifications > 0; }, 10000));
    EXPECT_NEAR(static_cast<double>(player.Length()), DecodedLengthMs(path), 50.0);
    EXPECT_GT(player.Position(), player.Length() - 2);
}

// After the first notification, 300 ms of message processing gives a duplicate notification time
// to arrive before the count is checked.
TEST_F(MediaPlayerTest, PlaysToTheEndAndNotifiesExactlyOnce) {
    UseSilentSinks(true);
    OpenFile(Tone("tone.mp3", 1000, "lamemp3enc ! xingmux"));
    player.OnNotify = [this](TMediaPlayer* sender) {
        EXPECT_EQ(sender, &player);
        ++notifications;
    };
    player.Play();
    // Play returns at once with the mode Playing; it does not block until the end.
    EXPECT_EQ(player.Mode(), MediaMode::Playing);
    ASSERT_TRUE(WaitUntil([&] { return notifications > 0; }, 10000));
    WaitWithMessages(300);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(player.Mode(), MediaMode::Stopped);
    // The end-of-track test of the play loop relies on the position reaching the end.
    EXPECT_GT(player.Position(), player.Length() - 2);

    // Played again from the start, it notifies again.
    player.SetPosition(0);
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return notifications == 2; }, 10000));
}

// SetNotify(false) covers one play only: the first run ends without a notification even after 300
// ms more, and the second notifies without re-enabling.
TEST_F(MediaPlayerTest, NotifyFalseSilencesOnlyTheNextPlay) {
    UseSilentSinks(true);
    OpenFile(Tone("tone.wav", 500, "wavenc"));
    player.OnNotify = [this](TMediaPlayer*) { ++notifications; };
    player.SetNotify(false);
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return player.Mode() == MediaMode::Stopped; }, 10000));
    WaitWithMessages(300);
    EXPECT_EQ(notifications, 0);

    player.SetPosition(0);
    player.Play();
    EXPECT_TRUE(WaitUntil([&] { return notifications == 1; }, 10000));
}

TEST_F(MediaPlayerTest, StopKeepsThePositionAndPlayContinuesThere) {
    // Real-time sinks make the position follow the wall clock, so 600 ms of play lands between 300
    // and 1500 ms.
    UseSilentSinks(false);
    OpenFile(Tone("tone.wav", 2000, "wavenc"));
    player.OnNotify = [this](TMediaPlayer*) { ++notifications; };
    player.Play();
    WaitWithMessages(600);
    player.Stop();
    EXPECT_EQ(player.Mode(), MediaMode::Stopped);
    const int64_t stoppedAt = player.Position();
    EXPECT_GT(stoppedAt, 300);
    EXPECT_LT(stoppedAt, 1500);
    WaitWithMessages(400);
    // 400 ms after Stop the position has moved at most 30 ms, so the stopped medium does not run
    // on.
    EXPECT_NEAR(static_cast<double>(player.Position()), static_cast<double>(stoppedAt), 30.0);
    EXPECT_EQ(notifications, 0);  // a stopped play does not complete

    player.Play();
    WaitWithMessages(200);
    // stoppedAt exceeds 300, so a restart from 0 would be near 200 ms after this wait and fail the
    // check; only continuing from stoppedAt passes.
    EXPECT_GT(player.Position(), stoppedAt);
    // The rest of the 2000 ms tone then ends and notifies within 5 s.
    EXPECT_TRUE(WaitUntil([&] { return notifications == 1; }, 5000));
}

// Writing the position while playing stops the medium and reports the new position at once,
// without a notification.
TEST_F(MediaPlayerTest, PositionWriteStopsAndSeeks) {
    UseSilentSinks(false);
    OpenFile(Tone("tone.ogg", 3000, "vorbisenc ! oggmux"));
    player.OnNotify = [this](TMediaPlayer*) { ++notifications; };
    player.Play();
    WaitWithMessages(300);
    player.SetPosition(2000);
    EXPECT_EQ(player.Mode(), MediaMode::Stopped);
    EXPECT_EQ(player.Position(), 2000);
    WaitWithMessages(400);
    EXPECT_NEAR(static_cast<double>(player.Position()), 2000.0, 30.0);
    EXPECT_EQ(notifications, 0);

    // Beyond the end is the end.
    player.SetPosition(99999);
    // The position is clamped, so 99999 ms on a 3000 ms file reads back as Length.
    EXPECT_EQ(player.Position(), player.Length());
}

// Five bad inputs: a missing file, 4096 filler bytes plus text, an empty file, the first 30 bytes
// of a valid WAV (fewer than its 44-byte header) and a directory.
TEST_F(MediaPlayerTest, BadFilesGiveAnErrorTextAndLeaveNothingOpen) {
    UseSilentSinks(true);
    const std::string garbage = dir / "garbage.mp3";
    std::ofstream(garbage) << std::string(4096, '\x5a') << "not a medium";
    const std::string empty = dir / "empty.wav";
    std::ofstream(empty).close();
    const std::string wav = Tone("whole.wav", 500, "wavenc");
    const std::string truncated = dir / "truncated.wav";
    std::ofstream(truncated) << ReadWholeFile(wav).substr(0, 30);

    // One player is reused for every path, so each failed Open must leave it NotReady for the
    // next.
    for (const std::string& path : {dir / "missing.mp3", garbage, empty, truncated, dir.path()}) {
        player.SetFileName(path);
        try {
            player.Open();
            ADD_FAILURE() << "opened " << path;
        } catch (const MediaError& error) {
            EXPECT_STRNE(error.what(), "") << path;
        }
        EXPECT_EQ(player.Mode(), MediaMode::NotReady) << path;
    }
}

TEST_F(MediaPlayerTest, AnythingButARegularFileIsRefusedAtOnce) {
    UseSilentSinks(true);
    // Released after 5 s, so that an open that waits on it fails instead of hanging.
    const ReleasedFifo fifo(dir / "fifo.mp3", std::chrono::milliseconds(5000));
    ASSERT_TRUE(fifo.created);
    // A link with a .wav name pointing at a device: it must be refused by what it points to, not
    // by its name.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.wav");
    for (const std::string& path : {fifo.path(), dir / "zero.wav", std::string("/dev/null")}) {
        QElapsedTimer clock;
        clock.start();
        player.SetFileName(path);
        try {
            player.Open();
            ADD_FAILURE() << "opened " << path;
        } catch (const MediaError& error) {
            EXPECT_EQ(error.what(), path + " is not a file that can be played");
        }
        // 1000 ms is far below the fifo's 5000 ms release, so an Open that read the fifo before
        // refusing it fails here.
        EXPECT_LT(clock.elapsed(), 1000) << path;
        EXPECT_EQ(player.Mode(), MediaMode::NotReady) << path;
    }
}

// No sinks are set because nothing is ever opened: Play, Stop, Length and SetPosition throw, while
// Position, Mode and Capabilities return neutral values.
TEST_F(MediaPlayerTest, OperationsNeedAnOpenMedium) {
    const auto expectNotOpen = [](auto operation) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const MediaError& error) {
            EXPECT_STREQ(error.what(), "No MCI device open");
        }
    };
    expectNotOpen([&] { player.Play(); });
    expectNotOpen([&] { player.Stop(); });
    expectNotOpen([&] { player.Length(); });
    expectNotOpen([&] { player.SetPosition(10); });
    EXPECT_EQ(player.Position(), 0);
    EXPECT_EQ(player.Mode(), MediaMode::NotReady);
    EXPECT_EQ(player.Capabilities(), 0u);
    player.Close();  // closing nothing is fine
}

// The first tone lasts 300 ms and would end inside the 800 ms wait if it were still playing; no
// notification means closing it dropped its end, and the 2000 ms length shows the second file is
// open.
TEST_F(MediaPlayerTest, ReplacedMediumNeverNotifies) {
    UseSilentSinks(true);
    const std::string first = Tone("first.wav", 300, "wavenc");
    const std::string second = Tone("second.wav", 2000, "wavenc");
    player.OnNotify = [this](TMediaPlayer*) { ++notifications; };
    OpenFile(first);
    player.Play();
    OpenFile(second);  // closes the first while it plays
    WaitWithMessages(800);
    EXPECT_EQ(notifications, 0);
    EXPECT_NEAR(static_cast<double>(player.Length()), 2000.0, 50.0);
}

TEST_F(MediaPlayerTest, VideoHasItsSizeAndIsDrawnOnTheSurface) {
    // Only the sound goes to a fake sink; the picture goes to the surface given by SetDisplay
    // before Open.
    setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=false", 1);
    const std::string video = dir / "clip.mkv";
    ASSERT_TRUE(MakeVideo(video, 10, 640, 480));
    VideoSurface surface;
    surface.resize(320, 240);
    surface.show();
    player.SetDisplay(&surface);
    OpenFile(video);
    EXPECT_NE(player.Capabilities() & mpUsesWindow, 0u);
    // DisplayRect reports the video's own 640 × 480 although the surface is 320 × 240.
    EXPECT_EQ(player.DisplayRect(), QRect(0, 0, 640, 480));
    // 10 frames at 25 per second make 400 ms.
    EXPECT_NEAR(static_cast<double>(player.Length()), 400.0, 50.0);

    player.OnNotify = [this](TMediaPlayer*) { ++notifications; };
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return notifications == 1; }, 10000));
    // The last frame drawn keeps the video's size, not the surface's.
    EXPECT_EQ(surface.Frame().size(), QSize(640, 480));

    player.SetDisplayRect(QRect(0, 0, 320, 240));
    // The rectangle set on the player is passed on to the surface unchanged.
    EXPECT_EQ(surface.DrawRect(), QRect(0, 0, 320, 240));
    player.Close();
    // Closing clears the frame on the surface.
    EXPECT_TRUE(surface.Frame().isNull());
}

TEST_F(MediaPlayerTest, ButtonsOnlyReportClicks) {
    std::vector<MediaButton> clicked;
    // Each click must reach OnClick with doDefault still true; the handler only records the
    // button.
    player.OnClick = [&](TMediaPlayer* sender, MediaButton button, bool& doDefault) {
        EXPECT_EQ(sender, &player);
        EXPECT_TRUE(doDefault);
        clicked.push_back(button);
    };
    const std::vector<MediaButton> visible = {
        MediaButton::Play, MediaButton::Stop, MediaButton::Next,  MediaButton::Prev,
        MediaButton::Step, MediaButton::Back, MediaButton::Record};
    // Every one of the seven visible buttons needs an accessible name and an icon, and clicking
    // them in order must record them in the same order.
    for (const MediaButton button : visible) {
        QToolButton* widget = player.Button(button);
        ASSERT_NE(widget, nullptr);
        EXPECT_FALSE(widget->accessibleName().isEmpty());
        EXPECT_FALSE(widget->icon().isNull());
        widget->click();
    }
    EXPECT_EQ(clicked, visible);
    // Pause and Eject have no widget at all.
    EXPECT_EQ(player.Button(MediaButton::Pause), nullptr);
    EXPECT_EQ(player.Button(MediaButton::Eject), nullptr);
    EXPECT_EQ(player.Mode(), MediaMode::NotReady);  // no action of its own
}
