// The freeDB look-up of one disc, without windows: the query address of each
// category, turning each reply into the readable text the disc information
// window shows, and the search over all categories with a download function
// the caller supplies (the window passes the HTTP download, which writes its own
// progress and error lines to the memo).
//
// A category text is a list of lines: the header ":==================: ROCK
// :==================:", the entry's lines in reply order with comments and
// empty keywords left out, "# Disc length: " made "Disc length: 45m 38s",
// "TTITLEn=title" made "TRACK n+1=title  <4m 2s>" (or "  <?>" when the track's
// length is unknown), then the lines of the extended data (EXTD, "\n" turned into
// line breaks).
//
// User-interface thread only (the pattern and file helpers it uses are).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cd/freedbcategories.h"

inline constexpr size_t kFreeDbCategoryCount = FreeDbCategories.size();

// Track frame offsets and disc lengths kept per search; more are ignored.
inline constexpr size_t kMaxFrameOffsets = 10000;

// Names the environment variable whose value (a base URL) replaces gnudb.org:
// the entry of category c and disc d is then asked for at BASE/freedb/c/d.
inline constexpr const char* kFreeDbUrlVariable = "ZUREZOZA_FREEDB_URL";

// Names the environment variable with the address (user@host) the player
// introduces itself with to gnudb.org; without it, the login and host names.
inline constexpr const char* kFreeDbEmailVariable = "ZUREZOZA_FREEDB_EMAIL";

// The address that asks for the entry of disc `discId` (8 hex digits) in
// `category`: ZUREZOZA_FREEDB_URL + "/freedb/" + category + "/" + discId when
// that variable is set, otherwise gnudb.org's CDDB "read" command over HTTPS.
std::string FreeDbQueryUrl(std::string_view category, std::string_view discId);

// One disc title found: "ROCK : Artist B / Album C" and the index of its
// category in FreeDbCategories.
struct FreeDbMatch {
    std::string Text;
    int Category = 0;

    friend bool operator==(const FreeDbMatch&, const FreeDbMatch&) = default;
};

// What a downloaded reply holds.
enum class FreeDbReplyKind {
    Entry,     // an entry: Text is its freeDB text
    NotFound,  // the category does not know the disc ("404 Not Found", CDDB 401 or 202)
    Refused,   // a CDDB status the search cannot go on after: Text is the status line
};

struct FreeDbReply {
    FreeDbReplyKind Kind = FreeDbReplyKind::NotFound;
    std::string Text;
};

// Sorts out one downloaded reply. Line breaks are made CR LF first. A reply
// holding "404 NOT FOUND" in any case is NotFound. A first line of three digits
// and a blank is a CDDB status: 210 is an entry (the status line and the closing
// "." line are dropped), 401 and 202 mean not found, any other status is
// Refused. Otherwise the entry is what lies between "<PRE>" and "</PRE>" (any
// case) when both are there (empty when "</PRE>" comes first), else the whole
// reply.
FreeDbReply ReadFreeDbReply(std::string_view reply);

// Turns the entries of one search into category texts. The frame offset table
// lives as long as the processor: it is emptied only by a "# Track frame
// offsets:" line, so an entry without one reads the offsets of an earlier
// category. Offsets and disc lengths beyond kMaxFrameOffsets are not stored, and
// a track whose start or end was not stored gets the duration "?".
class FreeDbReplyProcessor {
public:
    // The lines of the category text of `entry` (from ReadFreeDbReply) for
    // category `category`; each DTITLE line adds a match, an empty one too (with
    // an empty title), and a long title continued on a second line adds two.
    // Linear in the size of the entry.
    std::vector<std::string> Process(int category, std::string_view entry,
                                     std::vector<FreeDbMatch>& matches);

private:
    std::vector<int64_t> FrameOffsets;  // in 1/75 s; entries past the end are unknown
};

// Stores the body of `url` in the existing file `fileName` (replacing it) and
// returns the number of body bytes, 0 when nothing came (the reason is the
// downloader's to show). It gives up after `timeLimitMs`.
using FreeDbDownload =
    std::function<int32_t(const std::string& url, const std::string& fileName, int timeLimitMs)>;

// How long a whole search over every category may take.
inline constexpr int kFreeDbSearchLimitMs = 60000;

// What a search found.
struct FreeDbSearchResult {
    std::vector<FreeDbMatch> Matches;
    // The lines of each category's text; empty for a category that was not
    // asked, did not know the disc or refused.
    std::array<std::vector<std::string>, kFreeDbCategoryCount> CategoryTexts;
    // Why the search stopped, when the downloader could not have said it: a
    // CDDB status line that refused the request ("403 Database entry is
    // corrupt"), that no scratch file could be made, or that the search ran out
    // of time. Empty otherwise.
    std::string Message;
};

// Asks every category in FreeDbCategories order for disc `discId` and processes
// the replies. Each reply goes to a scratch file of its own made with mkstemp in
// `scratchFolder` (UserDataDir() when empty), read back and deleted before the
// next category is asked; none is left behind on any path. The search stops
// after a download that gave 0 bytes or a reply that was Refused; categories
// that do not know the disc are passed over. The whole search takes at most
// `limitMs`: each download is given the time that is left.
FreeDbSearchResult SearchFreeDb(std::string_view discId, const FreeDbDownload& download,
                                const std::string& scratchFolder = {},
                                int limitMs = kFreeDbSearchLimitMs);

// How the entry to show is settled after a search.
enum class FreeDbChoice {
    None,     // nothing to choose: hide the window, keep the memo and the caption
    Single,   // exactly one match: take its category without asking
    AskUser,  // show the chooser with the match texts (it may have no lines when
              // only the rock category answered, without a disc title)
};

// None when there is no match and the rock category has no text; Single for
// exactly one match; AskUser otherwise.
FreeDbChoice FreeDbChoiceFor(const FreeDbSearchResult& result);

// The lines as one text, each followed by CR LF, as a memo's text holds them
// (the form CdTrackCaption reads best).
std::string TextOfLines(const std::vector<std::string>& lines);
