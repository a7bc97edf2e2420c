// The main window's keys and dropped files. The play loop runs nested inside
// the event that started it, so keys meant for a playing track are pressed from
// timers that fire inside the loop's waits.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QMimeData>
#include <QMouseEvent>
#include <filesystem>

#include "app/main.h"
#include "app/playlistfile.h"
#include "app/soundwindow.h"
#include "platform/mediaplayer.h"
#include "tests/app/playerfixture.h"
#include "tests/testing.h"

namespace fs = std::filesystem;

namespace {

// Drops the files and folders of `uriList` (the bytes of a "text/uri-list")
// on `target` as a file manager would.
void Drop(QWidget* target, const std::string& uriList) {
    // The enter event goes first, as in a real drag, so the window sees the drag before the drop.
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), QByteArray::fromStdString(uriList));
    const QPointF at(20, 20);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

}  // namespace

TEST_F(PlayerOnDesktop, SpaceStopsWhereItIsAndGoesOnArrowsStep) {
    UseSink(false);
    // A 3 s tone, long enough to stop at 1.2 s and step about inside it.
    const std::string a = Tone("k/a.wav", 3000);
    Start({dir / "k"});
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        // Space at 1.2 s stops the track where it is, which ends the play loop.
        QTimer::singleShot(1200, [&] { PressKey(form.get(), Qt::Key_Space); });
    });
    ASSERT_TRUE(AwaitLoopEnd(10000));
    EXPECT_FALSE(form->Playing);
    const int64_t stoppedAt = form->MediaPlayer1->Position();
    // Stepped back twice from here, it stays inside the track.
    EXPECT_GT(stoppedAt, 600);
    EXPECT_LT(stoppedAt, 2000);

    // Steps of 500 ms make the expected positions exact.
    form->StepSize = 500;
    PressKey(form.get(), Qt::Key_Right);
    EXPECT_EQ(form->MediaPlayer1->Position(), stoppedAt + 500);
    PressKey(form.get(), Qt::Key_Left);
    PressKey(form.get(), Qt::Key_Left);
    EXPECT_EQ(form->MediaPlayer1->Position(), stoppedAt - 500);
    // With a modifier the arrows are not the step keys.
    PressKey(form.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(form->MediaPlayer1->Position(), stoppedAt - 500);

    int64_t resumedAt = -1;
    // Records where play resumed, then stops it with a second Space.
    QTimer::singleShot(400, [&] {
        resumedAt = form->MediaPlayer1->Position();
        PressKey(form.get(), Qt::Key_Space);
    });
    PressKey(form.get(), Qt::Key_Space);  // plays on, nested, until the timer's Space
    // Play went on from the stepped-back position, near stoppedAt - 500, not from the start.
    EXPECT_GT(resumedAt, stoppedAt - 500);
    EXPECT_LT(resumedAt, stoppedAt + 500);
    // Resuming raised no new start.
    EXPECT_EQ(started, (std::vector<std::string>{a}));
}

TEST_F(PlayerOnDesktop, MediaKeysAreTheMediaButtons) {
    UseSink(false);
    const std::string a = Tone("m/a.wav", 3000);
    const std::string b = Tone("m/b.wav", 3000);
    Start({dir / "m"});
    // Next on a, Previous on b, then play-pause on a again stops it.
    const Qt::Key presses[] = {Qt::Key_MediaNext, Qt::Key_MediaPrevious,
                               Qt::Key_MediaTogglePlayPause};
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        // index is the zero-based count of the track that just started. It is captured by value,
        // so each timer presses the key for its own start.
        const size_t index = started.size() - 1;
        if (index < std::size(presses)) {
            QTimer::singleShot(400, [&, index] { PressKey(form.get(), presses[index]); });
        }
    });
    ASSERT_TRUE(AwaitLoopEnd(15000));
    // Next went from a to b, Previous from b back to a, and play-pause on a ended the loop with a
    // paused.
    EXPECT_EQ(started, (std::vector<std::string>{a, b, a}));
    const int64_t pausedAt = form->MediaPlayer1->Position();
    EXPECT_GT(pausedAt, 200);

    int64_t playedTo = -1;
    QTimer::singleShot(400, [&] {
        playedTo = form->MediaPlayer1->Position();
        PressKey(form.get(), Qt::Key_MediaStop);
    });
    // MediaPlay resumes play nested until the timer's MediaStop.
    PressKey(form.get(), Qt::Key_MediaPlay);
    EXPECT_GT(playedTo, pausedAt);
    EXPECT_FALSE(form->Playing);
    EXPECT_EQ(started.size(), 3u);  // the same track went on
}

TEST_F(PlayerOnDesktop, CtrlQWhilePlayingStopsFirstThenClosesAndSaves) {
    UseSink(false);
    const std::string a = Tone("q/a.wav", 5000);
    Start({dir / "q"});
    bool visibleAfterCtrlQ = false;
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        QTimer::singleShot(800, [&] {
            PressKey(form.get(), Qt::Key_Q, Qt::ControlModifier);
            // Read right after Ctrl+Q: the window is still shown because the playing track is
            // stopped first.
            visibleAfterCtrlQ = form->isVisible();
        });
    });
    ASSERT_TRUE(WaitUntil([&] { return !started.empty() && !form->isVisible(); }, 10000));
    EXPECT_TRUE(visibleAfterCtrlQ);
    // The saved playlist keeps the track and a resume point past 300 ms, since Ctrl+Q came 800 ms
    // in.
    const PlaylistFileContent saved = ParsePlaylistFile(ReadWholeFile(dir / "zurezoza.CPLY"), 10);
    EXPECT_EQ(saved.entries, std::vector<std::string>{a});
    EXPECT_GT(saved.resumePosition, 300);
}

