// The main window on the session bus, driven with playerctl as the desktop's
// media keys and now-playing widgets drive it. The play loop runs nested inside
// the event that started it, so the tests act from timers that fire inside its
// waits, and playerctl runs as a process of its own while events go on.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QSlider>
#include <QTimer>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "app/main.h"
#include "dialogs/kqdlgsrc.h"
#include "platform/mediaplayer.h"
#include "platform/mixer.h"
#include "platform/mpris.h"
#include "tests/app/playerfixture.h"
#include "tests/platform/mprisclient.h"
#include "tests/testing.h"

namespace fs = std::filesystem;

namespace {

// The prefix every player name on the bus starts with; Playerctl strips it to get the bare name
// that playerctl's -p option takes.
const QString kBusPrefix = QStringLiteral("org.mpris.MediaPlayer2.");

// An ID3v2.4 tag with UTF-8 text frames.
std::string Id3v2Tag(const std::vector<std::pair<std::string, std::string>>& frames) {
    // Frames are appended in the given order, each as a 4-character id, a 4-byte size (three zero
    // bytes and one size byte), two zero flag bytes, encoding byte 3 (UTF-8) and the text.
    std::string body;
    for (const auto& [id, text] : frames) {
        // The size counts the encoding byte as well as the text, so "Artist A" (8 bytes) gives 9.
        // One size byte only holds this while the text stays under 127 bytes.
        const size_t size = text.size() + 1;  // small: its sync-safe form is its plain one
        body += id + std::string(3, '\0') + static_cast<char>(size) + std::string(2, '\0') + '\3' +
                text;
    }
    // The header is "ID3", version 4, revision 0, zero flags, then the tag size in a single low
    // byte. That works only while the whole body is under 128 bytes. The four frames of the first
    // test are 19 + 19 + 18 + 15 = 71 bytes ("Blåbär" is 8 bytes in UTF-8).
    return std::string("ID3\4\0\0", 6) + std::string(3, '\0') + static_cast<char>(body.size()) +
           body;
}

// Splits playerctl's --format output at each '|'. The result always has one more field than there
// are bars: "" gives {""}, and "a||b" gives {"a", "", "b"}. A field that is empty in the output
// therefore still keeps its place.
std::vector<std::string> Fields(const std::string& text) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t bar; (bar = text.find('|', from)) != std::string::npos; from = bar + 1) {
        fields.push_back(text.substr(from, bar - from));
    }
    fields.push_back(text.substr(from));
    return fields;
}

}  // namespace

// Each test starts the window through the PlayerOnDesktop fixture and calls AwaitPlayer before
// Playerctl, because Playerctl builds its -p argument from busName. Every process it starts lives
// in runs until TearDown.
class MprisOnDesktop : public PlayerOnDesktop {
protected:
    // Waits until the window has registered on the bus; false when it has not.
    bool AwaitPlayer() {
        // WaitUntil can end by timing out, so the search result is checked again after it rather
        // than trusted.
        MprisService* service = nullptr;
        WaitUntil(
            [&] {
                service = form->findChild<MprisService*>();
                return service != nullptr && !service->BusName().isEmpty();
            },
            5000);
        if (service == nullptr || service->BusName().isEmpty()) {
            return false;
        }
        // This is the full name, prefix included. Playerctl strips the prefix again for -p.
        busName = service->BusName();
        return true;
    }

    // Starts playerctl for the window's player and returns at once.
    QProcess* Playerctl(QStringList arguments) {
        // The two prepends leave the arguments as "-p", name, then the caller's words. With
        // "zurezoza" as the name, {"status"} becomes "-p zurezoza status".
        arguments.prepend(busName.mid(kBusPrefix.size()));
        arguments.prepend(QStringLiteral("-p"));
        // The process is owned by runs and not waited for, so the play loop keeps running while
        // playerctl talks to the window. The returned pointer stays valid until TearDown clears
        // runs.
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->start(QStringLiteral("playerctl"), arguments);
        return runs.back().get();
    }

