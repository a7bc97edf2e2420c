/*
 * Drives the player's main window, and copies of the built program, end to end. Each test makes
 * short generated tones, videos, FIFOs, sockets and list files in a temporary folder, starts the
 * window with command-line style arguments, and compares the fixture's `started` list, the
 * window's fields and the files written beside the program with what is expected. The play loop
 * runs nested, so actions during playback are scheduled from timers or TrackStarted handlers, and
 * results are read after AwaitLoopEnd. The ProgramOnDesktop tests launch the real binary with
 * QProcess and find its windows by caption. Dialogs are taken over by pointing the global
 * kqchklist and kqdsply at local instances, which must be reset to null before those locals go out
 * of scope.
 */
#include "app/main.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDate>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <filesystem>
#include <map>

#include "app/playlist.h"
#include "app/playlistfile.h"
#include "dialogs/kqdisplay.h"
#include "dialogs/verbopts.h"
#include "dj/id3tag.h"
#include "dj/trackinfo.h"
#include "platform/mediaplayer.h"
#include "platform/mixer.h"
#include "platform/speech.h"
#include "platform/windowlist.h"
#include "support/files.h"
#include "support/launch.h"
#include "support/paths.h"
#include "support/randomorder.h"
#include "tests/app/playerfixture.h"
#include "tests/platform/mediafixtures.h"
#include "tests/platform/tagfixtures.h"
#include "tests/testing.h"

namespace fs = std::filesystem;

TEST_F(PlayerOnDesktop, FolderPlaysInPathOrderAndStopsAfterTheLast) {
    UseSink(true);
    const std::string b = Tone("music/b.wav", 200);
    const std::string a = Tone("music/A.wav", 200);
    const std::string c = Tone("music/sub/c.wav", 200);
    // Has .wav only in the middle of its name, so it is not picked up as media; the expected list
    // below holds just three tracks.
    Tone("music/notes.txt.wav.bak", 10);
    Start({dir / "music"});
    ASSERT_TRUE(AwaitLoopEnd(15000));
    // Top-level files come first in path order, then the subfolder's; A.wav sorts before b.wav
    // byte-wise as well.
    EXPECT_EQ(started, (std::vector<std::string>{a, b, c}));
    // OrderPos ends one past the last index: 3 after three tracks, with Playing false once the
    // last has ended.
    EXPECT_EQ(form->OrderPos, 3);
    EXPECT_FALSE(form->Playing);
    // The caption shows position/count and the path of the last track started, here 3/3.
    EXPECT_EQ(form->windowTitle().toStdString(), "ZURezoza 3/3 " + c);
}

TEST_F(PlayerOnDesktop, DashRPlaysEveryEntryInAShuffledOrder) {
    UseSink(true);
    std::vector<std::string> sorted;
    for (char name = 'a'; name <= 'f'; ++name) {
        sorted.push_back(Tone(std::string("m/") + name + ".wav", 100));
    }
    // A fixed random start makes the shuffle repeatable; with it the six entries do not come out
    // in path order, which the inequality below relies on.
    StartRandomAt(7);
    Start({dir / "m", "-r"});
    ASSERT_TRUE(AwaitLoopEnd(15000));
    ASSERT_EQ(started.size(), sorted.size());
    EXPECT_NE(started, sorted);
    // Sorting a copy of what played and comparing it with the path order, after the size check,
    // proves every entry played exactly once.
    std::vector<std::string> played = started;
    std::sort(played.begin(), played.end());
    EXPECT_EQ(played, sorted);
}

TEST_F(PlayerOnDesktop, MissingEntriesAreSkippedAndBrokenOnesReported) {
    UseSink(true);
    MessageRecorder recorder(true);
    const std::string a = Tone("a.wav", 100);
    const std::string b = Tone("b.wav", 100);
    // Holds only a bare RIFF marker, so the file exists but cannot be decoded, unlike gone.wav
    // which does not exist at all.
    const std::string broken = dir / "broken.wav";
    ASSERT_TRUE(WriteWholeFile(broken, "RIFF and nothing more"));
    // CRLF-terminated entries after a header for track 0 at position 0: a good track, a missing
    // one, the broken one, and another good track.
    ASSERT_TRUE(WriteWholeFile(dir / "zurezoza.CPLY", PlaylistHeader(0, 0) + a + "\r\n" +
                                                          dir / "gone.wav" + "\r\n" + broken +
                                                          "\r\n" + b + "\r\n"));
    Start({"-p"});
    ASSERT_TRUE(AwaitLoopEnd(15000));
    EXPECT_EQ(started, (std::vector<std::string>{a, b}));
    ASSERT_EQ(recorder.shown.size(), 1u);  // the broken file's error, nothing for the missing one
    // The file is named before the media library's own sentence.
    const std::string& text = recorder.shown[0].text;
    // rfind from position 0 is a starts-with check: the message begins with the path and a colon,
    // and the size check below proves more text follows it.
    EXPECT_EQ(text.rfind("Could not play " + broken + ": ", 0), 0u) << text;
    EXPECT_GT(text.size(), ("Could not play " + broken + ": ").size()) << text;
}

