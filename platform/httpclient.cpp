#include "platform/httpclient.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; ICS)";
constexpr char kAcceptHeader[] = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
constexpr long kMaxRedirections = 5;
constexpr long kConnectTimeoutSeconds = 20;
// A transfer slower than 1 byte per second for this long has stalled.
constexpr long kStallSeconds = 60;
// How long the worker sleeps in libcurl at most before it looks at the abort flag
// again; Abort wakes it at once, so this only bounds a missed wake-up.
constexpr int kPollMs = 1000;

constexpr char kAborted[] = "Download aborted";

bool g_curlReady = false;

void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { g_curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
}

std::string Trimmed(std::string text) {
    const auto blank = [](unsigned char c) { return c <= ' '; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    const auto first = std::find_if_not(
        text.begin(), text.end(), [&](char c) { return blank(static_cast<unsigned char>(c)); });
    text.erase(text.begin(), first);
    return text;
}

}  // namespace

// Owned by the Get that made it; the worker thread touches it only between its
// start and its end, the user-interface thread only before and after (apart from
// the abort flag and the multi handle's wake-up, both safe from any thread).
struct THttpCli::Request {
    Request(const std::string& url, size_t maxBodyBytes, int timeLimitMs)
        : url(url), maxBodyBytes(maxBodyBytes), timeLimitMs(timeLimitMs) {
        errorBuffer[0] = '\0';
    }
    ~Request() {
        if (multi != nullptr && easy != nullptr) {
            curl_multi_remove_handle(multi, easy);
        }
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
        }
        curl_slist_free_all(headers);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    bool Prepare();
    void Run();
    void Abort() {
        aborted = true;
        if (multi != nullptr) {
            curl_multi_wakeup(multi);
        }
    }

    const std::string url;
    const size_t maxBodyBytes;
    const int timeLimitMs;  // 0: no limit of the caller's
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    std::thread worker;
    std::atomic<bool> aborted{false};
    std::atomic<bool> done{false};

    // Written by the worker's callbacks.
    std::string body;
    bool tooLarge = false;
    std::string reasonPhrase;  // of the latest status line seen
    CURLcode result = CURLE_OK;
    char errorBuffer[CURL_ERROR_SIZE];
};

namespace {

size_t ReceiveBody(char* data, size_t size, size_t count, void* context) {
    auto* request = static_cast<THttpCli::Request*>(context);
    const size_t bytes = size * count;
    if (bytes > request->maxBodyBytes - request->body.size()) {
        request->tooLarge = true;
        return 0;  // anything short of `bytes` ends the transfer
    }
    try {
        request->body.append(data, bytes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return bytes;
}

// Every response of a redirection chain starts with its status line, so the
// phrase left at the end is the final response's.
size_t ReceiveHeader(char* data, size_t size, size_t count, void* context) {
    auto* request = static_cast<THttpCli::Request*>(context);
    const size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        // "HTTP/1.0 404 Not Found": the phrase follows the code.
        std::string phrase;
        const size_t codeAt = line.find(' ');
        if (codeAt != std::string_view::npos) {
            const size_t phraseAt = line.find(' ', codeAt + 1);
            if (phraseAt != std::string_view::npos) {
                phrase = line.substr(phraseAt + 1);
            }
        }
        request->reasonPhrase = Trimmed(std::move(phrase));
    }
    return bytes;
}

int WatchProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<THttpCli::Request*>(context)->aborted ? 1 : 0;
}

}  // namespace

bool THttpCli::Request::Prepare() {
    easy = curl_easy_init();
    multi = curl_multi_init();
    headers = curl_slist_append(nullptr, kAcceptHeader);
    if (easy == nullptr || multi == nullptr || headers == nullptr) {
        return false;
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirections);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    if (timeLimitMs > 0) {
        // A server that drips a byte a second never stalls; this ends it all the same.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeLimitMs));
    }
    // A declared length over the limit fails before any of the body is read.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, ReceiveBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, ReceiveHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, WatchProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
#if LIBCURL_VERSION_NUM >= 0x075700
    // An aborted request must not wait for a name lookup that is still running.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
    return curl_multi_add_handle(multi, easy) == CURLM_OK;
}

