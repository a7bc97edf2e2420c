/*
 * Drives the main window through disc images: the tests write cue sheets and raw images, play
 * them, and check the track files, disc id, labels, looping and Back. For the freeDB look-up, the
 * fixture points the player at a local web server through an environment variable. It also hands
 * the player its own disc-information and chooser dialogs through global pointers, then plays the
 * disc in real time while a search is pressed. The disc id the player shows is checked against one
 * worked out here from the sector numbers alone.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/main.h"
#include "cd/discinf.h"
#include "cd/freedb.h"
#include "dialogs/verbopts.h"
#include "platform/cdaudio.h"
#include "platform/mediaplayer.h"
#include "tests/app/playerfixture.h"
#include "tests/httpserver.h"

namespace fs = std::filesystem;

namespace {

// The freeDB disc id worked out the classic way, straight from the sectors:
// digit sums of the track starts in whole seconds (lead-in included) and the
// playing time between the first track and the lead-out.
std::string ClassicDiscId(const std::vector<DiscTrack>& tracks, int32_t leadout) {
    // Sectors are frames of 75 a second, and the 150 frames of lead-in are added before dividing.
    // For kDisc, starts 0 and 750 give 2 s and 12 s, with digit sums 2 and 3, so the sum is 5.
    // Lead-out 1500 gives 22 s, minus 2 s leaves 20 s. With 2 tracks the value is 0x05001402,
    // printed as 05001402.
    int sum = 0;
    for (const DiscTrack& track : tracks) {
        // Adds up the decimal digits of the track's start in whole seconds, dropping the last
        // digit on each step.
        for (int seconds = (track.start + 150) / 75; seconds > 0; seconds /= 10) {
            sum += seconds % 10;
        }
    }
    // The playing time is measured from the first track's start, not from sector zero.
    const int seconds = (leadout + 150) / 75 - (tracks.front().start + 150) / 75;
    char id[16];
    std::snprintf(
        id, sizeof id, "%08x",
        static_cast<unsigned>((sum % 255) << 24 | seconds << 8 | static_cast<int>(tracks.size())));
    return id;
}

// The disc the freeDB tests play: two sound tracks of 10 s from the first
// possible sector, so freeDB sees frame offsets 150 and 900 and a disc of 22 s.
const std::vector<DiscTrack> kDisc = {{0}, {750}};
constexpr int32_t kDiscLeadout = 1500;

// A web server's page holding the freeDB entry of kDisc, in lines ending in LF.
std::string FreeDbPage(const std::string& discTitle, const std::string& firstTitle) {
    // The frame offsets 150 and 900 and the 22 s match kDisc, so the page describes the disc being
    // played.
    return "<html><head><title>freeDB</title></head><body><pre>\n"
           "# xmcd\n#\n# Track frame offsets:\n#\t150\n#\t900\n#\n"
           "# Disc length: 22 seconds\n#\n"
           "DTITLE=" +
           discTitle + "\nDYEAR=1999\nTTITLE0=" + firstTitle +
           "\nTTITLE1=Second Song\nEXTD=Line one\\nLine two\nEXTT0=\nEXTT1=\nPLAYORDER=\n"
           "</pre></body></html>\n";
}

// What a server that does not know the disc in a category says, with status 200.
HttpReply NotKnownPage() {
    // A not-found answer that still carries status 200: the search is expected to pass over it by
    // content and go on to the next category.
    return OkReply("<html><body><h1>404 Not Found</h1>No such entry.</body></html>\n");
}

class CdPlayerOnDesktop : public PlayerOnDesktop {
protected:
    void SetUp() override {
        PlayerOnDesktop::SetUp();
        // The player reaches its disc-information and chooser dialogs through these global
        // pointers. Pointing them at fixture members lets the tests read and drive the very
        // objects it uses.
        dscinf = &info;
        kqchklist = &chooser;
        // Routes the player's freeDB requests to the local test server.
        setenv(kFreeDbUrlVariable, server.Url("").c_str(), 1);
    }

    void TearDown() override {
        PlayerOnDesktop::TearDown();
        // The pointers are cleared only after the base teardown, so they still name live objects
        // while that teardown runs.
        kqchklist = nullptr;
        dscinf = nullptr;
    }

    // The folder the player keeps the track files of the disc `tracks` in `source` in.
    std::string TrackFolder(const std::string& source, const std::vector<DiscTrack>& tracks,
                            int32_t leadout) {
        // Track files of a disc sit under the user data folder, in a folder named from the image
        // path and the classic disc id.
        return UserDataDir() + "discs/" +
               CdTrackFolderName(source, ClassicDiscId(tracks, leadout)) + "/";
    }

    // Plays kDisc in real time and, a moment into its first track, runs `act` as
    // the user would while the track plays; then stops the player.
    void WhileFirstTrackPlays(const std::function<void()>& act) {
        UseSink(false);
        Start({MakeDiscImage(dir.path(), "album", kDisc, kDiscLeadout)});
        // acted makes act run once, even if another track starts before the stop takes effect.
        bool acted = false;
        // The connection and the timer are tied to this local object, so Qt drops them when the
        // function returns. They cannot fire later against references that no longer exist.
        QObject context;
        QObject::connect(form.get(), &TMainForm::TrackStarted, &context, [&] {
            if (acted) {
                return;
            }
            acted = true;
            // 300 ms into the track, act runs and the player is then stopped, which ends the play
            // loop awaited below.
            QTimer::singleShot(300, &context, [&] {
                act();
                bool doDefault = true;
                form->MediaPlayer1Click(MediaButton::Stop, doDefault);
            });
        });
        ASSERT_TRUE(AwaitLoopEnd(20000));
        // Fails if no track ever started, because act would then not have run.
        ASSERT_TRUE(acted);
    }

    // Presses Alt+S on the window, as the user asks for the look-up with the
    // info button's mnemonic, and waits until the look-up has ended.
    void PressSearchKey() {
        ASSERT_TRUE(ActivateWindow(*form));
        // Alt+S is the mnemonic of the info button's &Search freeDB caption.
        PressKey(form.get(), Qt::Key_S, Qt::AltModifier, QStringLiteral("s"));
        // The test waits for both a request and the end of the search, so the check cannot pass
        // before the search has begun.
        ASSERT_TRUE(WaitUntil(
            [&] { return !server.RequestedPaths().empty() && !form->FreeDbSearching; }, 15000));
    }

    // The paths of the look-up of the disc in the first `count` categories, in order.
    std::vector<std::string> CategoryPaths(size_t count) const {
        std::vector<std::string> paths;
        for (size_t m = 0; m < count; ++m) {
            // Paths follow FreeDbCategories order, so comparing with this list also checks the
            // order of the requests.
            paths.push_back("/freedb/" + std::string(FreeDbCategories[m]) + "/" + discId);
        }
        return paths;
    }

    std::vector<std::string> MemoLines() const {
        return SplitLines(info.Memo1->toPlainText().toStdString());
    }

    // 05001402 for kDisc, as traced in ClassicDiscId.
    const std::string discId = ClassicDiscId(kDisc, kDiscLeadout);
    TestHttpServer server;
    Tdscinf info;
    Tkqchklist chooser;
};

}  // namespace

TEST_F(CdPlayerOnDesktop, DiscImagePlaysItsSoundTracksOneAfterAnother) {
    UseSink(false);
    // One second a track; the first starts after the lead-in's end, and the
    // third holds data.
    const std::vector<DiscTrack> tracks = {{32}, {107}, {182, false}};
    // Starts 32, 107 and 182 are 75 frames apart, one second each, and lead-out 300 ends the data
    // track.
    const std::string cue = MakeDiscImage(dir.path(), "album", tracks, 300);
    QElapsedTimer clock;
    std::vector<qint64> startedAt;
    Start({cue});
    QObject::connect(form.get(), &TMainForm::TrackStarted,
                     [&] { startedAt.push_back(clock.elapsed()); });
    clock.start();
    ASSERT_TRUE(AwaitLoopEnd(15000));

    const std::string folder = TrackFolder(cue, tracks, 300);
    // Only the two sound tracks play, each from a .cda file in the disc's track folder; the data
    // track is skipped.
    EXPECT_EQ(started, (std::vector<std::string>{folder + "Track01.cda", folder + "Track02.cda"}));
    ASSERT_EQ(startedAt.size(), 2u);
    // The first track ends with its own length, not with the rest of the disc.
    EXPECT_LT(startedAt[1] - startedAt[0], 2500);
    // The id counts the data track too. Starts of 2, 3 and 4 s give a digit sum of 9, lead-out 6 s
    // minus 2 s gives 4, and there are three tracks, so the id is 09000403.
    EXPECT_EQ(form->inflab->text().toStdString(), "Disc ID: " + ClassicDiscId(tracks, 300));
    EXPECT_EQ(form->infobtn->text(), QStringLiteral("&Search freeDB"));
    // After the loop, CdTrack still names the last sound track played, and Label4 shows its
    // one-second length.
    EXPECT_EQ(form->CdTrack, 2);
    EXPECT_TRUE(form->Label7->isVisible());
    EXPECT_EQ(form->tnum->text(), QStringLiteral("2"));
    EXPECT_EQ(form->Label4->text(), QStringLiteral("1s"));
    EXPECT_EQ(form->trknam->text(), QStringLiteral("No freeDB Information Yet"));
}

TEST_F(CdPlayerOnDesktop, BackNeverLeavesTheTrackAndTheDisplayCountsFromItsStart) {
    UseSink(false);
    // Three tracks of 750 frames, 10 s each, with a lead-out at 2250: a disc of 30 s.
    const std::string cue = MakeDiscImage(dir.path(), "album", {{0}, {750}, {1500}}, 2250);
    bool doDefault = true;
    int64_t start = -1;
    int64_t afterBack = -1;
    QString played, length, track, discLength;
    Start({cue, "-r"});
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        // Back is pressed 1.5 s into the first track. The display is refreshed at once, so the
        // labels read the position straight after it.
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
    // Stopping right after Back means only one track start is recorded.
    ASSERT_EQ(started.size(), 1u);
    // Back stayed in the current track and went to its own start, within one second after
    // TrackPosition.
    EXPECT_GE(afterBack, start);
    EXPECT_LT(afterBack, start + 1000);
    // Played time counts from the track's start, while Label3 gives the whole disc's 30 s.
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
    // Finish ends the first session. The image is then deleted, so the copied .cda refers to a
    // disc that is gone.
    Finish();
    const std::string track = TrackFolder(cue, {{0}}, 75) + "Track01.cda";
    fs::remove(cue);
    fs::create_directories(dir / "list");
    fs::copy_file(track, dir / "list/Track01.cda");
    // z.wav comes after Track01.cda in name order, so the gone track comes first and the list must
    // go on past it.
    const std::string after = Tone("list/z.wav", 100);
    started.clear();
    Start({dir / "list"});
    ASSERT_TRUE(AwaitLoopEnd(15000));
    EXPECT_EQ(started, std::vector<std::string>{after});
    // Exactly one message is shown, and it names the track file that could not be played.
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_NE(recorder.shown[0].text.find("Track01.cda"), std::string::npos)
        << recorder.shown[0].text;
}

TEST_F(CdPlayerOnDesktop, MissingDiscIsReportedAndNothingPlays) {
    MessageRecorder recorder(true);
    // A sheet with no TRACK lines holds no disc.
    Put(dir / "empty.cue", "REM no tracks\n");
    Start({dir / "empty.cue"});
    ASSERT_TRUE(WaitUntil([&] { return !recorder.shown.empty(); }, 5000));
    // Gives a wrongly queued track time to start before the checks.
    WaitWithMessages(600);
    EXPECT_TRUE(form->Playlist.empty());
    EXPECT_TRUE(started.empty());
}

TEST_F(CdPlayerOnDesktop, LoopPlaysACdTrackAgainFromItsStart) {
    UseSink(false);
    // Track 1 lasts 75 frames, one second; track 2 lasts nine seconds.
    const std::string cue = MakeDiscImage(dir.path(), "album", {{0}, {75}}, 750);
    Start({cue});
    form->CheckBox1->setChecked(true);
    bool doDefault = true;
    int64_t intoTrack = -1;
    bool playing = false;
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        // At 1.7 s the one-second first track has ended once. A position under one second into it
        // shows it restarted from its own start instead of going on to track 2.
        QTimer::singleShot(1700, [&] {
            intoTrack = form->MediaPlayer1->Position() - form->MediaPlayer1->TrackPosition(1);
            playing = form->Playing;
            form->MediaPlayer1Click(MediaButton::Stop, doDefault);
        });
    });
    ASSERT_TRUE(AwaitLoopEnd(10000));
    // The repeat adds no new entry to started.
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(form->CdTrack, 1);
    EXPECT_TRUE(playing);
    EXPECT_GE(intoTrack, 0);
    EXPECT_LT(intoTrack, 1000);
}

TEST_F(CdPlayerOnDesktop, LoopPlaysTheDiscsLastTrackAgainFromItsOwnStart) {
    // The disc once through, fast, for its track files; then its last track alone.
    UseSink(true);
    const std::vector<DiscTrack> tracks = {{0}, {75}};
    const std::string cue = MakeDiscImage(dir.path(), "album", tracks, 150);
    Start({cue});
    ASSERT_TRUE(AwaitLoopEnd(10000));
    Finish();
    started.clear();
    UseSink(false);
    // Track02.cda is played alone from the folder that the first pass filled.
    Start({TrackFolder(cue, tracks, 150) + "Track02.cda"});
    form->CheckBox1->setChecked(true);
    bool doDefault = true;
    int64_t intoTrack = -1;
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        QTimer::singleShot(1600, [&] {
            // Track 2 starts at frame 75, so a loop that restarts it lands, 1.6 s in, less than
            // one second past that start.
            intoTrack = form->MediaPlayer1->Position() - form->MediaPlayer1->TrackPosition(2);
            form->MediaPlayer1Click(MediaButton::Stop, doDefault);
        });
    });
    ASSERT_TRUE(AwaitLoopEnd(10000));
    EXPECT_EQ(form->CdTrack, 2);
    EXPECT_GE(intoTrack, 0) << "the disc's first track played instead";
    EXPECT_LT(intoTrack, 1000);
}

TEST_F(CdPlayerOnDesktop, DiscWhoseFirstTrackIsNotOneHasTheClassicIdentifier) {
    UseSink(true);
    const std::string bin = dir / "late.bin";
    // truncate fails on a file that does not exist, which confirms the image starts out absent.
    ASSERT_EQ(::truncate(bin.c_str(), 0), -1);  // not there yet
    Put(bin, "");
    // 300 sectors of 2352 bytes, the size of a raw CD audio sector, make 4 s of sound.
    ASSERT_EQ(::truncate(bin.c_str(), 300 * 2352), 0);
    // Numbering starts at track 02, and track 03 begins 2 s, that is 150 frames, in.
    Put(dir / "late.cue",
        "FILE \"late.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n");
    Start({dir / "late.cue"});
    ASSERT_TRUE(AwaitLoopEnd(15000));
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(fs::path(started[0]).filename(), "Track02.cda");
    // The id uses the tracks as found, at frames 0 and 150. Digit sums 2 and 4 give 6, 6 s minus 2
    // s gives 4, and there are two tracks, so the id is 06000402.
    EXPECT_EQ(form->inflab->text().toStdString(), "Disc ID: " + ClassicDiscId({{0}, {150}}, 300));
}

TEST_F(CdPlayerOnDesktop, DiscKnownInOneCategoryIsShownWithoutAskingAndNamesTheTrack) {
    // Every path other than the jazz entry answers with the status-200 not-known page.
    server.ServeOthers(NotKnownPage());
    server.Serve("/freedb/jazz/" + discId, OkReply(FreeDbPage("Artist B / Album C", "Song A")));
    // If the chooser opens, the driver clicks Button3 and records that it ran.
    ModalDriver<Tkqchklist> driver([](Tkqchklist& shown) { shown.Button3->click(); });
    std::string caption;
    WhileFirstTrackPlays([&] {
        PressSearchKey();
        caption = form->trknam->text().toStdString();
    });

    EXPECT_FALSE(driver.ran) << "no chooser for a single match";
    // Categories that do not know the disc are passed over; a find does not end the search.
    EXPECT_EQ(server.RequestedPaths(), CategoryPaths(FreeDbCategories.size()));
    // The memo heads the entry with its category in capitals and adds each track's length. Its 20
    // s matches the playing time worked out from the sectors, not the page's 22 s. The \n inside
    // EXTD becomes separate lines.
    EXPECT_EQ(MemoLines(), (std::vector<std::string>{
                               ":==================: JAZZ :==================:",
                               "Disc length: 20s",
                               "DTITLE=Artist B / Album C",
                               "DYEAR=1999",
                               "TRACK 1=Song A  <10s>",
                               "TRACK 2=Second Song  <10s>",
                               "Line one",
                               "Line two",
                           }));
    EXPECT_TRUE(info.isVisible());
    EXPECT_EQ(info.windowTitle().toStdString(), "Information for Disc ID " + discId);
    // The caption joins the playing track's title with DTITLE.
    EXPECT_EQ(caption, "Song A / Artist B / Album C");
    // Once the look-up is over, the button returns to its search caption.
    EXPECT_EQ(form->infobtn->text().toStdString(), "&Search freeDB");
}

TEST_F(CdPlayerOnDesktop, DiscKnownInTwoCategoriesLetsTheUserChoose) {
    server.ServeOthers(NotKnownPage());
    server.Serve("/freedb/rock/" + discId,
                 OkReply(FreeDbPage("Rock Artist / Rock Album", "Rock Song")));
    server.Serve("/freedb/misc/" + discId,
                 OkReply(FreeDbPage("Misc Artist / Misc Album", "Misc Song")));
    std::vector<std::string> offered;
    // Records the rows offered, then selects the second row and clicks Button2.
    ModalDriver<Tkqchklist> driver([&](Tkqchklist& shown) {
        EXPECT_EQ(shown.windowTitle().toStdString(), "FreeDB Entries Found");
        const QAbstractItemModel* rows = shown.ListBox1->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            offered.push_back(rows->data(rows->index(row, 0)).toString().toStdString());
        }
        shown.ListBox1->setCurrentIndex(rows->index(1, 0));
        shown.Button2->click();
    });
    std::string caption;
    WhileFirstTrackPlays([&] {
        PressSearchKey();
        caption = form->trknam->text().toStdString();
    });

    ASSERT_TRUE(driver.ran);
    // Rows come in the order the categories were asked, each as the category in capitals and the
    // DTITLE.
    EXPECT_EQ(offered, (std::vector<std::string>{"ROCK : Rock Artist / Rock Album",
                                                 "MISC : Misc Artist / Misc Album"}));
    const std::vector<std::string> lines = MemoLines();
    ASSERT_GE(lines.size(), 3u);
    // The memo and the caption hold the chosen second entry.
    EXPECT_EQ(lines[0], ":==================: MISC :==================:");
    EXPECT_EQ(lines[2], "DTITLE=Misc Artist / Misc Album");
    EXPECT_TRUE(info.isVisible());
    EXPECT_EQ(caption, "Misc Song / Misc Artist / Misc Album");
}

TEST_F(CdPlayerOnDesktop, HttpErrorEndsTheSearchWithItsReasonAndNothingChosen) {
    // Every request gets an HTTP 404 status.
    server.ServeOthers(StatusReply("HTTP/1.0 404 Not Found"));
    std::string caption;
    WhileFirstTrackPlays([&] {
        PressSearchKey();
        caption = form->trknam->text().toStdString();
    });

    const std::vector<std::string> asked = CategoryPaths(1);
    // An HTTP error stops the search at the first category, unlike a status-200 not-known page.
    EXPECT_EQ(server.RequestedPaths(), asked);
    // The memo keeps the wait line with the URL asked, followed by the reason from the status
    // line.
    EXPECT_EQ(MemoLines(), (std::vector<std::string>{
                               "Please wait - downloading from " + server.Url(asked[0]) + " ...",
                               "Not Found",
                           }));
    EXPECT_FALSE(info.isVisible());
    EXPECT_EQ(info.windowTitle().toStdString(), "Information for Disc ID " + discId);
    EXPECT_EQ(caption, "No freeDB Information Yet");
    EXPECT_EQ(form->infobtn->text().toStdString(), "&Search freeDB");
    // The information window is gone; the reason stays with the button.
    EXPECT_TRUE(form->infobtn->toolTip().endsWith(QStringLiteral("Last freeDB search: Not Found")))
        << form->infobtn->toolTip().toStdString();
}

TEST_F(CdPlayerOnDesktop, DiscInformationIsPlacedOnTheScreen) {
    Start({});
    // The main window at the top of the screen: there is no room above it.
    form->move(form->x(), 0);
    // The result is not asserted; the checks below hold for wherever the window ends up.
    WaitUntil([&] { return form->frameGeometry().top() <= 30; }, 2000);
    info.resize(400, 300);
    // The info window is expected to stay on the screen and to go below the main window, since
    // nothing fits above it.
    form->PlaceDiscInformation();
    const QRect available = form->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(info.frameGeometry().topLeft()))
        << info.frameGeometry().top() << " " << available.top();
    EXPECT_GE(info.y(), form->frameGeometry().bottom());
}

TEST_F(CdPlayerOnDesktop, SecondClickWhileTheSearchWaitsAsksNothingMore) {
    HttpReply late = OkReply(FreeDbPage("Artist B / Album C", "Song A"));
    // The rock entry answers after one second, long enough for the second click to arrive during
    // the search.
    late.delayMs = 1000;
    server.ServeOthers(NotKnownPage());
    server.Serve("/freedb/rock/" + discId, late);
    std::string buttonAtSecondClick;
    WhileFirstTrackPlays([&] {
        // This timer is armed before the first click, so it fires while that click's search is
        // still waiting and clicks again.
        QTimer::singleShot(300, [&] {
            buttonAtSecondClick = form->infobtn->text().toStdString();
            form->infobtn->click();
        });
        form->infobtn->click();
    });

    EXPECT_EQ(buttonAtSecondClick, "Searching ...");
    // One request per category, as in a single search: the second click added none.
    EXPECT_EQ(server.RequestedPaths(), CategoryPaths(FreeDbCategories.size()));
    const std::vector<std::string> lines = MemoLines();
    ASSERT_FALSE(lines.empty());
    // The delayed rock entry is still the one shown.
    EXPECT_EQ(lines[0], ":==================: ROCK :==================:");
    EXPECT_EQ(form->infobtn->text().toStdString(), "&Search freeDB");
}

TEST_F(CdPlayerOnDesktop, InfoButtonOutsideACdShowsPropertiesAndAsksNoServer) {
    if (FileManagerOnSessionBus()) {
        GTEST_SKIP() << "a file manager can be started on the session bus";
    }
    // Clicks the button and gives the title of the properties window it opened,
    // closing that window.
    const auto propertiesShown = [&] {
        form->infobtn->click();
        QString title;
        // Looks through this process's top-level dialogs for a visible one whose title ends in " -
        // Properties", and closes it.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<QDialog*>(widget);
            if (window != nullptr && window->isVisible() &&
                window->windowTitle().endsWith(QStringLiteral(" - Properties"))) {
                title = window->windowTitle();
                window->close();
            }
        }
        return title.toStdString();
    };

    // An empty playlist: the current folder.
    Start({});
    ASSERT_TRUE(WaitUntil([&] { return !form->Timer5.isActive(); }, 5000));
    ASSERT_TRUE(form->Playlist.empty());
    // With nothing in the playlist, the properties shown are those of the current working folder.
    EXPECT_EQ(propertiesShown(), fs::current_path().string() + " - Properties");
    Finish();

    // A media file: that file.
    UseSink(true);
    const std::string tone = Tone("tone.wav", 100);
    Start({tone});
    ASSERT_TRUE(AwaitLoopEnd(10000));
    // Outside a disc, the button reads &Show Info instead of &Search freeDB.
    EXPECT_EQ(form->infobtn->text().toStdString(), "&Show Info");
    EXPECT_EQ(propertiesShown(), tone + " - Properties");

    // Neither click reached the test server or showed the disc-information window.
    EXPECT_TRUE(server.RequestedPaths().empty());
    EXPECT_TRUE(info.isHidden());
}

TEST_F(CdPlayerOnDesktop, RippedAlbumSheetNamesItsTracksAndCountsFromItsFirstTrack) {
    UseSink(true);
    // Two tracks of 2 s in one FLAC image, as rippers write the sheet.
    ASSERT_TRUE(RunPipelineToEnd("audiotestsrc num-buffers=40 samplesperbuffer=4410 ! "
                                 "audio/x-raw,rate=44100,channels=2 ! flacenc ! filesink location=\"" +
                                 (dir / "Kind of Blue.flac") + "\""));
    // The sheet names a .wav file that is not there; only the .flac of the same name exists, and
    // that is what must play.
    Put(dir / "Kind of Blue.cue",
        "REM GENRE Jazz\nREM DATE 1959\nPERFORMER \"Miles Davis\"\nTITLE \"Kind of Blue\"\n"
        "FILE \"Kind of Blue.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"So What\"\n"
        "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Freddie Freeloader\"\n"
        "    PERFORMER \"Wynton Kelly\"\n    INDEX 01 00:02:00\n");
    std::vector<std::string> captions;
    std::vector<TTrackInfo> infos;
    QString played;
    Start({dir / "Kind of Blue.cue"});
    // Captures the caption and the track info at each start, but the played label only at the
    // first.
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        captions.push_back(form->trknam->text().toStdString());
        infos.push_back(form->TrackInfo);
        if (played.isEmpty()) {
            form->UpdateDisplay();
            played = form->Label2->text();
        }
    });
    ASSERT_TRUE(AwaitLoopEnd(15000));
    // Each caption is title, performer, album with its year in brackets, and track number. Track
    // 2's own PERFORMER replaces the disc's.
    EXPECT_EQ(captions, (std::vector<std::string>{
                            "So What / Miles Davis / Kind of Blue [1959] / 1",
                            "Freddie Freeloader / Wynton Kelly / Kind of Blue [1959] / 2"}));
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].Genre, "Jazz");
    EXPECT_EQ(infos[1].Artist, "Wynton Kelly");
    // The disc's first track starts at 0s played, not at the 2 s of the lead-in.
    EXPECT_EQ(played, QStringLiteral("0s"));
}
