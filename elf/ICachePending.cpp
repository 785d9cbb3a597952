// The instruction cache as the analysis sees it while the cache has decoded nothing and no core
// is known: no entries, a Thumb-2 core, code types from the open program file's mapping
// symbols, memory from the program image only.

#include "elf/ArmInst.h"
#include "elf/ElfWrapState.h"

U64 ICACHE_GetEntryInfo(U32)
{
    return 0;
}

U32 ICACHE_GetCodeType(U32 addr)
{
    // The nearest mapping symbol at or before addr, bounded by the next one.
    QMutexLocker lock(&ElfWrapMutex());
    const ElfWrap::CElfWrapState& s = ElfWrap::State();
    if (s.codeTypeAddrList.isEmpty()) return 0;
    auto known = s.codeTypeByAddr.constFind(addr);
    if (known != s.codeTypeByAddr.cend()) return known.value();
    const int i = ElfWrap::FindCodeTypeBlock(addr);
    if (i < 0 || i + 1 >= s.codeTypeAddrList.size()) return 0;
    const U32 start = s.codeTypeAddrList[i];
    return start <= addr && addr < s.codeTypeAddrList[i + 1] ? s.codeTypeByAddr.value(start, 0) : 0;
}

I64 ICACHE_ReadMemory(U32 addr, U32 size)
{
    return ICACHE_ReadImage(addr, size);
}

U32 ICACHE_GetThumbKind()
{
    return ICACHE_THUMB_2;
}

void ICACHE_GetExecRange(U32* mode, U32* start, U32* end)
{
    *mode = ICACHE_MODE_THUMB;
    *start = 0;
    *end = 0;
}

U32 ICACHE_CountInstructionsList(const U32* pairs, U32 n)
{
    // Nothing is decoded yet, so the instructions are walked from the program image: data blocks
    // step by halfwords, code by the size of the instruction there.
    U32 count = 0;
    for (U32 i = 0; i < n; i++) {
        const U64 end = pairs[2 * i + 1];
        for (U64 a = pairs[2 * i] & ~1u; a < end;) {
            if (ICACHE_GetCodeType(U32(a)) == 4 || ICACHE_ReadImage(U32(a), 2) < 0) {
                a += 2;
                continue;
            }
            const U32 size = ICACHE_GetInstSize(I64(a));
            count++;
            a += size ? size : 2;
        }
    }
    return count;
}
