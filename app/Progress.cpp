/*
 * Passes progress calls on to the registered callbacks, copying the sink under the mutex but
 * calling after its release, so a callback may itself report progress or replace the sink without
 * deadlock.
 */
#include "app/Progress.h"

#include <QMutexLocker>

#include <mutex>

namespace {

std::mutex g_mutex;
App::ProgressSink g_sink;

App::ProgressSink Sink()
{
    QMutexLocker lock(&g_mutex);
    return g_sink;
}

} // namespace

namespace App {

void SetProgressSink(const ProgressSink& sink)
{
    QMutexLocker lock(&g_mutex);
    g_sink = sink;
}

void ProgressMessage(const QString& text)
{
    if (auto f = Sink().setMessage) f(text);
}

void ProgressStart(int minimum, int maximum)
{
    if (auto f = Sink().start) f(minimum, maximum);
}

void ProgressValue(int value)
{
    if (auto f = Sink().setValue) f(value);
}

void ProgressEnd()
{
    if (auto f = Sink().end) f();
}

} // namespace App
