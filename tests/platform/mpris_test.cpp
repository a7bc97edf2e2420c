/*
 * Tests MprisService on the session bus through MprisClient. It checks the root and player
 * properties with the bus types clients expect, and metadata with unknown fields left out. It
 * checks that property change signals carry only what changed and that Seeked is sent. Method
 * calls must be answered before their callbacks finish, and a taken name must lead to an instance
 * name. Without a reachable bus the service stays silent. Each service uses a name holding this
 * process's id.
 */
#include "platform/mpris.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <vector>

#include "support/support.h"
#include "tests/platform/mprisclient.h"
#include "tests/testing.h"

namespace {

// Short names for the player, root and properties interfaces that MprisClient uses.
const QString kPlayer = MprisClient::kPlayer;
const QString kRoot = MprisClient::kRoot;
const QString kProperties = MprisClient::kProperties;

// A player name of this process's own, so that test programs running side by
// side on the session bus never meet.
QString TestPlayerName() {
    return QStringLiteral("zrtest%1").arg(::getpid());
}

// Every field holds a non-default value so that each metadata key appears; the length is 183 s in
// microseconds, and the title's non-ASCII letters check that text survives the bus.
MprisState PlayingState() {
    MprisState state;
    state.status = MprisStatus::Playing;
    state.track = {QStringLiteral("/org/zurezoza/track/4"),
                   183'000'000,
                   QStringLiteral("Blåbär"),
                   QStringLiteral("Artist"),
                   QStringLiteral("Album"),
                   QStringLiteral("file:///music/a%20b.mp3"),
                   7,
                   QStringLiteral("file:///home/u/.cache/razirez/art/1f.jpg"),
                   QStringLiteral("1959"),
                   QStringLiteral("Jazz")};
    state.volume = 0.5;
    // The chained assignment sets all five capability flags.
    state.canGoNext = state.canGoPrevious = state.canPlay = state.canPause = state.canSeek = true;
    return state;
}

}  // namespace

TEST(MprisService, AnswersWhoItIsAndWhatPlaysWithTheTypesClientsExpect) {
    MprisService service(TestPlayerName(), QStringLiteral("ZURezoza"), QStringLiteral("zurezoza"));
    ASSERT_TRUE(service.Register());
    EXPECT_EQ(service.BusName(), "org.mpris.MediaPlayer2." + TestPlayerName());
    // Position is taken from this callback, so it reads 42 s once the state is set.
    service.PositionUs = [] { return int64_t{42'000'000}; };
    MprisClient client(service.BusName());

    EXPECT_EQ(client.Get(kRoot, "Identity").toString(), "ZURezoza");
    EXPECT_EQ(client.Get(kRoot, "DesktopEntry").toString(), "zurezoza");
    EXPECT_EQ(client.Get(kRoot, "CanQuit").toBool(), true);
    EXPECT_EQ(client.Get(kRoot, "CanRaise").toBool(), true);
    EXPECT_EQ(client.Get(kRoot, "HasTrackList").toBool(), false);
    // Before any SetState the service reports Stopped with empty metadata, and CanPlay is false
    // while CanControl is true.
    EXPECT_EQ(client.Get(kPlayer, "PlaybackStatus").toString(), "Stopped");
    EXPECT_TRUE(client.Metadata().isEmpty());  // no current track
    EXPECT_EQ(client.Get(kPlayer, "CanPlay").toBool(), false);
    EXPECT_EQ(client.Get(kPlayer, "CanControl").toBool(), true);

    service.SetState(PlayingState());
    EXPECT_EQ(client.Get(kPlayer, "PlaybackStatus").toString(), "Playing");
    EXPECT_EQ(client.Get(kPlayer, "Position").toLongLong(), 42'000'000);
    // Clients expect a 64-bit Position and length and a 32-bit track number, so the bus types are
    // checked as well as the values.
    EXPECT_EQ(client.Get(kPlayer, "Position").metaType().id(), QMetaType::LongLong);
    EXPECT_DOUBLE_EQ(client.Get(kPlayer, "Volume").toDouble(), 0.5);
    for (const char* rate : {"Rate", "MinimumRate", "MaximumRate"}) {
        EXPECT_DOUBLE_EQ(client.Get(kPlayer, rate).toDouble(), 1.0) << rate;
    }
    const QVariantMap metadata = client.Metadata();
    EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(),
              "/org/zurezoza/track/4");
    EXPECT_EQ(metadata.value("mpris:length").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 183'000'000);
    EXPECT_EQ(metadata.value("xesam:title").toString(), QStringLiteral("Blåbär"));
    // Artist and genre go out as lists even with a single value.
    EXPECT_EQ(metadata.value("xesam:artist").toStringList(), QStringList{"Artist"});
    EXPECT_EQ(metadata.value("xesam:album").toString(), "Album");
    EXPECT_EQ(metadata.value("xesam:url").toString(), "file:///music/a%20b.mp3");
    EXPECT_EQ(metadata.value("xesam:trackNumber").metaType().id(), QMetaType::Int);
    EXPECT_EQ(metadata.value("xesam:trackNumber").toInt(), 7);
    EXPECT_EQ(metadata.value("mpris:artUrl").toString(), "file:///home/u/.cache/razirez/art/1f.jpg");
    EXPECT_EQ(metadata.value("xesam:contentCreated").toString(), "1959");
    EXPECT_EQ(metadata.value("xesam:genre").toStringList(), QStringList{"Jazz"});

    // Unknown values are left out rather than sent empty.
    MprisState bare = PlayingState();
    bare.track.artist.clear();
    bare.track.album.clear();
    bare.track.trackNumber = 0;
    bare.track.lengthUs = 0;
    bare.track.artUrl.clear();
    bare.track.year.clear();
    bare.track.genre.clear();
    service.SetState(bare);
    // Only three keys remain: a zero track number and a zero length count as unknown, like the
    // cleared strings.
    EXPECT_EQ(client.Metadata().keys(), (QStringList{"mpris:trackid", "xesam:title", "xesam:url"}));
}

