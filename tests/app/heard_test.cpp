// What a user hears from the player, through a real sound server: a private
// PulseAudio server with a null sink, started by each test, its monitor
// recorded and measured.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/main.h"
#include "dj/id3tag.h"
#include "platform/gstbridge.h"
#include "platform/mediaplayer.h"
#include "tests/app/playerfixture.h"
#include "tests/soundserver.h"

namespace {

class HeardOnDesktop : public PlayerOnDesktop {
protected:
    void SetUp() override {
        PlayerOnDesktop::SetUp();
        ASSERT_TRUE(server.Running()) << "pulseaudio could not be started";
        setenv("ZUREZOZA_AUDIO_SINK", "pulsesink", 1);
        setenv("ZUREZOZA_VIDEO_SINK", "fakesink sync=true", 1);
    }

    // A tone of `ms` at `freq` and `volume` (of full scale), with `silentMs`
    // of silence after it and `leadMs` before it.
    std::string Sound(const std::string& name, int ms, int freq, double volume, int silentMs = 0,
                      int leadMs = 0) {
        const std::string path = dir / name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const std::string tone = "audiotestsrc num-buffers=" + std::to_string(ms / 10) +
                                 " samplesperbuffer=441 freq=" + std::to_string(freq) +
                                 " volume=" + std::to_string(volume) +
                                 " ! audio/x-raw,rate=44100,channels=2";
        auto silence = [](int silent) {
            return "audiotestsrc wave=silence num-buffers=" + std::to_string(silent / 10) +
                   " samplesperbuffer=441 ! audio/x-raw,rate=44100,channels=2";
        };
        std::string parts;
        if (leadMs > 0) {
            parts += silence(leadMs) + " ! c. ";
        }
        parts += tone + " ! c. ";
        if (silentMs > 0) {
            parts += silence(silentMs) + " ! c. ";
        }
        const std::string file = "wavenc ! filesink location=\"" + path + "\"";
        EXPECT_TRUE(RunPipelineToEnd("concat name=c ! " + file + " " + parts)) << name;
        return path;
    }

    // A tagged track of 31 s (long enough to be announced) in `folder`, the DJ
    // ticked with one announcement spoken over its beginning, and `soundIni`.
    void AnnouncedTrack(const std::string& folder, int freq, double volume,
                        const std::string& soundIni) {
        const std::string track = Sound(folder + "/song.wav", 31000, freq, volume);
        ASSERT_TRUE(WriteTag(track, "Artist A\r\nAlbum\r\n2001\r\n"));
        ASSERT_TRUE(WriteWholeFile(dir / "KQIntros.txt", "Here is %song% by %artist%\r\n"));
        ASSERT_TRUE(WriteWholeFile(dir / "words.txt", "Fine\r\n"));
        ASSERT_TRUE(WriteWholeFile(dir / "zurezoza.cfg", ",,1,0,15,5,0"));  // DJ ticked
        ASSERT_TRUE(WriteWholeFile(dir / "sound.ini", soundIni));
    }

    PrivateSoundServer server;
};

}  // namespace

TEST_F(HeardOnDesktop, TracksFollowEachOtherWithoutAGap) {
    for (int i = 0; i < 3; ++i) {
        Sound("gapless/t" + std::to_string(i) + ".wav", 1500, 440 + 220 * i, 0.3);
    }
    HeardRecorder heard;
    Start({dir / "gapless"});
    ASSERT_TRUE(AwaitLoopEnd(20000));
    WaitWithMessages(500);
    heard.Stop();
    const std::vector<HeardStretch> stretches = SoundStretches(heard.Samples());
    ASSERT_FALSE(stretches.empty());
    // One sound of three tracks: no silence of 5 ms or more anywhere between them.
    EXPECT_EQ(stretches.size(), 1u);
    EXPECT_NEAR(stretches.back().endMs - stretches.front().startMs, 4500, 50);
}

TEST_F(HeardOnDesktop, JinglesAreHeardWholeAfterTheTrack) {
    Sound("break/track.wav", 1000, 440, 0.3, 500);
    for (int i = 0; i < 3; ++i) {
        Sound("Jingles/j" + std::to_string(i) + ".wav", 700, 880, 0.3, 500);
    }
    ASSERT_TRUE(WriteWholeFile(dir / "zurezoza.cfg", ",,0,0,15,5,1"));  // Jingles ticked
    HeardRecorder heard;
    Start({dir / "break"});
    ASSERT_TRUE(AwaitLoopEnd(20000));
    WaitWithMessages(500);
    heard.Stop();
    const std::vector<HeardStretch> stretches = SoundStretches(heard.Samples());
    ASSERT_EQ(stretches.size(), 4u);
    EXPECT_NEAR(stretches[0].endMs - stretches[0].startMs, 1000, 15);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_NEAR(stretches[i].endMs - stretches[i].startMs, 700, 15) << "jingle " << i;
    }
}

