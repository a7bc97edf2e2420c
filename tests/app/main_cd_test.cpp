#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "app/main.h"
#include "platform/cdaudio.h"
#include "platform/mediaplayer.h"
#include "tests/app/playerfixture.h"

namespace fs = std::filesystem;

namespace {

// The freeDB disc id worked out the classic way, straight from the sectors:
// digit sums of the track starts in whole seconds (lead-in included) and the
// playing time between the first track and the lead-out.
std::string ClassicDiscId(const std::vector<DiscTrack>& tracks, int32_t leadout) {
    int sum = 0;
    for (const DiscTrack& track : tracks) {
        for (int seconds = (track.start + 150) / 75; seconds > 0; seconds /= 10) {
            sum += seconds % 10;
        }
    }
    const int seconds = (leadout + 150) / 75 - (tracks.front().start + 150) / 75;
    char id[16];
    std::snprintf(
        id, sizeof id, "%08x",
        static_cast<unsigned>((sum % 255) << 24 | seconds << 8 | static_cast<int>(tracks.size())));
    return id;
}

class CdPlayerOnDesktop : public PlayerOnDesktop {
protected:
    // The folder the player keeps the track files of `source` in.
    std::string TrackFolder(const std::string& source) {
        return UserDataDir() + "discs/" + CdTrackFolderName(source) + "/";
    }
};

}  // namespace

TEST_F(CdPlayerOnDesktop, DiscImagePlaysItsSoundTracksOneAfterAnother) {
    UseSink(false);
    // One second a track; the first starts after the lead-in's end, and the
    // third holds data.
    const std::vector<DiscTrack> tracks = {{32}, {107}, {182, false}};
    const std::string cue = MakeDiscImage(dir.path(), "album", tracks, 300);
    QElapsedTimer clock;
    std::vector<qint64> startedAt;
    Start({cue});
    QObject::connect(form.get(), &TMainForm::TrackStarted,
                     [&] { startedAt.push_back(clock.elapsed()); });
    clock.start();
    ASSERT_TRUE(AwaitLoopEnd(15000));

    const std::string folder = TrackFolder(cue);
    EXPECT_EQ(started, (std::vector<std::string>{folder + "Track01.cda", folder + "Track02.cda"}));
    ASSERT_EQ(startedAt.size(), 2u);
    // The first track ends with its own length, not with the rest of the disc.
    EXPECT_LT(startedAt[1] - startedAt[0], 2500);
    EXPECT_EQ(form->inflab->text().toStdString(), "Disc ID: " + ClassicDiscId(tracks, 300));
    EXPECT_EQ(form->infobtn->text(), QStringLiteral("&Search freeDB"));
    EXPECT_EQ(form->CdTrack, 2);
    EXPECT_TRUE(form->Label7->isVisible());
    EXPECT_EQ(form->tnum->text(), QStringLiteral("2"));
    EXPECT_EQ(form->Label4->text(), QStringLiteral("1s"));
    EXPECT_EQ(form->trknam->text(), QStringLiteral("No freeDB Information Yet"));
}

TEST_F(CdPlayerOnDesktop, BackNeverLeavesTheTrackAndTheDisplayCountsFromItsStart) {
    UseSink(false);
    const std::string cue = MakeDiscImage(dir.path(), "album", {{0}, {750}, {1500}}, 2250);
    bool doDefault = true;
    int64_t start = -1;
    int64_t afterBack = -1;
    QString played, length, track, discLength;
    Start({cue, "-r"});
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        QTimer::singleShot(1500, [&] {
            TMediaPlayer& player = *form->MediaPlayer1;
            start = player.TrackPosition(form->CdTrack);
            form->MediaPlayer1Click(MediaButton::Back, doDefault);
            afterBack = player.Position();
            form->UpdateDisplay();
            played = form->Label1->text();
            length = form->Label4->text();
            track = form->tnum->text();
            discLength = form->Label3->text();
            form->MediaPlayer1Click(MediaButton::Stop, doDefault);
        });
    });
    ASSERT_TRUE(AwaitLoopEnd(10000));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_GE(afterBack, start);
    EXPECT_LT(afterBack, start + 1000);
    EXPECT_EQ(played, QStringLiteral("0s"));
    EXPECT_EQ(length, QStringLiteral("10s"));
    EXPECT_EQ(track, QString::number(form->CdTrack));
    EXPECT_EQ(discLength, QStringLiteral("30s"));
}

TEST_F(CdPlayerOnDesktop, TrackOfAGoneDiscIsReportedAndTheListGoesOn) {
    UseSink(true);
    MessageRecorder recorder(true);
    const std::string cue = MakeDiscImage(dir.path(), "gone", {{0}}, 75);
    Start({cue});
    ASSERT_TRUE(AwaitLoopEnd(15000));
    Finish();
    const std::string track = TrackFolder(cue) + "Track01.cda";
    fs::remove(cue);
    fs::create_directories(dir / "list");
    fs::copy_file(track, dir / "list/Track01.cda");
    const std::string after = Tone("list/z.wav", 100);
    started.clear();
    Start({dir / "list"});
    ASSERT_TRUE(AwaitLoopEnd(15000));
    EXPECT_EQ(started, std::vector<std::string>{after});
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_NE(recorder.shown[0].text.find("Track01.cda"), std::string::npos)
        << recorder.shown[0].text;
}

TEST_F(CdPlayerOnDesktop, MissingDiscIsReportedAndNothingPlays) {
    MessageRecorder recorder(true);
    Put(dir / "empty.cue", "REM no tracks\n");
    Start({dir / "empty.cue"});
    ASSERT_TRUE(WaitUntil([&] { return !recorder.shown.empty(); }, 5000));
    WaitWithMessages(600);
    EXPECT_TRUE(form->Playlist.empty());
    EXPECT_TRUE(started.empty());
}

TEST_F(CdPlayerOnDesktop, LoopPlaysACdTrackAgainFromItsStart) {
    UseSink(false);
    const std::string cue = MakeDiscImage(dir.path(), "album", {{0}, {75}}, 750);
    Start({cue});
    form->CheckBox1->setChecked(true);
    bool doDefault = true;
    int64_t intoTrack = -1;
    bool playing = false;
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        QTimer::singleShot(1700, [&] {
            intoTrack = form->MediaPlayer1->Position() - form->MediaPlayer1->TrackPosition(1);
            playing = form->Playing;
            form->MediaPlayer1Click(MediaButton::Stop, doDefault);
        });
    });
    ASSERT_TRUE(AwaitLoopEnd(10000));
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(form->CdTrack, 1);
    EXPECT_TRUE(playing);
    EXPECT_GE(intoTrack, 0);
    EXPECT_LT(intoTrack, 1000);
}
