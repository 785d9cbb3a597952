#include "gui/source/AsmRange.h"

#include <algorithm>

CAsmRange CAsmRange::Merge(CAsmRange a, const CAsmRange& b)
{
    if (a.lines.isEmpty()) return b;
    if (b.lines.isEmpty()) return a;
    // a is taken by value, so a caller that moves its cache in extends it without copying it.
    const I64 end = std::min<I64>(I64(b.start) + b.size, 0xFFFFFFFFLL);
    a.size = end > I64(a.start) ? U32(end - a.start) : 0;
    const U32 bLast = b.lines.last().address;
    while (!a.lines.isEmpty() && a.lines.last().address >= bLast)
        a.lines.removeLast();
    a.lines.append(b.lines);
    return a;
}
