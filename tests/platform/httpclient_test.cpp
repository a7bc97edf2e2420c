/*
 * Runs THttpCli against a local TestHttpServer and checks what a Get returns or throws. Fetch
 * wraps each Get and turns a thrown HttpError into an Outcome, so successes and failures are
 * compared the same way. The cases cover the request head that is sent, the status lines that
 * throw, the redirection limit, network failures, the body size limit, a Get started while another
 * waits, and Gets cut short by Abort, by deleting the client or by quitting. After a failure the
 * tests expect StatusCode 0 and ReasonPhrase equal to the error's message, except for HTTP error
 * statuses, which keep their code and phrase.
 */
#include "platform/httpclient.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "tests/httpserver.h"
#include "tests/testing.h"

namespace {

// Holds either the body or the thrown error's text and status; failed tells which. errorStatus
// stays -1 when nothing was thrown, which keeps it apart from the 0 that network failures carry
// below.
struct Outcome {
    bool failed = false;
    std::string message;  // the HttpError's
    int errorStatus = -1;
    std::string body;
};

// The body string is handed straight to Get, so on failure outcome.body holds whatever Get left in
// it; the tests expect it to be empty then.
Outcome Fetch(THttpCli& client, const std::string& url,
              size_t maxBodyBytes = THttpCli::kDefaultMaxBodyBytes) {
    Outcome outcome;
    try {
        client.Get(url, outcome.body, maxBodyBytes);
    } catch (const HttpError& error) {
        outcome.failed = true;
        outcome.message = error.what();
        outcome.errorStatus = error.StatusCode();
    }
    return outcome;
}

// A loopback port on which nothing listens.
uint16_t ClosedPort() {
    // Binding with a zeroed sockaddr_in asks for port 0, so the kernel picks a free loopback port,
    // which getsockname then reads back. Closing the socket leaves that port with no listener.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    // sin_port is in network byte order; ntohs turns it into a plain number for building URLs.
    return ntohs(address.sin_port);
}

}  // namespace

TEST(HttpClient, SendsAPlainHttp10GetAndReturnsTheBody) {
    TestHttpServer server;
    // Giving the length keeps the embedded NUL bytes and the 0xff byte, which the const char*
    // constructor would cut at the first NUL. The body must come back byte for byte: 5 + 2 + 1 + 1
    // + 1 + 5 + 1 = 16 bytes.
    const std::string bytes("hello\r\n\0\xff bytes\0", 16);
    server.Serve("/page", OkReply(bytes));
    THttpCli client;
    const Outcome outcome = Fetch(client, server.Url("/page"));
    ASSERT_FALSE(outcome.failed) << outcome.message;
    EXPECT_EQ(outcome.body, bytes);
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ReasonPhrase(), "OK");

    // The server records each request head; one Get must produce exactly one request, and no
    // header may mention no-cache.
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& head = requests[0];
    EXPECT_TRUE(head.starts_with("GET /page HTTP/1.0\r\n")) << head;
    EXPECT_NE(head.find("\r\nUser-Agent: Mozilla/4.0 (compatible; ICS)\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nAccept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"),
              std::string::npos);
    EXPECT_EQ(head.find("no-cache"), std::string::npos);
}

// 404, 400, 500 and 503 throw, while 401, 407 and 399 return their body. The reason phrase is
// trimmed, so "400  Bad Request  " gives "Bad Request". A missing phrase gives the message "HTTP
// status 503".
TEST(HttpClient, ErrorStatusesThrowTheReasonPhraseOthersReturnTheirBody) {
    struct Case {
        std::string statusLine;
        bool throws;
        int status;
        std::string reason;   // ReasonPhrase() afterwards
        std::string message;  // the error's, when it throws
    };
    const std::vector<Case> cases = {
        {"HTTP/1.0 200 OK", false, 200, "OK", ""},
        {"HTTP/1.0 404 Not Found", true, 404, "Not Found", "Not Found"},
        {"HTTP/1.1 500 Internal Server Error", true, 500, "Internal Server Error",
         "Internal Server Error"},
        {"HTTP/1.0 400  Bad Request  ", true, 400, "Bad Request", "Bad Request"},
        {"HTTP/1.0 401 Unauthorized", false, 401, "Unauthorized", ""},
        {"HTTP/1.0 407 Proxy Authentication Required", false, 407, "Proxy Authentication Required",
         ""},
        {"HTTP/1.0 399 Odd", false, 399, "Odd", ""},
        // No phrase at all: the error still says what happened.
        {"HTTP/1.0 503", true, 503, "", "HTTP status 503"},
    };
    // One server and one client serve every case, so each case also checks that the previous
    // case's status and phrase are replaced.
    TestHttpServer server;
    THttpCli client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusLine);
        server.Serve("/page", StatusReply(c.statusLine));
        const Outcome outcome = Fetch(client, server.Url("/page"));
        EXPECT_EQ(outcome.failed, c.throws);
        EXPECT_EQ(client.StatusCode(), c.status);
        EXPECT_EQ(client.ReasonPhrase(), c.reason);
        if (c.throws) {
            EXPECT_EQ(outcome.message, c.message);
            EXPECT_EQ(outcome.errorStatus, c.status);
        } else {
            // A status that does not throw still delivers the reply's body.
            EXPECT_EQ(outcome.body, StatusReply(c.statusLine).body);
        }
    }
}

