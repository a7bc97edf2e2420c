// The main window on the air: a real Icecast server on loopback, started by
// each test, and a listener of its stream.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLabel>
#include <algorithm>

#include "app/main.h"
#include "platform/mediaplayer.h"
#include "platform/soundoutput.h"
#include "support/files.h"
#include "tests/app/playerfixture.h"
#include "tests/icecastserver.h"

namespace {

class BroadcastOnDesktop : public PlayerOnDesktop {
protected:
    // The server starts only after the base setup, and a failed start stops the test before its
    // body runs.
    void SetUp() override {
        PlayerOnDesktop::SetUp();
        ASSERT_TRUE(server.Start());
    }

    IcecastServer server;
};

// Each sample is widened to int before std::abs, so the most negative sample, -32768, becomes
// 32768 instead of overflowing.
int Loudest(const HeardSound& heard) {
    int loudest = 0;
    for (const int16_t sample : heard.samples) {
        loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    }
    return loudest;
}

TEST_F(BroadcastOnDesktop, ListenersHearTheTrackByItsTitleWhileTheSpeakersStaySilent) {
    // The local sound is kept, in real time, to be looked at afterwards.
    CaptureOutput(dir / "local.wav", true);
    std::filesystem::create_directories(dir / "m");
    ASSERT_TRUE(MakeTone(dir / "m/so what.ogg", 8000,
                         TagInject("So What", "Miles Davis", "Kind of Blue", 1) +
                             " ! vorbisenc ! oggmux"));
    // The broadcast section turns local output off, which is why the local capture is expected to
    // stay silent at the end.
    ASSERT_TRUE(WriteWholeFile(dir / "sound.ini", "[broadcast]\nurl = " + server.Url("/live.ogg") +
                                                      "\nname = Test Radio\nlocal = off\n"));
    Start({dir / "m"});
    ASSERT_TRUE(WaitUntil([&] { return form->airlab->toolTip() == "On the air"; }, 10000))
        << form->airlab->toolTip().toStdString();
    EXPECT_TRUE(form->airlab->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !started.empty(); }, 10000));
    EXPECT_TRUE(WaitUntil(
        [&] {
            // The server's status gives the stream title as artist, a dash and title, built from
            // the tags injected into the tone.
            return server.Status().find("\"title\":\"Miles Davis - So What\"") != std::string::npos;
        },
        8000))
        << server.Status();
    const HeardSound heard = server.Listen("/live.ogg", 2000, dir.path());
    // A silent or empty stream would stay below this level.
    EXPECT_GT(Loudest(heard), 3000);
    bool doDefault = true;
    form->MediaPlayer1Click(MediaButton::Stop, doDefault);
    ASSERT_TRUE(AwaitLoopEnd(10000));
    form->close();
    EXPECT_TRUE(form->airlab->isHidden());
    SoundOutput::Instance().Close();
    // Silence here against a loud stream shows the track went only to the listeners.
    EXPECT_EQ(Loudest(ReadHeard(dir / "local.wav")), 0);
}

TEST_F(BroadcastOnDesktop, ABadAddressIsSaidInTheStateLine) {
    UseSink(false);
    // The mount ends in .aac, and the state line is expected to reject it because of that
    // extension.
    ASSERT_TRUE(WriteWholeFile(dir / "sound.ini", "[broadcast]\nurl = icecast://host/live.aac\n"));
    Start({});
    EXPECT_TRUE(WaitUntil(
        [&] { return form->airlab->toolTip().startsWith("Off the air: the mount's extension"); },
        5000))
        << form->airlab->toolTip().toStdString();
}

}  // namespace
