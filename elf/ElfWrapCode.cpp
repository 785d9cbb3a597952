// Functions, files and code at an address.

#include "elf/ArmInst.h"
#include "elf/ELF_Internal.h"
#include "elf/ElfWrapState.h"

#include <algorithm>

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
    // Of overlapping out-of-line functions the one starting nearest below the address; a debug
    // information subprogram before any symbol-table name (a thunk, an alias of a destructor).
    ELF_SYM_HANDLE named = 0;
    for (qsizetype i = funcs.size() - 1; i >= 0; --i) {
        if (funcs[i] == 0 || GetSymType(funcs[i]) == 29) continue;
        if (!ELF_IsElfSymbol(funcs[i])) return funcs[i];
        if (named == 0) named = funcs[i];
    }
    return named != 0 ? named : (funcs.isEmpty() ? 0 : funcs.first());
}

I64 FindFileOfAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (addr == 0 || addr == 0xFFFFFFFF) return -1;
    CInterval last;
    return State().fileIntervalTree.QueryLastAt(addr, &last) ? I64(U32(last.value)) : -1;
}

QAddrRanges GetCodeRangesInRange(const CAddrRange& range)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    U32 start = range.start;
    const U32 end = range.GetEnd();
    if (s.elfSymList.isEmpty() || range.size > 1000000) return {range};
    // Which symbol addresses start data is fixed for the loaded program: each is found when a range
    // first reaches it, so a few ranges asked for need not pay for all the symbols.
    std::vector<U8>& known = s.elfSymAddrDataState;
    if (s.isElfLoaded && known.size() != size_t(s.elfSymAddrList.size())) {
        known.assign(size_t(s.elfSymAddrList.size()), kDataStateUnknown);
        s.lastCodeValid = false;
    }
    if (s.isElfLoaded && s.lastCodeValid && s.lastCodeRange == range) return s.lastCodeParts;
    const int i = FindBlockIndex(s.elfSymAddrList, start);
    if (i < 0) return {range};
    auto startsData = [&](qsizetype k) {
        if (!s.isElfLoaded) return IsDataBlockStart(s.elfSymAddrList[k]);
        U8& state = known[size_t(k)];
        if (state == kDataStateUnknown)
            state = IsDataBlockStart(s.elfSymAddrList[k]) ? kDataStateData : kDataStateCode;
        return state == kDataStateData;
    };
    auto piece = [](U32 from, U32 to) { return CAddrRange(from, to > from ? to - from : 0); };
    QAddrRanges parts;
    bool inData = startsData(i);
    for (qsizetype k = i + 1; k < s.elfSymAddrList.size(); ++k) {
        const U32 a = s.elfSymAddrList[k] & ~1u;
        if (a >= end) break;
        const bool data = startsData(k);
        if (inData && !data)
            start = a;
        else if (!inData && data)
            parts.append(piece(start, a));
        inData = data;
    }
    if (!inData) parts.append(piece(start, end));
    if (s.isElfLoaded) {
        s.lastCodeRange = range;
        s.lastCodeParts = parts;
        s.lastCodeValid = true;
    }
    return parts;
}

ELF_SYM_HANDLE GetFuncAtSrcLoc(const CSrcLoc& loc)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (loc.line == 0) return 0;
    // The file's functions declared in it at or above the line, the nearest first: the first whose
    // body reaches the line holds it (a lambda or a local class's member before the function
    // around it). The code a line has says nothing here: a signature line has none, and the code
    // of the line above may be another function's.
    std::vector<std::pair<U32, ELF_SYM_HANDLE>> declared;
    for (ELF_SYM_HANDLE h : GetFunctionsOfFile(loc.file)) {
        const CSrcLoc decl = GetSymDeclLoc(h);
        if (decl.file == loc.file && decl.line != 0 && decl.line <= loc.line)
            declared.emplace_back(decl.line, h);
    }
    std::stable_sort(declared.begin(), declared.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [declLine, h] : declared) {
        if (declLine == loc.line) return h;
        // The body ends at its closing brace, which code need not reach (a loop without end), or
        // at the last line of its code where the text cannot be read.
        const CSrcLoc brace = GetBodyEndLoc(GetSymDeclLoc(h));
        const CSrcLoc end = brace.IsNull() ? GetFuncSrcLineRange(h).second : brace;
        if (!end.IsNull() && end.line >= loc.line) return h;
    }
    return 0;
}

