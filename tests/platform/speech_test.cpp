/*
 * Tests the speech voice: which voices each locale offers, that the chosen voice is the one heard,
 * how markup shapes what is heard, queued asynchronous speaking with waiting and stopping, and
 * failures. Spoken closes the shared SoundOutput, captures a fresh output into its own WAV file,
 * speaks, waits and closes again before reading. Pitch is judged by MedianPitch, length by the
 * span of loud samples. SpeechFailureTest points espeak-ng at an empty data folder, so every call
 * fails and the message boxes recorded and the errors raised are compared with patterns.
 */
#include "platform/speech.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <regex>
#include <set>
#include <vector>

#include "platform/soundoutput.h"
#include "support/files.h"
#include "support/randomorder.h"
#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

namespace {

// Clears all three variables first so that only `variable` decides; a leftover LC_ALL from an
// earlier case would otherwise take precedence over the one being set.
void UseLocale(const char* variable, const char* value) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        unsetenv(name);
    }
    setenv(variable, value, 1);
}

std::string PrimaryLanguage(const std::string& tag) {
    // The text before the first hyphen, e.g. "de-DE" gives "de"; with no hyphen find gives npos
    // and substr keeps the whole tag.
    return tag.substr(0, tag.find('-'));
}

// The median fundamental frequency of the voiced stretches of a mono 16-bit
// sound, by autocorrelation over frames of 40 ms; 0 when nothing is voiced.
double MedianPitch(const HeardSound& content) {
    // Copies into doubles so the products of 16-bit samples below cannot overflow.
    std::vector<double> samples(content.samples.begin(), content.samples.end());
    if (content.rate <= 0) {
        return 0;
    }
    // At 22050 Hz a frame is 882 samples and lags run from 44 (about 500 Hz) to 315 (70 Hz).
    const size_t frame = static_cast<size_t>(content.rate) * 40 / 1000;
    const size_t shortest = static_cast<size_t>(content.rate) / 500;  // 500 Hz
    const size_t longest = static_cast<size_t>(content.rate) / 70;    // 70 Hz
    std::vector<double> pitches;
    // The loop stops while a frame plus the longest lag still fits, so samples[i + lag] stays
    // inside the vector.
    for (size_t start = 0; start + frame + longest < samples.size(); start += frame) {
        double energy = 0;
        for (size_t i = start; i < start + frame; ++i) {
            energy += samples[i] * samples[i];
        }
        // A mean square below 1e5, an RMS of about 316, counts as silence and the frame is
        // skipped.
        if (energy / frame < 1e5) {
            continue;
        }
        double best = 0;
        size_t bestLag = 0;
        for (size_t lag = shortest; lag <= longest; ++lag) {
            double sum = 0;
            double norm = 0;
            for (size_t i = start; i < start + frame; ++i) {
                sum += samples[i] * samples[i + lag];
                norm += samples[i + lag] * samples[i + lag];
            }
            // Normalised correlation of the frame with its shifted copy: 1 for a perfect repeat, 0
            // when the shifted part is silent.
            const double score = norm > 0 ? sum / std::sqrt(energy * norm) : 0;
            if (score > best) {
                best = score;
                bestLag = lag;
            }
        }
        // Only a clear repeat counts as voiced; a best lag of 100 at 22050 Hz gives 220.5 Hz.
        if (best > 0.6) {
            pitches.push_back(static_cast<double>(content.rate) / static_cast<double>(bestLag));
        }
    }
    if (pitches.empty()) {
        return 0;
    }
    std::sort(pitches.begin(), pitches.end());
    // For an even count this takes the upper of the two middle values, without averaging.
    return pitches[pitches.size() / 2];
}

class SpeechTest : public ::testing::Test {
protected:
    // Each test starts from a British English locale unless it sets its own.
    SpeechTest() { UseLocale("LANG", "en_GB.UTF-8"); }

    // Speaks `text` to the end and gives what reached the output (mono).
    HeardSound Spoken(const std::string& text) {
        const std::string path = dir / ("speech" + std::to_string(++spoken) + ".wav");
        // Closing first makes the capture apply to a new output; closing again afterwards ends the
        // capture before the file is read.
        SoundOutput::Instance().Close();
        CaptureOutput(path, false, 1);
        voice.Speak(text);
        EXPECT_TRUE(voice.WaitUntilDone(60000)) << text;
        SoundOutput::Instance().Close();
        return ReadHeard(path);
    }

    // Speaks `text` to the end and gives the median pitch heard.
    double SpokenPitch(const std::string& text) { return MedianPitch(Spoken(text)); }

    TempDir dir;
    TSpVoice voice;
    int spoken = 0;
};

}  // namespace

