#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <time.h>
#include <vector>

// Milliseconds of CPU time this thread has run: on a loaded machine the work's own.
inline double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Wall and thread CPU milliseconds of one run.
struct RUN_MS
{
    double wall = 0;
    double cpu = 0;
};

inline RUN_MS TimeOnce(const std::function<void()>& run)
{
    const double cpu = ThreadCpuMs();
    QElapsedTimer timer;
    timer.start();
    run();
    return {double(timer.nsecsElapsed()) / 1e6, ThreadCpuMs() - cpu};
}

// The first, fastest, median and slowest of a series of runs, the first included, in wall
// milliseconds; the median of their CPU milliseconds beside.
struct RUN_SPREAD
{
    RUN_MS first;
    double best = 0;
    double median = 0;
    double worst = 0;
    double medianCpu = 0;
};

inline RUN_SPREAD SpreadOf(const std::vector<RUN_MS>& runs)
{
    RUN_SPREAD spread;
    if (runs.empty()) return spread;
    spread.first = runs.front();
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const RUN_MS& run : runs) {
        wall.push_back(run.wall);
        cpu.push_back(run.cpu);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    spread.best = wall.front();
    spread.median = wall[wall.size() / 2];
    spread.worst = wall.back();
    spread.medianCpu = cpu[cpu.size() / 2];
    return spread;
}

// "first a ms (CPU b), best c, median d (CPU e), worst f"
inline void PrintSpread(const RUN_SPREAD& s)
{
    std::printf("first %.1f ms (CPU %.1f), best %.1f, median %.1f (CPU %.1f), worst %.1f", s.first.wall,
                s.first.cpu, s.best, s.median, s.medianCpu, s.worst);
}

// The line a cold run prints for its parent: wall and CPU milliseconds.
inline void PrintColdRun(const RUN_MS& run)
{
    std::printf("cold %.3f %.3f\n", run.wall, run.cpu);
    std::fflush(stdout);
}

// One cold run: this program started again with the arguments, in a process of its own, so that
// nothing an earlier run made is left to reuse. Negative times when it failed.
inline RUN_MS ColdRun(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(600000) || child.exitCode() != 0) return {-1, -1};
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 3 && words[0] == "cold") return {words[1].toDouble(), words[2].toDouble()};
    }
    return {-1, -1};
}