    // What a run printed, trimmed, once it has ended (at most 10 s; events go on).
    static std::string Output(QProcess* run) {
        // WaitUntil keeps events going, so the window can answer playerctl's calls while this
        // waits. Without that, a run started from inside the play loop would never finish.
        WaitUntil([&] { return run->state() == QProcess::NotRunning; }, 10000);
        // A failing run reports its standard error here, but its output is still returned.
        EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
        return run->readAllStandardOutput().trimmed().toStdString();
    }

    // Runs playerctl and waits for its output.
    std::string Ask(QStringList arguments) { return Output(Playerctl(std::move(arguments))); }

    // runs is cleared first, so that destroying the QProcess objects ends any playerctl still
    // talking to the window before the base teardown removes it. The global kqgrabstr is cleared
    // before prompt is destroyed, so it never points at a deleted dialog.
    void TearDown() override {
        runs.clear();
        PlayerOnDesktop::TearDown();
        kqgrabstr = nullptr;
        prompt.reset();
    }

    QString busName;
    std::vector<std::unique_ptr<QProcess>> runs;
    std::unique_ptr<Tkqgrabstr> prompt;  // the prompt of a test that records
};

// A is a 4-second tone with an ID3 tag put in front of its WAV data, and b is an untagged
// 1.5-second tone. The queries run from timers fired inside the play loop's waits, and their
// output is read after the loop has ended.
TEST_F(MprisOnDesktop, PlayerctlShowsThePlayingTrackItsPositionAndStatus) {
    UseSink(false);
    const std::string a = dir / "m/a song.wav";
    fs::create_directories(dir / "m");
    ASSERT_TRUE(MakeTone(a, 4000, "wavenc"));
    Put(a, Id3v2Tag(
               {{"TIT2", "Blåbär"}, {"TPE1", "Artist A"}, {"TALB", "Album A"}, {"TRCK", "7/12"}}) +
               Slurp(a));
    const std::string b = Tone("m/b.wav", 1500);
    Start({dir / "m"});
    ASSERT_TRUE(AwaitPlayer());
    // With no other instance on the bus, the window takes the plain name rather than an instance
    // name.
    EXPECT_EQ(busName, "org.mpris.MediaPlayer2.zurezoza");

    const QStringList format = {
        "metadata", "--format",
        "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{xesam:trackNumber}}|"
        "{{mpris:length}}|{{xesam:url}}|{{mpris:trackid}}"};
    QProcess* first = nullptr;
    QProcess* plain = nullptr;
    QProcess* status = nullptr;
    QProcess* position = nullptr;
    QProcess* second = nullptr;
    // Each query is started 1 s into a and 0.3 s into b, so the answers describe the track that is
    // then playing. All four queries about a are started together.
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&](const QString& file) {
        if (file.toStdString() == a) {
            QTimer::singleShot(1000, [&] {
                first = Playerctl(format);
                plain = Playerctl({"metadata"});
                status = Playerctl({"status"});
                position = Playerctl({"position"});
            });
        } else {
            QTimer::singleShot(300, [&] { second = Playerctl(format); });
        }
    });
    ASSERT_TRUE(AwaitLoopEnd(15000));
    ASSERT_EQ(started, (std::vector<std::string>{a, b}));
    ASSERT_TRUE(first && plain && status && position && second);

    const std::vector<std::string> tagged = Fields(Output(first));
    ASSERT_EQ(tagged.size(), 7u);
    EXPECT_EQ(tagged[0], "Blåbär");
    EXPECT_EQ(tagged[1], "Artist A");
    EXPECT_EQ(tagged[2], "Album A");
    EXPECT_EQ(tagged[3], "7");
    // mpris:length is in microseconds, so the 4000 ms tone is expected near 4,000,000, give or
    // take 50 ms.
    EXPECT_NEAR(std::stoll(tagged[4]), 4'000'000, 50'000);
    // The URL percent-encodes the space in "a song.wav".
    EXPECT_EQ(tagged[5], "file://" + dir / "m/a%20song.wav");
    EXPECT_EQ(tagged[6], "'/org/zurezoza/track/0'");  // printed as GLib prints a path
    // The plain listing: one line per entry, the player, the key, blanks, the value.
    std::map<std::string, std::string> listed;
    // Each line is read as player, key, blanks, then the rest of the line. getline keeps spaces
    // inside values such as "Artist A", which a further >> would split.
    for (const std::string& line : SplitLines(Output(plain))) {
        std::istringstream fields(line);
        std::string player;
        std::string key;
        fields >> player >> key >> std::ws;
        std::getline(fields, listed[key]);
    }
    EXPECT_EQ(listed["xesam:title"], "Blåbär");
    EXPECT_EQ(listed["xesam:artist"], "Artist A");
    EXPECT_EQ(Output(status), "Playing");
    const double seconds = std::stod(Output(position));
    // The query ran about 1 s into the track. The wide range allows for playerctl's start-up time.
    EXPECT_GT(seconds, 0.7);
    EXPECT_LT(seconds, 2.5);

    // Without tags the title is the file's name.
    const std::vector<std::string> untagged = Fields(Output(second));
    ASSERT_EQ(untagged.size(), 7u);
    // The title falls back to the file's name, and the fields of the missing tags stay empty.
    EXPECT_EQ(untagged[0], "b.wav");
    EXPECT_EQ(untagged[1], "");
    EXPECT_EQ(untagged[3], "");
    EXPECT_NEAR(std::stoll(untagged[4]), 1'500'000, 50'000);
    // The track ids count the list's positions from 0, so b, the second entry, is 1.
    EXPECT_EQ(untagged[6], "'/org/zurezoza/track/1'");

    // The list has played to its end: the last track stands at its start.
    EXPECT_EQ(Ask({"status"}), "Stopped");
}

TEST_F(MprisOnDesktop, PlayerctlShowsTheCoverYearAndGenre) {
    UseSink(false);
    // The cache directory points into the test's own directory for the run of this test.
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    fs::create_directories(dir / "m");
    // A FLAC with a date and a genre, its album's cover beside it.
    const std::string a = dir / "m/a.flac";
    ASSERT_TRUE(MakeTone(a, 1500,
                         "taginject tags=\"date=(date)1999-05-01,datetime=(GstDateTime)1999-05-01,"
                         "genre=Jazz,title=A\" ! flacenc"));
    // The cover file only has to exist; its bytes are never read as a picture here.
    Put(dir / "m/Cover.jpg", "a picture");
    Start({dir / "m"});
    ASSERT_TRUE(AwaitPlayer());
    QProcess* asked = nullptr;
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        QTimer::singleShot(300, [&] {
            asked = Playerctl({"metadata", "--format",
                               "{{mpris:artUrl}}|{{xesam:contentCreated}}|{{xesam:genre}}"});
        });
    });
    ASSERT_TRUE(AwaitLoopEnd(15000));
    ASSERT_TRUE(asked);
    // The date carried in the FLAC's tags is reported by its year alone.
    EXPECT_EQ(Fields(Output(asked)),
              (std::vector<std::string>{"file://" + dir / "m/Cover.jpg", "1999", "Jazz"}));
    unsetenv("XDG_CACHE_HOME");
}

