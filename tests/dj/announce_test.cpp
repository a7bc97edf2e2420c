/*
 * Tests the announcer and its helpers. Intro templates are read from a file and filled with
 * trimmed tag values and random words, and a leading '#' marks an announcement as held. The
 * back-announcement is kept in SpeechText until taken, and speech is wrapped in randomly pitched
 * groups. Tag values are escaped, so markup inside tags is said as text. StartRandomAt seeds the
 * shared random sequence, so a test can predict draws by drawing first and then reseeding.
 * MaskPitch, Spoken and SpokenBySsml strip the random pitch markup so speech can be compared by
 * its words.
 */
#include "dj/announce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/sapimarkup.h"
#include "support/fields.h"
#include "support/randomorder.h"
#include "tests/testing.h"

namespace {

using namespace std::string_literals;

// The tags of the track being announced; ID3v1 values come with blanks around them.
TTrackInfo SongA() {
    TTrackInfo info;
    info.Title = "Song A";
    info.Artist = " Artist B  ";
    info.Album = "Album C";
    info.Year = "1999";
    info.Track = "13";
    return info;
}

// The length is well above the 30000 ms at which DecidesWhichTrackStartsAreAnnounced stops
// announcing.
constexpr int64_t kLongTrackMs = 200000;

// The pitch values masked, so that markup compares whatever was drawn.
std::string MaskPitch(const std::string& speech) {
    // The pattern covers exactly -9 to -1 and +1 to +10, the range RandomPitchOffset is tested
    // for. Any other value stays unmasked and fails the comparison.
    static const std::regex pitch(R"re(<PITCH MIDDLE="(-[1-9]|\+[1-9]|\+10)">)re");
    return std::regex_replace(speech, pitch, "<PITCH>");
}

// The words of a text, one blank between them.
std::string Words(const std::string& text) {
    std::string words;
    // Runs of blanks collapse to one, and leading blanks are never added. For example, "  a   b "
    // becomes "a b " and is then trimmed to "a b".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') {
            words += text[i];
        } else if (!words.empty() && words.back() != ' ') {
            words += ' ';
        }
    }
    return TrimText(words);
}

// What a speech with pitch markup says.
std::string Spoken(const std::string& speech) {
    static const std::regex tag("</?PITCH[^>]*>");
    // Tags become blanks rather than nothing, so words on either side of a tag stay apart.
    return Words(std::regex_replace(speech, tag, " "));
}

// What the voice says of a speech with pitch markup: the words of its SSML
// with the pitch elements taken out and the escaped characters put back. The
// SSML must hold nothing but pitch elements (or the template's own `allowed`).
std::string SpokenBySsml(const std::string& speech, const std::string& allowed = "") {
    static const std::regex pitch("<prosody pitch=\"[0-9]+\">|</prosody>");
    // SapiToSsml turns each pitch element into a prosody element, and these are removed here.
    std::string text = std::regex_replace(SapiToSsml(speech), pitch, " ");
    if (!allowed.empty()) {
        text = std::regex_replace(text, std::regex(allowed), " ");
    }
    // Any '<' still left is markup the voice would act on rather than say.
    if (text.find('<') != std::string::npos) {
        ADD_FAILURE() << "markup in " << SapiToSsml(speech);
    }
    // "&amp;" is undone last, so an escaped "&amp;lt;" ends as the text "&lt;" rather than "<".
    text = ReplaceText(text, "&lt;", "<", true);
    text = ReplaceText(text, "&gt;", ">", true);
    text = ReplaceText(text, "&amp;", "&", true);
    return Words(text);
}

// Sets the file's last-write time to `seconds` after `base`.
void SetFileTime(const std::string& path, std::filesystem::file_time_type base, int seconds) {
    // Reloading depends on the file time alone, so tests set it directly instead of waiting for
    // the clock.
    std::filesystem::last_write_time(path, base + std::chrono::seconds(seconds));
}

}  // namespace

