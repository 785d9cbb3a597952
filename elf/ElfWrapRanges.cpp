// Symbol address ranges and source-location helpers derived from the library's answers and the
// line tables.

#include "elf/ELF_Internal.h"
#include "elf/ElfWrapState.h"

#include <QVarLengthArray>

#include <algorithm>

namespace ElfWrap {

namespace {

constexpr U32 kMaxSymRange = 1000000;

bool IsFuncType(U32 type)
{
    return type == ELF_STT_FUNC || type == ELF_STT_ARM_TFUNC;
}

// One library range, relocated and with bit 0 cleared. The library reads a missing low bound as
// 0xFFFFFFFF and a missing high bound as 0.
void TranslateRange(U32 type, U32& lo, U32& hi)
{
    if (IsFuncType(type)) hi &= ~1u;
    if (lo != 0xFFFFFFFF) lo = ELF_LinkToLoadAddr(lo, 1, 0);
    if (hi != 0) hi = ELF_LinkToLoadAddr(hi, 0, 1);
    lo &= ~1u;
    hi &= ~1u;
}

// An inlined instance inside a discarded function is discarded with it. The enclosing function is
// the first that is not an inlined instance, at most 64 steps up; it is remembered for every
// instance passed on the way, so nested instances climb only to their parent.
bool InDiscardedFunc(CElfWrapState& s, ELF_SYM_HANDLE h, U32 type, ELF_SYM_HANDLE knownParent)
{
    if (type != 29) return false;
    constexpr int kMaxDepth = 64;
    CHandleMap<QPair<ELF_SYM_HANDLE, int>>& known = s.inlineOuterCache;
    QVarLengthArray<ELF_SYM_HANDLE, 16> passed;
    ELF_SYM_HANDLE outer = h;
    int depth = 0;
    bool reached = false;
    bool outOfLine = false;
    while (depth < kMaxDepth && outer != 0) {
        const QPair<ELF_SYM_HANDLE, int>* it = known.Find(outer);
        if (it && depth + it->second <= kMaxDepth) {
            depth += it->second;
            outer = it->first;
            reached = true;
            break;
        }
        // The instance's own type is known.
        if (depth > 0 && GetSymType(outer) != 29) {
            outOfLine = true;
            break;
        }
        passed.append(outer);
        // Asked of the library unless known already: the outer function found is kept below for
        // every instance passed.
        outer = outer == h && knownParent != 0 ? knownParent : ELF_GetSymParentFunc(outer);
        depth++;
    }
    if (reached || outer == 0 || outOfLine || GetSymType(outer) != 29) {
        for (qsizetype i = 0; i < passed.size(); i++)
            known.Insert(passed[i], qMakePair(outer, depth - int(i)));
    }
    if (outer == 0 || outer == h) return false;
    if (outer != s.lastInlineOuter) {
        const bool discarded = GetSymAddrRange(outer).size == 0;
        s.lastInlineOuter = outer;
        s.lastInlineOuterDiscarded = discarded;
    }
    return s.lastInlineOuterDiscarded;
}

// The library's ranges of a symbol: most were recorded by the load (and come with its other
// known facts), the others are read; up to 16 come in one call, more in a second one.
struct KnownRanges
{
    KnownRanges(ELF_SYM_HANDLE h, const ELF_KNOWN_SYM* known)
    {
        if (known && known->rangesKnown) {
            recorded = known->ranges.data;
            count = known->ranges.count;
            return;
        }
        lo.resize(16);
        hi.resize(16);
        const int n = ELF_GetKnownSymAddrRanges(h, lo.data(), hi.data(), U32(lo.size()));
        count = n >= 0 ? U32(n) : ELF_GetSymAddrRanges(h, lo.data(), hi.data(), U32(lo.size()));
        if (count > U32(lo.size())) {
            lo.resize(qsizetype(count));
            hi.resize(qsizetype(count));
            count = std::min(count, ELF_GetSymAddrRanges(h, lo.data(), hi.data(), count));
        }
    }
    U32 Lo(U32 i) const { return recorded ? recorded[i].low : lo[i]; }
    U32 Hi(U32 i) const { return recorded ? recorded[i].high : hi[i]; }

