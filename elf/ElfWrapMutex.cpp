#include "elf/ElfWrapMutex.h"

QRecursiveMutex& ElfWrapMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}
