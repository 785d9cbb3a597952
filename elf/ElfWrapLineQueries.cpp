// Source-line queries over the line tables: which lines lie at an address and which addresses
// belong to a line. They only read what Open built.

#include "elf/ArmInst.h"
#include "elf/ElfWrapState.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace ElfWrap {

namespace {

constexpr U32 kMaxRunBytes = 256;
constexpr U32 kMaxNextCodeLines = 1000;
constexpr U32 kLineEndProbeBytes = 1000;
constexpr I64 kMaxPrevCodeLineSteps = 4096;

bool IsValidLoc(const CSrcLoc& loc)
{
    return loc.file != 0xFFFFFFFF && !(loc.file == 0 && loc.line == 0);
}

bool SameLine(const CSrcLoc& a, const CSrcLoc& b)
{
    return a.file == b.file && a.line == b.line;
}

bool HasLineCode(const CElfWrapState& s, U32 file, U32 line)
{
    return s.addrsBySrcLine.contains(CSrcLineKey(CSrcLoc(file, line, 0)));
}

// The file's lines with code in ascending order; nullptr while the tables are being built.
const QList<U32>* CodeLinesOf(CElfWrapState& s, U32 file)
{
    if (!s.isElfLoaded) return nullptr;
    if (!s.codeLinesMade) {
        // One sorted array of file and line pairs gives each file's lines in order, each once.
        ELF_LARGE_VECTOR<U64> fileLines;
        fileLines.reserve(size_t(s.addrsBySrcLine.size()));
        for (const auto& e : s.addrsBySrcLine)
            fileLines.push_back(U64(e.key.file) << 32 | e.key.line);
        std::sort(fileLines.begin(), fileLines.end());
        fileLines.erase(std::unique(fileLines.begin(), fileLines.end()), fileLines.end());
        QList<U32>* lines = nullptr;
        U32 linesFile = 0;
        for (const U64 fileLine : fileLines) {
            const U32 file = U32(fileLine >> 32);
            // Held only until the next file: a new entry may move the table's values.
            if (!lines || file != linesFile) {
                lines = &s.codeLinesByFile[file];
                linesFile = file;
            }
            lines->append(U32(fileLine));
        }
        s.codeLinesMade = true;
    }
    static const QList<U32> none;
    auto it = s.codeLinesByFile.constFind(file);
    return it == s.codeLinesByFile.cend() ? &none : &it.value();
}

// The number of the innermost lexical block of a function or inlined instance that holds addr (a
// block of several ranges is one block), 0 where none does.
U32 InnermostBlockAt(ELF_SYM_HANDLE func, U32 addr)
{
    if (func == 0) return 0;
    constexpr U32 kMaxBlocks = 256;
    U32 lo[kMaxBlocks], hi[kMaxBlocks], block[kMaxBlocks];
    const U32 n = std::min(ELF_GetSymBlockRanges(func, lo, hi, block, kMaxBlocks), kMaxBlocks);
    // Blocks nest: of those that hold addr, the innermost has the largest number.
    U32 innermost = 0;
    for (U32 i = 0; i < n; i++) {
        const U32 low = ELF_LinkToLoadAddr(lo[i], 1, 0) & ~1u, high = ELF_LinkToLoadAddr(hi[i], 0, 1) & ~1u;
        if (low <= addr && addr < high) innermost = std::max(innermost, block[i]);
    }
    return innermost;
}

bool LocBefore(const CSrcLoc& a, const CSrcLoc& b)
{
    if (a.line != b.line) return a.line < b.line;
    if (a.column != b.column) return a.column < b.column;
    return a.file < b.file;
}

// A query of addr answered by the lines read ahead of the load where the row covering addr is
// theirs.
template <typename T> bool AskFirstCovered(U32 addr, T* out, T (*query)(const CElfWrapState&, U32))
{
    return AskFirstLines(addr, [addr, out, query](const CElfWrapState& e, const CAddrRange& piece) {
        if (!CoveredInPiece(e, addr, piece)) return false;
        *out = query(e, addr);
        return true;
    });
}

} // namespace

