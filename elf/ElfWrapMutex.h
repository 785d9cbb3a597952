#pragma once

#include <QMutexLocker>

#include <mutex>

// Serialises every query of the symbol library and its caches from either thread (libdwarf is
// not thread-safe). Lock order: the device job mutex before this one, this one before the
// instruction cache's. Recursive; built on the standard mutex so that thread checkers see it.
class CElfWrapMutex
{
public:
    void lock()
    {
        if (!t_helpingHolder) m_mutex.lock();
    }
    void unlock()
    {
        if (!t_helpingHolder) m_mutex.unlock();
    }
    bool tryLock() { return t_helpingHolder || m_mutex.try_lock(); }

    // Marks the current thread, while it lives, as a helper that the lock's holder started and
    // waits for before it lets go: the helper works under the holder's lock and takes it as
    // taken. It touches only what the holder leaves alone until it has joined the helper.
    class CHelperScope
    {
    public:
        CHelperScope() { t_helpingHolder = true; }
        ~CHelperScope() { t_helpingHolder = false; }
        CHelperScope(const CHelperScope&) = delete;
        CHelperScope& operator=(const CHelperScope&) = delete;
    };

private:
    static thread_local bool t_helpingHolder;
    std::recursive_mutex m_mutex;
};

CElfWrapMutex& ElfWrapMutex();