U32 GetCodeTypeAtAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    if (s.codeTypeAddrList.isEmpty()) return ELF_CODE_UNKNOWN;
    auto known = s.codeTypeByAddr.constFind(addr);
    if (known != s.codeTypeByAddr.cend()) return known.value();
    U32 code = ELF_CODE_UNKNOWN;
    const int i = FindCodeTypeBlock(addr);
    if (i >= 0) {
        const U32 start = s.codeTypeAddrList[i];
        const U32 next = i + 1 < s.codeTypeAddrList.size() ? s.codeTypeAddrList[i + 1] : 0;
        if (start <= addr && addr < next) code = s.codeTypeByAddr.value(start, ELF_CODE_UNKNOWN);
    }
    s.codeTypeByAddr.insert(addr, code);
    return code;
}

U32 GetCodeTypeSpanAtAddr(U32 addr, U64* end)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    const QList<U32>& starts = s.codeTypeAddrList;
    if (starts.isEmpty() || addr > starts.last()) {
        *end = U64(1) << 32;
        return ELF_CODE_UNKNOWN;
    }
    const qsizetype next = std::upper_bound(starts.cbegin(), starts.cend(), addr) - starts.cbegin();
    if (next == 0) {
        *end = starts.first();
        return ELF_CODE_UNKNOWN;
    }
    // The last mapping symbol's type holds at its own address only.
    *end = next < starts.size() ? U64(starts[next]) : U64(addr) + 1;
    return s.codeTypeByAddr.value(starts[next - 1], ELF_CODE_UNKNOWN);
}

QString GetCodeTypeName(U32 codeType)
{
    switch (codeType) {
    case 1:
        return QStringLiteral("ARM");
    case 2:
        return QStringLiteral("THUMB");
    case 3:
        return QStringLiteral("CODE (Undefined type)");
    case 4:
        return QStringLiteral("DATA");
    default:
        return QStringLiteral("Unknown");
    }
}

QString GetMappingSymDisplayName(const QString& name)
{
    if (name.size() < 2 || name[0] != QLatin1Char('$')) return name;
    switch (name[1].unicode()) {
    case 'a':
        return QStringLiteral("$ARM");
    case 't':
        return QStringLiteral("$Thumb");
    case 'd':
        return QStringLiteral("$Data");
    default:
        return name;
    }
}

QAddrRanges DataRangesOutside(const CAddrRange& range, const QAddrRanges& code)
{
    if (code.isEmpty()) return {range};
    if (code.first() == range) return {};
    QAddrRanges gaps;
    U32 from = range.start;
    auto addGap = [&gaps](U32 start, U32 end) {
        if (end > start) gaps.append(CAddrRange(start, end - start));
    };
    for (const CAddrRange& part : code) {
        addGap(from, part.start);
        from = part.GetEnd();
    }
    addGap(from, range.GetEnd());
    return gaps;
}

QAddrRanges GetDataRangesInRange(const CAddrRange& range)
{
    QMutexLocker lock(&ElfWrapMutex());
    return DataRangesOutside(range, GetCodeRangesInRange(range));
}

I64 GetEntryPoint()
{
    QMutexLocker lock(&ElfWrapMutex());
    ELF_FILE* file = State().file;
    if (!file || !_IsFileLoaded(file)) return -1;
    return _HasRelocations() ? I64(ELF_GetRelocEntryPoint(file)) : I64(ELF_GetEntryPoint(file));
}

bool IsBigEndian()
{
    QMutexLocker lock(&ElfWrapMutex());
    const int encoding = GetDataEncoding();
    return encoding == ELF_ENC_BIG || encoding == ELF_ENC_BE8 || encoding == ELF_ENC_BE32;
}

I64 GetLowestSegmentAddr()
{
    QMutexLocker lock(&ElfWrapMutex());
    const QMemBlocks& segments = State().programSegments;
    if (segments.isEmpty()) return -1;
    U32 lowest = 0xFFFFFFFF;
    for (const CMemBlock& block : segments)
        lowest = std::min(lowest, block.address);
    return lowest == 0xFFFFFFFF ? -1 : I64(lowest);
}

CAddrRange GetProgramExtent()
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    return CAddrRange(s.programStart, s.programEnd > s.programStart ? s.programEnd - s.programStart : 0);
}

int GetFuncInstrCount(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (!IsFunctionSym(h)) return 0;
    const CAddrRange range = GetSymAddrRange(h);
    const U32 pair[2] = {range.start, range.GetEnd()};
    return int(ICACHE_CountInstructionsList(pair, 1));
}

int PrefetchSymCode(ELF_SYM_HANDLE h)
{
    return GetFuncInstrCount(h);
}

} // namespace ElfWrap