TEST_F(SpeechTest, VoicesAreThoseOfTheLocaleLanguageEachWithTheVariants) {
    struct Case {
        const char* variable;
        const char* locale;
        const char* language;
    };
    const Case cases[] = {
        {"LANG", "de_DE.UTF-8", "de"},        {"LANG", "en_US.UTF-8", "en"},
        {"LC_MESSAGES", "fr_FR.UTF-8", "fr"}, {"LC_ALL", "C", "en"},
        {"LANG", "tlh_XX.UTF-8", "en"},  // no voice of that language
    };
    for (const Case& c : cases) {
        UseLocale(c.variable, c.locale);
        // Only the LC_MESSAGES and LC_ALL cases get a conflicting German LANG, so an "en" or "fr"
        // result there shows that LANG was overridden.
        if (std::string(c.variable) != "LANG") {
            setenv("LANG", "de_DE.UTF-8", 1);  // the more particular variable wins
        }
        const TSpObjectTokens voices = voice.GetVoices();
        ASSERT_GT(voices.Count(), 0) << c.locale;
        int plain = 0;
        std::set<std::string> ids;
        for (int i = 0; i < voices.Count(); ++i) {
            const TSpObjectToken token = voices.Item(i);
            EXPECT_EQ(PrimaryLanguage(token.Language), c.language) << c.locale << " " << token.Id;
            // An id without '+' is a plain voice; ids with it are variants.
            plain += token.Id.find('+') == std::string::npos ? 1 : 0;
            ids.insert(token.Id);
        }
        // No id appears twice.
        EXPECT_EQ(ids.size(), static_cast<size_t>(voices.Count())) << c.locale;
        // Each voice comes alone and with every variant.
        ASSERT_GT(plain, 0) << c.locale;
        // E.g. 2 plain voices with 11 variants each give 24 entries: 24 % 2 is 0 and 24 / 2 is 12,
        // above 10.
        EXPECT_EQ(voices.Count() % plain, 0) << c.locale;
        EXPECT_GT(voices.Count() / plain, 10) << c.locale;
    }
}

TEST_F(SpeechTest, ARandomVoiceKeepsTheLanguageAndIsTheVoiceHeard) {
    UseLocale("LANG", "de_DE.UTF-8");
    const TSpObjectTokens voices = voice.GetVoices();
    ASSERT_GT(voices.Count(), 1);
    // A fixed seed makes the twenty draws the same on every run.
    StartRandomAt(20240601);
    std::set<std::string> chosen;
    for (int tick = 0; tick < 20; ++tick) {
        voice.SetVoice(voices.Item(RandomDraw() % voices.Count()));
        EXPECT_EQ(PrimaryLanguage(voice.Voice().Language), "de");
        chosen.insert(voice.Voice().Id);
    }
    // More than ten different voices among twenty draws shows the draw reaches across the list.
    EXPECT_GT(chosen.size(), 10u);

    // The voice chosen is the voice heard: a high variant against the plain voice.
    const std::string text = "Guten Abend, hier kommt die Musik des Tages.";
    // The first entry is taken as the plain voice; the next line asserts it has no variant suffix.
    const TSpObjectToken plain = voices.Item(0);
    ASSERT_EQ(plain.Id.find('+'), std::string::npos);
    TSpObjectToken high;
    for (int i = 0; i < voices.Count(); ++i) {
        if (voices.Item(i).Id == plain.Id + "+zac") {
            high = voices.Item(i);
        }
    }
    ASSERT_FALSE(high.Id.empty());
    voice.SetVoice(plain);
    const double plainPitch = SpokenPitch(text);
    voice.SetVoice(high);
    // More than twice the pitch is more than an octave above the plain voice.
    EXPECT_GT(SpokenPitch(text), 2 * plainPitch);
    // A zero plain pitch would make the comparison above pass trivially, so it is checked as well.
    EXPECT_GT(plainPitch, 0);
}