QSrcLocs GetSrcLocsAtAddr(U32 addr)
{
    QSrcLocs first;
    if (AskFirstCovered(addr, &first, &SrcLocsAtAddr)) return first;
    QMutexLocker lock(&ElfWrapMutex());
    return SrcLocsAtAddr(State(), addr);
}

QSrcLocs SrcLocsAtAddr(const CElfWrapState& s, U32 addr)
{
    if (s.srcLocsByAddr.isEmpty() || addr == 0 || addr == 0xFFFFFFFF) return {};
    // The fallback asks again for the previous line address, which has entries of its own: the
    // recursion is one level deep.
    QSrcLocs locs =
        s.srcLocsByAddr.contains(addr) ? s.srcLocsByAddr.values(addr) : SrcLocsAtOrBeforeAddr(s, addr);
    if (locs.size() > 1) std::sort(locs.begin(), locs.end(), LocBefore);
    return locs;
}

CSrcLoc GetFirstSrcLocAtAddr(U32 addr)
{
    const QSrcLocs locs = GetSrcLocsAtAddr(addr);
    return locs.isEmpty() ? CSrcLoc() : locs.first();
}

// The line of the covering line address as gdb reads the table: its last row in table order,
// statements preferred (AddLineRows); the largest line where the tables carry no rows of their
// own.
CSrcLoc GetLastSrcLocAtAddr(U32 addr)
{
    CSrcLoc first;
    if (AskFirstCovered(addr, &first, &LastSrcLocAtAddr)) return first;
    QMutexLocker lock(&ElfWrapMutex());
    return LastSrcLocAtAddr(State(), addr);
}

CSrcLoc LastSrcLocAtAddr(const CElfWrapState& s, U32 addr)
{
    I64 at = addr == 0 || addr == 0xFFFFFFFF ? -1 : FindCoveringLineAddr(s, addr);
    while (at > 0 && std::binary_search(s.repeatLineAddrs.cbegin(), s.repeatLineAddrs.cend(), U32(at)))
        at = FindCoveringLineAddr(s, U32(at) - 1);
    if (at >= 0) {
        const CSrcLoc* last = s.lastLocByAddr.Find(U32(at));
        // Still mapped after the clean-up (by file and line: a row repeated with another column
        // was stored once).
        if (last && s.addrsBySrcLine.contains(CSrcLineKey(*last), U32(at))) return *last;
    }
    const QSrcLocs locs = SrcLocsAtAddr(s, addr);
    return locs.isEmpty() ? CSrcLoc() : locs.last();
}

bool CoveredInPiece(const CElfWrapState& s, U32 addr, const CAddrRange& piece)
{
    const I64 at = FindCoveringLineAddr(s, addr);
    return at >= I64(piece.start) && at <= I64(addr);
}

CSrcLoc LookupSrcLocAtAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().srcLocsByAddr.contains(addr) ? GetLastSrcLocAtAddr(addr) : CSrcLoc();
}

QList<U32> GetSrcLineAddrs(const CSrcLoc& loc)
{
    QMutexLocker lock(&ElfWrapMutex());
    QList<U32> addrs = State().addrsBySrcLine.values(CSrcLineKey(loc));
    if (addrs.size() > 1) std::sort(addrs.begin(), addrs.end());
    return addrs;
}

U32 SkipPrologue(ELF_SYM_HANDLE func, U32 entry)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    if (func == 0 || ELF_IsSymUnitOptimized(func) == 1 || !s.srcLocsByAddr.contains(entry)) return entry;
    // Assembler source has no prologue to pass: its rows are its instructions.
    const QString path = GetFilePath(GetLastSrcLocAtAddr(entry).file);
    if (path.endsWith(QLatin1String(".s"), Qt::CaseInsensitive) ||
        path.endsWith(QLatin1String(".asm"), Qt::CaseInsensitive))
        return entry;
    const CAddrRange range = GetSymAddrRange(func);
    if (range.start != entry || range.size == 0) return entry;
    const U64 end = range.GetEnd();
    auto marked = std::upper_bound(s.prologueEndAddrs.cbegin(), s.prologueEndAddrs.cend(), entry);
    if (marked != s.prologueEndAddrs.cend() && *marked < end) return *marked;
    // GCC marks the prologue's end with a row of its own, on the entry's line or a later one (a
    // one-line function, a constructor's member initialisers): the next row ends the prologue. A
    // row on an earlier line holds body code moved ahead and the search goes on past it, unless
    // it belongs to an inlined instance.
    U32 last = entry;
    U32 line = GetLastSrcLocAtAddr(entry).line;
    for (I64 a = GetNextLineAddr(entry); a >= 0 && U64(a) < end; a = GetNextLineAddr(U32(a))) {
        const CSrcLoc row = GetLastSrcLocAtAddr(U32(a));
        if (!IsValidLoc(row) || row.line >= line || GetFuncsAtAddr(U32(a)).size() > 1) return U32(a);
        last = U32(a);
        line = row.line;
    }
    return last;
}

