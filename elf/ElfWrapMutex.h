#pragma once

#include <QMutexLocker>

#include <mutex>

// Serialises every query of the symbol library and its caches from either thread (libdwarf is
// not thread-safe). Lock order: the device job mutex before this one, this one before the
// instruction cache's. Recursive; built on the standard mutex so that thread checkers see it.
class CElfWrapMutex
{
public:
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool tryLock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

CElfWrapMutex& ElfWrapMutex();