TEST_F(SpeechTest, WhatIsHeardFollowsTheMarkupAndNoTagIsSpoken) {
    const std::string news = "Hello world, here is the news.";
    // The unmarked sentence gives the reference length for every markup below.
    const double plain = Spoken(news).SpanMs();
    ASSERT_GT(plain, 0);

    // A tag said aloud would add half a second or more.
    const double tagged = Spoken("Hello <foo bar=\"1\">world</foo>, <bookmark mark=\"a\"/>here is "
                                 "the <prosody rate=\"x-slow\">news</prosody>.")
                              .SpanMs();
    // Even the x-slow prosody leaves the length within 50 ms, so that tag is expected to change
    // nothing heard.
    EXPECT_NEAR(tagged, plain, 50);

    const double silence = Spoken("Hello world, here is <SILENCE MSEC=\"1000\"/>the news.").SpanMs();
    // The 1000 ms pause must add 1000 ms to the span, give or take 200 ms.
    EXPECT_NEAR(silence - plain, 1000, 200);

    // An absolute speed of 10 must bring the length below 60 % of the normal one.
    EXPECT_LT(Spoken("<RATE ABSSPEED=\"10\">" + news + "</RATE>").SpanMs(), plain * 6 / 10);

    // A pitch step is a 24th of an octave: ten steps are about a third up or a quarter down.
    const double normal = SpokenPitch(news);
    ASSERT_GT(normal, 0);
    // Upper-case and lower-case tag names are both used, so both must be understood.
    const double higher = SpokenPitch("<PITCH ABSMIDDLE=\"10\">" + news + "</PITCH>") / normal;
    const double lower = SpokenPitch("<pitch middle=\"-10\">" + news + "</pitch>") / normal;
    // The bounds 1.12 to 1.5 and 0.65 to 0.92 bracket 2^(10/24) ≈ 1.33 and 2^(-10/24) ≈ 0.75, with
    // room for the pitch estimate.
    EXPECT_GT(higher, 1.12);
    EXPECT_LT(higher, 1.5);
    EXPECT_LT(lower, 0.92);
    EXPECT_GT(lower, 0.65);
}

TEST_F(SpeechTest, SpeakReturnsAtOnceAndWaitUntilDoneOnceAllIsPlayedOut) {
    const std::string path = dir / "heard.wav";
    // Real-time capture makes the speech last its natural seconds, which the short wait below
    // relies on.
    CaptureOutput(path, true, 1);
    int firstSounds = 0;
    int done = 0;
    voice.OnFirstAudio = [&] { ++firstSounds; };
    QObject::connect(&voice, &TSpVoice::Done, [&] { ++done; });

    voice.Speak("Coming up next, the longest song of the evening, and after that the news.");
    voice.Speak("Stay tuned.");  // queued behind the first
    EXPECT_TRUE(voice.Speaking());
    EXPECT_FALSE(voice.WaitUntilDone(20));  // the speech lasts seconds in real time
    EXPECT_TRUE(voice.WaitUntilDone(60000));
    EXPECT_FALSE(voice.Speaking());
    // Each text starts sounding once, but Done comes once for the whole queue.
    EXPECT_EQ(firstSounds, 2);
    EXPECT_EQ(done, 1);
    // Everything spoken had been heard: closing the output now cuts nothing off.
    const double heardMs = [&] {
        SoundOutput::Instance().Close();
        return ReadHeard(path).SpanMs();
    }();
    // Both sentences together take more than three seconds to say.
    EXPECT_GT(heardMs, 3000);
}

TEST_F(SpeechTest, TextsWithNothingToSayComplete) {
    // Empty text, markup only, and whitespace only: each must finish with nothing heard.
    for (const char* text : {"", "<bookmark mark=\"x\"/>", " "}) {
        const HeardSound heard = Spoken(text);
        EXPECT_FALSE(voice.Speaking()) << text;
        // A span of 0 means no sample rose above the loudness threshold.
        EXPECT_EQ(heard.SpanMs(), 0) << text;
    }
}

TEST_F(SpeechTest, AnOutputThatFailsEndsTheSpeech) {
    // The sink cannot create its file, so the output fails during the speech.
    setenv("ZUREZOZA_AUDIO_SINK", "wavenc ! filesink location=/nonexistent/folder/speech.wav", 1);
    MessageRecorder boxes;
    voice.Speak("Nobody hears this.");
    EXPECT_TRUE(voice.WaitUntilDone(60000));
    EXPECT_FALSE(voice.Speaking());
    // The failing output ends the speech without showing any message box.
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SpeechTest, StopSilencesAtOnceAndForgetsTheQueue) {
    CaptureOutput(dir / "stopped.wav", true, 1);
    bool sounding = false;
    int done = 0;
    voice.OnFirstAudio = [&] { sounding = true; };
    QObject::connect(&voice, &TSpVoice::Done, [&] { ++done; });
    voice.Speak("This is a long announcement that nobody will hear to its end, sadly.");
    voice.Speak("Nor this.");
    ASSERT_TRUE(WaitUntil([&] { return sounding; }, 30000));
    voice.Stop();
    // Stop takes effect before it returns: Done has already been emitted once and WaitUntilDone(0)
    // returns at once.
    EXPECT_FALSE(voice.Speaking());
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(voice.WaitUntilDone(0));
    WaitWithMessages(200);
    // No further Done arrives after 200 ms, so the queued "Nor this." is not spoken.
    EXPECT_EQ(done, 1);

    // Speaking goes on afterwards.
    EXPECT_GT(Spoken("Still here.").SpanMs(), 200);
}

