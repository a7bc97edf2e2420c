// A real Icecast server (Debian's icecast2) on the loopback interface for
// tests: its own configuration, logs and port in a folder of its own, the
// source password "hackme", the admin "admin"/"adminpw". Run as root, it
// changes to the user nobody, as Icecast insists.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tests/platform/mediafixtures.h"
#include "tests/testing.h"

// A GET of `path` from 127.0.0.1:`port`, read for at most `ms`: what came
// (headers and body), empty when nothing did.
inline std::string LoopbackGet(int port, const std::string& path, int ms = 2000,
                               const std::string& extraHeaders = "") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string received;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < until) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            received.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    return received;
}

class IcecastServer {
public:
    IcecastServer() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zr-icecast-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        // Icecast, changed to nobody, writes its logs here.
        ::chmod(folder_.c_str(), 0755);
        std::filesystem::create_directories(folder_ + "/log");
        ::chmod((folder_ + "/log").c_str(), 0777);
        port_ = FreePort();
        WriteConfig();
    }
    ~IcecastServer() {
        Stop();
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    // Starts the server and waits until it answers; false when it does not.
    // The port may have been taken meanwhile (by another test's server): it
    // is then started again on another.
    bool Start() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            process_ = std::make_unique<QProcess>();
            process_->setStandardOutputFile(QProcess::nullDevice());
            process_->setStandardErrorFile(QString::fromStdString(folder_ + "/stderr.txt"));
            process_->start(QStringLiteral("icecast2"),
                            {QStringLiteral("-c"), QString::fromStdString(folder_ + "/icecast.xml")});
            // Its own answer, told by the location only it has.
            const bool answers =
                process_->waitForStarted(5000) &&
                WaitUntil(
                    [&] {
                        return process_->state() != QProcess::Running ||
                               Status().find("\"location\":\"" + Name() + "\"") != std::string::npos;
                    },
                    10000) &&
                process_->state() == QProcess::Running;
            if (answers) {
                return true;
            }
            Stop();
            port_ = FreePort();
            WriteConfig();
        }
        return false;
    }

    void Stop() {
        if (process_) {
            process_->terminate();
            if (!process_->waitForFinished(5000)) {
                process_->kill();
                process_->waitForFinished(2000);
            }
            process_.reset();
        }
    }

    int Port() const { return port_; }

    // "icecast://source:PASSWORD@127.0.0.1:PORT/MOUNT"
    std::string Url(const std::string& mount, const std::string& password = "hackme") const {
        return "icecast://source:" + password + "@127.0.0.1:" + std::to_string(port_) + mount;
    }

    // What a listener hears of `mount` for `ms`, decoded (through files in
    // `folder`). Listened to on a thread of its own while events go on.
    HeardSound Listen(const std::string& mount, int ms, const std::string& folder) const {
        std::string reply;
        std::atomic<bool> done{false};
        std::thread listener([&] {
            reply = LoopbackGet(port_, mount, ms);
            done = true;
        });
        WaitUntil([&] { return done.load(); }, ms + 5000);
        listener.join();
        const size_t body = reply.find("\r\n\r\n");
        Put(folder + "heard.stream", body == std::string::npos ? "" : reply.substr(body + 4));
        RunPipelineToEnd("filesrc location=\"" + folder + "heard.stream\" ! decodebin ! "
                         "audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink location=\"" +
                         folder + "heard.wav\"");
        return ReadHeard(folder + "heard.wav");
    }

    // The server's status in JSON; empty while it does not answer.
    std::string Status() const {
        const std::string reply = LoopbackGet(port_, "/status-json.xsl", 1000);
        const size_t body = reply.find("\r\n\r\n");
        return body == std::string::npos ? std::string() : reply.substr(body + 4);
    }

private:
    // What tells this server from another: its folder's name.
    std::string Name() const { return std::filesystem::path(folder_).filename().string(); }

    void WriteConfig() {
        const std::string owner =
            ::geteuid() == 0
                ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
                : "";
        Put(folder_ + "/icecast.xml",
            "<icecast><location>" + Name() + "</location>"
            "<admin>test@localhost</admin>"
            "<limits><clients>20</clients><sources>4</sources><queue-size>524288</queue-size>"
            "<source-timeout>10</source-timeout><burst-size>65535</burst-size></limits>"
            "<authentication><source-password>hackme</source-password>"
            "<admin-user>admin</admin-user><admin-password>adminpw</admin-password>"
            "</authentication><hostname>127.0.0.1</hostname>"
            "<listen-socket><port>" +
                std::to_string(port_) +
                "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
                "<paths><basedir>/usr/share/icecast2</basedir><logdir>" +
                folder_ +
                "/log</logdir><webroot>/usr/share/icecast2/web</webroot>"
                "<adminroot>/usr/share/icecast2/admin</adminroot></paths>"
                "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
                "<loglevel>3</loglevel></logging><security><chroot>0</chroot>" +
                owner + "</security></icecast>");
    }

    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    std::string folder_;
    int port_ = 0;
    std::unique_ptr<QProcess> process_;
};
