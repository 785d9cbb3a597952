// Code types from the ARM mapping symbols ($a, $t, $d) and the call-frame ranges, and the
// lookups over them.

#include "elf/ElfWrapState.h"

#include <algorithm>

namespace ElfWrap {

// Build steps 17 and 18. Not built yet: they leave the code-type and FDE tables empty.
void ParseMemoryBlockTypes() {}
void ParseCallFrameInfo() {}

int FindCodeTypeBlock(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    return FindBlockIndex(State().codeTypeAddrList, addr);
}

U32 GetBlockStartCodeType(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    if (std::binary_search(s.codeTypeAddrList.cbegin(), s.codeTypeAddrList.cend(), addr)) {
        const U32 code = s.codeTypeByAddr.value(addr, 0);
        if (code != 0) return code;
    }
    const ELF_SYM_HANDLE sym = GetElfSymAtAddr(addr);
    if (sym != 0 && ELF_GetSymType(sym) == ELF_STT_OBJECT) return ELF_CODE_DATA;
    const CSrcLoc loc = LookupSrcLocAtAddr(addr);
    const bool counts = (loc.file == 0 && loc.line != 0) || (loc.file != 0 && loc.file != 0xFFFFFFFF);
    if (counts && GetSrcLineAddr(loc) == I64(addr)) return 3;
    return 0;
}

} // namespace ElfWrap
