#include "app/ConsoleLines.h"

#include <QMutex>

#include <atomic>
#include <deque>

namespace {

struct Queue
{
    QMutex mutex;
    std::deque<CConsoleLines::Line> lines;
};

Queue& GetQueue()
{
    static Queue queue;
    return queue;
}

std::atomic<bool> g_windowConstructed{false};

} // namespace

void CConsoleLines::Print(const QString& text, const QColor& colour, bool flag)
{
    Queue& q = GetQueue();
    QMutexLocker lock(&q.mutex);
    if (q.lines.size() >= static_cast<size_t>(kCapacity))
        q.lines.pop_front(); // a console nobody drains keeps only the newest lines
    q.lines.push_back({text, colour, flag});
}

QList<CConsoleLines::Line> CConsoleLines::Take(int max)
{
    Queue& q = GetQueue();
    QMutexLocker lock(&q.mutex);
    QList<Line> out;
    while (!q.lines.empty() && out.size() < max) {
        out.append(std::move(q.lines.front()));
        q.lines.pop_front();
    }
    return out;
}

void CConsoleLines::SetWindowConstructed(bool constructed)
{
    g_windowConstructed.store(constructed);
}
bool CConsoleLines::IsWindowConstructed()
{
    return g_windowConstructed.load();
}
