#pragma once

#include "app/AddrRange.h"
#include "app/Types.h"

#include <utility>
#include <vector>

// The execution counter store: per halfword of the 32-bit target address space, how often the
// instruction there was fetched and how often it was fetched but not executed (a failed
// condition). Counters live in 1 MB pages made on their first write; a missing page reads as 0.
// Range results are cached until the next counter change. GUI thread only, no lock.

enum
{
    PROF_TABLE_FETCH = 0,
    PROF_TABLE_NOT_EXEC = 1,
};

// Stores a value in the counter of an address in one table, making the page first.
void PROF_SetCount(int table, U32 address, U64 value);
// Adds 1 to the fetch counter of an address, making the page first.
void PROF_IncCount(U32 address);

namespace Profile {

// Ranges longer than this many bytes give 0.
constexpr U32 kMaxRangeBytes = 1000000;
// A statistics block of more halfwords is ignored.
constexpr U32 kMaxStatsCount = 500000;
// The colour result that stands for no colour.
constexpr U32 kNoColor = 0xFF000000u;

// Overwrites the counters of start + 2k (k < count) and the total fetch count with the probe's
// statistics. Nothing for start 0xFFFFFFFF, count 0 or count above kMaxStatsCount.
void SetCounts(U32 start, U32 count, U64 totalFetch, U64 totalNotExec, const U64* fetchCounts,
               const U64* notExecCounts);
// Total 0, every page freed, caches emptied. Also makes the two page tables when missing.
void ResetCounts();
// How often the counters were reset: totals a reader remembered hold until this changes.
U64 GetResetCount();
void ClearCaches();

U64 GetTotalCount();
void SetTotalCount(U64 total);

U64 GetFetchCount(U32 address);
U64 GetNotExecCount(U32 address);
// [low, high) in halfwords; low == high counts the one halfword at low.
U64 GetRangeFetchCount(U32 low, U32 high);
U64 GetRangeNotExecCount(U32 low, U32 high);
U64 GetRangesFetchCount(const QAddrRanges& ranges);
// Fetch minus not-executed count, at least 0.
U64 GetInstExecCount(U32 address);
// 0 not reached, 1 never executed, 2 always executed, 3 executed and also not executed.
int GetInstState(U32 address);
bool IsInstCovered(U32 address);
U64 GetRangeCoveredInstCount(U32 low, U32 high);
// 0 nothing reached, 1 fully covered, 2 partially covered.
int GetRangeCoverageState(U32 low, U32 high);
// Source lines all of whose instruction starts in the range were fetched.
U64 GetRangeCoveredLineCount(U32 low, U32 high);
// The figures of a function's range from one walk over its counters, as the single queries above
// give them: GetRangeFetchCount, GetRangeCoveredInstCount, GetRangeCoveredLineCount. Nothing is
// kept: its caller asks once per range after each counter change.
struct CRangeFigures
{
    U64 fetches = 0;
    U64 coveredInsts = 0;
    U64 coveredLines = 0;
};
// The instruction starts of a program's code (as ICACHE_IsCodeAddr finds them), each with the
// line of its own line rows where it has one, in address order. Counts over a range inside the
// indexed spans then need no code-type or line lookup per address. Made once per program and
// again when the instruction cache has changed (IsStale).
class CCodeIndex
{
public:
    void Build(const QAddrRanges& spans);
    void Clear();
    bool IsStale() const;
    // Whether the counts below hold for [low, end): low is even and the range lies in the spans.
    bool Covers(U32 low, U64 end) const;
    // ICACHE_CountInstructions of [low, end).
    U32 CountInstructions(U32 low, U64 end) const;
    // GetRangeCoveredLineCount's count (uncached) of [low, end).
    U64 CountCoveredLines(U32 low, U64 end) const;

private:
    struct CSpan
    {
        U32 start = 0;
        U64 end = 0;
        size_t block = 0; // its first entry of m_blockStarts
    };
    // The first start at or above an address of a span.
    size_t FindStart(const CSpan& span, U64 address) const;
    const CSpan* FindSpan(U32 address) const;

    // Address with bit 0 set when the start has a line of its own, and that line.
    std::vector<std::pair<U32, U32>> m_starts;
    std::vector<CSpan> m_spans; // sorted and apart
    // Per span and block of kBlockBytes from its start (and one past its last): the first start at
    // or above the block, so that a search looks at one block's starts only.
    std::vector<size_t> m_blockStarts;
    // The last start found and the address it was found for: ranges counted in address order
    // often start where the one before ended. Used on the owner's thread only.
    mutable U64 m_lastAddress = 0;
    mutable size_t m_lastStart = 0;
    mutable bool m_lastValid = false;
    U32 m_generation = 0;
    bool m_built = false;
};
// With an index that covers the range, the covered lines are counted from it.
CRangeFigures GetRangeFigures(U32 low, U32 high, const CCodeIndex* index = nullptr);
// Halfwords with a non-zero fetch counter; 0 for an empty range.
U64 GetRangeReachedInstCount(const CAddrRange& range);
U64 GetRangesReachedInstCount(const QAddrRanges& ranges);
// Distinct line numbers holding a fetched address of the ranges.
U64 GetRangesExecutedLineCount(const QAddrRanges& ranges);
// Opaque ARGB colours; kNoColor when nothing was reached.
U32 GetInstCoverageColor(U32 address);
U32 GetRangeCoverageColor(U32 low, U32 high);

} // namespace Profile