TEST_F(PlayerOnDesktop, FolderWithAFifoASocketAndADeviceLinkPlaysItsFilesAndStaysResponsive) {
    UseSink(true);
    MessageRecorder recorder(true);
    const std::string a = Tone("odd/a.wav", 300);
    const std::string z = Tone("odd/z.wav", 300);
    // A player that waited on the FIFO would go on after 5 s and fail below.
    const ReleasedFifo fifo(dir / "odd/b.mp3", std::chrono::milliseconds(5000));
    ASSERT_TRUE(fifo.created);
    // c.wav becomes a bound Unix socket; the zero-initialised address keeps sun_path terminated
    // after copying the path without its NUL, which is why the length must stay below the array
    // size.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "odd/c.wav";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // d.ogg is a link to a device rather than a regular file.
    fs::create_symlink("/dev/zero", dir / "odd/d.ogg");

    // A 20 ms timer measures how long the window goes without handling events,
    // from the first track on.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    Start({dir / "odd"});
    // The isActive guard starts the ticker on the first track only, so later track starts do not
    // restart the gap measurement.
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        if (!ticker.isActive()) {
            sinceTick.start();
            ticker.start(20);
        }
    });
    ASSERT_TRUE(AwaitLoopEnd(15000));
    // Only the two regular files play and stay in the list; the FIFO, the socket and the device
    // link are dropped without any message.
    EXPECT_EQ(started, (std::vector<std::string>{a, z}));
    EXPECT_EQ(form->Playlist, (std::vector<std::string>{a, z}));
    // Half a second is far below the FIFO's 5 s release, so a blocking open of any odd entry would
    // show up here.
    EXPECT_LT(longestGap, 500);
    EXPECT_TRUE(recorder.shown.empty());
    ::close(sock);
}

TEST_F(PlayerOnDesktop, EntryThatIsNotAFileIsReportedAndSkipped) {
    UseSink(true);
    const std::string a = Tone("a.wav", 100);
    const std::string b = Tone("b.wav", 100);
    // Released after 5 s, so a player that opened it would take at least that long; the 4 s limit
    // below catches that.
    const ReleasedFifo fifo(dir / "fifo.mp3", std::chrono::milliseconds(5000));
    ASSERT_TRUE(fifo.created);
    ASSERT_TRUE(WriteWholeFile(dir / "zurezoza.CPLY", PlaylistHeader(0, 0) + a + "\r\n" +
                                                          fifo.path() + "\r\n" + b + "\r\n"));
    // From a playlist file, and as the one file named on the command line.
    struct Case {
        std::string argument;
        std::vector<std::string> played;
    };
    // Case one loads the FIFO from the saved list between a and b; case two names it alone on the
    // command line, so nothing plays at all.
    for (const Case& c : {Case{"-p", {a, b}}, Case{fifo.path(), {}}}) {
        MessageRecorder recorder(true);
        // The recorder and started are fresh for each case, so each case's checks see only its own
        // run.
        started.clear();
        QElapsedTimer clock;
        clock.start();
        Start({c.argument});
        EXPECT_TRUE(
            WaitUntil([&] { return !recorder.shown.empty() && !form->LoopRunning; }, 15000));
        EXPECT_LT(clock.elapsed(), 4000) << c.argument;
        EXPECT_EQ(started, c.played) << c.argument;
        ASSERT_EQ(recorder.shown.size(), 1u) << c.argument;
        EXPECT_EQ(recorder.shown[0].text, fifo.path() + " is not a file that can be played");
        // Finish ends this run before the next case calls Start again.
        Finish();
    }
}

TEST_F(PlayerOnDesktop, NextAndPrevWrapAroundTheList) {
    UseSink(true);
    const std::string a = Tone("l/a.wav", 100);
    const std::string b = Tone("l/b.wav", 100);
    const std::string c = Tone("l/c.wav", 100);
    Start({dir / "l"});
    ASSERT_TRUE(AwaitLoopEnd(15000));
    // Cleared after the loop so only the button clicks below are counted.
    started.clear();
    bool doDefault = true;
    // After the loop OrderPos is past the end (3), so Next wraps to index 0, a; the handler
    // consumes the click and doDefault comes back false.
    form->MediaPlayer1Click(MediaButton::Next, doDefault);  // after the end: the first
    EXPECT_FALSE(doDefault);
    form->MediaPlayer1Click(MediaButton::Prev, doDefault);  // before the first: the last
    // A second Prev steps back from c to b, giving a, c, b in all.
    form->MediaPlayer1Click(MediaButton::Prev, doDefault);
    EXPECT_EQ(started, (std::vector<std::string>{a, c, b}));
    EXPECT_FALSE(form->LoopRunning);  // shown, not played
}

TEST(MainFormLayout, ClientAreaCaptionsAndNamesOfIconButtons) {
    TempDir dir;
    // Points the program path into the temporary folder, so the files kept beside the program are
    // looked for there.
    SetProgramPath(dir / "zurezoza");
    TMainForm form;
    // The idle window: fixed client size, the not-yet-playing caption, the hidden aspct control
    // and a knob maximum of 1000.
    EXPECT_EQ(form.size(), QSize(632, 118));
    EXPECT_EQ(form.windowTitle(), "Not Yet ZURezoza by Kestrin");
    EXPECT_EQ(form.Label5->text(), "Played");
    EXPECT_EQ(form.Label6->text(), "Of");
    EXPECT_EQ(form.infobtn->text(), "&Show Info");
    EXPECT_EQ(form.djmode->text(), "&DJ");
    EXPECT_FALSE(form.aspct->isVisibleTo(&form));
    EXPECT_EQ(form.zKnob1->maximum(), 1000);
    // Every button without a caption must carry an accessible name; the object name in the failure
    // message says which one lacks it.
    for (const QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
        if (button->text().isEmpty()) {
            EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
        }
    }
    EXPECT_EQ(form.BitBtn1->accessibleName(), "Open Media File(s)");
    // Labels that show values only are empty until there are values: no
    // placeholder words in the idle window.
    for (const QLabel* label :
         {form.inflab, form.Label1, form.Label2, form.Label3, form.Label4, form.tnum}) {
        EXPECT_TRUE(label->text().isEmpty()) << label->objectName().toStdString();
    }
    EXPECT_EQ(form.Label8->text(), "Ready");
}