namespace {

// espeak-ng starts on data of its own choosing: an empty folder has none.
class SpeechFailureTest : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so `voice` already exists when the variable
    // is set.
    SpeechFailureTest() { setenv("ESPEAK_DATA_PATH", empty.path().c_str(), 1); }

    TempDir empty;
    TSpVoice voice;
};

// A regex fragment: the brackets are escaped and $ anchors it, so the box text must end with this
// line.
const char* const kPressLine =
    "\nPress \\[Y\\]es to terminate, \\[N\\]o to continue and \\[C\\]ancel to Debug$";

}  // namespace

TEST_F(SpeechFailureTest, NoCarriesOnWithNeutralValuesAndMissingDataIsToldOnce) {
    // Boxes are answered No, so each failure carries on with a neutral value instead of throwing.
    MessageRecorder boxes(false);
    const TSpObjectTokens voices = voice.GetVoices();
    EXPECT_EQ(voices.Count(), 0);
    EXPECT_EQ(voices.Item(0).Id, "");  // choosing among no voices: the default one
    voice.Speak("Hello");
    EXPECT_FALSE(voice.Speaking());
    EXPECT_TRUE(voice.WaitUntilDone(0));
    EXPECT_EQ(voice.GetVoices().Count(), 0);
    // One box after all these calls: the missing data is told at the first GetVoices and not
    // repeated by Speak or the second GetVoices.
    ASSERT_EQ(boxes.shown.size(), 1u);

    // Index 3 on an empty list, unlike 0, is an invalid argument and brings the second box, yet
    // still yields an empty id.
    EXPECT_EQ(voices.Item(3).Id, "");
    // A default-constructed list has no interface behind it, which brings the third box, an
    // assertion, and still gives a count of 0.
    EXPECT_EQ(TSpObjectTokens().Count(), 0);

    struct Expected {
        const char* caption;
        const char* pattern;
    };
    const std::string press = kPressLine;
    const Expected expected[] = {
        {"HRCHECK: ",
         "^'this->GetVoices\\(RequiredAttributes, OptionalAttributes, "
         "\\(Speechlib_tlb::ISpeechObjectTokensPtr\\*\\)&ObjectTokens\\)': .*phontab.*: No such "
         "file or directory @ speech\\.cpp/[0-9]+"},
        {"HRCHECK: ",
         "^'this->Item\\(Index, \\(Speechlib_tlb::ISpeechObjectTokenPtr\\*\\)&Token\\)': Invalid "
         "argument @ speech\\.cpp/[0-9]+"},
        {"_ASSERTE: ", "^intf != 0 @ speech\\.cpp/[0-9]+$"},
    };
    ASSERT_EQ(boxes.shown.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const MessageRequest& box = boxes.shown[i];
        EXPECT_EQ(box.kind, MessageKind::Failure);
        EXPECT_EQ(box.caption, expected[i].caption);
        const std::string pattern =
            std::string(expected[i].pattern) + (i < 2 ? press : std::string());
        EXPECT_TRUE(std::regex_search(box.text, std::regex(pattern))) << box.text;
    }
}

TEST_F(SpeechFailureTest, YesRaisesTheErrorOfTheBox) {
    // Boxes are answered Yes, so the first failure is raised as a SpeechError carrying its errno.
    MessageRecorder boxes(true);
    try {
        voice.GetVoices();
        ADD_FAILURE() << "no error raised";
    } catch (const SpeechError& error) {
        EXPECT_EQ(error.Code(), ENOENT);
        // The box text is the error message followed by the press line.
        EXPECT_EQ(std::string(error.what()) +
                      "\nPress [Y]es to terminate, [N]o to continue and "
                      "[C]ancel to Debug",
                  boxes.shown.at(0).text);
    }
    const TSpObjectTokens voices = voice.GetVoices();  // told once already
    // Item(1) on the empty list still raises, as its error has not been told before.
    EXPECT_THROW(voices.Item(1), SpeechError);
    try {
        TSpObjectTokens().Count();
        ADD_FAILURE() << "no error raised";
    } catch (const SpeechError& error) {
        EXPECT_TRUE(
            std::regex_match(error.what(), std::regex("intf != 0 failed - speech\\.cpp/[0-9]+")))
            << error.what();
    }
    // The three boxes match the No case: answering Yes changes how each call ends, not which boxes
    // are shown.
    EXPECT_EQ(boxes.shown.size(), 3u);
}
