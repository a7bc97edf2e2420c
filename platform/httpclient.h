// The HTTP client: plain GET requests to http and https addresses, one response
// body at a time handed back whole.
//
// Built on libcurl. Every request says it is HTTP/1.0 and sends the User-Agent
// "Mozilla/4.0 (compatible; ICS)" and an Accept header for any type. Redirections
// are followed up to 5 per request, to http and https addresses only. No proxy is
// used unless the user's environment names one (http_proxy, https_proxy, no_proxy).
// https peers are verified against the system's certificates.
//
// Threading: every call comes from the user-interface thread. Get blocks its
// caller until the request has ended, but the transfer runs on a worker thread of
// its own while the caller waits in a local event loop, so timers, input and
// repaints go on (and may start another Get, which runs independently). A request
// gives up when connecting takes more than 20 s, when fewer than 1 byte per
// second arrives for 60 s, or when it lasts longer than the caller's time limit. Abort, the application's quitting, or the client's
// destruction end every waiting Get promptly. Without an application object Get
// simply blocks.
//
// Failures: Get throws HttpError. A final status of 400 or more (except 401 and
// 407) throws with the reason phrase as its message; a failed transfer (unknown
// host, refused or broken connection, timeout, too many redirections, TLS
// failure, a body over the limit, an abort) throws with a plain description of
// what went wrong, e.g. "Could not resolve host: nosuch.invalid".
#pragma once

#include <QObject>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class HttpError : public std::runtime_error {
public:
    HttpError(const std::string& message, int statusCode)
        : std::runtime_error(message), statusCode_(statusCode) {}
    // The final response's status code; 0 when the transfer failed without one.
    int StatusCode() const { return statusCode_; }

private:
    int statusCode_;
};

class THttpCli : public QObject {
    Q_OBJECT

public:
    // The largest body Get accepts unless told otherwise (1 MiB).
    static constexpr size_t kDefaultMaxBodyBytes = size_t{1} << 20;

    explicit THttpCli(QObject* parent = nullptr);
    // Aborts the Gets still waiting; they throw once their caller runs again.
    ~THttpCli() override;

    // Fetches `url` and returns with its final response's body in `body`, which is
    // replaced: also by an error status's page, and by nothing after a failed
    // transfer. A status below 400, or 401 or 407, returns normally; anything else
    // throws HttpError (see the top of this file). A body of more than
    // `maxBodyBytes` ends the request as a failure ("The reply was larger than
    // ..."), having held no more than that many bytes. A request that lasts
    // longer than `timeLimitMs` (when above 0) fails too ("Operation timed out ...").
    void Get(const std::string& url, std::string& body, size_t maxBodyBytes = kDefaultMaxBodyBytes,
             int timeLimitMs = 0);

    // The status code and reason phrase (without blanks around it) of the final
    // response of the last Get that returned or threw. After a failed transfer the
    // code is 0 and the phrase is the failure's description; before any Get they
    // are 0 and empty.
    int StatusCode() const { return statusCode_; }
    const std::string& ReasonPhrase() const { return reasonPhrase_; }

    // Ends every Get that is waiting; each throws HttpError("Download aborted").
    // Returns at once; a Get started later runs normally, unless the application
    // has begun to quit: from then on every Get is aborted at once.
    void Abort();

    // How many Gets are waiting now (nested ones count each).
    int Pending() const { return static_cast<int>(requests_.size()); }

    // One transfer in flight; defined in the implementation.
    struct Request;

private:
    std::vector<std::shared_ptr<Request>> requests_;
    int statusCode_ = 0;
    std::string reasonPhrase_;
    bool quitting_ = false;
};
