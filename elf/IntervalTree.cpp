#include "elf/IntervalTree.h"

#include <algorithm>
#include <memory>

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

U64 CIntervalTree::CNode::GetCenter() const
{
    const CNodeData* node = Data();
    return node ? node->center : 0;
}

std::span<const CInterval> CIntervalTree::CNode::GetIntervals() const
{
    const CNodeData* node = Data();
    if (!node) return {};
    return std::span<const CInterval>(m_tree->m_intervals.data() + node->first, node->count);
}

std::optional<CIntervalTree::CNode> CIntervalTree::CNode::GetLeft() const
{
    const CNodeData* node = Data();
    if (!node || node->left == kNone) return std::nullopt;
    return CNode(m_tree, node->left);
}

std::optional<CIntervalTree::CNode> CIntervalTree::CNode::GetRight() const
{
    const CNodeData* node = Data();
    if (!node || node->right == kNone) return std::nullopt;
    return CNode(m_tree, node->right);
}

const CIntervalTree::CNodeData* CIntervalTree::CNode::Data() const
{
    return m_index == kNone ? nullptr : &m_tree->m_nodes[m_index];
}

CIntervalTree::CIntervalTree(QIntervals& intervals, int depth, int minBucket, U64 leftExtent, U64 rightExtent,
                             int maxBucket)
    : CIntervalTree(intervals.data(), intervals.size(), depth, minBucket, leftExtent, rightExtent, maxBucket)
{
}

// The nodes below the top are built over two buffers: a node reads its intervals from one and
// leaves those of its subtrees, in their order, at the same place in the other. A leaf at the top
// sorts the caller's intervals and keeps them.
CIntervalTree::CIntervalTree(CInterval* intervals, qsizetype n, int depth, int minBucket, U64 leftExtent,
                             U64 rightExtent, int maxBucket)
{
    m_intervals.reserve(size_t(n));
    if (IsLeaf(n, depth - 1, minBucket, maxBucket)) {
        BuildNode(intervals, nullptr, n, depth, minBucket, leftExtent, rightExtent, maxBucket);
        return;
    }
    // The top sorts the caller's intervals before they are copied. The spare half is only
    // written before it is read: it is left uninitialised. A large tree's buffers are the
    // library's large lists (huge pages), gone with the build.
    if (leftExtent == 0 && rightExtent == 0) SortByStart(intervals, intervals + n);
    ELF_LARGE_ALLOCATOR<CInterval> alloc;
    const auto release = [&alloc, n](CInterval* p) { alloc.deallocate(p, size_t(n) * 2); };
    const std::unique_ptr<CInterval, decltype(release)> buffers(alloc.allocate(size_t(n) * 2), release);
    std::uninitialized_copy(intervals, intervals + n, buffers.get());
    BuildNode(buffers.get(), buffers.get() + n, n, depth, minBucket, leftExtent, rightExtent, maxBucket);
}

U32 CIntervalTree::AddNode(const CInterval* intervals, qsizetype n, U64 center)
{
    const U32 index = U32(m_nodes.size());
    m_nodes.push_back(CNodeData{center, U32(m_intervals.size()), U32(n), kNone, kNone});
    m_intervals.insert(m_intervals.end(), intervals, intervals + n);
    return index;
}

// Extents 0 and 0 mark the top (below it, a subtree whose both extents are 0): the extents then
// come from the intervals, sorted by start. The top's intervals come sorted already.
U32 CIntervalTree::BuildNode(CInterval* in, CInterval* spare, qsizetype n, int depth, int minBucket,
                             U64 leftExtent, U64 rightExtent, int maxBucket)
{
    --depth;
    const bool top = m_nodes.empty();
    const bool leaf = IsLeaf(n, depth, minBucket, maxBucket);
    if ((leaf || (leftExtent == 0 && rightExtent == 0)) && !(top && !leaf)) SortByStart(in, in + n);
    if (leaf) return AddNode(in, n, 0);

    U64 rangeStart = leftExtent;
    U64 rangeEnd = rightExtent;
    if (leftExtent == 0 && rightExtent == 0) {
        rangeStart = in[0].start;
        rangeEnd = 0;
        for (qsizetype k = 0; k < n; k++)
            rangeEnd = std::max(rangeEnd, in[k].stop);
    }
    const U64 center = in[n / 2].start;
    // The intervals that contain the centre stay in order at the front of in; the others go to
    // spare, those left of the centre first.
    qsizetype leftCount = 0, here = 0;
    for (qsizetype k = 0; k < n; k++)
        leftCount += in[k].stop < center ? 1 : 0;
    CInterval* left = spare;
    CInterval* right = spare + leftCount;
    for (qsizetype k = 0; k < n; k++) {
        const CInterval& i = in[k];
        if (i.stop < center)
            *left++ = i;
        else if (i.start > center)
            *right++ = i;
        else
            in[here++] = i;
    }
    const qsizetype rightCount = qsizetype(right - spare) - leftCount;
    const U32 index = AddNode(in, here, center);
    if (leftCount > 0) {
        const U32 child = BuildNode(spare, in, leftCount, depth, minBucket, rangeStart, center, int(kMaxBucket));
        m_nodes[index].left = child;
    }
    if (rightCount > 0) {
        const U32 child = BuildNode(spare + leftCount, in + leftCount, rightCount, depth, minBucket, center,
                                    rangeEnd, int(kMaxBucket));
        m_nodes[index].right = child;
    }
    return index;
}

void CIntervalTree::Query(U64 start, U64 stop, QIntervals& out) const
{
    if (!m_nodes.empty()) QueryNode(0, start, stop, out);
}

// A node's intervals are ordered by start, so a scan ends at the first that starts past the query.
void CIntervalTree::QueryNode(U32 index, U64 start, U64 stop, QIntervals& out) const
{
    const CNodeData& node = m_nodes[index];
    const CInterval* intervals = m_intervals.data() + node.first;
    for (U32 k = 0; k < node.count; k++) {
        const CInterval& i = intervals[k];
        if (i.start > stop) break;
        if (i.stop >= start) out.append(i);
    }
    if (node.left != kNone && start <= node.center) QueryNode(node.left, start, stop, out);
    if (node.right != kNone && stop >= node.center) QueryNode(node.right, start, stop, out);
}

bool CIntervalTree::QueryLastAt(U64 point, CInterval* last) const
{
    return !m_nodes.empty() && QueryLastAtNode(0, point, last);
}

bool CIntervalTree::QueryLastAtNode(U32 index, U64 point, CInterval* last) const
{
    const CNodeData& node = m_nodes[index];
    if (node.right != kNone && point >= node.center && QueryLastAtNode(node.right, point, last)) return true;
    if (node.left != kNone && point <= node.center && QueryLastAtNode(node.left, point, last)) return true;
    const CInterval* first = m_intervals.data() + node.first;
    const CInterval* end = std::upper_bound(first, first + node.count, point,
                                            [](U64 p, const CInterval& i) { return p < i.start; });
    while (end != first) {
        --end;
        if (end->stop >= point) {
            *last = *end;
            return true;
        }
    }
    return false;
}
