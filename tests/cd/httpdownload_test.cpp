/*
 * Checks HttpDownloadToFile against a local TestHttpServer: the return value, the lines it writes
 * to an optional memo, and whether the target file holds the body. The fixture installs its
 * THttpCli in SetUp and removes it in TearDown, so a test that wants no client clears it itself.
 * The last two tests also run timers and the Qt event loop, to show that a slow reply neither
 * blocks the window nor outlasts a quit.
 */
#include "cd/httpdownload.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/httpclient.h"
#include "platform/textcodec.h"
#include "support/fields.h"
#include "tests/httpserver.h"
#include "tests/testing.h"

namespace {

class HttpDownload : public ::testing::Test {
protected:
    // SetUp gives HttpDownloadToFile this fixture's client; TearDown clears the pointer so no
    // later test reaches a client that dies with this fixture.
    void SetUp() override { SetHttpClient(&client); }
    void TearDown() override { SetHttpClient(nullptr); }

    // Text that is empty yields an empty vector without calling SplitLines, so a memo nothing was
    // written to compares equal to an empty list.
    std::vector<std::string> MemoLines() const {
        std::vector<std::string> lines;
        const std::string text = BytesOf(memo.toPlainText());
        if (!text.empty()) {
            lines = SplitLines(text);
        }
        return lines;
    }

    TestHttpServer server;
    THttpCli client;
    QPlainTextEdit memo;
    TempDir dir;
    // The download target; each download is judged partly by whether this file exists afterwards.
    const std::string file = dir / "reply.tmp";
};

// `text` with every "%u" replaced by `url`.
std::string WithUrl(const std::string& text, const std::string& url) {
    return ReplaceText(text, "%u", url, true);
}

}  // namespace

TEST_F(HttpDownload, StoresTheBodyOrTellsWhyNot) {
    // i * 7 cast to char runs through every byte value, since 7 and 256 share no factor, so zero
    // bytes and high bytes must all survive the trip to the file.
    const std::string body12345 = [] {
        std::string bytes;
        for (int i = 0; i < 12345; ++i) {
            bytes += static_cast<char>(i * 7);
        }
        return bytes;
    }();
    // The expected count is written with the system locale's group separator, so "12" + separator
    // + "345" matches whatever locale the test runs under.
    const std::string separator = BytesOf(QLocale::system().groupSeparator());
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, HttpReply>> served;
        int32_t result;
        std::vector<std::string> lines;   // after "Please wait - downloading from %u ..."
        std::optional<std::string> file;  // none: not written
    };
    // "status 404" expects the status text and no file, while "a page that says 404" is a 200
    // reply and counts as success. /get redirecting to itself never ends, so the chain stops at
    // the limit of 5. The oversize body is (1 << 20) + 1 = 1048577 bytes, one byte over the
    // 1048576 in the message.
    const std::vector<Case> cases = {
        {"12345 bytes",
         {{"/get", OkReply(body12345)}},
         12345,
         {"Got 12" + separator + "345 bytes from %u"},
         body12345},
        {"empty body", {{"/get", OkReply("")}}, 0, {"Got 0 bytes from %u"}, ""},
        {"status 404", {{"/get", StatusReply("HTTP/1.0 404 Not Found")}}, 0, {"Not Found"}, {}},
        {"a page that says 404",
         {{"/get", OkReply("<h1>404 Not Found</h1>")}},
         22,
         {"Got 22 bytes from %u"},
         "<h1>404 Not Found</h1>"},
        {"two redirections",
         {{"/get", RedirectReply("/two")},
          {"/two", RedirectReply("/final")},
          {"/final", OkReply("final body")}},
         10,
         {"Got 10 bytes from %u"},
         "final body"},
        {"six redirections",
         {{"/get", RedirectReply("/get")}},
         0,
         {"Maximum (5) redirects followed"},
         {}},
        {"a body over the limit",
         {{"/get", OkReply(std::string((1 << 20) + 1, 'x'))}},
         0,
         {"The reply was larger than the limit of 1048576 bytes"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [path, reply] : c.served) {
            server.Serve(path, reply);
        }
        // Clearing the memo and removing the file keep one case's lines and file from passing the
        // next case's checks.
        memo.clear();
        std::filesystem::remove(file);
        const std::string url = server.Url("/get");
        EXPECT_EQ(HttpDownloadToFile(url, file, &memo), c.result);
        // Every expected list starts with the waiting notice. Each %u then becomes the server's
        // real URL, port included, before the lines are compared.
        std::vector<std::string> lines = {"Please wait - downloading from %u ..."};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        for (std::string& line : lines) {
            line = WithUrl(line, url);
        }
        EXPECT_EQ(MemoLines(), lines);
        // The file must exist exactly when the case names its content, so the empty-body case must
        // create an empty file and failures must leave none.
        EXPECT_EQ(std::filesystem::exists(file), c.file.has_value());
        if (c.file) {
            EXPECT_EQ(Slurp(file), *c.file);
        }
    }
}