    const ELF_ADDR_RANGE* recorded = nullptr;
    QVarLengthArray<U32, 16> lo;
    QVarLengthArray<U32, 16> hi;
    U32 count = 0;
};

} // namespace

namespace {

// ComputeSymRanges under the caller's lock, the ranges appended to the list.
template <class List> void AppendRanges(CElfWrapState& s, ELF_SYM_HANDLE h, CAddrRange* extent, List* ranges)
{
    if (extent) *extent = CAddrRange();
    // A DIE the load kept gives its type, enclosing function and ranges from one look-up; the
    // library is asked for what that leaves open.
    ELF_KNOWN_SYM facts;
    const bool kept = _GetKnownSym(h, &facts);
    const U32 type = kept && facts.tag != 0 ? facts.tag : ELF_GetSymType(h);
    const bool debugSym = kept || !ELF_IsElfSymbol(h);
    if (debugSym && InDiscardedFunc(s, h, type, facts.parentFunc)) return;
    U32 low = 0xFFFFFFFF;
    U32 high = 0;
    const size_t first = ranges ? size_t(ranges->size()) : 0;
    KnownRanges known(h, kept ? &facts : nullptr);
    for (U32 i = 0; i < known.count; i++) {
        U32 lo = known.Lo(i);
        U32 hi = known.Hi(i);
        const bool hasLo = lo != 0xFFFFFFFF;
        const bool hasHi = hi != 0;
        TranslateRange(type, lo, hi);
        const bool dropped = debugSym && IsDiscardedCode(s, lo, hi);
        if (ranges && !dropped && hi != 0 && lo < hi && hi - lo <= kMaxSymRange)
            ranges->push_back(CAddrRange(lo, hi - lo));
        // Empty entries and code the linker dropped take no part in the extent.
        if (debugSym && hasLo && hasHi && (hi <= lo || dropped)) continue;
        if (hasLo) low = std::min(low, lo);
        if (hasHi) high = std::max(high, hi);
    }
    // Most symbols have one range or ranges in order: they need no sort (nor its buffer).
    const auto byStart = [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; };
    if (ranges && !std::is_sorted(ranges->begin() + qsizetype(first), ranges->end(), byStart))
        std::stable_sort(ranges->begin() + qsizetype(first), ranges->end(), byStart);
    low &= ~1u;
    high &= ~1u;
    if (extent && high != 0 && U32(high - low) < kMaxSymRange)
        *extent = CAddrRange(low, high > low ? high - low : 0);
}

} // namespace

// The extent and the range list of a symbol from one reading of the library's answers; either
// may be left out.
void ComputeSymRanges(ELF_SYM_HANDLE h, CAddrRange* extent, QAddrRanges* ranges)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (ranges) ranges->clear();
    AppendRanges(State(), h, extent, ranges);
}

void AppendSymRanges(ELF_SYM_HANDLE h, CAddrRange* extent, ELF_LARGE_VECTOR<CAddrRange>& ranges)
{
    AppendRanges(State(), h, extent, &ranges);
}

CAddrRange ComputeSymAddrRange(ELF_SYM_HANDLE h)
{
    CAddrRange extent;
    ComputeSymRanges(h, &extent, nullptr);
    return extent;
}

QAddrRanges ComputeSymAddrRanges(ELF_SYM_HANDLE h)
{
    QAddrRanges ranges;
    if (h != 0) ComputeSymRanges(h, nullptr, &ranges);
    return ranges;
}

QAddrRanges GetSymAddrRanges(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    auto cached = s.symAddrRangeListCache.constFind(h);
    if (cached != s.symAddrRangeListCache.cend()) return cached.value();
    const QAddrRanges ranges = ComputeSymAddrRanges(h);
    s.symAddrRangeListCache.insert(h, ranges);
    return ranges;
}