TEST_F(MprisOnDesktop, PlayPauseStopsWhereItIsAndPlaysOnWithAnImmediateAnswer) {
    UseSink(false);
    const std::string a = Tone("p/a.wav", 3000);
    const std::string b = Tone("p/b.wav", 1000);
    for (const char* name : {"j1", "j2", "j3"}) {
        Tone(std::string("Jingles/") + name + ".wav", 300);
    }
    // The three short jingles in Jingles/ may be played between a and b. The checks at the end
    // show that they change neither the status nor the current track that clients see.
    ASSERT_TRUE(WriteWholeFile(dir / "zurezoza.cfg", ",,0,0,15,5,1"));  // Jingles ticked
    Start({dir / "p"});
    ASSERT_TRUE(AwaitPlayer());
    // The client is connected before the first play, but the first "Playing" may still arrive
    // before it listens, which is why that first entry is allowed for below.
    MprisClient client(busName);
    QProcess* pause = nullptr;
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&](const QString& file) {
        // The pause == nullptr check makes sure that only the first start of a sends play-pause.
        // Without it, a later start of a would pause again.
        if (file.toStdString() == a && pause == nullptr) {
            QTimer::singleShot(800, [&] { pause = Playerctl({"play-pause"}); });
        }
    });
    ASSERT_TRUE(AwaitLoopEnd(10000));
    ASSERT_NE(pause, nullptr);
    // Waits for play-pause to finish before reading the status, so that playerctl's answer has
    // arrived first.
    Output(pause);
    EXPECT_EQ(started, std::vector<std::string>{a});
    const int64_t pausedAt = form->MediaPlayer1->Position();
    // The position is in milliseconds. The pause was sent 800 ms into the 3000 ms track.
    EXPECT_GT(pausedAt, 500);
    EXPECT_LT(pausedAt, 2000);
    EXPECT_EQ(Ask({"status"}), "Paused");
    EXPECT_EQ(client.Get(MprisClient::kPlayer, "PlaybackStatus").toString(), "Paused");

    // The play loop that play-pause starts runs on inside this wait; playerctl
    // has its answer long before it ends.
    QElapsedTimer clock;
    clock.start();
    qint64 answeredAfter = -1;
    int64_t resumedAt = -1;
    QProcess* resume = Playerctl({"play-pause"});
    // The time is taken when the process finishes, that is when the window has answered the call.
    // That happens while the play loop the call started is still running, and the position is
    // sampled 300 ms later.
    QObject::connect(resume, &QProcess::finished, [&] {
        answeredAfter = clock.elapsed();
        QTimer::singleShot(300, [&] { resumedAt = form->MediaPlayer1->Position(); });
    });
    // The wait ends only when b has started and the loop is over, since the loop started by
    // play-pause runs inside it.
    EXPECT_TRUE(WaitUntil([&] { return started.size() == 2 && !form->LoopRunning; }, 15000));
    EXPECT_EQ(started, (std::vector<std::string>{a, b}));
    EXPECT_GE(answeredAfter, 0);
    EXPECT_LT(answeredAfter, 1500);
    EXPECT_GT(resumedAt, pausedAt);
    // Resuming continues from where the pause left off and does not start from 0, so 300 ms on the
    // position lies just past pausedAt.
    EXPECT_LT(resumedAt, pausedAt + 1500);

    // Every change of status was announced (the first start perhaps before the
    // client listened), and none between the two tracks, jingles and all.
    std::vector<std::string> statuses;
    // The final "Stopped" can arrive after the loop has ended, so the announcements are collected
    // again until it shows or 3 s pass.
    WaitUntil(
        [&] {
            statuses.clear();
            for (const QVariantMap& changed : client.changes) {
                if (changed.contains("PlaybackStatus")) {
                    statuses.push_back(changed.value("PlaybackStatus").toString().toStdString());
                }
            }
            return !statuses.empty() && statuses.back() == "Stopped";
        },
        3000);
    // Four entries mean the client also saw the first start. That leading "Playing" is dropped so
    // both cases compare against the same three.
    if (statuses.size() == 4 && statuses[0] == "Playing") {
        statuses.erase(statuses.begin());
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"Paused", "Playing", "Stopped"}));
    // The first track stays the current one until the next has started.
    std::vector<std::string> titles;
    for (const QVariantMap& changed : client.changes) {
        if (changed.contains("Metadata")) {
            QVariantMap metadata;
            // On the bus the metadata arrives as a map of its own that has to be unpacked.
            changed.value("Metadata").value<QDBusArgument>() >> metadata;
            titles.push_back(metadata.value("xesam:title").toString().toStdString());
        }
    }
    // A leading "a.wav" comes from the first start and is dropped. After that, only b's start may
    // change the metadata, so the jingles and the resume of a announce no new track.
    if (!titles.empty() && titles[0] == "a.wav") {
        titles.erase(titles.begin());
    }
    EXPECT_EQ(titles, std::vector<std::string>{"b.wav"});
}

