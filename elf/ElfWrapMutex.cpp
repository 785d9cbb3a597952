#include "elf/ElfWrapMutex.h"

CElfWrapMutex& ElfWrapMutex()
{
    static CElfWrapMutex mutex;
    return mutex;
}
