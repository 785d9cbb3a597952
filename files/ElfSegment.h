#pragma once

#include "app/Types.h"

#include <algorithm>
#include <vector>

// An allocated, non-empty section of an ELF32 file: where it lies in the target's address space.
struct ELF_ALLOC_SECTION
{
    U32 address;
    U32 size;
};

// Offset from a segment's virtual address to its lowest allocated section lying wholly inside its
// file bytes; the file size when there is none. Loaders start a segment's data there.
inline U32 ElfSegmentSkip(U32 vaddr, U32 fileSize, const std::vector<ELF_ALLOC_SECTION>& sections)
{
    const U64 start = vaddr;
    const U64 end = start + fileSize;
    U64 lowest = end;
    for (const ELF_ALLOC_SECTION& s : sections) {
        if (s.address >= start && U64(s.address) + s.size <= end) lowest = std::min<U64>(lowest, s.address);
    }
    return U32(lowest - start);
}