// The play loop runs nested inside the event that started it, so these tests act
// from timers that fire inside the loop's waits, and look at the results once
// the loop has ended.

TEST_F(PlayerOnDesktop, StopThenPlayResumesTheSameTrackWhereItStopped) {
    UseSink(false);
    const std::string a = Tone("s/a.wav", 3000);
    Tone("s/b.wav", 3000);
    bool doDefault = true;
    Start({dir / "s"});
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        // Stops 700 ms into the first track; the loop then ends, so b never starts.
        QTimer::singleShot(700, [&] { form->MediaPlayer1Click(MediaButton::Stop, doDefault); });
    });
    ASSERT_TRUE(AwaitLoopEnd(10000));
    const int64_t stoppedAt = form->MediaPlayer1->Position();
    // The 300 to 2000 ms window around the 700 ms stop allows for timing slack while showing the
    // stop kept the position instead of rewinding.
    EXPECT_GT(stoppedAt, 300);
    EXPECT_LT(stoppedAt, 2000);

    form->CheckBox1->setChecked(true);  // Loop ticked changes nothing here
    int64_t resumedAt = -1;
    // Scheduled before Play because the Play click runs the loop nested and returns only after
    // this timer's Stop has ended it.
    QTimer::singleShot(400, [&] {
        resumedAt = form->MediaPlayer1->Position();
        form->MediaPlayer1Click(MediaButton::Stop, doDefault);
    });
    form->MediaPlayer1Click(MediaButton::Play, doDefault);
    // Resumed, not restarted: 400 ms later the position is past the stop point by less than a
    // second, and no new track start was recorded.
    EXPECT_GT(resumedAt, stoppedAt);
    EXPECT_LT(resumedAt, stoppedAt + 1000);
    EXPECT_EQ(started, (std::vector<std::string>{a}));
}

TEST_F(PlayerOnDesktop, ClosingDuringPlaybackStopsFirstThenClosesAndSaves) {
    UseSink(false);
    const std::string a = Tone("c/a.wav", 5000);
    Start({dir / "c"});
    bool firstCloseAccepted = true;
    bool visibleAfterFirstClose = false;
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        // Closes 800 ms into a 5 s track; that first close is refused and the window is still
        // visible right after it.
        QTimer::singleShot(800, [&] {
            firstCloseAccepted = form->close();
            visibleAfterFirstClose = form->isVisible();
        });
    });
    // Passes only once the window has gone hidden on its own after the refused close.
    ASSERT_TRUE(WaitUntil([&] { return !started.empty() && !form->isVisible(); }, 10000));
    EXPECT_FALSE(firstCloseAccepted);
    EXPECT_TRUE(visibleAfterFirstClose);
    // The saved list keeps the one entry with a resume position past 300 ms, and the settings file
    // is written too.
    const PlaylistFileContent saved = ParsePlaylistFile(ReadWholeFile(dir / "zurezoza.CPLY"), 10);
    EXPECT_EQ(saved.entries, std::vector<std::string>{a});
    EXPECT_GT(saved.resumePosition, 300);
    EXPECT_FALSE(ReadWholeFile(dir / "zurezoza.cfg").empty());
}

TEST_F(PlayerOnDesktop, DashPResumesTheSavedTrackAtTheSavedPosition) {
    UseSink(false);
    const std::string a = Tone("p/a.wav", 2500);
    const std::string b = Tone("p/b.wav", 2500);
    const std::string entries = a + "\r\n" + b + "\r\n";
    // Header for track index 1, b, at 1500 ms, followed by the CRLF-terminated entries.
    ASSERT_TRUE(WriteWholeFile(dir / "zurezoza.CPLY", PlaylistHeader(1, 1500) + entries));
    int64_t positionAfterStart = -1;
    std::string fileAfterStart;
    Start({"-p"});
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        // 300 ms after b starts, its position and the list file's bytes are taken while the loop
        // still runs.
        QTimer::singleShot(300, [&] {
            positionAfterStart = form->MediaPlayer1->Position();
            fileAfterStart = ReadWholeFile(dir / "zurezoza.CPLY");
        });
    });
    ASSERT_TRUE(AwaitLoopEnd(10000));
    EXPECT_EQ(started, std::vector<std::string>{b});
    // At least the saved 1500 ms, and under 2400 since only about 300 ms have played since then.
    EXPECT_GE(positionAfterStart, 1500);
    EXPECT_LT(positionAfterStart, 2400);

    // The track start rewrote the header only.
    EXPECT_EQ(fileAfterStart.substr(0, 12), "0000000001\r\n");
    EXPECT_EQ(fileAfterStart.substr(kPlaylistHeaderBytes), entries);
}

TEST_F(PlayerOnDesktop, TheLauncherResumesTheSavedListOrPlaysTheFilesItIsGiven) {
    UseSink(true);
    const std::string a = Tone("l/a.wav", 300);
    const std::string b = Tone("l/b.wav", 300);
    ASSERT_TRUE(
        WriteWholeFile(dir / "zurezoza.CPLY", PlaylistHeader(1, 0) + a + "\r\n" + b + "\r\n"));
    // With no files the launcher resumes the saved list at its saved track, b, not from a.
    Start({"--launcher"});
    ASSERT_TRUE(AwaitLoopEnd(10000));
    EXPECT_EQ(started, std::vector<std::string>{b});  // the saved track

    Finish();
    started.clear();
    // Given a file, the launcher plays just that file instead of the saved list.
    Start({"--launcher", a});
    ASSERT_TRUE(AwaitLoopEnd(10000));
    EXPECT_EQ(started, std::vector<std::string>{a});
}