QList<U32> GetLineBreakAddrs(const CSrcLoc& loc)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    QList<U32> rows;
    for (U32 a : GetSrcLineAddrs(loc)) {
        if (s.srcLocsByAddr.contains(a)) rows.append(a);
    }
    QList<U32> stmts;
    for (U32 a : std::as_const(rows)) {
        if (!std::binary_search(s.nonStmtLineAddrs.cbegin(), s.nonStmtLineAddrs.cend(),
                                std::array<U32, 3>{a, loc.file, loc.line}))
            stmts.append(a);
    }
    // One address per block: a function or inlined instance, or a lexical block inside one.
    QSet<QPair<ELF_SYM_HANDLE, U32>> seen;
    QList<U32> addrs;
    for (U32 a : stmts.isEmpty() ? rows : stmts) {
        const ELF_SYM_HANDLE inner = GetFuncsAtAddr(a).constLast();
        const QPair<ELF_SYM_HANDLE, U32> block(inner, InnermostBlockAt(inner, a));
        if (inner != 0 && seen.contains(block)) continue;
        seen.insert(block);
        addrs.append(GetFuncBreakAddr(a));
    }
    std::sort(addrs.begin(), addrs.end());
    addrs.erase(std::unique(addrs.begin(), addrs.end()), addrs.end());
    return addrs;
}

U32 GetFuncBreakAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    const ELF_SYM_HANDLE func = GetFuncAtAddr(addr, true);
    return func != 0 && GetSymAddrRange(func).start == addr ? SkipPrologue(func, addr) : addr;
}

I64 GetSrcLineAddr(const CSrcLoc& loc)
{
    const QList<U32> addrs = GetSrcLineAddrs(loc);
    return addrs.isEmpty() ? -1 : I64(addrs.first());
}

I64 GetPrevLineAddr(U32 addr)
{
    I64 first = -1;
    // Answered ahead only where the address before lies in the same stretch.
    if (AskFirstLines(addr, [addr, &first](const CElfWrapState& e, const CAddrRange& piece) {
            first = PrevLineAddr(e, addr);
            return first >= I64(piece.start);
        }))
        return first;
    QMutexLocker lock(&ElfWrapMutex());
    return PrevLineAddr(State(), addr);
}

I64 PrevLineAddr(const CElfWrapState& s, U32 addr)
{
    const QList<U32>& list = s.lineAddrList;
    auto it = std::lower_bound(list.cbegin(), list.cend(), addr);
    return it == list.cbegin() ? -1 : I64(*(it - 1));
}

I64 GetNextLineAddr(U32 addr)
{
    I64 first = -1;
    if (AskFirstLines(addr, [addr, &first](const CElfWrapState& e, const CAddrRange& piece) {
            first = NextLineAddr(e, addr);
            return first >= 0 && U64(first) < piece.GetEnd();
        }))
        return first;
    QMutexLocker lock(&ElfWrapMutex());
    return NextLineAddr(State(), addr);
}

I64 NextLineAddr(const CElfWrapState& s, U32 addr)
{
    const QList<U32>& list = s.lineAddrList;
    auto it = std::upper_bound(list.cbegin(), list.cend(), addr);
    return it == list.cend() ? -1 : I64(*it);
}

