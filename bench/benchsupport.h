// What the Google Benchmark programs share.
#pragma once

#include <benchmark/benchmark.h>

#include "support/support.h"

// The whole of such a program's main(): runs the benchmarks the command line
// chooses, with the support library initialised as the player does it.
inline int RunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    InitSupport(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
