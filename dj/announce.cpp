/*
 * Builds the Auto DJ's spoken texts from intro templates, track tags and random words. A template
 * is split into pieces of its own text and of the values put into it. Each piece is joined plain
 * for the caption and escaped for the voice. IntroTemplates keeps the templates in a shuffled
 * cycle that is reshuffled when used up and rebuilt when the file changes. Announcer ties these
 * together at a track's start and end, and keeps the back-announcement between the two calls.
 */
#include "dj/announce.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "platform/sapimarkup.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/randomorder.h"

namespace {

constexpr std::string_view kRandomMnemonic = "%random%";

// Precondition: `words` is not empty, since the modulo by a zero size would divide by zero; both
// callers check before drawing.
const std::string& DrawWord(const std::vector<std::string>& words) {
    return words[static_cast<size_t>(RandomDraw()) % words.size()];
}

// A template being filled: runs of the template's own text and the values put
// into it, in order. Values are kept apart so that they are never searched for
// mnemonics and are escaped for the voice.
struct Piece {
    std::string text;
    bool value = false;
};

// Puts `value()` for every `mnemonic` in the template's own text, from the left.
template <typename Value>
void PutValue(std::vector<Piece>& pieces, std::string_view mnemonic, Value value) {
    std::vector<Piece> filled;
    // Pieces that are already values are moved across untouched, which is why a value is never
    // searched for a later mnemonic.
    for (Piece& piece : pieces) {
        if (piece.value) {
            filled.push_back(std::move(piece));
            continue;
        }
        size_t start = 0;
        // `value()` is called once per match, so each "%random%" draws its own word. For example,
        // "a %song% b %song%" becomes "a ", title, " b ", title and a trailing empty text piece.
        for (size_t at = piece.text.find(mnemonic); at != std::string::npos;
             at = piece.text.find(mnemonic, start)) {
            filled.push_back({piece.text.substr(start, at - start), false});
            filled.push_back({value(), true});
            start = at + mnemonic.size();
        }
        filled.push_back({piece.text.substr(start), false});
    }
    pieces = std::move(filled);
}

// The pieces' texts one after the other; values escaped when `escape` is set.
std::string Join(const std::vector<Piece>& pieces, bool escape) {
    std::string text;
    for (const Piece& piece : pieces) {
        text += escape && piece.value ? EscapeSapiText(piece.text) : piece.text;
    }
    return text;
}

// Keeps the first `length` bytes of the pieces.
void CutPieces(std::vector<Piece>& pieces, size_t length) {
    // The budget shrinks by what each piece keeps, so once it reaches zero the later pieces are
    // emptied. For example, "ab" and "cde" cut to 4 become "ab" and "cd".
    for (Piece& piece : pieces) {
        piece.text.resize(std::min(piece.text.size(), length));
        length -= piece.text.size();
    }
}

// Appends one PITCH element holding `group` (trimmed).
void AppendPitchElement(std::string& result, std::string_view group) {
    result += "<PITCH MIDDLE=\"";
    result += RandomPitchOffset();
    result += "\">";
    result += TrimText(group);
    result += "</PITCH>";
}

}  // namespace

std::vector<std::string> TextLines(std::string_view text, size_t limit) {
    // The text ends at its first zero byte.
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size() && lines.size() < limit) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // A CR directly followed by LF ends one line; a lone CR or LF each ends one. For example,
        // "a\r\r\nb" gives "a", "" and "b". The loop stops when `start` reaches the end, so a
        // final line end adds no empty line.
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        start = end + (crlf ? 2 : 1);
    }
    return lines;
}

std::vector<std::string> LoadWordList(const std::string& wordsFile) {
    // npos as the limit means every line is kept.
    return TextLines(ReadWholeFile(wordsFile), std::string::npos);
}

IntroTemplates::IntroTemplates() {
    // A default template is in place before any file check, so NextTemplate never indexes an empty
    // order.
    UseLines({});
}

bool IntroTemplates::CheckForChange(const std::string& introFile) {
    const double fileTime = GetFileDateTime(introFile);
    // The first call always reloads, because IntroFileTime starts at 0.1, which matches no file
    // time.
    if (fileTime == IntroFileTime) {
        return false;
    }
    IntroFileTime = fileTime;
    UseLines(FileExistsCheck(introFile) ? TextLines(ReadWholeFile(introFile), kMaxIntroLines)
                                        : std::vector<std::string>());
    return true;
}

void IntroTemplates::UseLines(std::vector<std::string> lines) {
    // IntroLines is never left empty.
    if (lines.empty()) {
        lines.emplace_back(kDefaultIntro);
    }
    IntroLines = std::move(lines);
    IntroOrder.resize(IntroLines.size());
    std::iota(IntroOrder.begin(), IntroOrder.end(), 0);
    ShuffleIntArray(IntroOrder.data(), static_cast<int>(IntroOrder.size()));
    IntroPos = 0;
}

std::string IntroTemplates::NextTemplate() {
    const auto index = static_cast<size_t>(IntroOrder[IntroPos]);
    std::string text = LowerText(TrimText(IntroLines[index]));
    // After the last position of the cycle, a new random order starts at position 0.
    if (++IntroPos == IntroOrder.size()) {
        IntroPos = 0;
        ShuffleIntArray(IntroOrder.data(), static_cast<int>(IntroOrder.size()));
    }
    return text;
}

