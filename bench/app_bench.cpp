// Speed of the playlist work on library-sized inputs: scanning a folder tree
// (against `find` on the same tree), sorting, saving and loading a playlist of
// the largest size, and the memory such a playlist takes; reading the tags of a
// file that has no ID3 tags.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "app/playlist.h"
#include "app/playlistfile.h"
#include "bench/benchsupport.h"
#include "bench/spread.h"
#include "dj/trackinfo.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/paths.h"
#include "tests/platform/tagfixtures.h"

namespace {

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 200;

// A small generator of its own, so that the data is the same on every run.
class Draws {
public:
    uint32_t Next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state_ >> 33);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t state_ = 2024;
};

std::string Word(Draws& draws) {
    static const char* const kWords[] = {"Love",  "night", "Blue",  "river", "Dance", "home",
                                         "Fire",  "rain",  "Heart", "road",  "Gold",  "light",
                                         "Storm", "the",   "Of",    "dream", "Sky",   "Summer"};
    return kWords[draws.Below(std::size(kWords))];
}

// Paths as a music library gives them: 70 to 90 bytes, mixed case, all different.
const std::vector<std::string>& LibraryPaths() {
    static const std::vector<std::string> paths = [] {
        static const char* const kExtensions[] = {".mp3", ".ogg", ".wav", ".wma"};
        Draws draws;
        std::vector<std::string> list;
        list.reserve(kMaxPlaylistEntries);
        for (int i = 0; i < kMaxPlaylistEntries; ++i) {
            std::string path = "/home/listener/Music/" + Word(draws) + " " + Word(draws) + " " +
                               std::to_string(i / 1000) + "/" + Word(draws) + " Album " +
                               std::to_string(i / 20 % 50) + "/" + ZeroPadInt64(i % 20 + 1, 2) +
                               " - " + ZeroPadInt64(i, 6) + " ";
            const size_t length = 70 + draws.Below(21);
            while (path.size() + 4 < length) {
                path += Word(draws) + " ";
            }
            path.resize(length - 4);
            path += kExtensions[draws.Below(std::size(kExtensions))];
            list.push_back(std::move(path));
        }
        return list;
    }();
    return paths;
}

std::string TempName(const std::string& leaf) {
    return (std::filesystem::temp_directory_path() /
            ("zr-app-bench-" + std::to_string(getpid()) + "-" + leaf))
        .string();
}

