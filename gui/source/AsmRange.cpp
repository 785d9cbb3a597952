#include "gui/source/AsmRange.h"

#include <algorithm>

CAsmRange CAsmRange::Merge(const CAsmRange& a, const CAsmRange& b)
{
    if (a.lines.isEmpty()) return b;
    if (b.lines.isEmpty()) return a;
    CAsmRange merged;
    merged.start = a.start;
    const I64 end = std::min<I64>(I64(b.start) + b.size, 0xFFFFFFFFLL);
    merged.size = end > I64(a.start) ? U32(end - a.start) : 0;
    merged.lines = a.lines;
    const U32 bLast = b.lines.last().address;
    while (!merged.lines.isEmpty() && merged.lines.last().address >= bLast)
        merged.lines.removeLast();
    merged.lines.append(b.lines);
    return merged;
}