TEST_F(PlayerOnDesktop, ListWithoutAHeaderKeepsItsEntriesWhenTracksStart) {
    UseSink(true);
    const std::string a = Tone("h/a.wav", 200);
    const std::string b = Tone("h/b.wav", 200);
    // Bare CRLF entries with no header in front.
    ASSERT_TRUE(WriteWholeFile(dir / "zurezoza.CPLY", a + "\r\n" + b + "\r\n"));
    // What the file holds right after each track start.
    std::vector<std::string> onDisk;
    Start({"-p"});
    QObject::connect(form.get(), &TMainForm::TrackStarted,
                     [&] { onDisk.push_back(ReadWholeFile(dir / "zurezoza.CPLY")); });
    ASSERT_TRUE(AwaitLoopEnd(15000));
    EXPECT_EQ(started, (std::vector<std::string>{a, b}));
    ASSERT_EQ(onDisk.size(), 2u);
    for (size_t track = 0; track < onDisk.size(); ++track) {
        // Each track start puts a header in front and keeps both entries, with orderPos 0 for the
        // first start and 1 for the second.
        EXPECT_TRUE(StartsWithPlaylistHeader(onDisk[track])) << onDisk[track];
        const PlaylistFileContent content = ParsePlaylistFile(onDisk[track], 10);
        EXPECT_EQ(content.entries, (std::vector<std::string>{a, b}));
        EXPECT_EQ(content.orderPos, static_cast<int32_t>(track));
    }
}

TEST_F(PlayerOnDesktop, StartUpRemovesWhatKilledSavesLeftBesideTheProgram) {
    // A child that exits at once and is reaped gives a process ID that no longer runs.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // Temporary save names carry the writer's process ID: the dead child's ID marks a leftover,
    // this test's own ID marks a save still being written.
    const std::string stale = dir / (".zurezoza.CPLY.~" + std::to_string(ended) + ".1");
    const std::string live = dir / (".zurezoza.cfg.~" + std::to_string(::getpid()) + ".1");
    Put(stale, "half a list");
    Put(live, "being written");
    Start({});
    // The dead writer's file is removed at start-up, while the one named after a running process
    // stays.
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(stale); }, 5000));
    EXPECT_TRUE(fs::exists(live));
}

TEST_F(PlayerOnDesktop, MarkedTrackMovesOutOfMp3sWhenTheNextStarts) {
    UseSink(true);
    const std::string a = Tone("lib/mp3s/a.wav", 100);
    const std::string b = Tone("lib/mp3s/b.wav", 100);
    // The folder is named mp3s; a marked track is expected in OtherMP3s beside it.
    Start({dir / "lib/mp3s"});
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&](const QString& file) {
        if (file.toStdString() == a) {
            form->trknamContextPopup();  // marks the track that plays now
        }
    });
    ASSERT_TRUE(AwaitLoopEnd(15000));
    EXPECT_EQ(started, (std::vector<std::string>{a, b}));
    // a has moved once b started, b stays where it was, and no move is left pending.
    EXPECT_FALSE(FileExistsCheck(a));
    EXPECT_TRUE(FileExistsCheck(dir / "lib/OtherMP3s/a.wav"));
    EXPECT_TRUE(FileExistsCheck(b));
    EXPECT_FALSE(form->MoveOutPending);
}

TEST_F(PlayerOnDesktop, ClearedListComesBackThroughPlayed) {
    UseSink(true);
    const std::string a = Tone("r/a.wav", 100);
    const std::string b = Tone("r/b.wav", 100);
    Start({dir / "r"});
    ASSERT_TRUE(AwaitLoopEnd(15000));
    // The context action on the open button empties the list and brings back the idle caption.
    form->BitBtn1ContextPopup();
    EXPECT_TRUE(form->Playlist.empty());
    EXPECT_EQ(form->windowTitle(), "ZURezoza by Kestrin");

    // Clicking Played restores the cleared list at the last started track, b, index 1.
    form->Label5Click();
    EXPECT_EQ(form->Playlist, (std::vector<std::string>{a, b}));
    EXPECT_EQ(form->OrderPos, 1);  // where it was left: the last track started
    // Timer3 plays it on from there to its end.
    EXPECT_TRUE(WaitUntil(
        [&] { return !form->Timer3.isActive() && !form->LoopRunning && form->OrderPos == 2; },
        15000));
}

TEST(ProgramOnDesktop, SecondInstanceHandsItsListToTheRunningOne) {
    TempDir dir;
    // A copy in the temporary folder keeps both instances' list files there.
    const std::string program = dir / "zurezoza";
    fs::copy_file(ZUREZOZA_BINARY, program);
    for (const char* name : {"first/a.wav", "first/b.wav", "second/x.wav", "second/y.wav"}) {
        fs::create_directories(fs::path(dir / name).parent_path());
        ASSERT_TRUE(MakeTone(dir / name, 100, "wavenc"));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // GStreamer's fakesink with sync=false, so nothing reaches a sound device and playback does
    // not wait for real time.
    environment.insert("ZUREZOZA_AUDIO_SINK", "fakesink sync=false");
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QString::fromStdString(program), {QString::fromStdString(dir / "first")});
    ASSERT_TRUE(first.waitForStarted(5000));
    // The first instance has played its folder through to b, 2/2.
    ASSERT_NE(AwaitWindow("ZURezoza 2/2 " + dir / "first/b.wav", 15000), 0u);

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QString::fromStdString(program), {QString::fromStdString(dir / "second")});
    // Exits by itself after handing over; the running window then plays the second folder through
    // to y.
    EXPECT_TRUE(second.waitForFinished(15000));  // hands over and closes by itself
    EXPECT_NE(AwaitWindow("ZURezoza 2/2 " + dir / "second/y.wav", 15000), 0u);
    // The running instance kept the list it had before as zurezoza.cold.
    const PlaylistFileContent previous =
        ParsePlaylistFile(ReadWholeFile(dir / "zurezoza.cold"), 10);
    EXPECT_EQ(previous.entries,
              (std::vector<std::string>{dir / "first/a.wav", dir / "first/b.wav"}));

    first.terminate();
    first.waitForFinished(5000);
}