bool HasSrcLocAtAddr(U32 addr)
{
    if (AskFirstLines(addr, [addr](const CElfWrapState& e, const CAddrRange& piece) {
            return CoveredInPiece(e, addr, piece);
        }))
        return true;
    QMutexLocker lock(&ElfWrapMutex());
    return State().srcLocsByAddr.contains(addr) || !GetSrcLocsAtOrBeforeAddr(addr).isEmpty();
}

bool IsAddrMapped(U32 addr)
{
    bool first = false;
    if (AskFirstLines(addr, [addr, &first](const CElfWrapState& e, const CAddrRange&) {
            first = e.srcLocsByAddr.contains(addr);
            return true;
        }))
        return first;
    QMutexLocker lock(&ElfWrapMutex());
    return State().srcLocsByAddr.contains(addr);
}

bool IsStatementStartAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    if (!s.srcLocsByAddr.contains(addr) ||
        std::binary_search(s.repeatLineAddrs.cbegin(), s.repeatLineAddrs.cend(), addr))
        return false;
    const CSrcLoc loc = LastSrcLocAtAddr(s, addr);
    return !loc.IsNull() && !std::binary_search(s.nonStmtLineAddrs.cbegin(), s.nonStmtLineAddrs.cend(),
                                                std::array<U32, 3>{addr, loc.file, loc.line});
}

CAddrRange GetLineRowSpan(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    const auto repeats = [&s](U32 a) {
        return std::binary_search(s.repeatLineAddrs.cbegin(), s.repeatLineAddrs.cend(), a);
    };
    I64 at = addr == 0 || addr == 0xFFFFFFFF ? -1 : FindCoveringLineAddr(s, addr);
    while (at > 0 && repeats(U32(at)))
        at = FindCoveringLineAddr(s, U32(at) - 1);
    if (at < 0) return CAddrRange();
    const QList<U32>& list = s.lineAddrList;
    auto next = std::upper_bound(list.cbegin(), list.cend(), addr);
    while (next != list.cend() && repeats(*next))
        ++next;
    U64 end = next != list.cend() ? U64(*next) : U64(addr) + 2;
    // The last row of a sequence ends with it.
    const QAddrRanges& seqs = s.lineSequences;
    auto seq = std::upper_bound(seqs.cbegin(), seqs.cend(), addr,
                                [](U32 a, const CAddrRange& r) { return a < r.start; });
    if (seq != seqs.cbegin() && addr < (seq - 1)->GetEnd()) end = std::min<U64>(end, (seq - 1)->GetEnd());
    return CAddrRange(U32(at), U32(end - U64(at)));
}

void GetLineRowsInRange(U32 low, U64 end, std::vector<std::pair<U32, CSrcLoc>>& rows)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    if (U64(low) >= end) return;
    // The tables are walked side by side in address order. An address's line is its entry in
    // lastLocByAddr while the address keeps a row of that line (the address and line tables
    // hold the same rows) and more than repeating rows; otherwise GetLastSrcLocAtAddr reads it.
    auto last = s.lastLocByAddr.LowerBound(low);
    auto locs = s.srcLocsByAddr.LowerBound(low);
    const auto lastEnd = s.lastLocByAddr.end();
    const auto locsEnd = s.srcLocsByAddr.end();
    auto lineOf = [&](U32 a) {
        while (last != lastEnd && last->first < a)
            ++last;
        while (locs != locsEnd && locs->key < a)
            ++locs;
        const bool repeat = std::binary_search(s.repeatLineAddrs.cbegin(), s.repeatLineAddrs.cend(), a);
        if (!repeat && last != lastEnd && last->first == a) {
            const CSrcLineKey key(last->second);
            for (auto it = locs; it != locsEnd && it->key == a; ++it)
                if (CSrcLineKey(it->value) == key) return last->second;
        }
        return GetLastSrcLocAtAddr(a);
    };
    if (locs != locsEnd && locs->key == low) rows.emplace_back(low, lineOf(low));
    const QList<U32>& list = s.lineAddrList;
    for (auto it = std::upper_bound(list.cbegin(), list.cend(), low); it != list.cend() && *it < end; ++it)
        if ((*it - low) % 2 == 0) rows.emplace_back(*it, lineOf(*it));
}

