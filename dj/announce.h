// The Auto DJ's announcements, as texts: the template of "KQIntros.txt" for
// the next track filled with its tags and with random words of "words.txt",
// the back-announcement spoken when it has ended, and the pitch markup that
// makes the voice rise and fall in groups of a few words. Speaking, waiting and
// showing a held announcement in the caption are the main window's; this file
// decides what is said and whether.
//
// Every random choice draws on the process-wide generator (support/randomorder),
// so a generator started at a fixed number gives a repeatable run. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dj/trackinfo.h"

// The files in the program folder.
inline constexpr std::string_view kIntroFileName = "KQIntros.txt";
inline constexpr std::string_view kWordsFileName = "words.txt";

// The template used while "KQIntros.txt" is missing or holds no line.
inline constexpr std::string_view kDefaultIntro = "Next is";

// Templates beyond this many lines are not loaded.
inline constexpr size_t kMaxIntroLines = 500000;

// Held announcements are cut to this many bytes.
inline constexpr size_t kMaxHeldLength = 99999;

// Tracks this long or shorter (ms) are neither announced nor back-announced.
inline constexpr int64_t kShortTrackMs = 30000;

// The group length that PitchMarkup is given for every spoken text.
inline constexpr int kPitchGroupLength = 16;

// How long (ms) the window waits for a held announcement or a back-announcement.
inline constexpr int kSpeechWaitMs = 60000;

// The lines of a text: each ends at CR LF, LF or CR, a final line end adds no
// empty line, and the text ends at its first zero byte. At most `limit` lines.
std::vector<std::string> TextLines(std::string_view text, size_t limit);

// The lines of "words.txt" (read once at start-up); none when it is missing.
std::vector<std::string> LoadWordList(const std::string& wordsFile);

// The templates of "KQIntros.txt" and the random cycle through them: every
// template is used once per cycle, and each cycle has a new random order (its
// first may be the last of the cycle before). The file is read again whenever
// its last-write time changes, which starts a new cycle.
class IntroTemplates {
public:
    IntroTemplates();

    // Reloads when the file's last-write time (0 while it is missing) differs
    // from the one of the last load; the first check after construction always
    // loads. A missing file, or one without a line, gives the default template
    // alone; a file of more lines than kMaxIntroLines gives its first ones.
    // True when it reloaded.
    bool CheckForChange(const std::string& introFile);

    // The next template of the cycle, trimmed and in lower case (ASCII).
    std::string NextTemplate();

    const std::vector<std::string>& Lines() const { return IntroLines; }

private:
    void UseLines(std::vector<std::string> lines);

    std::vector<std::string> IntroLines;
    std::vector<int32_t> IntroOrder;  // a random order of the indices of IntroLines
    size_t IntroPos = 0;              // next position in IntroOrder
    double IntroFileTime = 0.1;       // of the last load; 0.1 matches no file
};

struct Announcement {
    std::string text;   // what is said, as the caption shows it while held
    bool held = false;  // the track waits until the announcement has been spoken
    // The text as SAPI XML: the template's own words and markup as written, the
    // values put in escaped (EscapeSapiText), so that a tag or a word is spoken
    // as it stands and never read as markup.
    std::string markup;
    std::string speech;  // the markup with pitch markup, as it goes to the voice
};

// Fills a template (as NextTemplate gives it) for a track. A template naming
// none of %artist%, %song%, %album%, %year% gets " artist with title" appended;
// then %artist%, %song%, %album%, %year%, %track% become the trimmed values (as
// tagged, in their own case) and each %random% a word drawn anew from `words`,
// or nothing when there are no words. Only the template's own text is searched
// for mnemonics: a value or word is put in as it stands, a "%random%" or
// "%song%" inside it stays. A text that then begins with "#" is held, and loses
// the "#". `speech` is left empty.
Announcement FillTemplate(std::string_view templateText, const TTrackInfo& info,
                          const std::vector<std::string>& words);

// "b a. That was artist with title", then " from year" when the trimmed year is
// not empty; a and b are two words drawn from `words` in that order. Without
// words it begins with "That was".
std::string BackAnnouncementText(const TTrackInfo& info, const std::vector<std::string>& words);

// Wraps the words of `text` (SAPI XML) in PITCH elements of random pitch, one element per
// group of words: a group closes as soon as its words, each with one blank
// after it, are longer than `maxLen`. Double quotes hold words together as one
// and are dropped. A text that holds both '<' and '>' carries markup of its
// own and comes back unchanged.
std::string PitchMarkup(std::string_view text, int maxLen);

// A pitch from "-9" to "+10" without "0": a draw of 0 gives "+1", which so
// comes up twice as often as any other.
std::string RandomPitchOffset();

// The announcement state of the main window and the decisions of a track start
// and a track end.
class Announcer {
public:
    // Set when playing resumes inside a track: its start is not announced.
    bool AnnounceSkipOnce = false;
    // The pending back-announcement, empty when there is none. Every track
    // start empties it first, so a track left early is not back-announced.
    std::string SpeechText;
    // The lines of "words.txt".
    std::vector<std::string> WordList;
    IntroTemplates Intros;

    // The announcement of a track about to start, or none. A set
    // AnnounceSkipOnce is cleared and skips this one; an unticked DJ box or a
    // track without information skips it; otherwise the template file is
    // checked for changes and the next template filled, and then a track of
    // kShortTrackMs or less (`lengthMs`) is still passed over. An announced
    // track gets its back-announcement in SpeechText.
    std::optional<Announcement> PrepareAnnouncement(const TTrackInfo& info, bool djMode,
                                                    int64_t lengthMs, const std::string& introFile);

    // The back-announcement to speak at a track's end (escaped as a whole, since
    // all of it is tags and words, then with pitch markup), or the empty text
    // when the DJ box is unticked or none is pending. Taking it empties
    // SpeechText, so a track started while it is spoken keeps its own.
    std::string TakeBackAnnouncement(bool djMode);
};