TEST(ProgramOnDesktop, IdleInstanceTakesOverTheListOfASecondOne) {
    TempDir dir;
    const std::string program = dir / "zurezoza";
    fs::copy_file(ZUREZOZA_BINARY, program);
    for (const char* name : {"second/x.wav", "second/y.wav"}) {
        fs::create_directories(fs::path(dir / name).parent_path());
        ASSERT_TRUE(MakeTone(dir / name, 100, "wavenc"));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZUREZOZA_AUDIO_SINK", "fakesink sync=false");
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QString::fromStdString(program), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    // Started with no arguments, the first instance sits idle with the plain caption.
    ASSERT_NE(AwaitWindow("ZURezoza by Kestrin", 15000), 0u);

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QString::fromStdString(program), {QString::fromStdString(dir / "second")});
    EXPECT_TRUE(second.waitForFinished(15000));
    // The idle instance took over and played the second list to its end.
    EXPECT_NE(AwaitWindow("ZURezoza 2/2 " + dir / "second/y.wav", 15000), 0u);

    first.terminate();
    first.waitForFinished(5000);
}

TEST_F(PlayerOnDesktop, SeveralPathsPlayTogetherSortedByPathAsTheOpenDialogWould) {
    UseSink(true);
    const std::string z = Tone("z.wav", 100);
    const std::string a = Tone("m/a.wav", 100);
    const std::string b = Tone("m/deeper/b.wav", 100);
    Put(dir / "m/notes.txt", "not media");
    // A file, a folder and a missing path together: the folder's non-media file and the missing
    // path add nothing.
    Start({z, dir / "m", dir / "gone.wav"});
    ASSERT_TRUE(AwaitLoopEnd(15000));
    // Sorted by full path across all arguments, so z.wav, given first, plays last.
    EXPECT_EQ(started, (std::vector<std::string>{a, b, z}));
    EXPECT_EQ(form->Playlist, (std::vector<std::string>{a, b, z}));  // nothing for the missing one
}

TEST(ProgramOnDesktop, StartsIdleWithItsCaption) {
    QProcess player;
    // The built binary started without arguments; terminate must end it within 5 s.
    player.start(QStringLiteral(ZUREZOZA_BINARY), {});
    ASSERT_TRUE(player.waitForStarted(5000));
    EXPECT_NE(AwaitWindow("ZURezoza by Kestrin", 10000), 0u);
    player.terminate();
    EXPECT_TRUE(player.waitForFinished(5000));
}

TEST_F(PlayerOnDesktop, ViewerChoosesATrackWhilePlayingAndWhileStopped) {
    UseSink(false);
    std::vector<std::string> tracks;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        tracks.push_back(Tone(std::string("v/mp3s/") + name + ".wav", 1500));
    }
    Tkqchklist chooser;
    // The window shows this chooser through the global pointer, which is reset below before the
    // chooser goes out of scope.
    kqchklist = &chooser;
    // Picks `row` in the viewer and says which row it offered highlighted.
    int offered = -2;
    auto pick = [&](int row) {
        // The driver's callback gets the shown viewer, records its highlighted row, selects `row`
        // and presses Button2 to take the choice.
        ModalDriver<Tkqchklist> driver([&, row](Tkqchklist& shown) {
            EXPECT_EQ(shown.windowTitle(), "ZURezoza Playlist - Right Click or F2/F3 to Search");
            offered = shown.ChosenIndex;
            shown.ListBox1->setCurrentIndex(shown.ListBox1->model()->index(row, 0));
            shown.Button2->click();
        });
        form->trknamClick();
        // ran shows the viewer was actually shown.
        EXPECT_TRUE(driver.ran);
    };

    // While the first track plays, row 3 replaces it; the loop goes on after it.
    Start({dir / "v"});
    bool picked = false;
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        if (!picked) {
            picked = true;
            // Picks once, 100 ms into the first track; later track starts do not pick again.
            QTimer::singleShot(100, [&] { pick(3); });
        }
    });
    ASSERT_TRUE(AwaitLoopEnd(15000));
    // Row 3 replaced a, and the loop went on from there to e.
    EXPECT_EQ(started, (std::vector<std::string>{tracks[0], tracks[3], tracks[4]}));

    // While stopped, a chosen track is opened and shown, not played; a track that
    // was moved out of "mp3s" comes back when its old path is chosen.
    const std::string movedTo = dir / "v/OtherMP3s/b.wav";
    // b is moved into OtherMP3s by hand, as a marked track would be, to check that choosing its
    // old path brings it back.
    fs::create_directories(dir / "v/OtherMP3s");
    fs::rename(tracks[1], movedTo);
    started.clear();
    pick(1);
    EXPECT_EQ(offered, 4);  // the current track, e
    // While stopped the chosen track is opened, so it appears in started, but it is not played,
    // and OrderPos follows it to 1.
    EXPECT_EQ(started, std::vector<std::string>{tracks[1]});
    EXPECT_TRUE(fs::exists(tracks[1]));
    EXPECT_FALSE(fs::exists(movedTo));
    EXPECT_FALSE(form->Playing);
    EXPECT_EQ(form->OrderPos, 1);
    kqchklist = nullptr;
}

