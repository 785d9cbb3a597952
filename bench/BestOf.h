#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

// The fastest of a few runs, in milliseconds.
inline double BestOf(int repeats, const std::function<void()>& run)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

struct RUN_TIMES
{
    double median;
    double slowest;
};

// The median and the slowest of a few runs, in milliseconds.
inline RUN_TIMES MedianOf(int repeats, const std::function<void()>& run)
{
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.empty() ? 0 : ms[ms.size() / 2], ms.empty() ? 0 : ms.back()};
}