void THttpCli::Request::Run() {
    result = CURLE_OK;
    int running = 1;
    while (running > 0 && !aborted) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            return;
        }
        if (running > 0 && curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            return;
        }
    }
    if (aborted) {
        result = CURLE_ABORTED_BY_CALLBACK;
        return;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            result = message->data.result;
        }
    }
}

THttpCli::THttpCli(QObject* parent) : QObject(parent) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            quitting_ = true;
            Abort();
        });
    }
}

THttpCli::~THttpCli() {
    Abort();
}

void THttpCli::Abort() {
    for (const auto& request : requests_) {
        request->Abort();
    }
}

void THttpCli::Get(const std::string& url, std::string& body, size_t maxBodyBytes,
                   int timeLimitMs) {
    EnsureCurl();
    auto request = std::make_shared<Request>(url, maxBodyBytes, timeLimitMs);
    if (url.find('\0') != std::string::npos) {
        reasonPhrase_ = "Malformed address";
        statusCode_ = 0;
        throw HttpError(reasonPhrase_, 0);
    }
    if (!g_curlReady || !request->Prepare()) {
        reasonPhrase_ = "The HTTP library could not be started";
        statusCode_ = 0;
        throw HttpError(reasonPhrase_, 0);
    }
    if (quitting_) {
        request->Abort();
    }

    QPointer<THttpCli> self(this);
    QEventLoop* wait = nullptr;
    std::unique_ptr<QEventLoop> loop;
    if (QCoreApplication::instance() != nullptr) {
        loop = std::make_unique<QEventLoop>();
        wait = loop.get();
    }
    Request* transfer = request.get();
    request->worker = std::thread([transfer, wait] {
        transfer->Run();
        transfer->done = true;
        if (wait != nullptr) {
            QMetaObject::invokeMethod(wait, &QEventLoop::quit, Qt::QueuedConnection);
        }
    });
    requests_.push_back(request);
    if (wait != nullptr && !request->done) {
        wait->exec();
        if (!request->done) {
            // The loop was ended from outside: the application is leaving its
            // event loops, so the request has no one left to wait for it.
            request->Abort();
        }
    }
    request->worker.join();
    loop.reset();
    if (self) {
        requests_.erase(std::find(requests_.begin(), requests_.end(), request));
    }

    long status = 0;
    std::string reason = request->reasonPhrase;
    std::string failure;
    if (request->aborted || request->result == CURLE_ABORTED_BY_CALLBACK) {
        failure = kAborted;
    } else if (request->tooLarge || request->result == CURLE_FILESIZE_EXCEEDED) {
        failure =
            "The reply was larger than the limit of " + std::to_string(maxBodyBytes) + " bytes";
    } else if (request->result != CURLE_OK) {
        failure = Trimmed(request->errorBuffer[0] != '\0' ? request->errorBuffer
                                                          : curl_easy_strerror(request->result));
    } else {
        curl_easy_getinfo(request->easy, CURLINFO_RESPONSE_CODE, &status);
    }
    if (!failure.empty()) {
        status = 0;
        reason = failure;
    }
    // A broken-off body is of no use to anyone.
    body = failure.empty() ? std::move(request->body) : std::string();
    if (self) {
        statusCode_ = static_cast<int>(status);
        reasonPhrase_ = reason;
    }
    if (!failure.empty()) {
        throw HttpError(failure, 0);
    }
    if (status >= 400 && status != 401 && status != 407) {
        // A server may leave the phrase out; the message still says what happened.
        throw HttpError(reason.empty() ? "HTTP status " + std::to_string(status) : reason,
                        static_cast<int>(status));
    }
}
