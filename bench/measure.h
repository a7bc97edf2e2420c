// What the whole-process benchmarks measure with: the process's CPU time and
// the window's responsiveness.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>

// User and system CPU time of the whole process so far, in seconds.
inline double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's resident memory now, in MB.
inline double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The largest gap in ms between the ticks of a 10 ms timer while `work` runs
// (in the window's thread, handling events): how long the window stalled.
inline double LargestTickGap(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = clock.nsecsElapsed();
    qint64 largest = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        largest = std::max(largest, now - lastTick);
        lastTick = now;
    });
    timer.start(10);
    work();
    largest = std::max(largest, clock.nsecsElapsed() - lastTick);
    return static_cast<double>(largest) / 1e6;
}
