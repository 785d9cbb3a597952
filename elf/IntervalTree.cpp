#include "elf/IntervalTree.h"

#include <algorithm>

namespace {

void SortByStart(QIntervals& intervals)
{
    std::sort(intervals.begin(), intervals.end(),
              [](const CInterval& a, const CInterval& b) { return a.start < b.start; });
}

} // namespace

CIntervalTree::CIntervalTree(QIntervals& intervals, int depth, int minBucket, U64 leftExtent, U64 rightExtent,
                             int maxBucket)
{
    --depth;
    const qsizetype n = intervals.size();
    if (depth <= 0 || (n < minBucket && n < maxBucket)) {
        SortByStart(intervals);
        m_intervals = intervals;
        return;
    }

    U64 rangeStart = leftExtent;
    U64 rangeEnd = rightExtent;
    if (leftExtent == 0 && rightExtent == 0) {
        SortByStart(intervals);
        rangeStart = intervals.first().start;
        rangeEnd = 0;
        for (const CInterval& i : intervals)
            rangeEnd = std::max(rangeEnd, i.stop);
    }

    m_center = intervals[n / 2].start;
    QIntervals left;
    QIntervals right;
    for (const CInterval& i : intervals) {
        if (i.stop < m_center)
            left.append(i);
        else if (i.start > m_center)
            right.append(i);
        else
            m_intervals.append(i);
    }
    if (!left.isEmpty())
        m_left =
            std::make_unique<CIntervalTree>(left, depth, minBucket, rangeStart, m_center, int(kMaxBucket));
    if (!right.isEmpty())
        m_right =
            std::make_unique<CIntervalTree>(right, depth, minBucket, m_center, rangeEnd, int(kMaxBucket));
}

CIntervalTree::CIntervalTree(const CIntervalTree& other)
    : m_intervals(other.m_intervals),
      m_left(other.m_left ? std::make_unique<CIntervalTree>(*other.m_left) : nullptr),
      m_right(other.m_right ? std::make_unique<CIntervalTree>(*other.m_right) : nullptr),
      m_center(other.m_center)
{
}

CIntervalTree& CIntervalTree::operator=(const CIntervalTree& other)
{
    if (this != &other) {
        CIntervalTree copy(other); // other may be a subtree of this one
        *this = std::move(copy);
    }
    return *this;
}

void CIntervalTree::Query(U64 start, U64 stop, QIntervals& out) const
{
    if (!m_intervals.isEmpty() && stop >= m_intervals.first().start) {
        for (const CInterval& i : m_intervals) {
            if (i.stop >= start && i.start <= stop) out.append(i);
        }
    }
    if (m_left && start <= m_center) m_left->Query(start, stop, out);
    if (m_right && stop >= m_center) m_right->Query(start, stop, out);
}