Announcement FillTemplate(std::string_view templateText, const TTrackInfo& info,
                          const std::vector<std::string>& words) {
    const std::string artist = TrimText(info.Artist);
    const std::string title = TrimText(info.Title);
    std::vector<Piece> pieces = {{std::string(templateText), false}};
    bool namesTrack = false;
    // Only these four count as naming the track; a template with only %track% or %random% still
    // gets the artist and title appended.
    for (const std::string_view mnemonic : {"%artist%", "%song%", "%album%", "%year%"}) {
        namesTrack = namesTrack || templateText.find(mnemonic) != std::string_view::npos;
    }
    if (!namesTrack) {
        // The appended artist and title are value pieces, so they are escaped and never searched
        // for mnemonics.
        pieces.push_back({" ", false});
        pieces.push_back({artist, true});
        pieces.push_back({" with ", false});
        pieces.push_back({title, true});
    }
    PutValue(pieces, "%artist%", [&] { return artist; });
    PutValue(pieces, "%song%", [&] { return title; });
    PutValue(pieces, "%album%", [&] { return TrimText(info.Album); });
    PutValue(pieces, "%year%", [&] { return TrimText(info.Year); });
    PutValue(pieces, "%track%", [&] { return TrimText(info.Track); });
    PutValue(pieces, kRandomMnemonic,
             [&] { return words.empty() ? std::string() : DrawWord(words); });

    Announcement announcement;
    announcement.text = Join(pieces, false);
    // The '#' test is made on the joined text, so a '#' that begins the first value counts as
    // well.
    if (!announcement.text.empty() && announcement.text.front() == '#') {
        announcement.held = true;
        // The '#' may be the template's or a value's.
        for (Piece& piece : pieces) {
            // The first non-empty piece holds the '#', so erasing its first byte removes exactly
            // that character from the text.
            if (!piece.text.empty()) {
                piece.text.erase(0, 1);
                break;
            }
        }
        announcement.text = CutToWidth(Join(pieces, false), kMaxHeldLength);
        // The pieces are cut to the cut text's length, so the markup says the same words as the
        // caption shows.
        CutPieces(pieces, announcement.text.size());
    }
    announcement.markup = Join(pieces, true);
    return announcement;
}

std::string BackAnnouncementText(const TTrackInfo& info, const std::vector<std::string>& words) {
    std::string text;
    if (!words.empty()) {
        const std::string& first = DrawWord(words);
        const std::string& second = DrawWord(words);
        // The second word drawn is placed first.
        text = second + " " + first + ". ";
    }
    text += "That was " + TrimText(info.Artist) + " with " + TrimText(info.Title);
    const std::string year = TrimText(info.Year);
    if (!year.empty()) {
        text += " from " + year;
    }
    return text;
}

std::string PitchMarkup(std::string_view text, int maxLen) {
    // A text with both '<' and '>' is taken to carry its own markup and comes back unchanged.
    if (text.find('<') != std::string_view::npos && text.find('>') != std::string_view::npos) {
        return std::string(text);
    }
    // Control bytes become blanks: the voice has no use for them, and a word
    // that is a lone line feed would read as the walk's end marker and drop the
    // words after it.
    std::string words(text);
    for (char& c : words) {
        if (static_cast<unsigned char>(c) < ' ') {
            c = ' ';
        }
    }
    std::string result;
    std::string group;
    FieldCursor cursor(true);
    // Fields are taken by number until the cursor returns the end marker; empty or blank fields
    // are skipped.
    for (int n = 1;; ++n) {
        const std::string field = cursor.Next(words, " ", n);
        if (field == kEndMarker) {
            break;
        }
        const std::string word = TrimText(field);
        if (word.empty()) {
            continue;
        }
        group += word;
        group += ' ';
        // A negative maxLen counts as 0, so each word then gets its own element. With 16, "one two
        // three four " reaches 19 bytes and closes the group; the trailing blank is trimmed when
        // the element is appended.
        if (group.size() > static_cast<size_t>(std::max(maxLen, 0))) {
            AppendPitchElement(result, group);
            result += ' ';
            group.clear();
        }
    }
    if (!group.empty()) {
        AppendPitchElement(result, group);
    }
    return result;
}

std::string RandomPitchOffset() {
    const int32_t k = RandomDraw() % 20 - 9;
    if (k < 0) {
        return std::to_string(k);
    }
    // Zero is turned into "+1", so no pitch of zero is produced.
    return "+" + std::to_string(k == 0 ? 1 : k);
}

std::optional<Announcement> Announcer::PrepareAnnouncement(const TTrackInfo& info, bool djMode,
                                                           int64_t lengthMs,
                                                           const std::string& introFile) {
    if (AnnounceSkipOnce) {
        AnnounceSkipOnce = false;
        return std::nullopt;
    }
    if (!djMode || !HasInformation(info)) {
        return std::nullopt;
    }
    // The template is drawn before the length test, so a short track still uses up a template of
    // the cycle and its random words.
    Intros.CheckForChange(introFile);
    Announcement announcement = FillTemplate(Intros.NextTemplate(), info, WordList);
    if (lengthMs <= kShortTrackMs) {
        // A short track returns here without a new back-announcement being set.
        return std::nullopt;
    }
    announcement.speech = PitchMarkup(announcement.markup, kPitchGroupLength);
    SpeechText = BackAnnouncementText(info, WordList);
    return announcement;
}

std::string Announcer::TakeBackAnnouncement(bool djMode) {
    if (!djMode || SpeechText.empty()) {
        return std::string();
    }
    // The whole back-announcement is escaped, because it holds only tags and words and no markup
    // of its own.
    std::string speech = PitchMarkup(EscapeSapiText(SpeechText), kPitchGroupLength);
    SpeechText.clear();
    return speech;
}
