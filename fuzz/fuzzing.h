// What the fuzz targets share. Each target defines LLVMFuzzerTestOneInput and is
// linked either with libFuzzer (clang, scripts/fuzz) or with replay.cpp (the
// project's compiler, a test that replays the target's corpus).
//
// A target checks the contracts of the code it drives with FUZZ_CHECK: a
// broken contract aborts, which libFuzzer reports as a crash and keeps the input.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messagebox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

namespace fuzzing {

inline std::string_view Bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Answers every message box with No, without showing it: a report about bad
// input is an expected outcome, not a failure.
inline void SilenceReports() {
    SetMessageResponder([](const MessageRequest&) { return false; });
}

// The input cut into parts at every zero byte, at most `count` parts; the last
// part keeps the rest (zero bytes included). Missing parts are empty.
inline std::vector<std::string> Split(std::string_view input, size_t count) {
    std::vector<std::string> parts;
    while (parts.size() + 1 < count) {
        const size_t zero = input.find('\0');
        if (zero == std::string_view::npos) {
            break;
        }
        parts.emplace_back(input.substr(0, zero));
        input.remove_prefix(zero + 1);
    }
    parts.emplace_back(input);
    parts.resize(count);
    return parts;
}

// Writes `bytes` as the whole file `path`. The file is made anew: ext4 flushes
// a file that was truncated and rewritten to the disk when it is closed, which
// would cost a disk write per run.
inline void WriteFile(const std::string& path, std::string_view bytes) {
    ::unlink(path.c_str());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

// A private folder for the files a target hands to code that reads files,
// removed when the process ends normally (libFuzzer ends with exit()).
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zurezoza-fuzz-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // `name` in the folder.
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

    // Writes `bytes` as the whole file `name` and gives its path.
    std::string Put(std::string_view name, std::string_view bytes) const {
        const std::string path = *this / name;
        WriteFile(path, bytes);
        return path;
    }

    // Makes sure there is no file `name` and gives its path. Code that reads a
    // file waits a moment on an empty one (it may still be being written), so
    // a target hands an empty input over as a missing file instead.
    std::string Remove(std::string_view name) const {
        const std::string path = *this / name;
        ::unlink(path.c_str());
        return path;
    }

private:
    std::string path_;
};

// The one scratch folder of the process.
inline const ScratchFolder& Scratch() {
    static const ScratchFolder folder;
    return folder;
}

}  // namespace fuzzing
