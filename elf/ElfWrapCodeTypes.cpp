// Code types from the ARM mapping symbols ($a, $t, $d) and the call-frame ranges, and the
// lookups over them.

#include "elf/ELF_Internal.h"
#include "elf/ElfWrapState.h"

#include <QSet>

#include <algorithm>

namespace ElfWrap {

// Only the bare two-character name or one followed by a dot counts, so "$t" and "$t.12" give
// ELF_CODE_THUMB while "$tab" gives 0. The size test comes first because name[2] may only be read
// when a third character exists.
U32 GetMappingSymCode(const QString& name)
{
    if (name.size() < 2 || (name.size() > 2 && name[2] != QLatin1Char('.'))) return 0;
    if (name.startsWith(QLatin1String("$a"))) return ELF_CODE_ARM;
    if (name.startsWith(QLatin1String("$t"))) return ELF_CODE_THUMB;
    if (name.startsWith(QLatin1String("$d"))) return ELF_CODE_DATA;
    return 0;
}

// Step 17
void ParseMemoryBlockTypes()
{
    CElfWrapState& s = State();
    QSet<U32> addrs;
    const bool relocated = _HasRelocations();
    const U32 n = ELF_GetSymCnt(s.file);
    for (U32 i = 0; i < n; i++) {
        const ELF_SYM_HANDLE h = ELF_GetSymHandle(s.file, i);
        if (h == 0 || ELF_GetSymType(h) != ELF_STT_NOTYPE || _GetSymBinding(h) != ELF_STB_LOCAL) continue;
        const int section = ELF_GetSymSectionIdx(h);
        // A symbol with section index -1 passes without a flag check; otherwise its section has to
        // be executable.
        if (section != -1 && (ELF_GetSectionFlags(s.file, U32(section)) & ELF_SHF_EXECINSTR) == 0) continue;
        const U32 code = GetMappingSymCode(GetSymQualifiedName(h, false));
        if (code == 0) continue;
        U32 value = ELF_GetSymValue(h);
        if (relocated) value = ELF_LinkToLoadAddr(value, 1, 0);
        // Bit 0 is cleared so that the table holds even addresses: 0x8001 is stored as 0x8000. An
        // odd address looked up later finds no entry.
        const U32 a = value & ~1u;
        addrs.insert(a);
        // Where several mapping symbols share an address, the first in symbol-table order keeps
        // its code; the set lists the address once.
        if (!s.codeTypeByAddr.contains(a)) s.codeTypeByAddr.insert(a, code);
    }
    // A QSet has no order, and the binary search in SymbolCodeType needs ascending addresses.
    s.codeTypeAddrList = addrs.values();
    std::sort(s.codeTypeAddrList.begin(), s.codeTypeAddrList.end());
}

// Step 18
void ParseCallFrameInfo()
{
    CElfWrapState& s = State();
    s.fdeStartList.clear();
    s.fdeEndList.clear();
    // Entries with the same start are merged into one that keeps the largest end: 0x100 to 0x120
    // and 0x100 to 0x140 leave 0x100 to 0x140. With no file loaded, n is 0 and both lists stay
    // empty.
    QHash<U32, U32> endByStart;
    const U32 n = s.file && _IsFileLoaded(s.file) ? s.file->fdeCnt : 0;
    for (U32 i = 0; i < n; i++) {
        // The library hands out load addresses already.
        const U32 start = ELF_GetFdeStart(i);
        const U32 end = ELF_GetFdeEnd(i);
        if (start > end) continue;
        auto known = endByStart.find(start);
        if (known == endByStart.end())
            endByStart.insert(start, end);
        else if (end > known.value())
            known.value() = end;
    }
    s.fdeStartList = endByStart.keys();
    std::sort(s.fdeStartList.begin(), s.fdeStartList.end());
    // The two lists run in parallel: index i in fdeEndList belongs to index i in fdeStartList, so
    // neither may be sorted or filtered alone.
    s.fdeEndList.reserve(s.fdeStartList.size());
    for (U32 start : s.fdeStartList)
        s.fdeEndList.append(endByStart.value(start));
}

int FindCodeTypeBlock(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    return FindBlockIndex(State().codeTypeAddrList, addr);
}

namespace {

// The code type a mapping symbol or a data object at addr gives; 0 for neither. Listed tells
// whether addr is in the mapping symbols' address list.
U32 SymbolCodeType(const CElfWrapState& s, U32 addr, bool listed)
{
    // A mapping symbol takes precedence over a data object at the same address.
    if (listed) {
        const U32 code = s.codeTypeByAddr.value(addr, 0);
        if (code != 0) return code;
    }
    // Callers hold the lock: read directly rather than through GetElfSymAtAddr's own.
    const ELF_SYM_HANDLE sym = s.elfSymsByAddr.value(addr, 0);
    return sym != 0 && ELF_GetSymType(sym) == ELF_STT_OBJECT ? ELF_CODE_DATA : 0;
}

U32 SymbolCodeType(const CElfWrapState& s, U32 addr)
{
    return SymbolCodeType(s, addr,
                          std::binary_search(s.codeTypeAddrList.cbegin(), s.codeTypeAddrList.cend(), addr));
}

} // namespace

// Takes no lock itself, unlike GetBlockStartCodeType, so ElfWrapMutex has to be held by the
// caller.
bool IsDataBlockStart(U32 addr)
{
    return SymbolCodeType(State(), addr) == ELF_CODE_DATA;
}

// Falls back on the line table when no symbol decides: the result is 3 if addr is the lowest
// address of its own source line, otherwise 0. GetSrcLineInstrAddrs treats any nonzero type other
// than ELF_CODE_DATA as code resuming after data. The lookups called here lock ElfWrapMutex again,
// so it must stay recursive.
U32 GetBlockStartCodeType(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    const U32 code = SymbolCodeType(State(), addr);
    if (code != 0) return code;
    const CSrcLoc loc = LookupSrcLocAtAddr(addr);
    const bool counts = (loc.file == 0 && loc.line != 0) || (loc.file != 0 && loc.file != 0xFFFFFFFF);
    // Compared as I64 so that the -1 for a line without addresses cannot equal address 0xFFFFFFFF.
    if (counts && GetSrcLineAddr(loc) == I64(addr)) return 3;
    return 0;
}

} // namespace ElfWrap
