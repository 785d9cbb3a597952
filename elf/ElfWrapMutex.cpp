/*
 * Holds the one process-wide lock, built on first call, and each thread's helper flag, initially
 * off.
 */
#include "elf/ElfWrapMutex.h"

CElfWrapMutex& ElfWrapMutex()
{
    static CElfWrapMutex mutex;
    return mutex;
}

thread_local bool CElfWrapMutex::t_helpingHolder = false;