bool HasLineCode(const CSrcLoc& loc)
{
    return !loc.IsNull() && HasLineCode(loc.file, loc.line);
}

bool HasLineCode(U32 fileId, U32 line)
{
    QMutexLocker lock(&ElfWrapMutex());
    return HasLineCode(State(), fileId, line);
}

bool HasSourceFileAtAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    return HasSrcLocAtAddr(addr) && State().fileExistsById.value(GetLastSrcLocAtAddr(addr).file, false);
}

bool IsLineStartAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    const auto [lo, hi] = s.srcLocsByAddr.Find(addr);
    if (lo == hi) return false;
    const CSrcLoc loc = lo->value;
    if (s.addrsBySrcLine.count(CSrcLineKey(loc)) == 1) return true;
    const U32 prev = U32(GetPrevLineAddr(addr));
    for (const CSrcLoc& other : s.srcLocsByAddr.values(prev)) {
        if (SameLine(other, loc)) return false;
    }
    return true;
}

QList<U32> GetSrcLineRun(const CSrcLoc& loc, I64 start)
{
    QMutexLocker lock(&ElfWrapMutex());
    QList<U32> run;
    if (start < 0 || start > 0xFFFFFFFFll) return run;
    U64 a = U64(start);
    for (;;) {
        run.append(U32(a));
        U32 size = U32(ICACHE_GetEntryInfo(U32(a)) & ICACHE_INFO_SIZE_MASK);
        if (size == 0) size = ICACHE_DecodeSize(I64(a));
        if (size != 2 && size != 4) break;
        const U64 next = a + size;
        if (next > 0xFFFFFFFFull || next - U64(start) >= kMaxRunBytes) break;
        bool sameLine = false;
        for (const CSrcLoc& l : GetSrcLocsAtOrBeforeAddr(U32(next)))
            sameLine = sameLine || SameLine(l, loc);
        if (!sameLine) break;
        a = next;
    }
    return run;
}

QList<U32> GetSrcLineFirstBlock(const CSrcLoc& loc)
{
    QMutexLocker lock(&ElfWrapMutex());
    const I64 first = GetSrcLineAddr(loc);
    return first < 0 ? QList<U32>() : GetSrcLineRun(loc, first);
}

QList<U32> GetSrcLineInstrAddrs(const CSrcLoc& loc)
{
    QMutexLocker lock(&ElfWrapMutex());
    const QList<U32> addrs = GetSrcLineAddrs(loc);
    QList<U32> result;
    QList<U32> run;
    for (qsizetype i = 0; i < addrs.size(); i++) {
        if (i > 0 && addrs[i] - addrs[i - 1] <= 4) continue;
        if (run.contains(addrs[i])) continue;
        run = GetSrcLineRun(loc, addrs[i]);
        // Data at the end of a run (a literal pool, a data object) is cut off; data followed by
        // code again stays.
        qsizetype cut = -1;
        for (qsizetype k = 0; k < run.size(); k++) {
            const U32 type = GetBlockStartCodeType(run[k]);
            if (type == ELF_CODE_DATA)
                cut = k;
            else if (type != 0)
                cut = -1;
        }
        result += cut < 0 ? run : run.mid(0, cut);
    }
    return result;
}

CSrcLoc GetNextCodeLine(const CSrcLoc& loc)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    if (const QList<U32>* lines = CodeLinesOf(s, loc.file)) {
        auto next = std::upper_bound(lines->cbegin(), lines->cend(), loc.line);
        if (next == lines->cend() || U64(*next) > U64(loc.line) + kMaxNextCodeLines) return CSrcLoc();
        return CSrcLoc(loc.file, *next, 0);
    }
    for (U64 line = U64(loc.line) + 1; line <= U64(loc.line) + kMaxNextCodeLines && line <= 0xFFFFFFFFull;
         line++) {
        if (HasLineCode(s, loc.file, U32(line))) return CSrcLoc(loc.file, U32(line), 0);
    }
    return CSrcLoc();
}