TEST_F(PlayerOnDesktop, ViewerNeedsThreeEntries) {
    UseSink(true);
    Tone("two/a.wav", 100);
    Tone("two/b.wav", 100);
    Tkqchklist chooser;
    kqchklist = &chooser;
    Start({dir / "two"});
    ASSERT_TRUE(AwaitLoopEnd(15000));
    // Would cancel the viewer if it appeared; with only two entries it must not appear.
    ModalDriver<Tkqchklist> driver([](Tkqchklist& shown) { shown.Button3->click(); });
    form->trknamClick();
    // Gives a viewer time to show before checking that none did.
    WaitWithMessages(100);
    EXPECT_FALSE(driver.ran);
    kqchklist = nullptr;
}

TEST_F(PlayerOnDesktop, VolumeBarFollowsTheMixerLineAndSetsIt) {
    UseSink(false);
    Tone("vol/a.wav", 6000);
    MixerLine& wave = MixerLineOf(MixerLineType::WaveOutput);
    // Both channels at full scale, 65535, before playback.
    wave.SetValues(65535, 65535);
    Start({dir / "vol"});
    int followed = -1;
    int leftAfterMove = -1;
    // Looks every 100 ms (the bar is refreshed on every tenth display tick) and
    // acts once the bar has followed, or after 5 s.
    QTimer poll;
    QElapsedTimer waited;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Keeps waiting while the bar still shows above 90, for up to 5 s; then takes one reading,
        // stops polling and acts once.
        if (form->volbar->value() > 90 && waited.elapsed() < 5000) {
            return;
        }
        poll.stop();
        followed = form->volbar->value();
        // Moving the bar to 20 sets the line to 65535 * 20 / 100 = 13107 by integer division, on
        // both channels.
        form->volbar->setValue(20);
        leftAfterMove = wave.Left();
        bool doDefault = true;
        // Stopping ends the loop so the checks below run.
        form->MediaPlayer1Click(MediaButton::Stop, doDefault);
    });
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        // Colour changing switched off: the volume bar still follows.
        form->Label2ContextPopup();
        // Half level set from outside the player, which the bar is expected to follow to about 50.
        wave.TakeOutsideLevel(0.5);
        waited.start();
        poll.start(100);
    });
    ASSERT_TRUE(AwaitLoopEnd(15000));
    // Within one of 50, allowing for rounding between the mixer's scale and the bar's.
    EXPECT_NEAR(followed, 50, 1);
    EXPECT_EQ(leftAfterMove, 65535 * 20 / 100);
    EXPECT_EQ(wave.Right(), leftAfterMove);
    EXPECT_TRUE(form->ColourCyclingOff);
}

TEST_F(PlayerOnDesktop, RightClickOnInfoShowsTheHelpAboveTheWindow) {
    Tkqdsply display;
    kqdsply = &display;
    Start({});
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                            form->infobtn->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(form->infobtn, &click);
    ASSERT_TRUE(display.isVisible());
    EXPECT_EQ(display.windowTitle(), "ZURezoza");
    EXPECT_TRUE(display.Memo1->toPlainText().endsWith(
        QStringLiteral("ZURezoza, %1").arg(QDate::currentDate().year())));
    EXPECT_EQ(display.frameGeometry().width(), form->frameGeometry().width());
    EXPECT_EQ(display.frameGeometry().height(), 380);
    EXPECT_EQ(display.frameGeometry().bottom() + 1, form->frameGeometry().top());
    display.hide();
    kqdsply = nullptr;
}

// What reached the sound output, in order: "speech" for the voice, the file's
// name for the media control, with the track caption as it stood then.
struct OutputLog {
    // Hooks the OnFirstAudio callbacks of both sound sources; they capture this log, so it must
    // stay alive as long as the form can play.
    explicit OutputLog(TMainForm& form) {
        form.SpVoice1->OnFirstAudio = [this, &form] {
            // Logged with the caption shown when the speech's sound began, which the DJ tests
            // compare.
            entries.push_back("speech: " + form.trknam->text().toStdString());
        };
        form.MediaPlayer1->OnFirstAudio = [this, &form] {
            // Only the file name, so jingles log as jN.wav whatever folder they are in.
            entries.push_back(fs::path(form.MediaPlayer1->FileName()).filename().string());
        };
    }
    std::vector<std::string> entries;
};

