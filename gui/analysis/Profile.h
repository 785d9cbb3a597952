#pragma once

#include "app/Types.h"

// The execution counter store: fetch and not-executed counts per instruction address and the
// profile total. Until a profile is read every count is 0. GUI thread only.
namespace Profile {

// Fetch count minus not-executed count of the instruction at the address, at least 0.
U64 GetInstExecCount(U32 address);
// The sums of the fetch and not-executed counters over [low, high); low == high counts the one
// instruction at low.
U64 GetRangeFetchCount(U32 low, U32 high);
U64 GetRangeNotExecCount(U32 low, U32 high);
// The coverage colour of the range; opaque black when nothing of it was executed.
U32 GetRangeCoverageColor(U32 low, U32 high);
// The total count stored with the counters; 0 when no profile was read.
U64 GetTotalCount();
void ResetCounts();

// Stores the counters of one instruction and the total directly, as a profile read would.
void SetInstCounts(U32 address, U64 fetched, U64 notExecuted);
void SetTotalCount(U64 total);

} // namespace Profile