TEST_F(HeardOnDesktop, LoudAndQuietTracksPlayAtTheTargetLoudness) {
    // About -7 and -31 LUFS as they are: 24 dB apart.
    Sound("levels/1 loud.wav", 3000, 500, 0.9, 1000);
    Sound("levels/2 quiet.wav", 3000, 500, 0.06, 1000);
    HeardRecorder heard;
    Start({dir / "levels"});
    ASSERT_TRUE(AwaitLoopEnd(30000));
    WaitWithMessages(500);
    heard.Stop();
    const std::vector<int16_t> samples = heard.Samples();
    const std::vector<HeardStretch> stretches = SoundStretches(samples, -70);
    ASSERT_EQ(stretches.size(), 2u);
    for (const HeardStretch& stretch : stretches) {
        EXPECT_NEAR(LoudnessOf(samples, stretch.startMs + 100, stretch.endMs - 100), -18, 1)
            << "at " << stretch.startMs << " ms";
    }
}

TEST_F(HeardOnDesktop, TheVoiceOverALoudTrackNeverReachesFullScale) {
    // A track at full scale, not levelled: the voice comes on top.
    AnnouncedTrack("loud", 300, 1.0, "[sound]\nlevel = off\n");
    bool spoken = false;
    HeardRecorder heard;
    Start({dir / "loud"});
    // The play loop runs nested in the window's events: the track is stopped
    // from within, once the announcement has been heard.
    QObject::connect(form->SpVoice1, &TSpVoice::Done, [&] {
        spoken = true;
        bool doDefault = true;
        form->MediaPlayer1Click(MediaButton::Stop, doDefault);
    });
    ASSERT_TRUE(AwaitLoopEnd(20000));
    ASSERT_TRUE(spoken);
    heard.Stop();
    const std::vector<int16_t> samples = heard.Samples();
    const double lengthMs = 1000.0 * static_cast<double>(samples.size()) / 2 / kHeardRate;
    EXPECT_EQ(FullScaleSamples(samples, 0, lengthMs), 0);
    int loudest = 0;
    for (const int16_t sample : samples) {
        loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    }
    // The limiter's ceiling: -1 dBFS.
    EXPECT_LE(loudest, static_cast<int>(32768 * 0.891));
}

namespace {

// The level (dBFS, as the peak of a sine) of a tone of `freq` in the left
// channel, one value for each 100 ms: what the music does under other sound.
std::vector<double> ToneLevels(const std::vector<int16_t>& samples, double freq) {
    constexpr size_t kWindow = kHeardRate / 10;
    const double pi = std::acos(-1.0);
    const double coefficient = 2 * std::cos(2 * pi * freq / kHeardRate);
    std::vector<double> levels;
    for (size_t at = 0; (at + kWindow) * 2 <= samples.size(); at += kWindow) {
        double s1 = 0;
        double s2 = 0;
        for (size_t i = 0; i < kWindow; ++i) {
            const double s0 = samples[(at + i) * 2] / 32768.0 + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = std::max(s1 * s1 + s2 * s2 - coefficient * s1 * s2, 1e-20);
        levels.push_back(20 * std::log10(2 * std::sqrt(power) / kWindow));
    }
    return levels;
}

}  // namespace

TEST_F(HeardOnDesktop, MusicGoesDownUnderTheVoiceAndComesBackAfterIt) {
    // A low tone for music: the voice has next to nothing at 60 Hz.
    AnnouncedTrack("duck", 60, 0.3, "[sound]\nlevel = off\nduck_db = 10\n");
    bool spoken = false;
    HeardRecorder heard;
    Start({dir / "duck"});
    QObject::connect(form->SpVoice1, &TSpVoice::Done, [&] {
        spoken = true;
        QTimer::singleShot(2500, form.get(), [&] {
            bool doDefault = true;
            form->MediaPlayer1Click(MediaButton::Stop, doDefault);
        });
    });
    ASSERT_TRUE(AwaitLoopEnd(30000));
    ASSERT_TRUE(spoken);
    heard.Stop();
    const std::vector<double> levels = ToneLevels(heard.Samples(), 60);
    const auto first = std::find_if(levels.begin(), levels.end(), [](double l) { return l > -40; });
    ASSERT_TRUE(first != levels.end());
    ASSERT_GT(levels.end() - first, 30);
    // Under the voice (past the window the music starts in, which it only
    // partly fills), and the last half second, well after it.
    const double under = *std::min_element(first + 2, levels.end() - 15);
    const double after = *std::min_element(levels.end() - 10, levels.end() - 5);
    EXPECT_NEAR(after, 20 * std::log10(0.3), 1.5);
    EXPECT_LT(under, after - 6);
    EXPECT_GT(under, after - 12);  // down by duck_db, not silenced
}

TEST_F(HeardOnDesktop, SeguesLeaveOutTheSilenceBetweenTracks) {
    Sound("segue/a.wav", 1500, 440, 0.3, 3000, 3000);
    Sound("segue/b.wav", 1500, 660, 0.3, 3000, 3000);
    ASSERT_TRUE(WriteWholeFile(dir / "sound.ini", "[sound]\nsegue = on\n"));
    HeardRecorder heard;
    Start({dir / "segue"});
    // The position keeps the file's own time: the silence left out counts.
    int64_t position = -1;
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        if (started.size() == 2) {
            QTimer::singleShot(800, form.get(), [&] { position = form->MediaPlayer1->Position(); });
        }
    });
    ASSERT_TRUE(AwaitLoopEnd(30000));
    EXPECT_GT(position, 3000);
    EXPECT_LT(position, 4000);
    WaitWithMessages(500);
    heard.Stop();
    const std::vector<HeardStretch> stretches = SoundStretches(heard.Samples(), -50, 500);
    // The two sounds as one, no more than 0.5 s apart; 12 s of the files in 3 s.
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_NEAR(stretches[0].endMs - stretches[0].startMs, 3000, 500);
    EXPECT_EQ(SoundStretches(heard.Samples(), -50, 5).size(), 1u) << "a gap between them";
}

