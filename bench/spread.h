// The figures the whole-process benchmarks report for a series of timed runs.
#pragma once

#include <algorithm>
#include <vector>

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

// Median (the upper one of an even count), least and greatest of `values`;
// all 0 when there are none.
inline Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}