void PrepareFirstLookups()
{
    CSrcLoc mainLoc;
    ELF_FILE* file = nullptr;
    {
        QMutexLocker lock(&ElfWrapMutex());
        if (!IsElfLoaded()) return;
        mainLoc = GetSymDeclLoc(FindSymbolByName(QStringLiteral("main"), true, false, false, true));
        (void)CodeLinesOf(State(), 0);
        file = State().file;
    }
    if (mainLoc.IsNull()) return;
    // main's source is shown first, with its file's functions and their scopes in the header bar
    // above it: their names are made and sorted here rather than on the GUI thread. Function by
    // function, so that the GUI thread waits for the lock no longer than one function takes; a
    // Close in between ends the work.
    const QSymHandles functions = GetFunctionsOfFile(mainLoc.file);
    for (ELF_SYM_HANDLE h : functions) {
        QMutexLocker lock(&ElfWrapMutex());
        if (State().file != file) return;
        (void)GetSymFullName(h);
        (void)GetSymParentType(h);
        (void)GetSymDeclLoc(h);
    }
    QMutexLocker lock(&ElfWrapMutex());
    if (State().file != file) return;
    (void)SortSymsByName(GetScopeChain(functions), false);
    (void)SortSymsByName(functions, true);
    (void)GetFuncAtSrcLoc(mainLoc);
    (void)GetFileCodeLineCount(mainLoc.file);
}

CSrcLoc GetPrevCodeLine(const CSrcLoc& loc)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    if (s.addrsBySrcLine.isEmpty()) return CSrcLoc();
    if (const QList<U32>* lines = CodeLinesOf(s, loc.file)) {
        auto at = std::lower_bound(lines->cbegin(), lines->cend(), loc.line);
        return at == lines->cbegin() ? CSrcLoc() : CSrcLoc(loc.file, *std::prev(at), 0);
    }
    // Line by line while that is cheap; far from any code, one pass over the keys gives the same
    // nearest line.
    const I64 stop = std::max<I64>(0, I64(loc.line) - kMaxPrevCodeLineSteps);
    for (I64 line = I64(loc.line) - 1; line >= stop; line--) {
        if (HasLineCode(s, loc.file, U32(line))) return CSrcLoc(loc.file, U32(line), 0);
    }
    I64 best = -1;
    for (const auto& e : s.addrsBySrcLine) {
        if (e.key.file == loc.file && I64(e.key.line) < stop && I64(e.key.line) > best) best = e.key.line;
    }
    return best < 0 ? CSrcLoc() : CSrcLoc(loc.file, U32(best), 0);
}

bool IsExpandableLine(const CSrcLoc& loc)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    if (!IsValidLoc(loc) || !HasLineCode(s, loc.file, loc.line)) return false;
    const CSrcLoc next = GetNextCodeLine(loc);
    if (!IsValidLoc(next)) return true;
    const QList<U32> here = s.addrsBySrcLine.values(CSrcLineKey(loc));
    const QList<U32> there = s.addrsBySrcLine.values(CSrcLineKey(next));
    if (here.isEmpty() || there.isEmpty()) return true;
    const QSet<U32> hereSet(here.cbegin(), here.cend());
    for (U32 a : there) {
        if (hereSet.contains(a)) return false;
    }
    return true;
}

I64 GetLineEndAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    const CSrcLoc first = GetFirstSrcLocAtAddr(addr);
    const U64 limit = U64(addr) + kLineEndProbeBytes;
    if (limit > 0xFFFFFFFFull) return -1;
    // The even steps from addr, below the program's end: each address's newest location counts.
    const auto end = s.srcLocsByAddr.end();
    for (auto it = s.srcLocsByAddr.LowerBound(addr);
         it != end && it->key < limit && it->key < s.programEnd;) {
        const U32 a = it->key;
        if ((a - addr) % 2 == 0 && IsValidLoc(it->value) && !SameLine(it->value, first)) return I64(a);
        while (it != end && it->key == a)
            ++it;
    }
    return -1;
}

bool RangeHasLineAddr(const CAddrRange& range)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (HasSrcLocAtAddr(range.start)) return true;
    return U32(GetNextLineAddr(range.start)) < range.GetEnd();
}

} // namespace ElfWrap
