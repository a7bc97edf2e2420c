// How long the window stands still while a download waits: the largest gap
// between the ticks of a 10 ms timer while HttpDownloadToFile waits 3 s for a
// loopback server that answers late, with the memo on screen. The same gap over
// 3 s without a download is the floor. Needs an X server.
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "bench/spread.h"
#include "cd/httpdownload.h"
#include "platform/httpclient.h"
#include "support/files.h"
#include "support/support.h"
#include "tests/httpserver.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 3;
constexpr int kServerDelayMs = 3000;

}  // namespace

int main(int argc, char** argv) {
    InitSupport(argc, argv);
    QApplication app(argc, argv);
    TestHttpServer server;
    HttpReply late;
    late.body = std::string(20000, 'x');
    late.delayMs = kServerDelayMs;
    server.Serve("/freedb/rock/7a0b5c09", late);
    THttpCli client;
    SetHttpClient(&client);
    QPlainTextEdit memo;
    memo.resize(500, 300);
    memo.show();
    WaitWithMessages(200);

    const std::string file = (fs::temp_directory_path() / "zr-http-bench.tmp").string();
    std::vector<double> gaps;
    for (int run = 0; run < kRuns; ++run) {
        int32_t got = 0;
        gaps.push_back(LargestTickGap(
            [&] { got = HttpDownloadToFile(server.Url("/freedb/rock/7a0b5c09"), file, &memo); }));
        if (got != static_cast<int32_t>(late.body.size())) {
            std::fprintf(stderr, "the download failed\n");
            return 1;
        }
    }
    const double idle = LargestTickGap([] { WaitWithMessages(kServerDelayMs); });
    SetHttpClient(nullptr);
    fs::remove(file);

    const Spread gap = SpreadOf(gaps);
    std::printf(
        "Largest gap between 10 ms timer ticks while a download waits %d ms for the server, "
        "%d runs: median %.1f ms, min %.1f, max %.1f (idle for as long: %.1f ms)\n",
        kServerDelayMs, kRuns, gap.median, gap.min, gap.max, idle);
    return 0;
}
