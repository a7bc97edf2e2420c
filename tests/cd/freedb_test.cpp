/*
 * Tests the freeDB lookup: building the query address from the environment, pulling the entry out
 * of an HTML page or a CDDB reply, turning entries into readable lines with track durations,
 * searching each category through a download function, and choosing among the matches. The search
 * tests pass a FakeServer whose function writes canned replies into the scratch file the search
 * made, so no network is needed; one test instead runs against a slow local HTTP server to check
 * the time limit. EnvSetting fixes the server address and identity variables per test and restores
 * them afterwards.
 */
#include "cd/freedb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QPlainTextEdit>

#include "cd/httpdownload.h"
#include "platform/httpclient.h"
#include "support/fields.h"
#include "support/paths.h"
#include "support/version.h"
#include "tests/httpserver.h"
#include "tests/testing.h"

using namespace std::string_literals;

namespace {

using Lines = std::vector<std::string>;

// Sets an environment variable (or removes it, for null) for the life of the object.
class EnvSetting {
public:
    // The previous value is recorded first so the destructor can restore it; a null value removes
    // the variable instead of setting it empty.
    EnvSetting(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name); old != nullptr) {
            old_ = old;
            hadOld_ = true;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvSetting() {
        if (hadOld_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

private:
    // Only a pointer is kept, so the caller's name must outlive the object; each use here passes a
    // constant.
    const char* name_;
    std::string old_;
    // Tells an unset variable from one set to an empty string, so the destructor restores the
    // right one.
    bool hadOld_ = false;
};

// An entry as a freeDB server keeps it, with bare line feeds.
const std::string kEntry =
    "# xmcd\n"
    "#\n"
    "# Track frame offsets:\n"
    "#\t150\n"
    "#\t900\n"
    "#\t2400\n"
    "#\n"
    "# Disc length: 40 seconds\n"
    "#\n"
    "# Revision: 1\n"
    "#\n"
    "DISCID=2200fa03\n"
    "DTITLE=Artist B / Album C\n"
    "DYEAR=1999\n"
    "DGENRE=Jazz\n"
    "TTITLE0=A\n"
    "TTITLE1=B\n"
    "TTITLE2=C\n"
    "EXTD=Line one\\nLine two\n"
    "EXTT0=\n"
    "EXTT1=\n"
    "EXTT2=\n"
    "PLAYORDER=\n";

// What kEntry becomes, after the category's header line.
const Lines kEntryLines = {"Disc length: 38s", "DISCID=2200fa03", "DTITLE=Artist B / Album C",
                           "DYEAR=1999",       "DGENRE=Jazz",     "TRACK 1=A  <10s>",
                           "TRACK 2=B  <20s>", "TRACK 3=C  <8s>", "Line one",
                           "Line two"};

// What FakeServer answers for categories it has no reply for, read by the search as not found.
const std::string kNotFoundPage =
    "<html><head><title>404 Not Found</title></head>\n<body><h1>Not Found</h1></body></html>\n";

// The line the processor puts first in each category's lines.
std::string Header(const std::string& category) {
    return ":==================: " + category + " :==================:";
}

Lines WithHeader(const std::string& category, const Lines& lines) {
    Lines all = {Header(category)};
    all.insert(all.end(), lines.begin(), lines.end());
    return all;
}

// Wraps an entry as a web page does; the line feed after the opening tag stays in the extracted
// text.
std::string InPage(const std::string& entry) {
    return "<HTML><BODY><pre>\n" + entry + "</pre></BODY></HTML>\n";
}

// Processes one entry as category `category` of a fresh search.
Lines Processed(const std::string& entry, int category = 0,
                std::vector<FreeDbMatch>* matches = nullptr) {
    std::vector<FreeDbMatch> own;
    FreeDbReplyProcessor processor;
    // The reply goes through ReadFreeDbReply first, as in a search, so pages and CDDB replies are
    // unwrapped and line breaks become CR LF before processing.
    return processor.Process(category, ReadFreeDbReply(entry).Text, matches ? *matches : own);
}

TEST(FreeDbQueryUrl, AsksTheConfiguredServerOrGnudb) {
    {
        // A configured base gets freedb/category/id appended, without doubling the base's trailing
        // slash.
        const EnvSetting url(kFreeDbUrlVariable, "http://127.0.0.1:8080/base/");
        EXPECT_EQ(FreeDbQueryUrl("rock", "2200fa03"),
                  "http://127.0.0.1:8080/base/freedb/rock/2200fa03");
    }
    // An empty address counts as none, so the query goes to gnudb's CDDB interface.
    const EnvSetting noUrl(kFreeDbUrlVariable, "");
    const std::string gnudb = "https://gnudb.gnudb.org/~cddb/cddb.cgi?cmd=cddb+read+";
    {
        // In the hello field the email's '+' is percent-encoded and its '@' becomes the '+' that
        // separates user and host.
        const EnvSetting email(kFreeDbEmailVariable, "me+x@mail.example.org");
        EXPECT_EQ(FreeDbQueryUrl("soundtrack", "2200fa03"),
                  gnudb + "soundtrack+2200fa03&hello=me%2Bx+mail.example.org+zurezoza+" +
                      std::string(kProgramVersion) + "&proto=6");
    }
    // Without an email the user and host names are sent; the blank in the user name becomes %20,
    // not '+'.
    const EnvSetting noEmail(kFreeDbEmailVariable, nullptr);
    const EnvSetting user("USER", "tester one");
    char host[HOST_NAME_MAX + 1] = {};
    // One byte is held back so the name stays terminated even if truncated.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(FreeDbQueryUrl("jazz", "0000000f"), gnudb + "jazz+0000000f&hello=tester%20one+" +
                                                      host + "+zurezoza+" +
                                                      std::string(kProgramVersion) + "&proto=6");
}

TEST(ReadFreeDbReply, FindsTheEntryInPagesAndCddbReplies) {
    struct Case {
        const char* name;
        std::string reply;
        FreeDbReplyKind kind;
        std::string text;
    };
    for (const Case& c : {
             Case{"plain entry, bare line feeds", "DTITLE=x\nDYEAR=1\n", FreeDbReplyKind::Entry,
                  "DTITLE=x\r\nDYEAR=1\r\n"},
             Case{"bare carriage returns", "DTITLE=x\rDYEAR=1", FreeDbReplyKind::Entry,
                  "DTITLE=x\r\nDYEAR=1"},
             Case{"page with PRE", InPage("DTITLE=x\n"), FreeDbReplyKind::Entry,
                  "\r\nDTITLE=x\r\n"},
             Case{"</PRE> before <PRE>", "</pre>DTITLE=x\n<PRE>", FreeDbReplyKind::Entry, ""},
             Case{"only <PRE>", "<PRE>DTITLE=x", FreeDbReplyKind::Entry, "<PRE>DTITLE=x"},
             Case{"404 page", kNotFoundPage, FreeDbReplyKind::NotFound, ""},
             Case{"404 in any case", "<b>404 not FOUND</b>", FreeDbReplyKind::NotFound, ""},
             Case{"404 as plain text", "404 Not Found\n", FreeDbReplyKind::NotFound, ""},
             Case{"CDDB entry",
                  "210 rock 2200fa03 CD database entry follows (until terminating `.')\r\n"
                  "DTITLE=x\r\nDYEAR=1\r\n.\r\n",
                  FreeDbReplyKind::Entry, "DTITLE=x\r\nDYEAR=1\r\n"},
             Case{"CDDB entry, bare line feeds, no final break", "210 ok\nDTITLE=x\n.",
                  FreeDbReplyKind::Entry, "DTITLE=x\r\n"},
             Case{"CDDB not found", "401 rock 2200fa03 No such CD entry in database.\r\n",
                  FreeDbReplyKind::NotFound, ""},
             Case{"CDDB no match", "202 No match found\n", FreeDbReplyKind::NotFound, ""},
             Case{"CDDB refusal", "403 Database entry is corrupt.\r\n", FreeDbReplyKind::Refused,
                  "403 Database entry is corrupt."},
             Case{"CDDB server error", "500 Internal error\n.\n", FreeDbReplyKind::Refused,
                  "500 Internal error"},
             // Only three digits and a blank make a status line.
             Case{"digits without blank", "2100=x\n", FreeDbReplyKind::Entry, "2100=x\r\n"},
             Case{"empty", "", FreeDbReplyKind::Entry, ""},
         }) {
        // As the cases show: a pre pair in any case holds the entry, 404 anywhere means not found,
        // a CDDB status line and the closing '.' are dropped, 401 and 202 mean not found, other
        // error codes are refused with the status line as text, and line breaks become CR LF
        // without adding a final one.
        const FreeDbReply reply = ReadFreeDbReply(c.reply);
        EXPECT_EQ(reply.Kind, c.kind) << c.name;
        EXPECT_EQ(reply.Text, c.text) << c.name;
    }
}

TEST(FreeDbReplyProcessor, MakesTheReadableTextOfAnEntry) {
    std::vector<FreeDbMatch> matches;
    // Category 2 is jazz. Offsets 150, 900 and 2400 with a 40 s disc (3000 frames) give 750/75 =
    // 10 s, 1500/75 = 20 s and 600/75 = 8 s, and a length of 40 − 150/75 = 38 s.
    EXPECT_EQ(Processed(kEntry, 2, &matches), WithHeader("JAZZ", kEntryLines));
    EXPECT_EQ(matches, (std::vector<FreeDbMatch>{{"JAZZ : Artist B / Album C", 2}}));
    // The same inside an HTML page, and with CR LF or bare CR line breaks.
    EXPECT_EQ(Processed(InPage(kEntry), 2), WithHeader("JAZZ", kEntryLines));
    EXPECT_EQ(Processed(ReplaceText(kEntry, "\n", "\r\n", true), 2),
              WithHeader("JAZZ", kEntryLines));
    EXPECT_EQ(Processed(ReplaceText(kEntry, "\n", "\r", true), 2), WithHeader("JAZZ", kEntryLines));
}

TEST(FreeDbReplyProcessor, KeepsKeywordsWithValuesAndDropsTheRest) {
    std::vector<FreeDbMatch> matches;
    const Lines lines = Processed(
        "# a comment\n"
        "\n"
        "DTITLE=First part of a long title\n"
        "DTITLE=, continued\n"
        "DYEAR=1999\n"
        "DGENRE=   \n"
        "PLAYORDER=\n"
        "EXTD=A\\nB\n"
        "EXTD=C\\n\n"
        "ExtD=  D  \n"
        "no equals sign\n"
        "DTITLE=\n"
        "TTITLE3=\n"
        "EXTT3=kept\n",
        1, &matches);
    // Keywords match in any case and blank values are dropped; the EXTD parts join to A\nBC\n  D
    // , which splits into trimmed lines after everything else, while an empty DTITLE still counts
    // as a match.
    EXPECT_EQ(lines, WithHeader("MISC", {"DTITLE=First part of a long title", "DTITLE=, continued",
                                         "DYEAR=1999", "EXTT3=kept", "A", "BC", "D"}));
    // Every DTITLE line is a match, an empty one too.
    EXPECT_EQ(matches, (std::vector<FreeDbMatch>{{"MISC : First part of a long title", 1},
                                                 {"MISC : , continued", 1},
                                                 {"MISC : ", 1}}));
}

TEST(FreeDbReplyProcessor, GivesAnUnknownDurationWhereAnOffsetIsMissing) {
    const Lines lines = Processed(
        "# Track frame offsets:\n"
        "#    150\n"
        "#    900\n"
        "#\n"
        "TTITLE0=Known\n"
        "TTITLE1=No end\n"
        "TTITLE5=No start\n"
        "TTITLEx=Not numbered\n"
        "TTITLE-1=Negative\n");
    // Tracks are the TTITLE index plus one. Track 1 spans 750 frames, 10 s; track 2 lacks an end
    // and track 6 a start, so both show <?>; a non-numeric index reads as 0 and a negative one
    // gives track 0.
    EXPECT_EQ(lines, WithHeader("ROCK", {"TRACK 1=Known  <10s>", "TRACK 2=No end  <?>",
                                         "TRACK 6=No start  <?>", "TRACK 1=Not numbered  <10s>",
                                         "TRACK 0=Negative  <?>"}));
}

TEST(FreeDbReplyProcessor, EndsSafelyWhenTheOffsetsRunToTheEnd) {
    // An offset table at the very end, empty or without its closing line and final break, adds
    // nothing.
    EXPECT_EQ(Processed("DTITLE=x\n# Track frame offsets:\n"), WithHeader("ROCK", {"DTITLE=x"}));
    EXPECT_EQ(Processed("DTITLE=x\n# Track frame offsets:\n#  150\n#  900"),
              WithHeader("ROCK", {"DTITLE=x"}));
    // Pending EXTD text is still written when the entry ends.
    EXPECT_EQ(Processed("EXTD=last\n"), WithHeader("ROCK", {"last"}));
    EXPECT_EQ(Processed("EXTD=x\\n\nEXTD=y\n# Track frame offsets:\n"),
              WithHeader("ROCK", {"x", "y"}));
}

TEST(FreeDbReplyProcessor, KeepsOffsetsForLaterCategoriesUntilNewOnesCome) {
    FreeDbReplyProcessor processor;
    std::vector<FreeDbMatch> matches;
    // This leaves offsets 150, 900, 2400 and the 40 s length (frame 3000), so next track 4 runs to
    // the new 50 s length, frame 3750: 750 frames, 10 s, with the length shown as 48 s.
    processor.Process(0, ReadFreeDbReply(kEntry).Text, matches);
    // An entry without offsets reads those of the earlier one; its disc length
    // is stored after them.
    EXPECT_EQ(
        processor.Process(1, "TTITLE1=B\r\n# Disc length: 50 seconds\r\nTTITLE3=D\r\n", matches),
        WithHeader("MISC", {"TRACK 2=B  <20s>", "Disc length: 48s", "TRACK 4=D  <10s>"}));
    // A new table, here the single offset 75, replaces the kept one; with nothing after it, track
    // 1 shows <?>.
    EXPECT_EQ(processor.Process(2, "# Track frame offsets:\r\n#75\r\n#\r\nTTITLE0=A\r\n", matches),
              WithHeader("JAZZ", {"TRACK 1=A  <?>"}));
}

TEST(FreeDbReplyProcessor, IgnoresOffsetsBeyondTheTableAndStaysLinearOnHugeReplies) {
    std::string entry = "# Track frame offsets:\n";
    for (size_t i = 0; i < kMaxFrameOffsets + 5; ++i) {
        // Offsets 75 frames apart give each stored track 1 s.
        entry += "#" + std::to_string(150 + i * 75) + "\n";
    }
    // 999999 s less the 2 s lead-in is 999997 s = 11 d 13 h 46 m 37 s.
    entry += "#\n# Disc length: 999999 seconds\n";
    // A megabyte of lines that are all left out.
    for (int i = 0; i < 250000; ++i) {
        entry += "# x\n";
    }
    // As expected below, track 9,999 still has both its offsets and track 10,000 has no end.
    entry += "TTITLE0=First\nTTITLE9998=Last stored\nTTITLE9999=Beyond\n";
    const auto start = std::chrono::steady_clock::now();
    const Lines lines = Processed(entry);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(lines, WithHeader("ROCK", {"Disc length: 11d 13h 46m 37s", "TRACK 1=First  <1s>",
                                         "TRACK " + FormatThousands(9999) + "=Last stored  <1s>",
                                         "TRACK " + FormatThousands(10000) + "=Beyond  <?>"}));
    // The bound catches work that grows faster than the reply's length.
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

// A freeDB server in a function: the replies by category, everything else 404.
struct FakeServer {
    // Bodies by category name; other categories get kNotFoundPage.
    std::map<std::string, std::string> replies;
    std::string failAt;  // the category whose download yields nothing
    // The categories in the order asked and the scratch file given with each, for the order and
    // cleanup checks.
    std::vector<std::string> asked;
    std::vector<std::string> files;

    // Checks the address is the base, a category and the disc id, writes the body into the scratch
    // file and returns its byte count; for failAt it writes bytes yet returns 0.
    FreeDbDownload Download() {
        return [this](const std::string& url, const std::string& fileName, int) -> int32_t {
            const std::string prefix = "http://127.0.0.1:9/freedb/";
            EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
            const std::string rest = url.substr(prefix.size());
            const std::string category = rest.substr(0, rest.find('/'));
            EXPECT_EQ(rest.substr(rest.find('/') + 1), "2200fa03");
            asked.push_back(category);
            files.push_back(fileName);
            EXPECT_TRUE(FileExistsCheck(fileName)) << "the scratch file is made beforehand";
            if (category == failAt) {
                Put(fileName, "partial");
                return 0;
            }
            const auto found = replies.find(category);
            const std::string body = found != replies.end() ? found->second : kNotFoundPage;
            Put(fileName, body);
            return static_cast<int32_t>(body.size());
        };
    }
};

class SearchFreeDbTest : public ::testing::Test {
protected:
    // Only the address text is checked; FakeServer's function answers in place of the network.
    EnvSetting url{kFreeDbUrlVariable, "http://127.0.0.1:9"};
    FakeServer server;

    // Every scratch file used lay inside folder and is gone afterwards.
    void ExpectNoScratchFilesLeft(const std::string& folder) {
        for (const std::string& file : server.files) {
            EXPECT_EQ(file.rfind(folder, 0), 0u) << file;
            EXPECT_FALSE(FileExistsCheck(file)) << file;
        }
    }
};

// The order in which a search asks; the index here is the number in FreeDbMatch and CategoryTexts.
const std::vector<std::string> kAllCategories = {"rock",    "misc",       "jazz",     "newage",
                                                 "reggae",  "soundtrack", "folk",     "data",
                                                 "country", "blues",      "classical"};

TEST_F(SearchFreeDbTest, FindsADiscKnownInOneCategory) {
    server.replies["jazz"] = InPage(kEntry);
    // Without a scratch folder the search uses UserDataDir, as the last check shows.
    const FreeDbSearchResult result = SearchFreeDb("2200fa03", server.Download());
    // All eleven categories are asked even after jazz answers.
    EXPECT_EQ(server.asked, kAllCategories);
    EXPECT_EQ(result.Matches, (std::vector<FreeDbMatch>{{"JAZZ : Artist B / Album C", 2}}));
    EXPECT_EQ(FreeDbChoiceFor(result), FreeDbChoice::Single);
    for (size_t m = 0; m < kFreeDbCategoryCount; ++m) {
        EXPECT_EQ(result.CategoryTexts[m], m == 2 ? WithHeader("JAZZ", kEntryLines) : Lines()) << m;
    }
    EXPECT_EQ(result.Message, "");
    ExpectNoScratchFilesLeft(UserDataDir());
}

TEST_F(SearchFreeDbTest, OffersEveryCategoryThatKnowsTheDisc) {
    server.replies["rock"] = kEntry;
    server.replies["misc"] = ReplaceText(kEntry, "Album C", "Album M", true);
    TempDir scratch;
    // Rock's bare entry and misc's copy with another album both match, in category order.
    const FreeDbSearchResult result = SearchFreeDb("2200fa03", server.Download(), scratch.path());
    EXPECT_EQ(result.Matches, (std::vector<FreeDbMatch>{{"ROCK : Artist B / Album C", 0},
                                                        {"MISC : Artist B / Album M", 1}}));
    EXPECT_EQ(FreeDbChoiceFor(result), FreeDbChoice::AskUser);
    // Index 3 follows the header, the disc length and DISCID.
    EXPECT_EQ(result.CategoryTexts[1][3], "DTITLE=Artist B / Album M");
    const std::string start = Header("ROCK") + "\r\nDisc length: 38s\r\nDISCID=";
    EXPECT_EQ(TextOfLines(result.CategoryTexts[0]).rfind(start, 0), 0u);
    EXPECT_TRUE(Entries(scratch.path()).empty());
    ExpectNoScratchFilesLeft(scratch.path());
}

TEST_F(SearchFreeDbTest, StopsAtTheFirstFailedDownloadAndKeepsWhatCameBefore) {
    // A CDDB reply with CR LF breaks gives the same lines as the bare entry.
    server.replies["rock"] = "210 rock 2200fa03 CD database entry follows\r\n" +
                             ReplaceText(kEntry, "\n", "\r\n", true) + ".\r\n";
    server.failAt = "misc";
    TempDir scratch;
    const FreeDbSearchResult result = SearchFreeDb("2200fa03", server.Download(), scratch.path());
    // misc's download returns 0, so no later category is asked; rock's result stays and no message
    // is set.
    EXPECT_EQ(server.asked, (std::vector<std::string>{"rock", "misc"}));
    EXPECT_EQ(result.CategoryTexts[0], WithHeader("ROCK", kEntryLines));
    EXPECT_EQ(result.Matches.size(), 1u);
    EXPECT_EQ(result.Message, "");
    EXPECT_TRUE(Entries(scratch.path()).empty());
    ExpectNoScratchFilesLeft(scratch.path());
}

TEST_F(SearchFreeDbTest, PassesOverCddbNotFoundAndStopsAtARefusal) {
    // 401 and 202 let the search go on; 409 is a refusal that ends it with its status line as the
    // message.
    server.replies["rock"] = "401 rock 2200fa03 No such CD entry in database.\r\n";
    server.replies["misc"] = "202 No match found\r\n";
    server.replies["jazz"] = "409 No handshake\r\n";
    TempDir scratch;
    const FreeDbSearchResult result = SearchFreeDb("2200fa03", server.Download(), scratch.path());
    EXPECT_EQ(server.asked, (std::vector<std::string>{"rock", "misc", "jazz"}));
    EXPECT_EQ(result.Message, "409 No handshake");
    EXPECT_TRUE(result.Matches.empty());
    EXPECT_EQ(FreeDbChoiceFor(result), FreeDbChoice::None);
    EXPECT_TRUE(Entries(scratch.path()).empty());
}

TEST_F(SearchFreeDbTest, SaysWhyWhenNoScratchFileCanBeMade) {
    TempDir scratch;
    const FreeDbSearchResult result =
        SearchFreeDb("2200fa03", server.Download(), scratch / "missing/");
    EXPECT_TRUE(server.asked.empty());
    EXPECT_EQ(result.Message.rfind("Could not create a temporary file in " + scratch.path(), 0), 0u)
        << result.Message;
}

TEST(SearchFreeDbOverHttp, EndsWithinItsLimitWhenTheServerIsSlow) {
    TestHttpServer slowServer;
    EnvSetting url{kFreeDbUrlVariable, slowServer.Url("").c_str()};
    HttpReply late = OkReply("401 2200fa03 No such CD entry in database\r\n");
    late.delayMs = 1500;
    // Every request is answered after 1.5 s: the first fits the 2500 ms limit, the second would
    // arrive at 3 s and is cut off.
    slowServer.ServeOthers(late);
    THttpCli client;
    SetHttpClient(&client);
    TempDir scratch;
    std::string failure;
    QPlainTextEdit memo;
    QElapsedTimer clock;
    clock.start();
    const FreeDbSearchResult result = SearchFreeDb(
        "2200fa03",
        [&](const std::string& address, const std::string& fileName, int timeLimitMs) {
            return HttpDownloadToFile(address, fileName, &memo, timeLimitMs, &failure);
        },
        scratch.path(), 2500);
    // The client is unset before it goes out of scope.
    SetHttpClient(nullptr);
    // The first category answers "not found" in time, the second is cut off.
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(slowServer.RequestedPaths().size(), 2u);
    // The 2500 ms limit shows in whole seconds.
    EXPECT_EQ(result.Message, "The freeDB search was stopped after 2s: the server answered too slowly");
    EXPECT_NE(failure.find("timed out"), std::string::npos) << failure;
    EXPECT_TRUE(Entries(scratch.path()).empty());
}

TEST(FreeDbChoiceFor, ChoosesAloneOnlyForOneMatch) {
    FreeDbSearchResult result;
    EXPECT_EQ(FreeDbChoiceFor(result), FreeDbChoice::None);
    result.CategoryTexts[2] = {Header("JAZZ"), "DYEAR=1999"};
    // Lines outside rock with no match still offer nothing.
    EXPECT_EQ(FreeDbChoiceFor(result), FreeDbChoice::None);
    // A rock reply without a disc title still opens the (empty) chooser.
    result.CategoryTexts[0] = {Header("ROCK"), "DYEAR=1999"};
    EXPECT_EQ(FreeDbChoiceFor(result), FreeDbChoice::AskUser);
    result.Matches = {{"JAZZ : x", 2}};
    // One match is taken without asking; two, even in one category, open the chooser.
    EXPECT_EQ(FreeDbChoiceFor(result), FreeDbChoice::Single);
    result.Matches.push_back({"JAZZ : y", 2});
    EXPECT_EQ(FreeDbChoiceFor(result), FreeDbChoice::AskUser);
}

TEST(TextOfLines, EndsEveryLineWithCrLf) {
    EXPECT_EQ(TextOfLines({}), "");
    // Each line, the last and empty ones too, ends with CR LF; no lines give an empty text.
    EXPECT_EQ(TextOfLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
}

}  // namespace
