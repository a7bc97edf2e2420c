#include "platform/broadcast.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cmath>
#include <thread>

#include "platform/soundoutput.h"
#include "tests/icecastserver.h"
#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

namespace {

TEST(BroadcastUrl, AddressesNameTheServerTheMountAndTheFormat) {
    struct Case {
        const char* url;
        BroadcastTarget target;  // host empty: refused
        const char* says;
    };
    using F = BroadcastTarget::Format;
    const Case cases[] = {
        {"icecast://source:hackme@radio.example:8010/live.ogg",
         {"source", "hackme", "radio.example", 8010, "/live.ogg", F::Vorbis}, ""},
        {"ICECAST://dj:p%40ss%3Aword@10.0.0.2/night.opus",
         {"dj", "p@ss:word", "10.0.0.2", 8000, "/night.opus", F::Opus}, ""},
        {"icecast://:pw@[::1]:9000/a/b.MP3", {"source", "pw", "::1", 9000, "/a/b.MP3", F::Mp3}, ""},
        {"icecast://host/x.oga", {"source", "", "host", 8000, "/x.oga", F::Vorbis}, ""},
        {"http://host:8000/live.ogg", {}, "icecast://"},
        {"icecast://host:8000", {}, "no mount"},
        {"icecast://host:80000/live.ogg", {}, "port"},
        {"icecast://@:8000/live.ogg", {}, "no server"},
        {"icecast://host/live.aac", {}, "extension"},
        {"icecast://u:%zz@host/live.ogg", {}, "%XX"},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<BroadcastTarget> target = ParseBroadcastUrl(c.url, error);
        if (c.target.host.empty()) {
            EXPECT_FALSE(target) << c.url;
            EXPECT_NE(error.find(c.says), std::string::npos) << c.url << ": " << error;
        } else {
            ASSERT_TRUE(target) << c.url << ": " << error;
            EXPECT_EQ(*target, c.target) << c.url;
        }
    }
}

class BroadcastTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZUREZOZA_AUDIO_SINK", "fakesink sync=true", 1);
        EnsureGStreamer();
        ASSERT_TRUE(server.Start());
        SoundOutput::Instance().SetBroadcaster(&broadcaster);
    }
    void TearDown() override {
        broadcaster.Stop();
        SoundOutput::Instance().SetBroadcaster(nullptr);
        SoundOutput::Instance().Close();
        unsetenv("ZUREZOZA_AUDIO_SINK");
    }

    void Start(const std::string& url) {
        std::string error;
        const std::optional<BroadcastTarget> target = ParseBroadcastUrl(url, error);
        ASSERT_TRUE(target) << error;
        BroadcastStream stream;
        stream.name = "Test Radio";
        broadcaster.Start(*target, stream);
    }

    bool AwaitState(const QString& state, int ms) {
        return WaitUntil([&] { return broadcaster.State().startsWith(state); }, ms);
    }

    TempDir dir;
    IcecastServer server;
    Broadcaster broadcaster;
};

TEST_F(BroadcastTest, ListenersHearWhatPlaysAndTheServerShowsItsTitle) {
    Start(server.Url("/live.ogg"));
    ASSERT_TRUE(AwaitState("On the air", 10000)) << broadcaster.State().toStdString();
    broadcaster.SetTitle("Miles Davis - So What");
    PlayingTone tone;
    const HeardSound heard = server.Listen("/live.ogg", 3000, dir.path());
    ASSERT_GT(heard.samples.size(), 44100u) << "a second and more was heard";
    int loudest = 0;
    for (const int16_t sample : heard.samples) {
        loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    }
    EXPECT_GT(loudest, 10000);
    EXPECT_TRUE(WaitUntil(
        [&] { return server.Status().find("\"title\":\"Miles Davis - So What\"") != std::string::npos; },
        5000))
        << server.Status();
    EXPECT_NE(server.Status().find("\"server_name\":\"Test Radio\""), std::string::npos);
}

TEST_F(BroadcastTest, AServerThatRestartsHasTheBroadcastBackWithinSeconds) {
    Start(server.Url("/live.mp3"));
    ASSERT_TRUE(AwaitState("On the air", 10000)) << broadcaster.State().toStdString();
    server.Stop();
    ASSERT_TRUE(AwaitState("Off the air", 15000)) << broadcaster.State().toStdString();
    ASSERT_TRUE(server.Start());
    EXPECT_TRUE(AwaitState("On the air", 15000)) << broadcaster.State().toStdString();
    EXPECT_TRUE(WaitUntil(
        [&] { return server.Status().find("/live.mp3") != std::string::npos; }, 5000));
}

TEST_F(BroadcastTest, AWrongPasswordIsSaidOnceAndNotTriedAgain) {
    Start(server.Url("/live.ogg", "wrong"));
    ASSERT_TRUE(AwaitState("Off the air: wrong user name or password", 10000))
        << broadcaster.State().toStdString();
    WaitWithMessages(6000);  // past the first time a failure is tried again
    EXPECT_EQ(broadcaster.Attempts(), 1);
}

TEST_F(BroadcastTest, AMountAnotherSourceHoldsIsSaidAndNoServerIsNoFault) {
    Broadcaster first;
    std::string error;
    first.Start(*ParseBroadcastUrl(server.Url("/taken.opus"), error), {});
    ASSERT_TRUE(WaitUntil([&] { return first.State() == "On the air"; }, 10000));
    Start(server.Url("/taken.opus"));
    EXPECT_TRUE(AwaitState("Off the air: the mount /taken.opus is taken by another source", 10000))
        << broadcaster.State().toStdString();
    first.Stop();

    // Nothing listens at that port: said, and the window goes on.
    server.Stop();
    Start(server.Url("/live.ogg"));
    EXPECT_TRUE(AwaitState("Off the air: the server cannot be reached", 10000))
        << broadcaster.State().toStdString();
}

// A server that takes a source and then reads nothing more: a network that stalls.
class StallingServer {
public:
    StallingServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int smallest = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            connection_ = ::accept(listener_, nullptr, nullptr);
            std::string request;
            char c = 0;
            while (request.find("\r\n\r\n") == std::string::npos && ::recv(connection_, &c, 1, 0) == 1) {
                request += c;
            }
            const std::string answer = "HTTP/1.0 200 OK\r\n\r\n";
            ::send(connection_, answer.data(), answer.size(), MSG_NOSIGNAL);
        });
    }
    ~StallingServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(connection_);
        ::close(listener_);
    }
    int Port() const { return port_; }

private:
    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(BroadcastTest, AStalledNetworkHoldsUpNeitherTheSoundNorTheWindow) {
    StallingServer stalling;
    Start("icecast://source:hackme@127.0.0.1:" + std::to_string(stalling.Port()) + "/live.ogg");
    ASSERT_TRUE(AwaitState("On the air", 10000)) << broadcaster.State().toStdString();
    PlayingTone tone;
    // The server has long stopped reading (a second of the stream fills what
    // it takes); the sound plays on in real time all the same.
    const double before = tone.PushedSeconds();
    WaitWithMessages(4000);
    EXPECT_GT(tone.PushedSeconds() - before, 3.5);
    QElapsedTimer stopping;
    stopping.start();
    broadcaster.Stop();
    EXPECT_LT(stopping.elapsed(), 1000);
}

}  // namespace
