#include "device/DeviceEventWorker.h"

#include "device/DeviceEvents.h"

#include <QElapsedTimer>

namespace {

// A tick delivers events until this much time has gone: a burst whose handlers are slow (a
// connect's, a download's) is spread over ticks, and the window answers between them.
constexpr qint64 kTickBudgetMs = 8;

} // namespace

CDeviceEventWorker::CDeviceEventWorker(QObject* parent) : QTimer(parent)
{
    setInterval(1);
    setSingleShot(false);
    start();
}

void CDeviceEventWorker::timerEvent(QTimerEvent*)
{
    // The tick after one that ran over its budget delivers nothing: the event loop's other timers
    // (due with this one) and its posted events (the paint the slow handlers asked for) go first,
    // rather than a second slow tick in the same pass.
    if (m_overran) {
        m_overran = false;
        return;
    }
    QElapsedTimer spent;
    spent.start();
    for (int i = 0; i < kMaxEventsPerTick && spent.elapsed() < kTickBudgetMs; ++i)
        if (CDeviceEventProcess(1) == 0) break;
    m_overran = spent.elapsed() >= kTickBudgetMs;
}