TEST(HttpClient, FollowsFiveRedirectionsToHttpButNoMoreAndNowhereElse) {
    TestHttpServer server;
    // /hop1 -> /hop2 -> ... -> /hop6 -> /final
    for (int hop = 1; hop <= 6; ++hop) {
        server.Serve("/hop" + std::to_string(hop),
                     RedirectReply(hop == 6 ? "/final" : "/hop" + std::to_string(hop + 1)));
    }
    // The final response has no phrase: the redirections' "Found" must not linger.
    HttpReply final = OkReply("the end");
    final.statusLine = "HTTP/1.0 200";
    server.Serve("/final", final);
    server.Serve("/to-file", RedirectReply("file:///etc/passwd"));
    server.Serve("/to-ftp", RedirectReply("ftp://127.0.0.1:" + std::to_string(ClosedPort()) + "/"));
    THttpCli client;

    // /hop5 -> /hop6 -> /final is two redirections, /hop2 needs five, and /hop1 needs six, one
    // over the limit.
    Outcome outcome = Fetch(client, server.Url("/hop5"));  // two redirections
    ASSERT_FALSE(outcome.failed) << outcome.message;
    EXPECT_EQ(outcome.body, "the end");
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ReasonPhrase(), "");

    outcome = Fetch(client, server.Url("/hop2"));  // five
    EXPECT_FALSE(outcome.failed) << outcome.message;
    EXPECT_EQ(outcome.body, "the end");

    outcome = Fetch(client, server.Url("/hop1"));  // six
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.message, "Maximum (5) redirects followed");
    EXPECT_EQ(outcome.body, "");
    // After the limit is hit, StatusCode falls to 0 and the message becomes the reason phrase, as
    // with network failures.
    EXPECT_EQ(client.StatusCode(), 0);
    EXPECT_EQ(client.ReasonPhrase(), outcome.message);

    // Redirections to file: and ftp: links are refused with a message that contains "not
    // supported". The ftp target is a closed port, so nothing there could answer anyway.
    for (const char* path : {"/to-file", "/to-ftp"}) {
        SCOPED_TRACE(path);
        outcome = Fetch(client, server.Url(path));
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.body, "");
        EXPECT_NE(outcome.message.find("not supported"), std::string::npos) << outcome.message;
    }
}

// The glibc resolver reads RES_OPTIONS, which caps each lookup at one attempt of one second.
TEST(HttpClient, NetworkFailuresThrowLibcurlsPlainWords) {
    // Name lookups give up quickly on a machine whose name server is unreachable.
    setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
    TestHttpServer server;
    HttpReply hangUp;
    hangUp.hangUp = true;
    server.Serve("/hang-up", hangUp);
    server.Serve("/garbled", StatusReply("SOMETHING ELSE ENTIRELY"));
    struct Case {
        std::string url;
        std::string message;  // the start of the error's message
    };
    // Each case checks only the start of libcurl's message, since details such as the port vary.
    // The last URL has a NUL inside it and is rejected as "Malformed address".
    const std::vector<Case> cases = {
        {"http://nosuch.invalid/freedb/rock/1", "Could not resolve host: nosuch.invalid"},
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "Failed to connect to"},
        {server.Url("/hang-up"), "Empty reply from server"},
        {server.Url("/garbled"), "Received HTTP/0.9 when not allowed"},
        {"ftp://127.0.0.1/", "Protocol \"ftp\" not supported"},
        {"not an address", "URL using bad/illegal format"},
        {"", "URL using bad/illegal format or missing URL"},
        {server.Url("/a") + std::string(1, '\0') + "b", "Malformed address"},
    };
    THttpCli client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Outcome outcome = Fetch(client, c.url);
        EXPECT_TRUE(outcome.failed);
        EXPECT_TRUE(outcome.message.starts_with(c.message)) << outcome.message;
        EXPECT_EQ(outcome.errorStatus, 0);
        EXPECT_EQ(client.StatusCode(), 0);
        EXPECT_EQ(client.ReasonPhrase(), outcome.message);
    }
}

