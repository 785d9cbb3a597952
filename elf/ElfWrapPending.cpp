/*
 * Fails every evaluation with -1 after resetting the result, which must not be null.
 */
#include "elf/ElfWrapPending.h"

namespace ElfWrapPending {

int CCallStack_EvalDataLocation(const ELF_SYM_LOC&, ELF_SYM_LOC* result)
{
    *result = ELF_SYM_LOC{};
    return -1;
}

} // namespace ElfWrapPending