TEST_F(PlayerOnDesktop, AutoDjAnnouncesEachTrackAndPlaysJinglesAfterIt) {
    UseSink(true);
    // Tracks longer than 30 s, tagged with the player's own tag writer.
    for (const char* name : {"a", "b"}) {
        // 31 s, just over the 30 s up to which tracks are not announced.
        const std::string track = Tone(std::string("dj/") + name + ".wav", 31000);
        ASSERT_TRUE(WriteTag(track, "Artist A\r\nAlbum\r\n2001\r\n"));
    }
    for (const char* name : {"j1", "j2", "j3"}) {
        Tone(std::string("Jingles/") + name + ".wav", 300);
    }
    ASSERT_TRUE(WriteWholeFile(dir / "KQIntros.txt", "#Here is %artist% with %song%\r\n"));
    ASSERT_TRUE(WriteWholeFile(dir / "words.txt", "Fine\r\n"));
    ASSERT_TRUE(WriteWholeFile(dir / "zurezoza.cfg", ",,1,0,15,5,1"));  // DJ and Jingles ticked
    Start({dir / "dj"});
    OutputLog output(*form);
    ASSERT_TRUE(AwaitLoopEnd(60000));

    // Per track six entries: the intro speech, the track, its back-announcement as title / artist
    // / album [year], then three jingles; twelve in all.
    std::vector<std::string> expected;
    for (const char* name : {"a", "b"}) {
        // The held announcement shows in the caption while it is spoken.
        expected.push_back(std::string("speech: here is Artist A with ") + name);
        expected.push_back(std::string(name) + ".wav");
        expected.push_back(std::string("speech: ") + name + " / Artist A / Album [2001]");
        for (int jingle = 0; jingle < 3; ++jingle) {
            expected.push_back("jingle");
        }
    }
    // After the last break the finished track is the medium again, shown as before.
    EXPECT_EQ(form->MediaPlayer1->FileName(), dir / "dj/b.wav");
    EXPECT_EQ(form->MediaPlayer1->Position(), 0);
    EXPECT_EQ(form->trknam->text().toStdString(), "b / Artist A / Album [2001]");
    std::vector<std::string> heard = output.entries;
    for (std::string& entry : heard) {
        // Only jN.wav names are six characters long and start with j; speech entries and a.wav or
        // b.wav stay as they are.
        if (entry.rfind("j", 0) == 0 && entry.size() == 6) {
            entry = "jingle";  // j1.wav .. j3.wav, in the run's own order
        }
    }
    EXPECT_EQ(heard, expected);
}

TEST_F(PlayerOnDesktop, ShortTracksAreNotAnnouncedButJinglesStillFollow) {
    UseSink(true);
    // One second, well under the length needed for an announcement.
    Tone("short/a.wav", 1000);
    ASSERT_TRUE(WriteTag(dir / "short/a.wav", "Artist A\r\nAlbum\r\n2001\r\n"));
    // A single jingle file, so each of the three jingles after the track is this one.
    Tone("Jingles/j1.wav", 300);
    ASSERT_TRUE(WriteWholeFile(dir / "zurezoza.cfg", ",,1,0,15,5,1"));
    Start({dir / "short"});
    OutputLog output(*form);
    ASSERT_TRUE(AwaitLoopEnd(20000));
    // 30 s or less: no announcement, no back-announcement; the jingles still play.
    EXPECT_EQ(output.entries, (std::vector<std::string>{"a.wav", "j1.wav", "j1.wav", "j1.wav"}));
}

TEST_F(PlayerOnDesktop, DashPAnnouncesTheResumedTrackOnlyFromItsStart) {
    UseSink(true);
    const std::string a = Tone("r/a.wav", 31000);
    const std::string b = Tone("r/b.wav", 31000);
    for (const std::string& track : {a, b}) {
        ASSERT_TRUE(WriteTag(track, "Artist A\r\nAlbum\r\n2001\r\n"));
    }
    ASSERT_TRUE(WriteWholeFile(dir / "zurezoza.cfg", ",,1,0,15,5,0"));  // DJ ticked
    // Held, so that the announcement is heard before the track.
    ASSERT_TRUE(WriteWholeFile(dir / "KQIntros.txt", "#next is %song%\r\n"));
    struct Case {
        int32_t position;
        size_t speeches;  // before the first track's sound
    };
    // Resuming b at 0 ms gives one announcement before its sound; resuming at 1500 ms gives none.
    for (const Case& c : {Case{0, 1}, Case{1500, 0}}) {
        ASSERT_TRUE(WriteWholeFile(dir / "zurezoza.CPLY",
                                   PlaylistHeader(1, c.position) + a + "\r\n" + b + "\r\n"));
        started.clear();
        Start({"-p"});
        OutputLog output(*form);
        ASSERT_TRUE(AwaitLoopEnd(30000));
        // The index of b.wav's first sound equals the number of speech entries logged before it.
        const auto first = std::find(output.entries.begin(), output.entries.end(), "b.wav");
        ASSERT_NE(first, output.entries.end()) << c.position;
        EXPECT_EQ(static_cast<size_t>(first - output.entries.begin()), c.speeches) << c.position;
        Finish();
    }
}

TEST_F(PlayerOnDesktop, TagFileStampsEveryFileOfTheFolderWhenConfirmed) {
    UseSink(true);
    const std::string a = Tone("t/First Song.wav", 100);
    const std::string b = Tone("t/sub/Second.wav", 100);
    const std::string before = ReadWholeFile(a);
    // Tag text beside the program; each start with a folder shows it and asks whether to tag all
    // files.
    ASSERT_TRUE(WriteWholeFile(dir / "zurezoza.TAG", "Artist B\r\nAlbum C\r\n1999\r\nNice\r\n"));
    // The first run answers no and the second yes; a grew by exactly one 128-byte tag, so the no
    // wrote nothing.
    for (bool yes : {false, true}) {
        MessageRecorder recorder;
        recorder.answers = {yes};
        started.clear();
        Start({dir / "t"});
        ASSERT_TRUE(AwaitLoopEnd(15000));
        ASSERT_FALSE(recorder.shown.empty());
        EXPECT_NE(recorder.shown[0].text.find("Tag All Files with this Info :-\nArtist B\r\n"),
                  std::string::npos);
        Finish();
    }
    EXPECT_EQ(ReadWholeFile(a).size(), before.size() + 128);
    // The title comes from the file name without its extension, and files in subfolders are
    // stamped too.
    EXPECT_EQ(ReadTrackInfo(a).info.Title, "First Song");
    EXPECT_EQ(ReadTrackInfo(b).info.Artist, "Artist B");
    EXPECT_EQ(ReadTrackInfo(b).info.Year, "1999");
}