// A limit of 1000 lets exactly 1000 bytes through, and 1001 bytes fail whether or not
// Content-Length announces them.
TEST(HttpClient, ABodyOverTheLimitFailsBeforeItIsHeld) {
    TestHttpServer server;
    const std::string atLimit(1000, 'a');
    HttpReply unannounced = OkReply(atLimit + "b");
    unannounced.contentLength = false;
    // 8 << 20 is 8388608 bytes, eight times the default limit of 1048576 that the message below
    // reports.
    HttpReply huge = OkReply(std::string(8 << 20, 'x'));
    huge.contentLength = false;
    server.Serve("/at-limit", OkReply(atLimit));
    server.Serve("/announced", OkReply(atLimit + "b"));
    server.Serve("/unannounced", unannounced);
    server.Serve("/huge", huge);
    THttpCli client;

    Outcome outcome = Fetch(client, server.Url("/at-limit"), 1000);
    EXPECT_FALSE(outcome.failed) << outcome.message;
    EXPECT_EQ(outcome.body, atLimit);
    for (const char* path : {"/announced", "/unannounced"}) {
        SCOPED_TRACE(path);
        outcome = Fetch(client, server.Url(path), 1000);
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.message, "The reply was larger than the limit of 1000 bytes");
        EXPECT_EQ(outcome.body, "");
    }
    outcome = Fetch(client, server.Url("/huge"));
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.message, "The reply was larger than the limit of 1048576 bytes");
    EXPECT_EQ(client.ReasonPhrase(), outcome.message);
}

// The timer fires 200 ms into the outer Get, whose reply is delayed 1500 ms. It can fire only
// because Get keeps processing events while it waits. Pending counts the outer Get as 1 then, and
// 0 once both are done.
TEST(HttpClient, ASecondGetRunsWhileTheFirstWaits) {
    TestHttpServer server;
    HttpReply slow = OkReply("outer");
    slow.delayMs = 1500;
    server.Serve("/slow", slow);
    server.Serve("/fast", OkReply("inner"));
    THttpCli client;
    Outcome inner;
    int pendingDuringInner = 0;
    QTimer::singleShot(200, [&] {
        pendingDuringInner = client.Pending();
        inner = Fetch(client, server.Url("/fast"));
    });
    const Outcome outer = Fetch(client, server.Url("/slow"));
    EXPECT_EQ(pendingDuringInner, 1);
    EXPECT_FALSE(inner.failed) << inner.message;
    EXPECT_EQ(inner.body, "inner");
    EXPECT_FALSE(outer.failed) << outer.message;
    EXPECT_EQ(outer.body, "outer");
    EXPECT_EQ(client.Pending(), 0);
}

// A Get waiting for a server that would answer only after 10 s ends within a
// moment of Abort, of its client's end, or of the application's quitting.
TEST(HttpClient, AbortQuitAndTheClientsEndCutAWaitingGetShort) {
    // The client lives on the heap so that the DeleteClient case can delete it while its Get is
    // still waiting.
    TestHttpServer server;
    HttpReply late = OkReply("too late");
    late.delayMs = 10000;
    server.Serve("/late", late);
    enum class Ending { Abort, DeleteClient, Quit };
    for (Ending ending : {Ending::Abort, Ending::DeleteClient, Ending::Quit}) {
        SCOPED_TRACE(static_cast<int>(ending));
        auto* client = new THttpCli;
        Outcome outcome;
        qint64 tookMs = -1;
        // Inside the application's own event loop, as a click handler would run.
        QTimer::singleShot(0, [&] {
            QElapsedTimer clock;
            clock.start();
            outcome = Fetch(*client, server.Url("/late"));
            tookMs = clock.elapsed();
            QCoreApplication::quit();
        });
        // 300 ms into the Get, the chosen ending is applied while Fetch is still blocked on the 10
        // s reply.
        QTimer::singleShot(300, [&] {
            switch (ending) {
                case Ending::Abort:
                    client->Abort();
                    break;
                case Ending::DeleteClient:
                    delete client;
                    // Setting client to null skips the ReasonPhrase check and turns the final
                    // delete into a no-op.
                    client = nullptr;
                    break;
                case Ending::Quit:
                    QCoreApplication::quit();
                    break;
            }
        });
        QCoreApplication::exec();
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.message, "Download aborted");
        EXPECT_EQ(outcome.body, "");
        EXPECT_GE(tookMs, 0);
        // An upper bound of 5000 ms, against a reply due after 10000 ms, shows that the wait was
        // cut short rather than completed.
        EXPECT_LT(tookMs, 5000);
        if (ending == Ending::Quit) {
            // The application is on its way out: nothing new is started.
            EXPECT_EQ(Fetch(*client, server.Url("/late")).message, "Download aborted");
        } else if (client != nullptr) {
            EXPECT_EQ(client->ReasonPhrase(), "Download aborted");
        }
        delete client;
    }
}