CSrcLoc ResolveSymSrcLoc(ELF_SYM_HANDLE h, int selector)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return CSrcLoc();
    const bool decl = selector == kDeclLine;
    const CElfWrapState& s = State();
    int line = decl ? ELF_GetSymDeclLine(h) : ELF_GetSymCallLine(h);
    if (line < 0) {
        const I64 addr = GetSymAddress(h);
        const ELF_SYM_HANDLE parent = decl ? 0 : GetSymParentFunc(h);
        if (parent != 0) {
            // The call site is the line of the enclosing function's body stored at the address.
            const CAddrRange range = GetSymAddrRange(parent);
            const CSrcLoc first = GetFirstSrcLocAtAddr(range.start);
            const I64 last = GetPrevLineAddr(range.GetEnd());
            const U32 maxLine = GetLastSrcLocAtAddr(U32(last)).line;
            const QSrcLocs locs = GetSrcLocsAtAddr(U32(addr));
            for (qsizetype i = locs.size() - 1; i >= 0; --i) {
                const CSrcLoc& loc = locs[i];
                if (loc.file == first.file && loc.line >= first.line && loc.line <= maxLine) return loc;
            }
        }
        if (addr >= 0 && s.srcLocsByAddr.contains(U32(addr))) {
            if (!decl) return CSrcLoc();
            line = int(s.srcLocsByAddr.value(U32(addr)).line) - 1;
        }
    }
    QString fileName = DecodeName(decl ? ELF_GetSymDeclFileName(h) : ELF_GetSymCallFileName(h));
    if (fileName.isEmpty()) {
        const I64 addr = GetSymAddress(h);
        if (addr < 0 || !s.srcLocsByAddr.contains(U32(addr))) return CSrcLoc();
        fileName = s.srcLocsByAddr.value(U32(addr)).GetFilePath();
    }
    return CSrcLoc(GetFileIndexByName(fileName), U32(line < 0 ? -1 : line), 0);
}

QSrcLocs GetSrcLocsAtOrBeforeAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    return SrcLocsAtOrBeforeAddr(State(), addr);
}

QSrcLocs SrcLocsAtOrBeforeAddr(const CElfWrapState& s, U32 addr)
{
    if (s.srcLocsByAddr.contains(addr)) return SrcLocsAtAddr(s, addr);
    // A row covers the addresses after it up to the next row of its sequence, whatever function
    // (inlined or not) they belong to.
    const I64 before = FindCoveringLineAddr(s, addr);
    if (before < 0) return {};
    return SrcLocsAtAddr(s, U32(before));
}

namespace {

// Whether a range's line count is that of its code parts' rows.
bool CountsCodeParts(const CAddrRange& range)
{
    return range.start != 0xFFFFFFFF && range.size != 0 && range.size <= kMaxSymRange;
}

// The distinct line numbers of the rows at even steps from each code part's start, each address
// with the line the line queries give it (gdb's: the address's run of rows decides, a row that
// only repeats the line before it gives none of its own). The profile counts covered lines by the
// same lines, so no covered count exceeds this one.
int CountCodePartsLines(const QAddrRanges& parts, std::vector<std::pair<U32, CSrcLoc>>& rows,
                        std::vector<U32>& lines)
{
    lines.clear();
    for (const CAddrRange& piece : parts) {
        rows.clear();
        GetLineRowsInRange(piece.start, U64(piece.start) + piece.size, rows);
        for (const auto& row : rows)
            if (!row.second.IsNull()) lines.push_back(row.second.line);
    }
    std::sort(lines.begin(), lines.end());
    return int(std::unique(lines.begin(), lines.end()) - lines.begin());
}

} // namespace

int CountRangeCodeLines(const CAddrRange& range)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (!CountsCodeParts(range)) {
        if (range.start == 0xFFFFFFFF || range.start == 0 || range.size != 0) return 0;
        const CSrcLoc loc = LookupSrcLocAtAddr(range.start);
        return !(loc == CSrcLoc()) && loc.file != 0xFFFFFFFF ? 1 : 0;
    }
    std::vector<std::pair<U32, CSrcLoc>> rows;
    std::vector<U32> lines;
    return CountCodePartsLines(GetCodeRangesInRange(range), rows, lines);
}

std::vector<CRangeCodeFacts> GetRangesCodeFacts(const QAddrRanges& ranges)
{
    QMutexLocker lock(&ElfWrapMutex());
    std::vector<CRangeCodeFacts> facts(size_t(ranges.size()));
    std::vector<std::pair<U32, CSrcLoc>> rows;
    std::vector<U32> lines;
    for (qsizetype k = 0; k < ranges.size(); ++k) {
        const CAddrRange& range = ranges[k];
        CRangeCodeFacts& fact = facts[size_t(k)];
        const QAddrRanges code = GetCodeRangesInRange(range);
        fact.dataRanges = DataRangesOutside(range, code);
        fact.lineCount =
            CountsCodeParts(range) ? CountCodePartsLines(code, rows, lines) : CountRangeCodeLines(range);
    }
    return facts;
}

int CountRangesCodeLines(const QAddrRanges& ranges)
{
    int count = 0;
    for (const CAddrRange& r : ranges)
        count += CountRangeCodeLines(r);
    return count;
}

} // namespace ElfWrap
