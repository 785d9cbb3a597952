/*
 * Pairs a flag with a condition variable; several signals before a wait count as one.
 */
#include "device/JobSignal.h"

#include <chrono>

void CJobSignal::Signal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    m_cond.notify_one();
}

bool CJobSignal::Wait(U32 timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate returns at once for a pending signal and ignores spurious wakeups.
    const bool signalled =
        m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_signalled; });
    m_signalled = false;
    return signalled;
}
