#pragma once

#include "app/Types.h"

#include <utility>
#include <vector>

enum class ETargetMemKind
{
    Flash, // written only inside a download bracket; erased state 0xFF
    Ram
};

// Target memory as regions with their own storage; everything between them is a hole.
// The storage of a region never moves, so a CPU emulator can map it directly.
class CMemoryMap
{
public:
    static constexpr U32 NOT_ALIAS = 0xFFFFFFFFu;
    struct REGION
    {
        U32 start;
        U32 size;
        ETargetMemKind kind;
        std::vector<U8> data;
        // An alias: the start of the flash region whose bytes this one shows again, read-only.
        // Its data is a copy that every write to that region updates.
        U32 aliasOf = NOT_ALIAS;
    };

    void Clear() { m_aRegions.clear(); }
    // Adds a region; -1 when it is empty or overlaps another.
    int AddRegion(U32 start, U32 size, ETargetMemKind kind);
    // Shows the flash region that starts at target again at start; -1 when there is no such
    // region or the alias would overlap another.
    int AddAlias(U32 start, U32 target);
    // Where the bytes [addr, addr + size) are shown again through aliases.
    std::vector<std::pair<U32, U32>> AliasSpans(U32 addr, U32 size) const; // start, size
    const std::vector<REGION>& Regions() const { return m_aRegions; }
    std::vector<REGION>& Regions() { return m_aRegions; }
    const REGION* Find(U32 addr) const;

    // Both return the number of bytes transferred before the first byte that is not mapped
    // (or, for a write, in flash while flash writes are not allowed, or in an alias).
    U32 Read(U32 addr, U32 numBytes, U8* pData) const;
    U32 Write(U32 addr, U32 numBytes, const U8* pData, bool allowFlash);

private:
    std::vector<REGION> m_aRegions;
};
