// A small real HTTP server on the loopback interface for tests: it listens on
// 127.0.0.1 at a port the system chooses and answers each connection with the
// reply scripted for the requested path, raw status line and all, then closes
// the connection. Each connection is served on a thread of its own, so a
// delayed reply does not hold up the next request.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// What the server sends for one request.
struct HttpReply {
    std::string statusLine = "HTTP/1.0 200 OK";  // sent as given, CR LF added
    std::vector<std::string> headers;            // "Name: value", sent as given
    std::string body;
    // Without it the end of the connection is the end of the body.
    bool contentLength = true;
    // How long the server waits before it sends anything.
    int delayMs = 0;
    // Closes the connection without sending anything.
    bool hangUp = false;
};

inline HttpReply OkReply(std::string body) {
    HttpReply reply;
    reply.body = std::move(body);
    return reply;
}

// A reply with `statusLine` ("HTTP/1.0 404 Not Found") and a small page.
inline HttpReply StatusReply(std::string statusLine) {
    HttpReply reply;
    reply.body = "<html><body>" + statusLine + "</body></html>";
    reply.statusLine = std::move(statusLine);
    return reply;
}

// "302 Found" to `location` (a path on this server or a whole address).
inline HttpReply RedirectReply(const std::string& location) {
    HttpReply reply;
    reply.statusLine = "HTTP/1.0 302 Found";
    reply.headers = {"Location: " + location};
    return reply;
}

class TestHttpServer {
public:
    // Listens at once. Requests to it must never go through a proxy that the
    // environment names, so no host is proxied in a process that has one.
    TestHttpServer() {
        setenv("no_proxy", "*", 1);
        setenv("NO_PROXY", "*", 1);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("the test HTTP server cannot listen");
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { AcceptConnections(); });
    }

    // Stops listening, cuts short delays and open connections, and waits for
    // every connection's thread.
    ~TestHttpServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (int connection : open_) {
                ::shutdown(connection, SHUT_RDWR);
            }
        }
        stopped_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(mutex_);
            connections.swap(connections_);
        }
        for (std::thread& connection : connections) {
            connection.join();
        }
    }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // The reply for requests of exactly `path` ("/freedb/rock/0a0b0c0d"), from now on.
    void Serve(const std::string& path, HttpReply reply) {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }

    // The reply for paths that have none of their own; at first "404 Not Found".
    void ServeOthers(HttpReply reply) {
        std::lock_guard lock(mutex_);
        others_ = std::move(reply);
    }

    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    uint16_t Port() const { return port_; }

    // The head of every request received so far (request line and header lines,
    // CR LF between them), in the order they arrived.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // The path of every request received so far, in the order they arrived.
    std::vector<std::string> RequestedPaths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    static constexpr size_t kMaxHeadBytes = 65536;

    void AcceptConnections() {
        while (true) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard lock(mutex_);
            if (stopping_) {
                if (connection >= 0) {
                    ::close(connection);
                }
                return;
            }
            if (connection < 0) {
                continue;
            }
            // Neither side of a test may hang on the other for ever.
            const timeval limit{5, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
            open_.insert(connection);
            connections_.emplace_back([this, connection] { Answer(connection); });
        }
    }

    void Answer(int connection) {
        std::string head;
        char chunk[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHeadBytes) {
            const ssize_t got = ::recv(connection, chunk, sizeof(chunk), 0);
            if (got <= 0) {
                break;
            }
            head.append(chunk, static_cast<size_t>(got));
        }
        head = head.substr(0, head.find("\r\n\r\n"));
        // "GET /path HTTP/1.0"
        const size_t pathAt = head.find(' ') + 1;
        const std::string path =
            pathAt == 0 ? std::string() : head.substr(pathAt, head.find(' ', pathAt) - pathAt);
        HttpReply reply;
        {
            std::unique_lock lock(mutex_);
            requests_.push_back(head);
            paths_.push_back(path);
            const auto found = replies_.find(path);
            reply = found != replies_.end() ? found->second : others_;
            stopped_.wait_for(lock, std::chrono::milliseconds(reply.delayMs),
                              [this] { return stopping_; });
        }
        std::string message;
        if (!reply.hangUp) {
            message = reply.statusLine + "\r\n";
            for (const std::string& header : reply.headers) {
                message += header + "\r\n";
            }
            if (reply.contentLength) {
                message += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
            }
            message += "\r\n" + reply.body;
        }
        for (size_t sent = 0; sent < message.size();) {
            const ssize_t put =
                ::send(connection, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) {
                break;  // the client has gone, as one that gave up on the reply does
            }
            sent += static_cast<size_t>(put);
        }
        ::shutdown(connection, SHUT_WR);
        // Let the client read to the end before the connection goes.
        while (::recv(connection, chunk, sizeof(chunk), 0) > 0) {
        }
        std::lock_guard lock(mutex_);
        open_.erase(connection);
        ::close(connection);
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, HttpReply> replies_;
    HttpReply others_ = StatusReply("HTTP/1.0 404 Not Found");
    std::vector<std::string> requests_;
    std::vector<std::string> paths_;
    std::set<int> open_;
    std::vector<std::thread> connections_;
};
