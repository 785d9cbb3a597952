#include "elf/IntervalTree.h"

#include "elf/ELF_Arena.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

void SortByStart(CInterval* first, CInterval* last)
{
    std::sort(first, last, [](const CInterval& a, const CInterval& b) { return a.start < b.start; });
}

bool IsLeaf(qsizetype n, int depth, int minBucket, int maxBucket)
{
    return n == 0 || depth <= 0 || (n < minBucket && n < maxBucket);
}

} // namespace

// The nodes below the top are built over two buffers: a node reads its intervals from one and
// leaves those of its subtrees, in their order, at the same place in the other.
CIntervalTree::CIntervalTree(QIntervals& intervals, int depth, int minBucket, U64 leftExtent, U64 rightExtent,
                             int maxBucket)
    : CIntervalTree(intervals.data(), intervals.size(), depth, minBucket, leftExtent, rightExtent, maxBucket)
{
}

CIntervalTree::CIntervalTree(CInterval* intervals, qsizetype n, int depth, int minBucket, U64 leftExtent,
                             U64 rightExtent, int maxBucket)
{
    --depth;
    const bool leaf = IsLeaf(n, depth, minBucket, maxBucket);
    if (leaf || (leftExtent == 0 && rightExtent == 0)) SortByStart(intervals, intervals + n);
    if (leaf) {
        m_intervals = QIntervals(intervals, intervals + n);
        return;
    }
    // The spare half is only written before it is read: it is left uninitialised. A large tree's
    // buffers are the library's large lists (huge pages), gone with the build.
    ELF_LARGE_ALLOCATOR<CInterval> alloc;
    const auto release = [&alloc, n](CInterval* p) { alloc.deallocate(p, size_t(n) * 2); };
    const std::unique_ptr<CInterval, decltype(release)> buffers(alloc.allocate(size_t(n) * 2), release);
    std::uninitialized_copy(intervals, intervals + n, buffers.get());
    Split(buffers.get(), buffers.get() + n, n, depth, minBucket, leftExtent, rightExtent);
}

std::unique_ptr<CIntervalTree> CIntervalTree::BuildNode(CInterval* in, CInterval* spare, qsizetype n,
                                                        int depth, int minBucket, U64 leftExtent,
                                                        U64 rightExtent)
{
    auto node = std::make_unique<CIntervalTree>();
    --depth;
    const bool leaf = IsLeaf(n, depth, minBucket, int(kMaxBucket));
    if (leaf || (leftExtent == 0 && rightExtent == 0)) SortByStart(in, in + n);
    if (leaf)
        node->m_intervals = QIntervals(in, in + n);
    else
        node->Split(in, spare, n, depth, minBucket, leftExtent, rightExtent);
    return node;
}

// Extents 0 and 0 mark the top: the extents then come from the intervals, sorted by start.
void CIntervalTree::Split(CInterval* in, CInterval* spare, qsizetype n, int depth, int minBucket,
                          U64 leftExtent, U64 rightExtent)
{
    U64 rangeStart = leftExtent;
    U64 rangeEnd = rightExtent;
    if (leftExtent == 0 && rightExtent == 0) {
        rangeStart = in[0].start;
        rangeEnd = 0;
        for (qsizetype k = 0; k < n; k++)
            rangeEnd = std::max(rangeEnd, in[k].stop);
    }

    m_center = in[n / 2].start;
    qsizetype leftCount = 0, rightCount = 0;
    for (qsizetype k = 0; k < n; k++) {
        leftCount += in[k].stop < m_center ? 1 : 0;
        rightCount += in[k].start > m_center ? 1 : 0;
    }
    m_intervals.reserve(n - leftCount - rightCount);
    CInterval* left = spare;
    CInterval* right = spare + leftCount;
    for (qsizetype k = 0; k < n; k++) {
        const CInterval& i = in[k];
        if (i.stop < m_center)
            *left++ = i;
        else if (i.start > m_center)
            *right++ = i;
        else
            m_intervals.append(i);
    }
    if (leftCount > 0) m_left = BuildNode(spare, in, leftCount, depth, minBucket, rangeStart, m_center);
    if (rightCount > 0)
        m_right =
            BuildNode(spare + leftCount, in + leftCount, rightCount, depth, minBucket, m_center, rangeEnd);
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