// A tree of kFolders folders with kFilesPerFolder files each, made once for
// the run; `extensions` is drawn from in turn for the files of each folder.
class ScanTree {
public:
    explicit ScanTree(const std::vector<const char*>& extensions) {
        std::string pattern = TempName("tree-XXXXXX");
        root_ = mkdtemp(pattern.data());
        root_ += '/';
        for (int folder = 0; folder < kFolders; ++folder) {
            const std::string dir = root_ + "Artist " + std::to_string(folder) + "/";
            std::filesystem::create_directories(dir);
            for (int file = 0; file < kFilesPerFolder; ++file) {
                const char* extension = extensions[static_cast<size_t>(file) % extensions.size()];
                std::ofstream(dir + ZeroPadInt64(file, 3) + " Some Track Title" + extension);
            }
        }
    }
    ~ScanTree() {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Scanning `tree` (warm cache) against `find` listing it; `media` is the
// number of files the scan must find.
void MeasureScan(benchmark::State& state, const ScanTree& tree, size_t media) {
    const std::string find = "find '" + tree.root() + "' -type f > /dev/null";
    double findMs = 1e9;
    for (int run = 0; run < 6; ++run) {  // the first run warms the cache
        const auto start = std::chrono::steady_clock::now();
        if (std::system(find.c_str()) != 0) {
            state.SkipWithError("find failed");
            return;
        }
        findMs = std::min(findMs, MillisecondsSince(start));
    }
    double scanMs = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> entries;
        size_t leftOut = 0;
        ScanDirectory(tree.root(), "*.*", entries, kMaxPlaylistEntries, leftOut);
        scanMs = std::min(scanMs, MillisecondsSince(start));
        if (entries.size() != media) {
            state.SkipWithError("wrong number of entries");
            break;
        }
    }
    state.counters["find_ms"] = findMs;
    state.counters["best_scan_ms"] = scanMs;
    state.counters["scan_per_find"] = scanMs / findMs;
}

// Scanning a library folder tree of 100000 files, half of them MP3 files.
// Target: at most 1.5 times the time `find` takes to list the same tree.
void BM_ScanDirectory(benchmark::State& state) {
    static const ScanTree tree({".mp3", ".txt"});
    MeasureScan(state, tree, kFolders * kFilesPerFolder / 2);
}
BENCHMARK(BM_ScanDirectory)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same with the mix of a library of today: twelve media formats, and
// covers, notes and cue sheets beside them (the last four of each sixteen).
// Target: at most 1.5 times `find`.
void BM_ScanMixedFormats(benchmark::State& state) {
    static const ScanTree tree({".flac", ".mp3", ".opus", ".m4a", ".ogg", ".wav", ".mkv", ".mp4",
                                ".webm", ".aac", ".wv", ".MP3", ".jpg", ".txt", ".cue", ".log"});
    size_t media = 0;
    for (int file = 0; file < kFilesPerFolder; ++file) {
        media += file % 16 < 12 ? kFolders : 0;
    }
    MeasureScan(state, tree, media);
}
BENCHMARK(BM_ScanMixedFormats)->Unit(benchmark::kMillisecond)->Iterations(10);

// Sorting the largest playlist. Target: at most 500 ms.
void BM_SortPlaylist(benchmark::State& state) {
    std::vector<std::string> shuffled = LibraryPaths();
    Draws draws;
    for (size_t i = shuffled.size() - 1; i > 0; --i) {
        std::swap(shuffled[i], shuffled[draws.Below(static_cast<uint32_t>(i + 1))]);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> entries = shuffled;
        state.ResumeTiming();
        SortPlaylist(entries);
        benchmark::DoNotOptimize(entries.data());
        state.PauseTiming();
        entries = {};  // freed outside the timing
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SortPlaylist)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

std::vector<int32_t> ReversedOrder() {
    std::vector<int32_t> order(kMaxPlaylistEntries);
    std::iota(order.rbegin(), order.rend(), 0);
    return order;
}

// Writes `text` as `name` the way a whole-file save did before it synced to the
// disk: a new file beside it, renamed over it. False when that failed.
bool WriteUnsynced(const std::string& name, const std::string& text) {
    const std::string temp = name + ".unsynced";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out.write(text.data(), static_cast<std::streamsize>(text.size()))) {
            return false;
        }
    }
    return std::rename(temp.c_str(), name.c_str()) == 0;
}

// Saving the largest playlist. Target: at most 300 ms. The file goes beside the
// program, where the player keeps it (the temp folder may be in memory, where a
// sync costs nothing). A save syncs the new file to the disk before it replaces
// the old one, and the folder after: "write_ms" is that write, "unsynced_ms" the
// same write without the syncs, "sync_ms" what the syncs add.
void BM_SavePlaylist(benchmark::State& state) {
    const std::vector<std::string>& playlist = LibraryPaths();
    const std::vector<int32_t> order = ReversedOrder();
    const std::string name = AppDir() + "zr-app-bench-" + std::to_string(getpid()) + "-save.CPLY";
    double writeMs = 0;
    double unsyncedMs = 0;
    for (auto _ : state) {
        const std::string text = PlaylistFileText(playlist, order, 1234, 56789);
        auto start = std::chrono::steady_clock::now();
        if (!WriteWholeFile(name, text)) {
            state.SkipWithError("write failed");
            break;
        }
        writeMs += MillisecondsSince(start);
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        if (!WriteUnsynced(name, text)) {
            state.SkipWithError("unsynced write failed");
            break;
        }
        unsyncedMs += MillisecondsSince(start);
        state.ResumeTiming();
    }
    const double iterations =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["write_ms"] = writeMs / iterations;
    state.counters["unsynced_ms"] = unsyncedMs / iterations;
    state.counters["sync_ms"] = (writeMs - unsyncedMs) / iterations;
    std::remove(name.c_str());
}
BENCHMARK(BM_SavePlaylist)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

