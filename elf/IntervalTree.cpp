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
    qsizetype leftCount = 0, rightCount = 0;
    for (const CInterval& i : intervals) {
        leftCount += i.stop < m_center ? 1 : 0;
        rightCount += i.start > m_center ? 1 : 0;
    }
    QIntervals left;
    QIntervals right;
    left.reserve(leftCount);
    right.reserve(rightCount);
    m_intervals.reserve(n - leftCount - rightCount);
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

// A node's intervals are ordered by start, so a scan ends at the first that starts past the query.
void CIntervalTree::Query(U64 start, U64 stop, QIntervals& out) const
{
    for (const CInterval& i : m_intervals) {
        if (i.start > stop) break;
        if (i.stop >= start) out.append(i);
    }
    if (m_left && start <= m_center) m_left->Query(start, stop, out);
    if (m_right && stop >= m_center) m_right->Query(start, stop, out);
}

bool CIntervalTree::QueryLastAt(U64 point, CInterval* last) const
{
    if (m_right && point >= m_center && m_right->QueryLastAt(point, last)) return true;
    if (m_left && point <= m_center && m_left->QueryLastAt(point, last)) return true;
    auto end = std::upper_bound(m_intervals.cbegin(), m_intervals.cend(), point,
                                [](U64 p, const CInterval& i) { return p < i.start; });
    while (end != m_intervals.cbegin()) {
        --end;
        if (end->stop >= point) {
            *last = *end;
            return true;
        }
    }
    return false;
}