TEST_F(HeardOnDesktop, DeadAirEndsATrackThatFallsSilent) {
    // Sound, 8 s of silence, sound again: with dead air at 2 s the track ends
    // in the silence and the next one follows.
    const std::string dead = dir / "dead/a.wav";
    std::filesystem::create_directories(dir / "dead");
    auto part = [](const std::string& wave, int ms) {
        return "audiotestsrc " + wave + " volume=0.3 num-buffers=" + std::to_string(ms / 10) +
               " samplesperbuffer=441 ! audio/x-raw,rate=44100,channels=2 ! c. ";
    };
    ASSERT_TRUE(RunPipelineToEnd("concat name=c ! wavenc ! filesink location=\"" + dead + "\" " +
                                 part("", 1000) + part("wave=silence", 8000) + part("", 1000)));
    Sound("dead/b.wav", 1000, 660, 0.3);
    ASSERT_TRUE(WriteWholeFile(dir / "sound.ini", "[sound]\ndeadair = 2\n"));
    HeardRecorder heard;
    QElapsedTimer clock;
    clock.start();
    Start({dir / "dead"});
    ASSERT_TRUE(AwaitLoopEnd(30000));
    const qint64 tookMs = clock.elapsed();
    WaitWithMessages(500);
    heard.Stop();
    EXPECT_EQ(started, (std::vector<std::string>{dead, dir / "dead/b.wav"}));
    EXPECT_LT(tookMs, 8000);
    const std::vector<HeardStretch> stretches = SoundStretches(heard.Samples(), -50, 5);
    ASSERT_EQ(stretches.size(), 2u);
    EXPECT_NEAR(stretches[1].startMs - stretches[0].endMs, 2000, 300);
}

TEST_F(HeardOnDesktop, ACrossfadePlaysBothTracksAtOnceForItsLength) {
    Sound("fade/a.wav", 3000, 440, 0.3);
    Sound("fade/b.wav", 3000, 660, 0.3);
    ASSERT_TRUE(WriteWholeFile(dir / "sound.ini", "[sound]\nsegue = on\ncrossfade = 1\n"));
    HeardRecorder heard;
    Start({dir / "fade"});
    ASSERT_TRUE(AwaitLoopEnd(30000));
    // The end is told as soon as it is decoded, a crossfade ahead of it.
    WaitWithMessages(2000);
    heard.Stop();
    const std::vector<int16_t> samples = heard.Samples();
    const std::vector<double> first = ToneLevels(samples, 440);
    const std::vector<double> second = ToneLevels(samples, 660);
    int both = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        both += first[i] > -40 && second[i] > -40 ? 1 : 0;
    }
    EXPECT_NEAR(both * 100, 1000, 300);
    const std::vector<HeardStretch> stretches = SoundStretches(samples, -50, 5);
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_NEAR(stretches[0].endMs - stretches[0].startMs, 5000, 150);
}

TEST_F(HeardOnDesktop, StopDuringACrossfadeSilencesBothTracksAtOnce) {
    Sound("cut/a.wav", 5000, 440, 0.3);
    Sound("cut/b.wav", 5000, 660, 0.3);
    ASSERT_TRUE(WriteWholeFile(dir / "sound.ini", "[sound]\nsegue = on\ncrossfade = 3\n"));
    HeardRecorder heard;
    Start({dir / "cut"});
    QObject::connect(form.get(), &TMainForm::TrackStarted, [&] {
        if (started.size() == 2) {
            QTimer::singleShot(1000, form.get(), [&] {
                bool doDefault = true;
                form->MediaPlayer1Click(MediaButton::Stop, doDefault);
            });
        }
    });
    ASSERT_TRUE(AwaitLoopEnd(30000));
    WaitWithMessages(3000);
    heard.Stop();
    const std::vector<int16_t> samples = heard.Samples();
    const std::vector<double> first = ToneLevels(samples, 440);
    const std::vector<double> second = ToneLevels(samples, 660);
    auto lastHeard = [](const std::vector<double>& levels) {
        size_t last = 0;
        for (size_t i = 0; i < levels.size(); ++i) {
            last = levels[i] > -40 ? i : last;
        }
        return last;
    };
    // The track fading out would have gone on for 2 s more: it stops with the other.
    ASSERT_GT(lastHeard(second), 0u);
    EXPECT_LE(lastHeard(first), lastHeard(second) + 1);
}
