// Source-line queries over the line tables: which lines lie at an address and which addresses
// belong to a line. They only read what Open built.

#include "elf/ElfWrapState.h"

#include <algorithm>

namespace ElfWrap {

namespace {

bool LocBefore(const CSrcLoc& a, const CSrcLoc& b)
{
    if (a.line != b.line) return a.line < b.line;
    if (a.column != b.column) return a.column < b.column;
    return a.file < b.file;
}

} // namespace

QSrcLocs GetSrcLocsAtAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    if (s.srcLocsByAddr.isEmpty() || addr == 0 || addr == 0xFFFFFFFF) return {};
    // The fallback asks again for the previous line address, which has entries of its own: the
    // recursion is one level deep.
    QSrcLocs locs =
        s.srcLocsByAddr.contains(addr) ? s.srcLocsByAddr.values(addr) : GetSrcLocsAtOrBeforeAddr(addr);
    if (locs.size() > 1) std::sort(locs.begin(), locs.end(), LocBefore);
    return locs;
}

CSrcLoc GetFirstSrcLocAtAddr(U32 addr)
{
    const QSrcLocs locs = GetSrcLocsAtAddr(addr);
    return locs.isEmpty() ? CSrcLoc() : locs.first();
}

CSrcLoc GetLastSrcLocAtAddr(U32 addr)
{
    const QSrcLocs locs = GetSrcLocsAtAddr(addr);
    return locs.isEmpty() ? CSrcLoc() : locs.last();
}

CSrcLoc LookupSrcLocAtAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().srcLocsByAddr.value(addr);
}

QList<U32> GetSrcLineAddrs(const CSrcLoc& loc)
{
    QMutexLocker lock(&ElfWrapMutex());
    QList<U32> addrs = State().addrsBySrcLine.values(CSrcLineKey(loc));
    if (addrs.size() > 1) std::sort(addrs.begin(), addrs.end());
    return addrs;
}

I64 GetSrcLineAddr(const CSrcLoc& loc)
{
    const QList<U32> addrs = GetSrcLineAddrs(loc);
    return addrs.isEmpty() ? -1 : I64(addrs.first());
}

I64 GetPrevLineAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    const QList<U32>& list = State().lineAddrList;
    auto it = std::lower_bound(list.cbegin(), list.cend(), addr);
    return it == list.cbegin() ? -1 : I64(*(it - 1));
}

I64 GetNextLineAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    const QList<U32>& list = State().lineAddrList;
    auto it = std::upper_bound(list.cbegin(), list.cend(), addr);
    return it == list.cend() ? -1 : I64(*it);
}

} // namespace ElfWrap