TEST_F(MprisOnDesktop, NextPreviousAndStopGoThroughTheMediaButtons) {
    UseSink(false);
    const std::string a = Tone("n/a.wav", 3000);
    const std::string b = Tone("n/b.wav", 3000);
    Tone("n/c.wav", 3000);
    Start({dir / "n"});
    ASSERT_TRUE(AwaitPlayer());
    // Each start of a track sends the command at its index in the start order: a sends next, b
    // sends previous, and the second a sends stop.
    const QStringList commands[] = {{"next"}, {"previous"}, {"stop"}};
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        // The step is computed when the track starts and captured by value. By the time the 400 ms
        // timer fires, started may already have grown.
        const size_t step = started.size() - 1;
        if (step < std::size(commands)) {
            QTimer::singleShot(400, [&, step] { Playerctl(commands[step]); });
        }
    });
    ASSERT_TRUE(AwaitLoopEnd(15000));
    EXPECT_EQ(started, (std::vector<std::string>{a, b, a}));
    // Stop keeps the position, as the window's Stop does.
    EXPECT_EQ(Ask({"status"}), "Paused");
    const double seconds = std::stod(Ask({"position"}));
    EXPECT_GT(seconds, 0.2);
    EXPECT_LT(seconds, 1.5);
}

TEST_F(MprisOnDesktop, PositionSeekAndVolumeActAndSeeksAreAnnounced) {
    UseSink(false);
    const std::string a = Tone("s/a.wav", 8000);
    Start({dir / "s"});
    ASSERT_TRUE(AwaitPlayer());
    MprisClient client(busName);
    // The fields below are filled in inside the play loop and checked only after it ends.
    std::vector<int64_t> positions;  // the window's position after each seek
    bool playingAfterSeeks = false;
    double level = -1;
    int bar = -1;
    std::string volume;
    // Waits until the client has seen count Seeked signals, then records the window's position in
    // milliseconds. Client seeks are in microseconds, so 3 s appears as 3,000,000 there and 3000
    // here.
    auto awaitSeek = [&](size_t count) {
        EXPECT_TRUE(WaitUntil([&] { return client.seeks.size() >= count; }, 5000)) << count;
        positions.push_back(form->MediaPlayer1->Position());
    };
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        // Everything runs in one timer callback inside the play loop. Each Ask pumps events while
        // it waits, which lets the window answer, and the final stop ends the loop.
        QTimer::singleShot(300, [&] {
            Ask({"position", "3"});  // SetPosition with the track's id
            awaitSeek(1);
            // Seeks back by one second from about 3 s, which gives the expected 2 s.
            Ask({"position", "1-"});  // Seek back by a second
            awaitSeek(2);
            form->zKnob1->setValue(800);  // the window's own seek bar: 6.4 s
            awaitSeek(3);
            // Checks that none of the three seeks stopped playback.
            playingAfterSeeks = form->MediaPlayer1->Mode() == MediaMode::Playing;
            Ask({"volume", "0.3"});
            // The bar shows volume in percent, so 0.3 becomes 30.
            WaitUntil([&] { return form->volbar->value() == 30; }, 3000);
            bar = form->volbar->value();
            level = MixerLineOf(MixerLineType::WaveOutput).Level();
            volume = Ask({"volume"});
            Ask({"stop"});
        });
    });
    ASSERT_TRUE(AwaitLoopEnd(15000));
    ASSERT_EQ(client.seeks.size(), 3u);
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_NEAR(client.seeks[0], 3'000'000, 100'000);
    EXPECT_NEAR(positions[0], 3000, 300);
    EXPECT_NEAR(client.seeks[1], 2'000'000, 300'000);
    EXPECT_NEAR(positions[1], 2000, 400);
    EXPECT_NEAR(client.seeks[2], 6'400'000, 300'000);
    EXPECT_TRUE(playingAfterSeeks);
    EXPECT_EQ(bar, 30);
    EXPECT_NEAR(level, 0.3, 0.01);
    EXPECT_NEAR(std::stod(volume), 0.3, 0.01);
    EXPECT_EQ(started, std::vector<std::string>{a});
}

TEST_F(MprisOnDesktop, WhileRecordingClientsNeitherPlayNorEndTheRecording) {
    UseSink(true);
    // The source is a live sine, so the recording goes on until it is stopped.
    setenv("ZUREZOZA_AUDIO_SOURCE", "audiotestsrc wave=sine freq=440 is-live=true", 1);
    LastCodecIndex = -1;
    prompt = std::make_unique<Tkqgrabstr>();
    // The Record click uses the prompt through the global kqgrabstr. TearDown clears the global
    // again.
    kqgrabstr = prompt.get();
    MessageRecorder recorder;  // a "Save Recording ?" would show here
    Start({});
    ASSERT_TRUE(AwaitPlayer());
    // Record asks for the file name, then the format: the preselected one.
    const QString take = QString::fromStdString(dir / "take.wav");
    // The Record click blocks inside each modal dialog, so the dialogs are answered from a 20 ms
    // timer. The editable one gets the file name, the format chooser is not editable and just gets
    // Return, which takes the preselected format.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<Tkqgrabstr*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isVisible()) {
            if (dialog->Edit1->isEditable()) {
                dialog->Edit1->setEditText(take);
            }
            PressKey(dialog->Edit1, Qt::Key_Return);
        }
    });
    answer.start(20);
    bool doDefault = true;
    form->MediaPlayer1Click(MediaButton::Record, doDefault);
    answer.stop();
    ASSERT_TRUE(form->IsRecording);

    // A client that calls regardless of the Can... properties changes nothing.
    MprisClient client(busName);
    EXPECT_EQ(client.Get(MprisClient::kPlayer, "PlaybackStatus").toString(), "Stopped");
    for (const char* flag : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"}) {
        EXPECT_FALSE(client.Get(MprisClient::kPlayer, flag).toBool()) << flag;
    }
    for (const char* method : {"Stop", "Pause", "PlayPause", "Play", "Next", "Previous"}) {
        client.Call(MprisClient::kPlayer, method);
    }
    client.Call(MprisClient::kPlayer, "Seek", {qlonglong{1'000'000}});
    // This gives the window 300 ms of events to handle the calls before the checks.
    WaitWithMessages(300);
    EXPECT_TRUE(form->IsRecording);
    EXPECT_FALSE(form->LoopRunning);
    // No message was shown, so neither Stop nor anything else reached the prompt that offers to
    // save the recording.
    EXPECT_TRUE(recorder.shown.empty());
    EXPECT_TRUE(started.empty());

    // The window's own Record button still ends the recording, unlike the bus calls.
    form->MediaPlayer1Click(MediaButton::Record, doDefault);  // the window's own Record saves
    EXPECT_FALSE(form->IsRecording);
}