TEST(MprisService, AnnouncesExactlyThePropertiesThatChanged) {
    MprisService service(TestPlayerName(), QStringLiteral("ZURezoza"), QStringLiteral("zurezoza"));
    ASSERT_TRUE(service.Register());
    MprisClient client(service.BusName());
    // Waits up to 3 s for `count` signals, then 100 ms more so that an extra signal would show up
    // in the returned size.
    auto await = [&](size_t count) {
        WaitUntil([&] { return client.changes.size() >= count; }, 3000);
        WaitWithMessages(100);  // and nothing more arrives
        return client.changes.size();
    };

    MprisState state = PlayingState();
    service.SetState(state);
    ASSERT_EQ(await(1), 1u);
    // The keys come sorted by name; Position is not announced.
    EXPECT_EQ(client.changes[0].keys(),
              (QStringList{"CanGoNext", "CanGoPrevious", "CanPause", "CanPlay", "CanSeek",
                           "Metadata", "PlaybackStatus", "Volume"}));
    QVariantMap metadata;
    // Inside the signal the metadata arrives as a nested bus argument and has to be unpacked into
    // a map.
    client.changes[0].value("Metadata").value<QDBusArgument>() >> metadata;
    EXPECT_EQ(metadata.value("xesam:title").toString(), QStringLiteral("Blåbär"));

    service.SetState(state);  // the same again: nothing to announce
    state.status = MprisStatus::Paused;
    service.SetState(state);
    // Two signals, not three: the repeated identical state sent none.
    ASSERT_EQ(await(2), 2u);
    EXPECT_EQ(client.changes[1].keys(), QStringList{"PlaybackStatus"});
    EXPECT_EQ(client.changes[1].value("PlaybackStatus").toString(), "Paused");

    state.volume = 0.25;
    state.canSeek = false;
    service.SetState(state);
    ASSERT_EQ(await(3), 3u);
    EXPECT_EQ(client.changes[2].keys(), (QStringList{"CanSeek", "Volume"}));

    state.track.trackId = QStringLiteral("/org/zurezoza/track/5");
    service.SetState(state);
    ASSERT_EQ(await(4), 4u);
    // Changing only the track id announces the whole Metadata property.
    EXPECT_EQ(client.changes[3].keys(), QStringList{"Metadata"});

    service.EmitSeeked(1'500'000);
    EXPECT_TRUE(WaitUntil([&] { return !client.seeks.empty(); }, 3000));
    // Seeked carries the new position in microseconds.
    EXPECT_EQ(client.seeks, std::vector<qlonglong>{1'500'000});
}

