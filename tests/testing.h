// Helpers shared by the tests.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/messagebox.h"
#include "support/files.h"

// Answers every message box in place of the user and keeps what was shown.
// Answers are taken from the queue; when it is empty the answer is `fallback`.
class MessageRecorder {
public:
    explicit MessageRecorder(bool fallback = false) : fallback_(fallback) {
        SetMessageResponder([this](const MessageRequest& request) {
            shown.push_back(request);
            if (answers.empty()) {
                return fallback_;
            }
            const bool answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~MessageRecorder() { SetMessageResponder(nullptr); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<MessageRequest> shown;
    std::deque<bool> answers;

private:
    bool fallback_;
};

// A fresh folder for one test, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zr-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
        path_ += '/';
    }
    ~TempDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder with trailing slash, or a name inside it.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// Writes `bytes` as the whole file `name`.
inline void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// The whole file as bytes; empty when it cannot be read.
inline std::string Slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in `folder`, sorted, since the file system chooses the order.
inline std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of `text`, each without its line feed.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Waits while events go on until `done` holds or `ms` have passed; true when it held.
template <typename Condition>
bool WaitUntil(Condition done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        WaitWithMessages(10);
    }
    return true;
}

// Makes `window` the active window, asking again every half second: the tests
// share one X server, and a window of a test running beside this one may take
// the focus meanwhile. True when it is active within `ms`.
inline bool ActivateWindow(QWidget& window, int ms = 5000) {
    QElapsedTimer asked;
    asked.start();
    window.activateWindow();
    return WaitUntil(
        [&] {
            if (!window.isActiveWindow() && asked.elapsed() > 500) {
                window.activateWindow();
                asked.restart();
            }
            return window.isActiveWindow();
        },
        ms);
}

// The lines of `log` once it has at least `count` of them (up to about 5 s).
inline std::vector<std::string> WaitForLines(const std::string& log, size_t count) {
    std::vector<std::string> lines;
    WaitUntil([&] { return (lines = SplitLines(Slurp(log))).size() >= count; }, 5000);
    return lines;
}

// Hands the modal dialog of type T (QMessageBox, QInputDialog, a dialog of the
// player: anything with reject()) to `act` once it is up, and closes it if `act`
// left it open. The polling timer runs in the dialog's own event loop, so the
// dialog is worked while its caller waits.
template <typename T>
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(T&)> act) : act_(std::move(act)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (dialog != nullptr && dialog->isVisible()) {
                poll_.stop();
                ran = true;
                act_(*dialog);
                if (dialog->isVisible()) {
                    // A failed check left it open: close it so that the test goes on.
                    dialog->reject();
                }
            }
        });
        poll_.start(20);
    }

    bool ran = false;

private:
    QTimer poll_;
    std::function<void(T&)> act_;
};

// A key pressed and released on `target`, as the keyboard would send it.
inline void PressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// True when the windows are on an X server.
inline bool OnX11() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// Shows a top-level window and waits until the X server has it on screen.
inline void ShowAndWait(QWidget& window) {
    window.resize(200, 100);
    window.show();
    WaitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000);
}

// True when the session bus can start a file manager that shows properties.
inline bool FileManagerOnSessionBus() {
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::istringstream folders(dataDirs != nullptr ? dataDirs : "/usr/local/share:/usr/share");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (std::filesystem::exists(folder +
                                    "/dbus-1/services/org.freedesktop.FileManager1.service")) {
            return true;
        }
    }
    return false;
}

// Makes a FIFO that stops blocking its readers after `after`: from then on, a
// writer opens and closes it every 50 ms, so that a reader waiting in open()
// goes on and reads an empty stream. Code that would wait on the FIFO then
// fails a test instead of hanging it for ever.
class ReleasedFifo {
public:
    ReleasedFifo(std::string path, std::chrono::milliseconds after) : path_(std::move(path)) {
        created = ::mkfifo(path_.c_str(), 0600) == 0;
        thread_ = std::thread([this, after] {
            std::unique_lock lock(mutex_);
            if (stopped_.wait_for(lock, after, [this] { return stop_; })) {
                return;
            }
            while (
                !stopped_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_; })) {
                // Opens only while a reader has the FIFO open.
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        });
    }
    ~ReleasedFifo() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        thread_.join();
    }
    ReleasedFifo(const ReleasedFifo&) = delete;
    ReleasedFifo& operator=(const ReleasedFifo&) = delete;

    const std::string& path() const { return path_; }
    bool created = false;

private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::thread thread_;
};