// Runs the real program twice as separate processes. The first plays a 20 s tone into a fake sink
// and holds the plain bus name, and the second is started with no arguments.
TEST(ProgramOnDesktop, IdleSecondInstanceTakesAnInstanceNameAndLeavesTheFirstItsOwn) {
    TempDir dir;
    const std::string program = dir / "zurezoza";
    // The binary is copied into the temporary directory and run from there.
    fs::copy_file(ZUREZOZA_BINARY, program);
    fs::create_directories(dir / "music");
    ASSERT_TRUE(MakeTone(dir / "music/a.wav", 20000, "wavenc"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZUREZOZA_AUDIO_SINK", "fakesink sync=true");
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QString::fromStdString(program), {QString::fromStdString(dir / "music")});
    ASSERT_TRUE(first.waitForStarted(5000));
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QString name = kBusPrefix + "zurezoza";
    // Looks up which process owns a bus name. This relies on the name being registered, since
    // value() of a failed lookup is empty.
    auto ownerPid = [&](const QString& service) {
        return bus->servicePid(bus->serviceOwner(service).value()).value();
    };
    ASSERT_TRUE(WaitUntil([&] { return bus->isServiceRegistered(name).value(); }, 15000));
    // The first process is expected to own the plain name.
    EXPECT_EQ(ownerPid(name), static_cast<uint>(first.processId()));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QString::fromStdString(program), {});
    ASSERT_TRUE(second.waitForStarted(5000));
    // The second instance's name is the plain name plus ".instance" and its process id.
    const QString instance =
        name + ".instance" + QString::number(static_cast<qint64>(second.processId()));
    EXPECT_TRUE(WaitUntil([&] { return bus->isServiceRegistered(instance).value(); }, 15000));
    // The second process must not take the plain name over from the first.
    EXPECT_EQ(ownerPid(name), static_cast<uint>(first.processId()));

    second.terminate();
    EXPECT_TRUE(second.waitForFinished(5000));
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(5000));
}