TEST(MprisService, MethodsAreAnsweredAtOnceAndRunAfterwards) {
    MprisService service(TestPlayerName(), QStringLiteral("ZURezoza"), QStringLiteral("zurezoza"));
    ASSERT_TRUE(service.Register());
    MprisClient client(service.BusName());
    std::vector<std::string> calls;
    bool inPlay = false;
    // Play waits 2 s in a nested event loop, as the player's play loop does.
    service.OnPlay = [&] {
        calls.push_back("Play");
        // inPlay stays set while the callback runs; the later checks read it to tell whether Next
        // was answered inside Play.
        const FlagScope playing(inPlay);
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // Pointers to members give every callback without arguments the same recorder; name is
    // captured by value because each lambda outlives its loop turn.
    for (auto [callback, name] : {std::pair{&MprisService::OnPause, "Pause"},
                                  {&MprisService::OnPlayPause, "PlayPause"},
                                  {&MprisService::OnStop, "Stop"},
                                  {&MprisService::OnNext, "Next"},
                                  {&MprisService::OnPrevious, "Previous"},
                                  {&MprisService::OnRaise, "Raise"},
                                  {&MprisService::OnQuit, "Quit"}}) {
        service.*callback = [&calls, name] { calls.push_back(name); };
    }
    service.OnSeek = [&](int64_t offset) { calls.push_back("Seek " + std::to_string(offset)); };
    service.OnSetPosition = [&](const QString& track, int64_t position) {
        calls.push_back("SetPosition " + track.toStdString() + " " + std::to_string(position));
    };
    service.OnSetVolume = [&](double volume) {
        calls.push_back("Volume " + std::to_string(volume));
    };

    // Play is answered long before its callback ends; Next, called from inside
    // that callback's nested loop, is answered there too.
    QElapsedTimer clock;
    clock.start();
    qint64 playAnswered = -1;
    bool nextAnsweredWhilePlaying = false;
    // Send returns the pending call without waiting for the reply.
    QDBusPendingCallWatcher play(client.Send(kPlayer, "Play"));
    QObject::connect(&play, &QDBusPendingCallWatcher::finished,
                     [&] { playAnswered = play.isError() ? -2 : clock.elapsed(); });
    std::unique_ptr<QDBusPendingCallWatcher> next;
    // Half a second in, while Play's nested loop still runs, Next is sent.
    QTimer::singleShot(500, [&] {
        next = std::make_unique<QDBusPendingCallWatcher>(client.Send(kPlayer, "Next"));
        QObject::connect(next.get(), &QDBusPendingCallWatcher::finished,
                         [&] { nextAnsweredWhilePlaying = inPlay && !next->isError(); });
    });
    EXPECT_TRUE(WaitUntil([&] { return !inPlay && calls.size() >= 2; }, 5000));
    EXPECT_GE(playAnswered, 0);
    // The reply comes within 1000 ms, long before Play's 2000 ms callback ends.
    EXPECT_LT(playAnswered, 1000);
    EXPECT_TRUE(nextAnsweredWhilePlaying);

    for (const char* method : {"Pause", "PlayPause", "Stop", "Previous"}) {
        // Call waits for the reply; each of these must be a normal reply.
        EXPECT_EQ(client.Call(kPlayer, method).type(), QDBusMessage::ReplyMessage) << method;
    }
    for (const char* method : {"Raise", "Quit"}) {
        EXPECT_EQ(client.Call(kRoot, method).type(), QDBusMessage::ReplyMessage) << method;
    }
    client.Call(kPlayer, "Seek", {qlonglong{-5'000'000}});
    client.Call(
        kPlayer, "SetPosition",
        {QVariant::fromValue(QDBusObjectPath("/org/zurezoza/track/3")), qlonglong{2'000'000}});
    // The volume is written through the standard properties Set, wrapped as a variant.
    client.Call(kProperties, "Set",
                {kPlayer, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(0.75))});
    // A method of the wrong form is refused by the bus layer, not passed on.
    EXPECT_EQ(client.Call(kPlayer, "Seek", {QStringLiteral("far")}).type(),
              QDBusMessage::ErrorMessage);
    // Eleven entries are expected; the refused Seek adds none.
    WaitUntil([&] { return calls.size() >= 11; }, 3000);
    // Calls run in the order sent; the volume prints with six decimals from std::to_string.
    EXPECT_EQ(calls, (std::vector<std::string>{"Play", "Next", "Pause", "PlayPause", "Stop",
                                               "Previous", "Raise", "Quit", "Seek -5000000",
                                               "SetPosition /org/zurezoza/track/3 2000000",
                                               "Volume 0.750000"}));
}

TEST(MprisService, SecondPlayerTakesAnInstanceNameAndLeavesTheFirstItsOwn) {
    // A separate connection takes the plain name first, so the service must choose the instance
    // name and leave the plain name where it is.
    QDBusConnection first =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("first"));
    const QString name = "org.mpris.MediaPlayer2." + TestPlayerName();
    ASSERT_TRUE(first.registerService(name));
    {
        MprisService service(TestPlayerName(), QStringLiteral("ZURezoza"),
                             QStringLiteral("zurezoza"));
        ASSERT_TRUE(service.Register());
        EXPECT_EQ(service.BusName(), name + ".instance" + QString::number(::getpid()));
        EXPECT_EQ(first.interface()->serviceOwner(name).value(), first.baseService());
        MprisClient client(service.BusName());
        EXPECT_EQ(client.Get(kRoot, "Identity").toString(), "ZURezoza");
    }
    // Gone with the service, so that a player started later can take it.
    EXPECT_FALSE(first.interface()
                     ->isServiceRegistered(name + ".instance" + QString::number(::getpid()))
                     .value());
    // Once released, the plain name goes to the next service that registers.
    first.unregisterService(name);
    MprisService later(TestPlayerName(), QStringLiteral("ZURezoza"), QStringLiteral("zurezoza"));
    ASSERT_TRUE(later.Register());
    EXPECT_EQ(later.BusName(), name);
}

// Needs a process of its own (the bus library keeps the first address it read).
TEST(MprisService, WithoutASessionBusStaysSilent) {
    // An address whose path does not exist, so connecting fails.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zurezoza-bus", 1);
    MprisService service(TestPlayerName(), QStringLiteral("ZURezoza"), QStringLiteral("zurezoza"));
    EXPECT_FALSE(service.Register());
    EXPECT_TRUE(service.BusName().isEmpty());
    service.SetState(PlayingState());
    service.EmitSeeked(5);
    // SetState and EmitSeeked are accepted without a bus, and State returns what was set.
    EXPECT_EQ(service.State(), PlayingState());
}
