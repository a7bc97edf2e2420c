// Speed of the support routines on library-sized inputs: shuffling a large play
// order, filtering a large folder scan by a pattern list, and reading and walking
// a large playlist.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/patterns.h"
#include "support/randomorder.h"

namespace {

constexpr int kEntries = 500'000;
constexpr size_t kLineLength = 80;  // CR LF included

// File names as a folder scan of a large library gives them, all different.
const std::vector<std::string>& FileNames() {
    static const std::vector<std::string> names = [] {
        static const char* const kExtensions[] = {".mp3", ".flac", ".ogg", ".m4a", ".wav", ""};
        std::vector<std::string> list;
        list.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            list.push_back("Artist " + std::to_string(i % 997) + " - Track " + ZeroPadInt64(i, 6) +
                           " - Some Title " + std::to_string(i % 1000 * 7919 % 1000) +
                           kExtensions[i % 6]);
        }
        return list;
    }();
    return names;
}

// A playlist of 40 MB: kEntries lines of kLineLength bytes with CR LF endings.
const std::string& Playlist() {
    static const std::string text = [] {
        std::string playlist;
        playlist.reserve(kEntries * kLineLength);
        for (int i = 0; i < kEntries; ++i) {
            std::string line = "/music/Artist " + std::to_string(i % 997) + "/Album " +
                               std::to_string(i % 89) + "/" + ZeroPadInt64(i, 6) + " Title";
            line = PadText(line, static_cast<int>(kLineLength - 6), '_', false) + ".mp3\r\n";
            playlist += line;
        }
        return playlist;
    }();
    return text;
}

// A new play order for a large library. Target: at most 10 ms.
void BM_ShuffleIntArray(benchmark::State& state) {
    std::vector<int32_t> values(kEntries);
    std::iota(values.begin(), values.end(), 0);
    for (auto _ : state) {
        ShuffleIntArray(values.data(), kEntries);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShuffleIntArray)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5);

// Filtering a folder scan of the whole library. Target: at most 300 ms for all names.
void BM_MatchesPatternListAllNames(benchmark::State& state) {
    const std::vector<std::string>& names = FileNames();
    for (auto _ : state) {
        int accepted = 0;
        for (const std::string& name : names) {
            accepted += MatchesPatternList("*.*", name) ? 1 : 0;
        }
        if (accepted != kEntries) {
            state.SkipWithError("a name was not accepted by *.*");
            break;
        }
        benchmark::DoNotOptimize(accepted);
    }
}
BENCHMARK(BM_MatchesPatternListAllNames)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5);

// The way a playlist reader walks its lines: CR and LF both end a field, and the
// empty field between them is passed over. Target: at most 200 ms for the 40 MB.
void BM_WalkPlaylistLines(benchmark::State& state) {
    const std::string& playlist = Playlist();
    for (auto _ : state) {
        int lines = 0;
        size_t bytes = 0;
        for (int n = 1;; ++n) {
            const std::string line = sqgetdelimel(playlist, "\r\n", n);
            if (line == kEndMarker) {
                break;
            }
            if (!line.empty()) {
                ++lines;
                bytes += line.size();
            }
        }
        if (lines != kEntries) {
            state.SkipWithError("wrong number of lines");
            break;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(playlist.size()));
}
BENCHMARK(BM_WalkPlaylistLines)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

// Loading the 40 MB playlist. Target: at most 100 ms.
void BM_ReadWholeFile(benchmark::State& state) {
    const std::string name =
        (std::filesystem::temp_directory_path() / ("zr-bench-" + std::to_string(getpid()) + ".m3u"))
            .string();
    const std::string& playlist = Playlist();
    std::ofstream(name, std::ios::binary)
        .write(playlist.data(), static_cast<std::streamsize>(playlist.size()));
    for (auto _ : state) {
        const std::string text = ReadWholeFile(name);
        if (text.size() != playlist.size()) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(playlist.size()));
    std::remove(name.c_str());
}
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv);
}
