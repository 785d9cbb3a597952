#pragma once

#include "app/Types.h"

#include <condition_variable>
#include <mutex>

// An auto-reset event: Signal wakes one waiter, or the next one to wait when nobody waits yet;
// a wait consumes the signal.
class CJobSignal
{
public:
    void Signal();
    // True when signalled, false after timeoutMs without a signal.
    bool Wait(U32 timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled = false;
};
