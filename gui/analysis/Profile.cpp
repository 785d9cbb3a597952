#include "gui/analysis/Profile.h"

namespace Profile {

U64 GetInstExecCount(U32 /*address*/)
{
    return 0;
}

U64 GetRangeFetchCount(U32 /*low*/, U32 /*high*/)
{
    return 0;
}

U64 GetRangeNotExecCount(U32 /*low*/, U32 /*high*/)
{
    return 0;
}

U32 GetRangeCoverageColor(U32 /*low*/, U32 /*high*/)
{
    return 0xff000000u;
}

U64 GetTotalCount()
{
    return 0;
}

void ResetCounts() {}

} // namespace Profile
