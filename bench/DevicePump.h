#pragma once

// The GUI thread's part for benchmarks that drive the device without an event loop.
#include "device/DeviceEvents.h"

#include <chrono>
#include <thread>

// Delivers device events on this thread until the condition holds; false after the limit.
template <typename Pred> bool Pump(Pred pred, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        CDeviceEventProcess(1000);
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
}
