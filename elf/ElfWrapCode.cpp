// Functions, files and code at an address.

#include "elf/ElfWrapState.h"

namespace ElfWrap {

ELF_SYM_HANDLE GetFuncAtAddr(U32 addr, bool noInlined)
{
    QMutexLocker lock(&ElfWrapMutex());
    const QSymHandles funcs = GetFuncsAtAddr(addr);
    if (!noInlined) {
        for (qsizetype i = funcs.size() - 1; i >= 0; --i) {
            if (GetSymType(funcs[i]) == 29) return funcs[i];
        }
    }
    for (ELF_SYM_HANDLE h : funcs) {
        if (GetSymType(h) == 46) return h;
    }
    return funcs.isEmpty() ? 0 : funcs.first();
}

I64 FindFileOfAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (addr == 0 || addr == 0xFFFFFFFF) return -1;
    QIntervals found;
    State().fileIntervalTree.Query(addr, addr, found);
    return found.isEmpty() ? -1 : I64(U32(found.last().value));
}

QAddrRanges GetCodeRangesInRange(const CAddrRange& range)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    U32 start = range.start;
    const U32 end = range.GetEnd();
    if (s.elfSymList.isEmpty() || range.size > 1000000) return {range};
    const int i = FindElfSymAddrIndex(start);
    if (i < 0) return {range};
    auto piece = [](U32 from, U32 to) { return CAddrRange(from, to > from ? to - from : 0); };
    QAddrRanges parts;
    bool inData = GetBlockStartCodeType(s.elfSymAddrList[i]) == ELF_CODE_DATA;
    for (qsizetype k = i + 1; k < s.elfSymAddrList.size(); ++k) {
        const U32 e = s.elfSymAddrList[k];
        const U32 a = e & ~1u;
        const bool isData = GetBlockStartCodeType(e) == ELF_CODE_DATA;
        if (a >= end) {
            if (!inData) parts.append(piece(start, end));
            return parts;
        }
        if (inData && !isData)
            start = a;
        else if (!inData && isData)
            parts.append(piece(start, a));
        inData = isData;
    }
    if (!inData) parts.append(piece(start, end));
    return parts;
}

} // namespace ElfWrap