TEST_F(PlayerOnDesktop, CtrlOOpensTheOpenDialog) {
    Start({});
    // Waits for the titled window to be up before the key is pressed.
    ASSERT_NE(AwaitWindow("ZURezoza by Kestrin", 5000), 0u);
    bool severalFiles = false;
    ModalDriver<QFileDialog> driver([&](QFileDialog& dialog) {
        // The dialog must let the user pick several existing files.
        severalFiles = dialog.fileMode() == QFileDialog::ExistingFiles;
    });
    PressKey(form.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(driver.ran);
    EXPECT_TRUE(severalFiles);
}

TEST_F(PlayerOnDesktop, ClickedControlsLeaveTheKeysWithTheWindow) {
    Start({});
    ASSERT_TRUE(ActivateWindow(*form));
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == form.get(); }, 5000));
    const bool ticked = form->jingleit->isChecked();
    const QPoint inside(5, 5);
    // A press and a release sent straight to the check box toggle it as a click does.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, inside, form->jingleit->mapToGlobal(inside), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(form->jingleit, &click);
    }
    EXPECT_NE(form->jingleit->isChecked(), ticked);
    // Focus stays with the main window, so its keys keep working after a control is clicked.
    EXPECT_EQ(QApplication::focusWidget(), form.get());
}

TEST_F(PlayerOnDesktop, DroppedFilesAndFoldersPlayAsOpenedButNotWhileRecording) {
    UseSink(true);
    const std::string a = Tone("x/a.wav", 100);
    const std::string b = Tone("d/b.wav", 100);
    const std::string c = Tone("d/sub/c.wav", 100);
    Put(dir / "d/notes.txt", "not media");
    // A name that is not UTF-8 comes through the drop as its own bytes.
    const std::string latin1 = dir / "caf\xe9.wav";
    fs::rename(Tone("cafe.wav", 100), latin1);
    const std::string uriList = "# dropped\r\nfile://" + dir.path() +
                                "x/a.wav\r\nfile://localhost" + dir.path() + "d\r\nfile://" +
                                dir.path() + "caf%E9.wav\r\nhttp://example.org/remote.mp3\r\n";
    Start({});
    ASSERT_NE(AwaitWindow("ZURezoza by Kestrin", 5000), 0u);

    // While recording, a drop adds nothing to the playlist.
    form->IsRecording = true;
    Drop(form.get(), uriList);
    WaitWithMessages(300);
    EXPECT_TRUE(form->Playlist.empty());
    form->IsRecording = false;

    Drop(form.get(), uriList);
    ASSERT_TRUE(AwaitLoopEnd(10000));
    // The folder is read with its subfolder, leaving out the text file, and the http entry is not
    // added. The expected order is that of the full paths, not of the drop list.
    EXPECT_EQ(form->Playlist, (std::vector<std::string>{latin1, b, c, a}));
    // The started signal carries names for display; the Latin-1 one is shown as such.
    EXPECT_EQ(started, (std::vector<std::string>{dir / "caf\xc3\xa9.wav", b, c, a}));
}

TEST_F(PlayerOnDesktop, TheSoundWindowShowsTheSettingsAndWritesThemBack) {
    // Seeds the settings file so the window has a known value to show.
    ASSERT_TRUE(WriteWholeFile(dir / "sound.ini", "[sound]\nlevel_target = -20\n"));
    Start({});
    ASSERT_TRUE(WaitUntil([&] { return form->windowTitle() == "ZURezoza by Kestrin"; }, 5000));
    ASSERT_TRUE(ActivateWindow(*form));
    double shownTarget = 0;
    ModalDriver<TSoundWindow> driver([&](TSoundWindow& window) {
        shownTarget = window.LevelTarget->value();
        window.Level->setChecked(false);
        window.LevelTarget->setValue(-16);
        window.accept();
    });
    // Ctrl+S opens the sound window, which the driver changes and accepts.
    PressKey(form.get(), Qt::Key_S, Qt::ControlModifier, QStringLiteral("s"));
    ASSERT_TRUE(driver.ran);
    EXPECT_EQ(shownTarget, -20);
    // Re-read from disk, to check that accepting the window wrote both changes.
    const SoundSettings written = ParseSoundSettings(ReadWholeFile(dir / "sound.ini"), nullptr);
    EXPECT_FALSE(written.level);
    EXPECT_EQ(written.levelTarget, -16);
    // The window's copy of the settings matches what was written.
    EXPECT_EQ(form->Sound, written);
}

TEST_F(PlayerOnDesktop, AFirstRunHasTemplatesAndWordsForTheDj) {
    Start({});
    ASSERT_TRUE(WaitUntil([&] { return form->windowTitle() == "ZURezoza by Kestrin"; }, 5000));
    // A first run writes an intro template that uses %song% and a word list of at least three
    // words.
    EXPECT_NE(ReadWholeFile(dir / "KQIntros.txt").find("%song%"), std::string::npos);
    EXPECT_GE(form->Announcements.WordList.size(), 3u);
    // What a user wrote stays as it is.
    Finish();
    // A words.txt the user wrote, ending in CR LF, is read as the single word mine and is not
    // replaced.
    ASSERT_TRUE(WriteWholeFile(dir / "words.txt", "mine\r\n"));
    Start({});
    ASSERT_TRUE(WaitUntil([&] { return form->windowTitle() == "ZURezoza by Kestrin"; }, 5000));
    EXPECT_EQ(form->Announcements.WordList, std::vector<std::string>{"mine"});
}
