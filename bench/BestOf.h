#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <functional>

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
