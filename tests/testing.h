// Helpers shared by the tests.
#pragma once

#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/messagebox.h"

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