TEST_F(HttpDownload, AnUnknownHostGivesTheResolversMessage) {
    // Name lookups give up quickly on a machine whose name server is unreachable.
    setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
    // The .invalid top-level domain is reserved and never resolves, so the lookup always fails.
    // The resolver's message is logged and no file is written.
    const std::string url = "http://nosuch.invalid/freedb/rock/7a0b5c09";
    EXPECT_EQ(HttpDownloadToFile(url, file, &memo), 0);
    EXPECT_EQ(MemoLines(),
              (std::vector<std::string>{"Please wait - downloading from " + url + " ...",
                                        "Could not resolve host: nosuch.invalid"}));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(HttpDownload, WithoutAClientNothingIsAsked) {
    // Clearing the client that SetUp installed makes "No HTTP Component" the only memo line, with
    // no waiting notice, and the server must record no request at all.
    SetHttpClient(nullptr);
    server.Serve("/get", OkReply("body"));
    EXPECT_EQ(HttpDownloadToFile(server.Url("/get"), file, &memo), 0);
    EXPECT_EQ(MemoLines(), std::vector<std::string>{"No HTTP Component"});
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
}

// With a null memo a success shows no message box and returns the 4 bytes of "body". A failure
// shows its status text once, as a Report-kind box.
TEST_F(HttpDownload, WithoutAMemoOnlyAFailureIsShownInABox) {
    MessageRecorder recorder;
    server.Serve("/get", OkReply("body"));
    EXPECT_EQ(HttpDownloadToFile(server.Url("/get"), file, nullptr), 4);
    EXPECT_TRUE(recorder.shown.empty());
    EXPECT_EQ(Slurp(file), "body");

    server.Serve("/get", StatusReply("HTTP/1.0 500 Internal Server Error"));
    EXPECT_EQ(HttpDownloadToFile(server.Url("/get"), file, nullptr), 0);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].kind, MessageKind::Report);
    EXPECT_EQ(recorder.shown[0].text, "Internal Server Error");
}

// The window goes on while the server takes 3 s to answer: a 20 ms timer keeps
// ticking. The bound is far above any tick's lateness; a download that held the
// thread would leave a gap of the whole 3 s.
TEST_F(HttpDownload, TheWindowStaysResponsiveWhileTheServerIsSlow) {
    HttpReply slow = OkReply("slow body");
    slow.delayMs = 3000;
    server.Serve("/slow", slow);
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 largestGap = 0;
    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    // Each tick measures the time since the previous tick; lastTick is set again just before the
    // download so that setup time does not count as a gap.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        largestGap = std::max(largestGap, now - lastTick);
        lastTick = now;
        ++ticks;
    });
    timer.start(20);
    lastTick = clock.elapsed();
    EXPECT_EQ(HttpDownloadToFile(server.Url("/slow"), file, &memo), 9);
    // Time from the last tick to the return is folded in, so a download that held the thread to
    // the end still shows its whole gap.
    largestGap = std::max(largestGap, clock.elapsed() - lastTick);
    EXPECT_GE(clock.elapsed(), 2900);
    // 3 s at 20 ms is about 150 ticks, so more than 20 shows the loop kept running throughout.
    EXPECT_GT(ticks, 20);
    EXPECT_LT(largestGap, 500);
    EXPECT_EQ(Slurp(file), "slow body");
}

TEST_F(HttpDownload, QuittingWhileWaitingEndsTheDownloadAtOnce) {
    HttpReply late = OkReply("too late");
    late.delayMs = 10000;
    server.Serve("/late", late);
    // The -1 starting values show whether the queued download ever ran; tookMs >= 0 proves it
    // finished.
    int32_t result = -1;
    qint64 tookMs = -1;
    // The download starts inside the event loop begun below, so the quit queued for 300 ms arrives
    // while it waits on a 10 s reply. It must return 0 well inside 5 s, end the memo with
    // "Download aborted" and leave no file.
    QTimer::singleShot(0, [&] {
        QElapsedTimer clock;
        clock.start();
        result = HttpDownloadToFile(server.Url("/late"), file, &memo);
        tookMs = clock.elapsed();
    });
    QTimer::singleShot(300, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_EQ(result, 0);
    EXPECT_GE(tookMs, 0);
    EXPECT_LT(tookMs, 5000);
    EXPECT_EQ(MemoLines().back(), "Download aborted");
    EXPECT_FALSE(std::filesystem::exists(file));
}
