#include "gui/analysis/Profile.h"

#include "elf/ArmInst.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "gui/framework/Colors.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

namespace {

constexpr U32 kPageCount = 4096;
constexpr U32 kPageCounters = 0x80000; // halfwords of 1 MB

// A page is mapped fresh from the system: its zeros cost nothing until a counter in each 4 KB is
// first touched (a value-initialised new, or calloc once the allocator reuses freed memory, clears
// all 4 MB at once).
U64* AllocPage()
{
#ifdef Q_OS_UNIX
    void* p = mmap(nullptr, kPageCounters * sizeof(U64), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<U64*>(p);
#else
    return static_cast<U64*>(std::calloc(kPageCounters, sizeof(U64)));
#endif
}

struct CProfPageFree
{
    void operator()(U64* page) const
    {
#ifdef Q_OS_UNIX
        munmap(page, kPageCounters * sizeof(U64));
#else
        std::free(page);
#endif
    }
};
using CProfPage = std::unique_ptr<U64[], CProfPageFree>;

struct CProfTable
{
    CProfPage pages[kPageCount];
};

// Range results keyed on the whole (low, high) pair: a sum of the two would let a function's
// range and a single instruction inside it share an entry.
using CRangeCache = QHash<U64, U64>;

struct CProfStore
{
    std::unique_ptr<CProfTable> tables[2];
    U64 total = 0;
    U64 resets = 0;
    CRangeCache fetchSums;
    QHash<QByteArray, U64> listFetchSums;
    CRangeCache notExecSums;
    CRangeCache coveredInsts;
    CRangeCache coveredLines;
    CRangeCache states;
};

CProfStore& ProfStore()
{
    static CProfStore store;
    return store;
}

// Injective over the ranges that pass the guards: the only end past 32 bits is 0xFFFFFFFE + 2,
// which wraps to 0, and no passing range otherwise ends below its start.
U64 RangeKey(U32 low, U64 high)
{
    return (U64(low) << 32) | U32(high);
}

const U64* FindPage(int table, U64 address)
{
    const CProfTable* t = ProfStore().tables[table].get();
    if (!t || address > 0xFFFFFFFFull) return nullptr;
    return t->pages[address >> 20].get();
}

// Null when the page cannot be had: the count is dropped.
U64* MakeCounter(int table, U32 address)
{
    std::unique_ptr<CProfTable>& t = ProfStore().tables[table];
    if (!t) t = std::make_unique<CProfTable>();
    CProfPage& page = t->pages[address >> 20];
    if (!page) page.reset(AllocPage());
    return page ? &page[(address >> 1) & (kPageCounters - 1)] : nullptr;
}

U64 ReadCounter(int table, U32 address)
{
    const U64* page = FindPage(table, address);
    return page ? page[(address >> 1) & (kPageCounters - 1)] : 0;
}

// Calls visit(address, counter) for the halfwords low, low + 2, ... below high whose page exists.
template <class Visit> void WalkCounters(int table, U64 low, U64 high, Visit&& visit)
{
    U64 a = low;
    while (a < high && a <= 0xFFFFFFFFull) {
        const U64 pageEnd = ((a >> 20) + 1) << 20;
        const U64 steps = ((high < pageEnd ? high : pageEnd) - a + 1) / 2;
        if (const U64* page = FindPage(table, a)) {
            const U64* counter = page + ((a >> 1) & (kPageCounters - 1));
            for (U64 k = 0; k < steps; ++k)
                visit(U32(a + 2 * k), counter[k]);
        }
        a += 2 * steps;
    }
}

// The end of a query range: low == high stands for the one halfword at low.
U64 QueryEnd(U32 low, U32 high)
{
    return low == high ? U64(low) + 2 : U64(high);
}

bool RangePasses(U32 low, U32 high)
{
    return low != 0xFFFFFFFF && high >= low && high - low <= Profile::kMaxRangeBytes;
}

template <class Compute> U64 Cached(CRangeCache& cache, U32 low, U64 high, Compute&& compute)
{
    const U64 key = RangeKey(low, high);
    auto it = cache.constFind(key);
    if (it != cache.cend()) return it.value();
    const U64 value = compute();
    cache.insert(key, value);
    return value;
}

U64 SumTable(int table, U32 low, U32 high)
{
    U64 sum = 0;
    WalkCounters(table, low, QueryEnd(low, high), [&](U32, U64 count) { sum += count; });
    return sum;
}

// Calls visit(address, line) for every instruction start from low (even) up to end, with the
// line of its own line rows where it has one, else with kNoLine. Rows at other addresses count
// for nothing.
constexpr U64 kNoLine = ~U64(0);

template <class Visit> void WalkCodeStarts(U32 low, U64 end, Visit&& visit)
{
    // The line rows are read a piece of the range at a time into one buffer: a program's whole
    // code would make a list of every row in fresh memory.
    constexpr U64 kPieceBytes = 0x4000;
    std::vector<std::pair<U32, CSrcLoc>> rows;
    CCodeAddrTest code;
    for (U64 piece = low; piece < end; piece += kPieceBytes) {
        const U64 pieceEnd = std::min(end, piece + kPieceBytes);
        rows.clear();
        ElfWrap::GetLineRowsInRange(U32(piece), pieceEnd, rows);
        size_t next = 0;
        for (U64 a = piece; a < pieceEnd; a += 2) {
            const bool row = next < rows.size() && rows[next].first == a;
            if (row) ++next;
            if (!code.IsCode(I64(a))) continue;
            const bool ownLine = row && !rows[next - 1].second.IsNull();
            visit(U32(a), ownLine ? U64(rows[next - 1].second.line) : kNoLine);
        }
    }
}

// Counts the lines covered by a walk over instruction starts: next() gives each start's address
// and own line (kNoLine for none) and false once the walk ends. A start without a line belongs to
// the last line met, and is skipped while there has been none. A line is covered when every one
// of its starts was fetched.
template <class Next> U64 CountCoveredStarts(Next&& next)
{
    // Per start: its line number, shifted left, with bit 0 set when not fetched.
    static std::vector<U64> starts;
    starts.clear();
    bool haveLine = false;
    U64 line = 0;
    U32 address = 0;
    U64 own = 0;
    while (next(&address, &own)) {
        if (own != kNoLine) {
            line = own;
            haveLine = true;
        }
        if (!haveLine) continue;
        starts.push_back(line << 1 | (ReadCounter(PROF_TABLE_FETCH, address) == 0 ? 1u : 0u));
    }
    // Sorted, the last start of a line's run carries bit 0 if any of them was not fetched.
    std::sort(starts.begin(), starts.end());
    U64 covered = 0;
    for (size_t k = 0; k < starts.size(); ++k) {
        const bool lastOfLine = k + 1 == starts.size() || (starts[k + 1] >> 1) != (starts[k] >> 1);
        if (lastOfLine && (starts[k] & 1) == 0) ++covered;
    }
    return covered;
}

// Source lines all of whose instruction starts from low up to end were fetched.
U64 CountCoveredLines(U32 low, U64 end)
{
    std::vector<std::pair<U32, U64>> walked;
    WalkCodeStarts(low, end, [&](U32 a, U64 line) { walked.emplace_back(a, line); });
    size_t k = 0;
    return CountCoveredStarts([&](U32* address, U64* line) {
        if (k == walked.size()) return false;
        *address = walked[k].first;
        *line = walked[k].second;
        ++k;
        return true;
    });
}

bool IsConditionalAt(U32 address)
{
    return ICACHE_IsConditional(I64(address));
}

U32 ProfColor(int id)
{
    return Gui::GetColor(id).rgb() | 0xFF000000u;
}

} // namespace

void PROF_SetCount(int table, U32 address, U64 value)
{
    if (table != PROF_TABLE_FETCH && table != PROF_TABLE_NOT_EXEC) return;
    if (U64* counter = MakeCounter(table, address)) *counter = value;
}

void PROF_IncCount(U32 address)
{
    if (U64* counter = MakeCounter(PROF_TABLE_FETCH, address)) ++*counter;
}

namespace Profile {

void SetCounts(U32 start, U32 count, U64 totalFetch, U64 /*totalNotExec*/, const U64* fetchCounts,
               const U64* notExecCounts)
{
    if (start == 0xFFFFFFFF || count == 0 || count > kMaxStatsCount) return;
    for (U32 k = 0; k < count; ++k) {
        const U64 address = U64(start) + 2 * U64(k);
        if (address > 0xFFFFFFFFull) break;
        PROF_SetCount(PROF_TABLE_FETCH, U32(address), fetchCounts ? fetchCounts[k] : 0);
        PROF_SetCount(PROF_TABLE_NOT_EXEC, U32(address), notExecCounts ? notExecCounts[k] : 0);
    }
    ProfStore().total = totalFetch;
    ClearCaches();
}

void ResetCounts()
{
    CProfStore& store = ProfStore();
    store.total = 0;
    store.resets++;
    for (std::unique_ptr<CProfTable>& table : store.tables) {
        if (!table) {
            table = std::make_unique<CProfTable>();
            continue;
        }
        for (CProfPage& page : table->pages)
            page.reset();
    }
    ClearCaches();
}

U64 GetResetCount()
{
    return ProfStore().resets;
}

void ClearCaches()
{
    CProfStore& store = ProfStore();
    // Each is about as full after the next read: room for as many spares the regrowth.
    auto clear = [](auto& cache) {
        const qsizetype n = cache.size();
        cache.clear();
        if (n != 0) cache.reserve(n);
    };
    clear(store.fetchSums);
    clear(store.listFetchSums);
    clear(store.notExecSums);
    clear(store.coveredInsts);
    clear(store.coveredLines);
    clear(store.states);
}

U64 GetTotalCount()
{
    return ProfStore().total;
}

void SetTotalCount(U64 total)
{
    ProfStore().total = total;
}

U64 GetFetchCount(U32 address)
{
    return address == 0xFFFFFFFF ? 0 : ReadCounter(PROF_TABLE_FETCH, address);
}

U64 GetNotExecCount(U32 address)
{
    return address == 0xFFFFFFFF ? 0 : ReadCounter(PROF_TABLE_NOT_EXEC, address);
}

U64 GetRangeFetchCount(U32 low, U32 high)
{
    if (!RangePasses(low, high) || !ProfStore().tables[PROF_TABLE_FETCH]) return 0;
    return Cached(ProfStore().fetchSums, low, QueryEnd(low, high),
                  [&] { return SumTable(PROF_TABLE_FETCH, low, high); });
}

U64 GetRangeNotExecCount(U32 low, U32 high)
{
    if (!RangePasses(low, high) || !ProfStore().tables[PROF_TABLE_NOT_EXEC]) return 0;
    return Cached(ProfStore().notExecSums, low, QueryEnd(low, high),
                  [&] { return SumTable(PROF_TABLE_NOT_EXEC, low, high); });
}

U64 GetRangesFetchCount(const QAddrRanges& ranges)
{
    if (ranges.isEmpty()) return 0;
    const QByteArray key(reinterpret_cast<const char*>(ranges.constData()),
                         qsizetype(ranges.size() * sizeof(CAddrRange)));
    QHash<QByteArray, U64>& cache = ProfStore().listFetchSums;
    auto it = cache.constFind(key);
    if (it != cache.cend()) return it.value();
    U64 sum = 0;
    for (const CAddrRange& range : ranges)
        sum += GetRangeFetchCount(range.start, range.GetEnd());
    cache.insert(key, sum);
    return sum;
}

U64 GetInstExecCount(U32 address)
{
    const U64 fetched = GetFetchCount(address);
    const U64 notExecuted = GetNotExecCount(address);
    return fetched > notExecuted ? fetched - notExecuted : 0;
}

int GetInstState(U32 address)
{
    const U64 fetched = GetFetchCount(address);
    const U64 notExecuted = GetNotExecCount(address);
    if (fetched == 0) return 0;
    if (notExecuted >= fetched) return 1;
    if (notExecuted == 0) return 2;
    return 3;
}

bool IsInstCovered(U32 address)
{
    const int state = GetInstState(address);
    return state == 3 || (state == 2 && !IsConditionalAt(address));
}

namespace {

// IsInstCovered of an address whose fetch count a walk over the counters gave.
bool IsCoveredWithFetches(U32 address, U64 fetched)
{
    if (fetched == 0) return false;
    const U64 notExecuted = GetNotExecCount(address);
    if (notExecuted >= fetched) return false;
    return notExecuted != 0 || !IsConditionalAt(address);
}

} // namespace

U64 GetRangeCoveredInstCount(U32 low, U32 high)
{
    if (!RangePasses(low, high) || !ProfStore().tables[PROF_TABLE_FETCH]) return 0;
    return Cached(ProfStore().coveredInsts, low, QueryEnd(low, high), [&] {
        U64 covered = 0;
        // Only fetched halfwords can be covered.
        WalkCounters(PROF_TABLE_FETCH, low, QueryEnd(low, high), [&](U32 a, U64 count) {
            if (IsCoveredWithFetches(a, count)) ++covered;
        });
        return covered;
    });
}

int GetRangeCoverageState(U32 low, U32 high)
{
    if (low == 0 || low > 0xFFFFFFFE || high < low || high - low > kMaxRangeBytes) return 0;
    return int(Cached(ProfStore().states, low, high, [&]() -> U64 {
        if (GetRangeFetchCount(low, high) == 0) return 0;
        for (U64 a = low; a < QueryEnd(low, high); a += 2) {
            if (!ICACHE_IsCodeAddr(I64(a))) continue;
            const int state = GetInstState(U32(a));
            if (state == 0 || ((state == 1 || state == 2) && IsConditionalAt(U32(a)))) return 2;
        }
        return 1;
    }));
}

U64 GetRangeCoveredLineCount(U32 low, U32 high)
{
    if (!RangePasses(low, high)) return 0;
    return Cached(ProfStore().coveredLines, low, QueryEnd(low, high), [&]() -> U64 {
        // Without a fetch no line can count; spares the location lookups of unreached code.
        return GetRangeFetchCount(low, high) == 0 ? 0 : CountCoveredLines(low, QueryEnd(low, high));
    });
}

namespace {

constexpr U32 kBlockBytes = 256;

} // namespace

void CCodeIndex::Clear()
{
    m_starts.clear();
    m_spans.clear();
    m_blockStarts.clear();
    m_lastValid = false;
    m_built = false;
}

void CCodeIndex::Build(const QAddrRanges& spans)
{
    Clear();
    // Taken first: a change while the index is made shows as stale.
    m_generation = ICACHE_GetGeneration();
    m_built = true;
    std::vector<std::pair<U32, U64>> sorted;
    for (const CAddrRange& r : spans)
        if (r.size != 0) sorted.emplace_back(r.start & ~1u, (U64(r.start) + r.size + 1) & ~U64(1));
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [start, end] : sorted) {
        if (!m_spans.empty() && start <= m_spans.back().end)
            m_spans.back().end = std::max(m_spans.back().end, end);
        else
            m_spans.push_back({start, end, 0});
    }
    // At most one start per halfword: reserved so, the list is never moved while it grows, and
    // only the part it fills is ever touched.
    U64 halfwords = 0;
    for (const CSpan& span : m_spans)
        halfwords += (span.end - span.start) / 2;
    m_starts.reserve(size_t(halfwords));
    for (CSpan& span : m_spans) {
        span.block = m_blockStarts.size();
        U64 blockEnd = span.start;
        WalkCodeStarts(span.start, span.end, [&](U32 a, U64 line) {
            for (; blockEnd <= a; blockEnd += kBlockBytes)
                m_blockStarts.push_back(m_starts.size());
            m_starts.emplace_back(line == kNoLine ? a : a | 1u, line == kNoLine ? 0u : U32(line));
        });
        for (; blockEnd <= span.end; blockEnd += kBlockBytes)
            m_blockStarts.push_back(m_starts.size());
    }
}

bool CCodeIndex::IsStale() const
{
    return !m_built || m_generation != ICACHE_GetGeneration();
}

const CCodeIndex::CSpan* CCodeIndex::FindSpan(U32 address) const
{
    auto span = std::upper_bound(m_spans.cbegin(), m_spans.cend(), address,
                                 [](U32 a, const CSpan& s) { return a < s.start; });
    if (span == m_spans.cbegin()) return nullptr;
    --span;
    return address < span->end ? &*span : nullptr;
}

bool CCodeIndex::Covers(U32 low, U64 end) const
{
    if ((low & 1) != 0 || end < low) return false;
    const CSpan* span = FindSpan(low);
    return span && end <= span->end;
}

size_t CCodeIndex::FindStart(const CSpan& span, U64 address) const
{
    // The spans are apart: an address is found in one span only.
    if (m_lastValid && address == m_lastAddress) return m_lastStart;
    // The block's first start is at or above the block; the next block's first is above address.
    const size_t block = span.block + size_t((address - span.start) / kBlockBytes);
    const size_t last = block + 1 < m_blockStarts.size() ? m_blockStarts[block + 1] : m_starts.size();
    m_lastStart =
        size_t(std::lower_bound(m_starts.cbegin() + qsizetype(m_blockStarts[block]),
                                m_starts.cbegin() + qsizetype(last), address,
                                [](const std::pair<U32, U32>& s, U64 a) { return U64(s.first & ~1u) < a; }) -
               m_starts.cbegin());
    m_lastAddress = address;
    m_lastValid = true;
    return m_lastStart;
}

U32 CCodeIndex::CountInstructions(U32 low, U64 end) const
{
    if (end < low || end - low > kMaxRangeBytes) return 0;
    const CSpan* span = FindSpan(low);
    return span ? U32(FindStart(*span, end) - FindStart(*span, low)) : 0;
}

U64 CCodeIndex::CountCoveredLines(U32 low, U64 end) const
{
    const CSpan* span = FindSpan(low);
    if (!span) return 0;
    size_t k = FindStart(*span, low);
    const size_t last = FindStart(*span, end);
    return CountCoveredStarts([&](U32* address, U64* line) {
        if (k == last) return false;
        *address = m_starts[k].first & ~1u;
        *line = (m_starts[k].first & 1) != 0 ? U64(m_starts[k].second) : kNoLine;
        ++k;
        return true;
    });
}

CRangeFigures GetRangeFigures(U32 low, U32 high, const CCodeIndex* index)
{
    CRangeFigures figures;
    if (!RangePasses(low, high) || !ProfStore().tables[PROF_TABLE_FETCH]) return figures;
    const U64 end = QueryEnd(low, high);
    WalkCounters(PROF_TABLE_FETCH, low, end, [&](U32 a, U64 count) {
        figures.fetches += count;
        if (IsCoveredWithFetches(a, count)) ++figures.coveredInsts;
    });
    // Without a fetch no line can count; spares the location lookups of unreached code.
    if (figures.fetches != 0)
        figures.coveredLines = index && index->Covers(low, end) ? index->CountCoveredLines(low, end)
                                                                : CountCoveredLines(low, end);
    return figures;
}

U64 GetRangeReachedInstCount(const CAddrRange& range)
{
    if (range.start == 0xFFFFFFFF || range.size == 0 || range.size > kMaxRangeBytes) return 0;
    U64 reached = 0;
    WalkCounters(PROF_TABLE_FETCH, range.start, range.GetEnd(), [&](U32, U64 count) {
        if (count != 0) ++reached;
    });
    return reached;
}

U64 GetRangesReachedInstCount(const QAddrRanges& ranges)
{
    U64 sum = 0;
    for (const CAddrRange& range : ranges)
        sum += GetRangeReachedInstCount(range);
    return sum;
}

U64 GetRangesExecutedLineCount(const QAddrRanges& ranges)
{
    QSet<U32> lines;
    for (const CAddrRange& range : ranges) {
        if (range.start == 0xFFFFFFFF || (range.start == 0 && range.size == 0) || range.size > kMaxRangeBytes)
            return 0;
        WalkCounters(PROF_TABLE_FETCH, range.start, range.GetEnd(), [&](U32 a, U64 count) {
            if (count == 0) return;
            const CSrcLoc loc = ElfWrap::LookupSrcLocAtAddr(a);
            if (!loc.IsNull()) lines.insert(loc.line);
        });
    }
    return U64(lines.size());
}

U32 GetInstCoverageColor(U32 address)
{
    const int state = GetInstState(address);
    if (state == 0) return kNoColor;
    if ((state == 1 || state == 2) && IsConditionalAt(address))
        return ProfColor(Gui::COLOR_EXEC_PROFILE_BAD_INSTR);
    return ProfColor(Gui::COLOR_EXEC_PROFILE_GOOD_INSTR);
}

U32 GetRangeCoverageColor(U32 low, U32 high)
{
    if (low == high) return GetInstCoverageColor(low);
    switch (GetRangeCoverageState(low, high)) {
    case 1:
        return ProfColor(Gui::COLOR_EXEC_PROFILE_GOOD_INSTR);
    case 2:
        return ProfColor(Gui::COLOR_EXEC_PROFILE_BAD_INSTR);
    default:
        return kNoColor;
    }
}

} // namespace Profile
