#pragma once

#include "elf/ELF.h"

// Kinds of a data location whose address word is the item's address in target memory.
inline bool ELF_IsAddressLocKind(U32 kind)
{
    switch (kind) {
    case ELF_LOC_MEM:
    case ELF_LOC_MEM_OFFSET:
    case ELF_LOC_MEM_INNER:
    case ELF_LOC_MEM_SP_OFFSET:
    case ELF_LOC_MEM_FB_OFFSET:
    case ELF_LOC_MEM_CFA_OFFSET:
        return true;
    default:
        return false;
    }
}