// Loading the largest playlist. Target: at most 400 ms.
void BM_LoadPlaylist(benchmark::State& state) {
    const std::string name = TempName("load.CPLY");
    WriteWholeFile(name, PlaylistFileText(LibraryPaths(), ReversedOrder(), 1234, 56789));
    for (auto _ : state) {
        PlaylistFileContent content = ParsePlaylistFile(ReadWholeFile(name), kMaxPlaylistEntries);
        if (content.entries.size() != kMaxPlaylistEntries || content.orderPos != 1234) {
            state.SkipWithError("wrong content");
            break;
        }
        state.PauseTiming();
        content = {};  // freed outside the timing
        state.ResumeTiming();
    }
    std::remove(name.c_str());
}
BENCHMARK(BM_LoadPlaylist)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

// From /proc/self/status, read by lines: its size shows as 0, which ReadWholeFile
// takes for an empty file.
int64_t ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::strtoll(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// The memory a loaded playlist of the largest size adds: its entries as loaded
// from a file and the play order. Target: at most 150 MB.
void BM_LoadedPlaylistMemory(benchmark::State& state) {
    const std::string name = TempName("memory.CPLY");
    WriteWholeFile(name, PlaylistFileText(LibraryPaths(), ReversedOrder(), 0, -1));
    for (auto _ : state) {
        malloc_trim(0);  // memory freed earlier would otherwise be reused unseen
        const int64_t before = ResidentKilobytes();
        PlaylistFileContent content = ParsePlaylistFile(ReadWholeFile(name), kMaxPlaylistEntries);
        std::vector<int32_t> playOrder(kMaxPlaylistEntries);
        std::iota(playOrder.begin(), playOrder.end(), 0);
        malloc_trim(0);  // the file's text is gone again
        const int64_t after = ResidentKilobytes();
        benchmark::DoNotOptimize(content.entries.data());
        benchmark::DoNotOptimize(playOrder.data());
        state.counters["added_MB"] = static_cast<double>(after - before) / 1024.0;
    }
    std::remove(name.c_str());
}
BENCHMARK(BM_LoadedPlaylistMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reading the tags of a FLAC or M4A file (a 30-second tone, tagged as the
// test media are), which have no ID3 tags: the ID3 scan, the look for an
// ID3v1 record and then the file's own tags. Each read is timed alone, the file
// in the page cache. Target: a median of at most 1 ms.
void BM_ReadTrackInfoFallback(benchmark::State& state, const char* extension) {
    const std::string file = TempName(std::string("tags.") + extension);
    const SoundFormat* format = std::find_if(
        std::begin(kSoundFormats), std::end(kSoundFormats),
        [&](const SoundFormat& f) { return std::string_view(f.extension) == extension; });
    if (!MakeTaggedTone(file, 30000, *format, "Song A", "Artist B", "Album C", 7)) {
        state.SkipWithError("could not make the file");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const TrackTags tags = ReadTrackInfo(file);
        micros.push_back(MillisecondsSince(start) * 1000.0);
        if (tags.source != TagSource::Native || tags.info.Title != "Song A") {
            state.SkipWithError("tags not read");
            break;
        }
    }
    const Spread spread = SpreadOf(micros);
    state.counters["median_us"] = spread.median;
    state.counters["max_us"] = spread.max;
    std::remove(file.c_str());
}
BENCHMARK_CAPTURE(BM_ReadTrackInfoFallback, flac, "flac")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1000);
BENCHMARK_CAPTURE(BM_ReadTrackInfoFallback, m4a, "m4a")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1000);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv);
}