TEST(Announcer, FillsTheTemplates) {
    struct Case {
        const char* name;
        std::optional<std::string> introFile;  // nullopt: no file
        std::string text;
        bool held;
    };
    const Case cases[] = {
        {"no file", std::nullopt, "next is Artist B with Song A", false},
        {"empty file", "", "next is Artist B with Song A", false},
        {"values keep their case", "Coming up, %song% by %ARTIST%\r\n",
         "coming up, Song A by Artist B", false},
        {"held", "#And now %artist%", "and now Artist B", true},
        {"held after blanks", "   #Hold on, %song%  \n", "hold on, Song A", true},
        {"every mnemonic", "%track%: %album% of %year% by %artist%",
         "13: Album C of 1999 by Artist B", false},
        {"the track number alone names no track", "Here is number %track%",
         "here is number 13 Artist B with Song A", false},
        {"an empty line", "\r\n", " Artist B with Song A", false},
        {"markup of its own", "<rate speed=\"-2\">Now %song%</rate>",
         "<rate speed=\"-2\">now Song A</rate>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string intros = dir / std::string(kIntroFileName);
        if (c.introFile) {
            Put(intros, *c.introFile);
        }
        Announcer announcer;
        const std::optional<Announcement> announcement =
            announcer.PrepareAnnouncement(SongA(), true, kLongTrackMs, intros);
        ASSERT_TRUE(announcement);
        EXPECT_EQ(announcement->text, c.text);
        EXPECT_EQ(announcement->held, c.held);
        // A template with markup of its own is spoken as it stands. Any other text gets pitch
        // elements, with one opening the speech.
        if (c.text.find('<') != std::string::npos) {
            EXPECT_EQ(announcement->speech, c.text);
        } else {
            EXPECT_EQ(Spoken(announcement->speech), Words(c.text));
            EXPECT_EQ(MaskPitch(announcement->speech).find("<PITCH>"), 0u) << announcement->speech;
        }
        // The back-announcement is prepared with the intro. With no word list it has no opening
        // words.
        EXPECT_EQ(announcer.SpeechText, "That was Artist B with Song A from 1999");
    }
}

TEST(FillTemplate, DrawsAWordForEveryRandom) {
    const std::vector<std::string> words = {"alpha", "beta", "gamma", "delta", "epsilon"};
    std::set<std::string> seen;
    for (const uint32_t start : {1u, 2u, 3u, 4u, 5u, 6u}) {
        StartRandomAt(start);
        // Two draws are taken and then the sequence is reseeded, so the template's two %random%
        // must pick these words in this order.
        const std::string first = words[static_cast<size_t>(RandomDraw()) % words.size()];
        const std::string second = words[static_cast<size_t>(RandomDraw()) % words.size()];
        StartRandomAt(start);
        const Announcement announcement = FillTemplate("%random%, %random% %song%", SongA(), words);
        EXPECT_EQ(announcement.text, first + ", " + second + " Song A");
        seen.insert(first + "/" + second);
    }
    // At least two seeds must give different pairs, which shows the words really are drawn.
    EXPECT_GT(seen.size(), 1u);
}

TEST(FillTemplate, WordsMayBeMissingOrHoldMnemonics) {
    struct Case {
        std::vector<std::string> words;
        std::string templateText;
        std::string text;
    };
    const Case cases[] = {
        {{}, "%random% hits: %song%", " hits: Song A"},
        {{"%random% twice"},
         "%random% and %random%: %song%",
         "%random% twice and %random% twice: Song A"},
        {{"%song%"}, "%random%: %artist%", "%song%: Artist B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FillTemplate(c.templateText, SongA(), c.words).text, c.text) << c.templateText;
    }
}

TEST(BackAnnouncementText, OpensWithTwoWordsAndEndsWithTheYear) {
    const std::vector<std::string> words = {"wow", "right on", "lovely"};
    StartRandomAt(77);
    // Reseeding after two draws lets the test expect the second draw first, then the first.
    const std::string a = words[static_cast<size_t>(RandomDraw()) % words.size()];
    const std::string b = words[static_cast<size_t>(RandomDraw()) % words.size()];
    StartRandomAt(77);
    EXPECT_EQ(BackAnnouncementText(SongA(), words),
              b + " " + a + ". That was Artist B with Song A from 1999");

    TTrackInfo noYear = SongA();
    noYear.Year = "  ";
    // A blank year drops the " from" part. A one-word list repeats that word, and an empty list
    // drops the opening.
    EXPECT_EQ(BackAnnouncementText(noYear, {"yeah"}), "yeah yeah. That was Artist B with Song A");
    EXPECT_EQ(BackAnnouncementText(SongA(), {}), "That was Artist B with Song A from 1999");
}

TEST(Announcer, DecidesWhichTrackStartsAreAnnounced) {
    TTrackInfo onlyNumbers;
    onlyNumbers.Track = "3";
    onlyNumbers.Comment = "no title";
    struct Case {
        const char* name;
        bool skipOnce;
        bool djMode;
        TTrackInfo info;
        int64_t lengthMs;
        bool announced;
    };
    const Case cases[] = {
        {"announced", false, true, SongA(), 30001, true},
        {"resumed inside the track", true, true, SongA(), kLongTrackMs, false},
        {"DJ box unticked", false, false, SongA(), kLongTrackMs, false},
        {"no information", false, true, onlyNumbers, kLongTrackMs, false},
        {"30 s or less", false, true, SongA(), 30000, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Announcer announcer;
        announcer.AnnounceSkipOnce = c.skipOnce;
        announcer.WordList = {"hey"};
        // The intro file does not exist, so the default template is used.
        EXPECT_EQ(announcer.PrepareAnnouncement(c.info, c.djMode, c.lengthMs, dir / "none.txt")
                      .has_value(),
                  c.announced);
        // The skip flag is cleared by every call, whether or not the start is announced.
        EXPECT_FALSE(announcer.AnnounceSkipOnce);
        // SpeechText is set only when an announcement is made. 30000 ms is not announced, while
        // 30001 ms is. A track with neither title nor artist is not announced.
        EXPECT_EQ(announcer.SpeechText,
                  c.announced ? "hey hey. That was Artist B with Song A from 1999" : "");
        if (c.skipOnce) {
            // Only once: the next start is announced.
            EXPECT_TRUE(announcer.PrepareAnnouncement(c.info, true, c.lengthMs, dir / "none.txt"));
        }
    }
}

TEST(Announcer, TakesTheBackAnnouncementOnce) {
    Announcer announcer;
    announcer.SpeechText = "hey hey. That was Artist B with Song A";
    // Passing false returns nothing and keeps the text for later.
    EXPECT_EQ(announcer.TakeBackAnnouncement(false), "");
    EXPECT_EQ(announcer.SpeechText, "hey hey. That was Artist B with Song A");
    const std::string speech = announcer.TakeBackAnnouncement(true);
    EXPECT_EQ(Spoken(speech), "hey hey. That was Artist B with Song A");
    EXPECT_EQ(announcer.SpeechText, "");
    // A second take finds nothing, because the first one cleared SpeechText.
    EXPECT_EQ(announcer.TakeBackAnnouncement(true), "");
}

TEST(IntroTemplates, UsesEveryTemplateOncePerCycle) {
    TempDir dir;
    const std::string intros = dir / std::string(kIntroFileName);
    // Lines may end in CRLF, LF or CR, and Lines keeps the blanks around "T4". NextTemplate
    // returns each line trimmed with its first letter lowered, e.g. "  T4  " becomes "t4".
    Put(intros, "T0\r\nT1\nT2\rT3\r\n  T4  \r\n");
    StartRandomAt(3);
    IntroTemplates templates;
    EXPECT_TRUE(templates.CheckForChange(intros));
    EXPECT_EQ(templates.Lines(), (std::vector<std::string>{"T0", "T1", "T2", "T3", "  T4  "}));
    const std::vector<std::string> all = {"t0", "t1", "t2", "t3", "t4"};
    std::set<std::vector<std::string>> orders;
    // Each cycle of five must use each template once. Over eight cycles, more than one order must
    // appear.
    for (int cycle = 0; cycle < 8; ++cycle) {
        std::vector<std::string> used;
        for (size_t i = 0; i < all.size(); ++i) {
            used.push_back(templates.NextTemplate());
        }
        orders.insert(used);
        std::sort(used.begin(), used.end());
        EXPECT_EQ(used, all) << "cycle " << cycle;
    }
    EXPECT_GT(orders.size(), 1u) << "every cycle had the same order";
}

TEST(IntroTemplates, ReloadsWhenTheFileTimeChanges) {
    TempDir dir;
    const std::string intros = dir / std::string(kIntroFileName);
    Put(intros, "One\r\nTwo\r\nThree");
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(intros);
    IntroTemplates templates;
    EXPECT_TRUE(templates.CheckForChange(intros));
    // A second check with the same time reports no change.
    EXPECT_FALSE(templates.CheckForChange(intros));
    templates.NextTemplate();

    // The same time: the old templates stay, whatever the file holds now.
    Put(intros, "Four");
    SetFileTime(intros, written, 0);
    EXPECT_FALSE(templates.CheckForChange(intros));
    EXPECT_EQ(templates.Lines().size(), 3u);

    // A new time: the new templates, in a cycle of their own from its start.
    Put(intros, "Four\r\nFive");
    SetFileTime(intros, written, 2);
    EXPECT_TRUE(templates.CheckForChange(intros));
    std::vector<std::string> used = {templates.NextTemplate(), templates.NextTemplate()};
    std::sort(used.begin(), used.end());
    EXPECT_EQ(used, (std::vector<std::string>{"five", "four"}));

    // Deleted: the default, loaded once.
    std::filesystem::remove(intros);
    EXPECT_TRUE(templates.CheckForChange(intros));
    EXPECT_FALSE(templates.CheckForChange(intros));
    // With the file gone, the default is loaded on the first check only.
    EXPECT_EQ(templates.NextTemplate(), "next is");
}

TEST(IntroTemplates, TakesEmptyAndHugeFiles) {
    struct Case {
        const char* name;
        std::string text;
        size_t lines;
        std::string last;
    };
    std::string huge;
    // This writes kMaxIntroLines + 1 lines, one more than is kept.
    for (size_t i = 0; i <= kMaxIntroLines; ++i) {
        huge += "line " + std::to_string(i) + "\n";
    }
    const Case cases[] = {
        {"empty", "", 1, std::string(kDefaultIntro)},
        {"blank lines", "\r\n\r\n", 2, ""},
        {"text after a zero byte", "a\nb\0c\nd"s, 2, "b"},
        {"too many lines", huge, kMaxIntroLines, "line " + std::to_string(kMaxIntroLines - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string intros = dir / std::string(kIntroFileName);
        Put(intros, c.text);
        IntroTemplates templates;
        EXPECT_TRUE(templates.CheckForChange(intros));
        ASSERT_EQ(templates.Lines().size(), c.lines);
        EXPECT_EQ(templates.Lines().back(), c.last);
    }
}

TEST(LoadWordList, ReadsLinesOrNothing) {
    TempDir dir;
    Put(dir / "words.txt", "wow\r\nright on\nlovely\r\n");
    EXPECT_EQ(LoadWordList(dir / "words.txt"),
              (std::vector<std::string>{"wow", "right on", "lovely"}));
    // A missing file gives an empty list rather than an error.
    EXPECT_TRUE(LoadWordList(dir / "missing.txt").empty());
}

TEST(PitchMarkup, GroupsWordsUntilTheyAreLongerThanMaxLen) {
    struct Case {
        std::string text;
        int maxLen;
        std::string markup;  // pitch values masked
    };
    const Case cases[] = {
        {"next is the very long title", 16,
         "<PITCH>next is the very</PITCH> <PITCH>long title</PITCH>"},
        // Exactly 16 with the trailing blank stays open; a group closed by the
        // last word keeps the blank after it.
        {"abcdefghijklmno x", 16, "<PITCH>abcdefghijklmno x</PITCH> "},
        {"abcdefghijklmno", 16, "<PITCH>abcdefghijklmno</PITCH>"},
        {"  spaced   out  words ", 16, "<PITCH>spaced out words</PITCH> "},
        {"say \"hello there big world\" now", 16,
         "<PITCH>say hello there big world</PITCH> <PITCH>now</PITCH>"},
        {"a b", 0, "<PITCH>a</PITCH> <PITCH>b</PITCH> "},
        {"first \n second", 16, "<PITCH>first second</PITCH>"},
        {"a < b", 16, "<PITCH>a < b</PITCH>"},
        {"", 16, ""},
        {"<silence msec=\"500\"/> hi", 16, "<silence msec=\"500\"/> hi"},
    };
    StartRandomAt(9);
    for (const Case& c : cases) {
        EXPECT_EQ(MaskPitch(PitchMarkup(c.text, c.maxLen)), c.markup) << c.text;
    }
}

TEST(RandomPitchOffset, RangesFromMinusNineToPlusTen) {
    StartRandomAt(42);
    std::map<std::string, int> counts;
    // 20000 draws make each value's share steady enough for the tolerances below.
    for (int i = 0; i < 20000; ++i) {
        ++counts[RandomPitchOffset()];
    }
    std::set<std::string> values;
    for (const auto& [value, count] : counts) {
        values.insert(value);
    }
    std::set<std::string> expected;
    for (int k = -9; k <= 10; ++k) {
        if (k != 0) {
            // Zero never appears, and positive values carry an explicit '+'.
            expected.insert(k < 0 ? std::to_string(k) : "+" + std::to_string(k));
        }
    }
    EXPECT_EQ(values, expected);
    // "+1" stands for two draws out of twenty, every other value for one.
    EXPECT_NEAR(counts["+1"], 2000, 300);
    EXPECT_NEAR(counts["-9"], 1000, 250);
}

TEST(Announcer, SpeaksTagValuesAndWordsAsTheyStand) {
    // Tags and words that would change the voice, silence what follows them or
    // hide the rest of the announcement if they were read as markup.
    TTrackInfo info;
    // Every field holds markup, an escape or a template mnemonic, and each must come through as
    // plain text.
    info.Title = "<pitch absmiddle=\"-24\">Low & \"Slow\"";
    info.Artist = " AC<!--DC ";
    info.Album = "<rate absspeed=\"10\"/>R&amp;B";
    info.Year = "<silence msec=\"60000\"/>1999";
    info.Track = "<volume level=\"0\"/>7 %song%";
    const std::vector<std::string> words = {"<emph>wow</emph>"};
    struct Case {
        std::string introFile;
        std::string text;
        bool held;
        std::string allowed;  // the template's own markup, as SSML
    };
    const Case cases[] = {
        {"Next is", "next is AC<!--DC with <pitch absmiddle=\"-24\">Low & \"Slow\"", false, ""},
        {"%random%! %song% by %artist%, %album% %year% #%track% -->",
         "<emph>wow</emph>! <pitch absmiddle=\"-24\">Low & \"Slow\" by AC<!--DC, "
         "<rate absspeed=\"10\"/>R&amp;B <silence msec=\"60000\"/>1999 "
         "#<volume level=\"0\"/>7 %song% -->",
         false, ""},
        {"#%artist% now", "AC<!--DC now", true, ""},
        // The template's own markup still works around the values.
        {"<rate speed=\"-2\">%song%</rate> <emph>by %artist%</emph>",
         "<rate speed=\"-2\"><pitch absmiddle=\"-24\">Low & \"Slow\"</rate> <emph>by "
         "AC<!--DC</emph>",
         false, "<prosody rate=\"80%\">|<emphasis>|</emphasis>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.introFile);
        TempDir dir;
        const std::string intros = dir / std::string(kIntroFileName);
        Put(intros, c.introFile);
        Announcer announcer;
        announcer.WordList = words;
        const std::optional<Announcement> announcement =
            announcer.PrepareAnnouncement(info, true, kLongTrackMs, intros);
        ASSERT_TRUE(announcement);
        // The caption shows the values as tagged; the voice says them, all of them.
        EXPECT_EQ(announcement->text, c.text);
        EXPECT_EQ(announcement->held, c.held);
        // Where the template has markup of its own, the voice drops those tags but still says the
        // values around them.
        std::string said = c.text;
        if (!c.allowed.empty()) {
            said = std::regex_replace(said, std::regex("</?(rate|emph)[^>]*>"), " ");
        }
        EXPECT_EQ(SpokenBySsml(announcement->speech, c.allowed), Words(said));

        // So does the back-announcement.
        const std::string backAnnouncement = announcer.SpeechText;
        // The back-announcement embeds the same raw values, and the single word list yields
        // "<emph>wow</emph>" twice.
        EXPECT_EQ(backAnnouncement,
                  "<emph>wow</emph> <emph>wow</emph>. That was AC<!--DC with <pitch "
                  "absmiddle=\"-24\">Low & \"Slow\" from <silence msec=\"60000\"/>1999");
        EXPECT_EQ(SpokenBySsml(announcer.TakeBackAnnouncement(true)), Words(backAnnouncement));
    }
}

TEST(FillTemplate, AHeldTextIsCutAlikeForTheCaptionAndTheVoice) {
    TTrackInfo info;
    // The title is kMaxHeldLength + 1 characters, so cutting to kMaxHeldLength drops only the '>'.
    // The markup is cut at the same place and then escaped, which gives "&lt;&amp;".
    info.Title = std::string(kMaxHeldLength - 2, 'x') + "<&>";
    const Announcement announcement = FillTemplate("#%song%", info, {});
    EXPECT_TRUE(announcement.held);
    EXPECT_EQ(announcement.text, std::string(kMaxHeldLength - 2, 'x') + "<&");
    EXPECT_EQ(announcement.markup, std::string(kMaxHeldLength - 2, 'x') + "&lt;&amp;");

    // A '#' of a value holds as well, and the voice does not say it.
    info.Title = "#1 <hit>";
    // A value that begins with '#' also marks the announcement held. The '#' is dropped from both
    // the caption and the markup.
    const Announcement value = FillTemplate("%song%", info, {});
    EXPECT_TRUE(value.held);
    EXPECT_EQ(value.text, "1 <hit>");
    EXPECT_EQ(value.markup, "1 &lt;hit&gt;");
}
