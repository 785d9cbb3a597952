#include "gui/analysis/Profile.h"

#include <QMap>

namespace Profile {

namespace {

struct CCounts
{
    U64 fetched = 0;
    U64 notExecuted = 0;
};

struct CStore
{
    QMap<U32, CCounts> counts;
    U64 total = 0;
};

CStore& Store()
{
    static CStore store;
    return store;
}

// Visits the counters stored inside [low, high), or at low when both are equal.
template <class Visit> void ForRange(U32 low, U32 high, Visit&& visit)
{
    const QMap<U32, CCounts>& counts = Store().counts;
    if (low == high) {
        auto it = counts.constFind(low);
        if (it != counts.cend()) visit(it.value());
        return;
    }
    for (auto it = counts.lowerBound(low); it != counts.cend() && it.key() < high; ++it)
        visit(it.value());
}

} // namespace

U64 GetInstExecCount(U32 address)
{
    const CCounts c = Store().counts.value(address);
    return c.fetched > c.notExecuted ? c.fetched - c.notExecuted : 0;
}

U64 GetRangeFetchCount(U32 low, U32 high)
{
    U64 sum = 0;
    ForRange(low, high, [&](const CCounts& c) { sum += c.fetched; });
    return sum;
}

U64 GetRangeNotExecCount(U32 low, U32 high)
{
    U64 sum = 0;
    ForRange(low, high, [&](const CCounts& c) { sum += c.notExecuted; });
    return sum;
}

U32 GetRangeCoverageColor(U32 low, U32 high)
{
    int executed = 0;
    int missed = 0;
    ForRange(low, high, [&](const CCounts& c) { (c.fetched > c.notExecuted ? executed : missed)++; });
    if (executed == 0) return 0xff000000u;
    return missed == 0 ? 0xffb8e6b8u : 0xfff0e0a0u;
}

U64 GetTotalCount()
{
    return Store().total;
}

void ResetCounts()
{
    Store() = CStore();
}

void SetInstCounts(U32 address, U64 fetched, U64 notExecuted)
{
    Store().counts.insert(address, {fetched, notExecuted});
}

void SetTotalCount(U64 total)
{
    Store().total = total;
}

} // namespace Profile
