/*
 * Stores target memory as separate regions that never overlap, and serves accesses by looking up
 * the region at the current address, copying up to its end and going on in the next. Adjacent
 * regions therefore read as one range, while a hole ends the transfer with a short count. An alias
 * holds its own copy of a flash region, which Write keeps equal to the original.
 */
#include "probe/MemoryMap.h"

#include <algorithm>
#include <cstring>

int CMemoryMap::AddRegion(U32 start, U32 size, ETargetMemKind kind)
{
    // The 64-bit sum lets a region end exactly at 4 GB (0xFFFFF000 + 0x1000) but not wrap past it.
    if (size == 0 || U64(start) + size > 0x100000000ull) return -1;
    for (const REGION& r : m_aRegions) {
        if (U64(start) < U64(r.start) + r.size && U64(r.start) < U64(start) + size) return -1;
    }
    m_aRegions.push_back(
        {start, size, kind, std::vector<U8>(size, kind == ETargetMemKind::Flash ? 0xFF : 0)});
    return 0;
}

int CMemoryMap::AddAlias(U32 start, U32 target)
{
    const REGION* pTarget = Find(target);
    if (!pTarget || pTarget->start != target || pTarget->kind != ETargetMemKind::Flash ||
        pTarget->aliasOf != NOT_ALIAS)
        return -1;
    // AddRegion may move the region records and leave pTarget dangling, so the bytes are copied
    // out first.
    std::vector<U8> copy = pTarget->data;
    if (AddRegion(start, pTarget->size, ETargetMemKind::Flash) < 0) return -1;
    m_aRegions.back().data = std::move(copy);
    m_aRegions.back().aliasOf = target;
    return 0;
}

std::vector<std::pair<U32, U32>> CMemoryMap::AliasSpans(U32 addr, U32 size) const
{
    std::vector<std::pair<U32, U32>> spans;
    const U64 end = U64(addr) + size;
    for (const REGION& alias : m_aRegions) {
        if (alias.aliasOf == NOT_ALIAS) continue;
        // Clips the range to the aliased flash, then shifts it to the alias. With 64 KB at
        // 0x08000000 shown at 0, 0x20 bytes from 0x0800FFF0 give the span 0xFFF0, size 0x10.
        const U64 first = std::max<U64>(addr, alias.aliasOf);
        const U64 last = std::min<U64>(end, U64(alias.aliasOf) + alias.size);
        if (first < last) spans.emplace_back(alias.start + U32(first - alias.aliasOf), U32(last - first));
    }
    return spans;
}

const CMemoryMap::REGION* CMemoryMap::Find(U32 addr) const
{
    for (const REGION& r : m_aRegions) {
        if (addr >= r.start && U64(addr) < U64(r.start) + r.size) return &r;
    }
    return nullptr;
}

U32 CMemoryMap::Read(U32 addr, U32 numBytes, U8* pData) const
{
    U32 done = 0;
    while (done < numBytes) {
        U64 cur = U64(addr) + done;
        if (cur > 0xFFFFFFFFull) break;
        const REGION* r = Find(U32(cur));
        if (!r) break;
        U32 offset = U32(cur) - r->start;
        U32 n = r->size - offset;
        if (n > numBytes - done) n = numBytes - done;
        memcpy(pData + done, r->data.data() + offset, n);
        done += n;
    }
    return done;
}

U32 CMemoryMap::Write(U32 addr, U32 numBytes, const U8* pData, bool allowFlash)
{
    U32 done = 0;
    while (done < numBytes) {
        U64 cur = U64(addr) + done;
        if (cur > 0xFFFFFFFFull) break;
        REGION* r = const_cast<REGION*>(Find(U32(cur)));
        if (!r || r->aliasOf != NOT_ALIAS || (r->kind == ETargetMemKind::Flash && !allowFlash)) break;
        U32 offset = U32(cur) - r->start;
        U32 n = r->size - offset;
        if (n > numBytes - done) n = numBytes - done;
        memcpy(r->data.data() + offset, pData + done, n);
        // Each piece is mirrored as it lands, so a write that stops early still leaves the copies
        // matching. Bytes stored directly through Regions() bypass this step.
        for (REGION& alias : m_aRegions) {
            if (alias.aliasOf == r->start) memcpy(alias.data.data() + offset, pData + done, n);
        }
        done += n;
    }
    return done;
}