TEST_F(PlayerOnDesktop, FolderOfTodaysFormatsPlaysEveryFileWithItsTags) {
    UseSink(true);
    MessageRecorder recorder;
    fs::create_directories(dir / "music");
    std::vector<std::string> files;
    std::map<std::string, std::string> captions;  // expected, by file
    int track = 0;
    for (const SoundFormat& format : kSoundFormats) {
        const std::string extension = format.extension;
        const std::string path = dir / ("music/" + extension + "." + extension);
        ASSERT_TRUE(
            MakeTaggedTone(path, 200, format, "Song " + extension, "Artist B", "Album C", ++track))
            << path;
        files.push_back(path);
        // Only these four formats have their full caption checked: title / artist / album [year] /
        // track number; the rest must just play without a message.
        if (extension == "flac" || extension == "opus" || extension == "m4a" ||
            extension == "ogg") {
            captions[path] =
                "Song " + extension + " / Artist B / Album C [1999] / " + std::to_string(track);
        }
    }
    // Three video containers without tags; their caption is expected to be the full path.
    for (const auto& [extension, encoder] :
         {std::pair{"mkv", "x264enc speed-preset=ultrafast ! matroskamux"},
          std::pair{"mp4", "x264enc speed-preset=ultrafast ! mp4mux"},
          std::pair{"webm", "vp8enc deadline=1 ! webmmux"}}) {
        const std::string path = dir / ("music/" + std::string(extension) + "." + extension);
        ASSERT_TRUE(MakeVideo(path, 5, 160, 120, encoder)) << path;
        files.push_back(path);
        captions[path] = path;
    }
    // The expected order is the file list sorted as the player sorts it.
    SortPlaylist(files);

    Start({dir / "music"});
    std::map<std::string, std::string> shown;
    // The form is the context object, so the handler is disconnected when the window is destroyed.
    QObject::connect(form.get(), &TMainForm::TrackStarted, form.get(), [&](const QString& file) {
        shown[file.toStdString()] = form->trknam->text().toStdString();
    });
    ASSERT_TRUE(AwaitLoopEnd(60000));
    EXPECT_EQ(started, files);
    for (const auto& [file, caption] : captions) {
        EXPECT_EQ(shown[file], caption) << file;
    }
    // Any message shown during the run fails the test, with its text.
    for (const MessageRequest& message : recorder.shown) {
        ADD_FAILURE() << message.text;
    }
}

TEST_F(PlayerOnDesktop, OpenDialogOffersTodaysFormatsAndAllFiles) {
    Start({});
    WaitWithMessages(500);  // start-up has run
    QStringList filters;
    QString chosen;
    QTimer poll;
    // Polls every 20 ms for the modal open dialog, since click() below blocks while it is shown;
    // reads its filters and the preselected one, then cancels.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        filters = dialog->nameFilters();
        chosen = dialog->selectedNameFilter();
        poll.stop();
        dialog->reject();
    });
    poll.start(20);
    form->BitBtn1->click();
    // Movies, the sound formats (preselected), and All files, in that order.
    ASSERT_EQ(filters.size(), 3);
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("Movies / Animations (*.mov ")));
    EXPECT_TRUE(filters[0].contains(QStringLiteral(" *.mkv *.mp4 *.m4v *.webm *.ts)")));
    EXPECT_TRUE(filters[1].contains(QStringLiteral(" *.flac *.opus *.oga *.m4a ")));
    EXPECT_EQ(chosen, filters[1]);
    EXPECT_EQ(filters[2], QStringLiteral("All files (*)"));
    // Cancelling the dialog leaves the list empty.
    EXPECT_TRUE(form->Playlist.empty());
}

TEST_F(PlayerOnDesktop, AnInstanceWithoutAListLeavesTheListFileAlone) {
    // An idle window (a second start from the menu) is closed: the list of
    // another instance, or the one to resume, stays as it is.
    const std::string list = PlaylistHeader(0, 1500) + "/music/a.wav\r\n/music/b.wav\r\n";
    ASSERT_TRUE(WriteWholeFile(dir / "zurezoza.CPLY", list));
    Start({});
    WaitWithMessages(300);
    // With nothing playing the close is accepted at once, and the file is left byte for byte as it
    // was.
    EXPECT_TRUE(form->close());
    EXPECT_EQ(ReadWholeFile(dir / "zurezoza.CPLY"), list);
}

TEST_F(PlayerOnDesktop, AnEmptyListWrittenOverThePlayingOnesIsNoHandOver) {
    // An older idle instance closing writes an empty list over the file of the
    // one playing: that one plays on and writes its list back.
    UseSink(false);
    const std::string a = Tone("e/a.wav", 4000);
    Start({dir / "e"});
    bool emptied = false;
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        // The form is the timer's context, so the write does not run after the window is gone.
        QTimer::singleShot(500, form.get(), [&] {
            emptied = WriteWholeFile(dir / "zurezoza.CPLY", PlaylistHeader(0, 0));
        });
    });
    ASSERT_TRUE(AwaitLoopEnd(15000));
    EXPECT_TRUE(emptied);
    // Played once to its end, not stopped for a hand-over; the list is back on
    // the disk, and still the instance's own.
    EXPECT_EQ(started, std::vector<std::string>{a});
    // After the loop the instance's one-entry list is on the disk again.
    EXPECT_EQ(ParsePlaylistFile(ReadWholeFile(dir / "zurezoza.CPLY"), 10).entries,
              std::vector<std::string>{a});
    EXPECT_EQ(form->Playlist, std::vector<std::string>{a});
}
