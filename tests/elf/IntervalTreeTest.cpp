/*
 * Checks CIntervalTree from three sides: its node structure, its query results and its copies. One
 * test flattens the tree and a simple recursive model of the build into number streams, which must
 * match exactly, order of equal starts included. Others use evenly spaced lists whose split can be
 * worked out by hand, or compare random queries with a linear scan. Interval ends are inclusive,
 * and stop = start - 1 stands for an empty interval. The constructor may reorder the list it is
 * given, so tests that need the input order copy it first.
 */
#include "elf/IntervalTree.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

namespace {

// count intervals of width 0x10 starting 0x20 apart, in reverse order so the build has to sort.
QIntervals Spaced(int count, U64 base = 0x10000)
{
    QIntervals list;
    for (int i = count - 1; i >= 0; --i)
        list.append({base + U64(i) * 0x20, base + U64(i) * 0x20 + 0xF, U64(i)});
    return list;
}

// Both ends of a query are inclusive, so passing x twice asks for the intervals that contain x.
// The order of the result is the tree's own, which some tests rely on.
QIntervals PointQuery(const CIntervalTree& tree, U64 x)
{
    QIntervals out;
    tree.Query(x, x, out);
    return out;
}

bool SortedByStart(std::span<const CInterval> list)
{
    return std::is_sorted(list.begin(), list.end(),
                          [](const CInterval& a, const CInterval& b) { return a.start < b.start; });
}

// Every interval sits in exactly one node and on the right side of each centre above it.
int CheckNode(const CIntervalTree::CNode& node, U64 lo, U64 hi)
{
    // Adds up the intervals of this node and its subtrees. The caller compares the sum with the
    // input size, which shows up lost or duplicated intervals.
    int count = int(node.GetIntervals().size());
    EXPECT_TRUE(SortedByStart(node.GetIntervals()));
    for (const CInterval& i : node.GetIntervals()) {
        EXPECT_GE(i.start, lo);
        EXPECT_LE(i.start, hi);
        // A leaf reports centre 0 whatever it holds, so the rule that intervals contain the centre
        // applies just to nodes with a child.
        if (node.GetLeft() || node.GetRight()) {
            EXPECT_LE(i.start, node.GetCenter());
            EXPECT_GE(i.stop, node.GetCenter());
        }
    }
    if (node.GetLeft()) {
        for (const CInterval& i : node.GetLeft()->GetIntervals())
            EXPECT_LT(i.stop, node.GetCenter());
        count += CheckNode(*node.GetLeft(), lo, node.GetCenter());
    }
    if (node.GetRight()) {
        for (const CInterval& i : node.GetRight()->GetIntervals())
            EXPECT_GT(i.start, node.GetCenter());
        count += CheckNode(*node.GetRight(), node.GetCenter(), hi);
    }
    return count;
}

// The layout as a build that gives every node its own lists makes it, written out node by node
// (centre, intervals, then the left and the right subtree; "-" for none).
void ReferenceLayout(QIntervals intervals, int depth, int minBucket, U64 leftExtent, U64 rightExtent,
                     int maxBucket, QList<U64>& out)
{
    // std::sort isn't stable, so the order of equal starts depends on the algorithm and the
    // incoming order. The model therefore has to sort at the same points as the build, even where
    // a list is sorted already.
    auto sortByStart = [](QIntervals& list) {
        std::sort(list.begin(), list.end(),
                  [](const CInterval& a, const CInterval& b) { return a.start < b.start; });
    };
    auto append = [&out](U64 center, const QIntervals& list) {
        out << center << U64(list.size());
        for (const CInterval& i : list)
            out << i.start << i.stop << i.value;
    };
    // The depth is lowered before the test, so a depth of 1 makes the top a leaf however many
    // intervals it has: the 70-interval case gives one leaf although its minBucket is 64.
    --depth;
    if (depth <= 0 || (intervals.size() < minBucket && intervals.size() < maxBucket)) {
        sortByStart(intervals);
        append(0, intervals);
        out << ~0ull << ~0ull;
        return;
    }
    // Extents of 0 and 0 mean "not known": the list is sorted and its range measured. With other
    // extents no sort happens here, so the centre comes from the middle of the list as it stands.
    U64 rangeStart = leftExtent, rangeEnd = rightExtent;
    if (leftExtent == 0 && rightExtent == 0) {
        sortByStart(intervals);
        rangeStart = intervals.first().start;
        // Sorting by start puts the lowest start first but says nothing about stops, as an early
        // interval can reach furthest; hence the scan for the maximum.
        rangeEnd = 0;
        for (const CInterval& i : intervals)
            rangeEnd = std::max(rangeEnd, i.stop);
    }
    const U64 center = intervals[intervals.size() / 2].start;
    QIntervals left, right, here;
    // The stop is tested first, so an empty interval that starts at the centre goes left: {5, 4}
    // with centre 5 has 4 < 5. A list of nothing but such intervals never shrinks, and the depth
    // limit is what ends the recursion. The pass keeps the relative order within each part.
    for (const CInterval& i : intervals)
        (i.stop < center ? left : i.start > center ? right : here).append(i);
    append(center, here);
    // An empty side is written as a marker and not recursed into, so first() and the middle
    // element are not taken from an empty child list. The caller's maxBucket counts at the top
    // level; subtrees use kMaxBucket.
    if (left.isEmpty())
        out << ~0ull;
    else
        ReferenceLayout(left, depth, minBucket, rangeStart, center, CIntervalTree::kMaxBucket, out);
    if (right.isEmpty())
        out << ~0ull;
    else
        ReferenceLayout(right, depth, minBucket, center, rangeEnd, CIntervalTree::kMaxBucket, out);
}

// Writes the real tree in the same order and with the same markers as ReferenceLayout, so the two
// streams can be compared number by number.
void Layout(const CIntervalTree::CNode& node, QList<U64>& out)
{
    out << node.GetCenter() << U64(node.GetIntervals().size());
    for (const CInterval& i : node.GetIntervals())
        out << i.start << i.stop << i.value;
    for (const std::optional<CIntervalTree::CNode>& child : {node.GetLeft(), node.GetRight()}) {
        if (child)
            Layout(*child, out);
        else
            out << ~0ull;
    }
}

} // namespace

TEST(IntervalTree, LayoutIsThatOfTheNodeByNodeBuild)
{
    // Many equal starts and empty intervals: the order of equals in each node is part of the
    // layout. Small buckets and starts at 0 give deep trees and subtrees whose extents are 0 and 0.
    struct Case
    {
        int count;
        // Starts are drawn from 0 up to but not including this value. A span far below count
        // forces equal starts: 3000 intervals over 3 starts share each about a thousand times.
        U32 startSpan;
        int depth;
        int minBucket;
        int maxBucket;
        U64 leftExtent;
        U64 rightExtent;
    } cases[] = {
        {5000, 0x400, CIntervalTree::kDepth, CIntervalTree::kMinBucket, CIntervalTree::kMaxBucket, 0, 0},
        {5000, 0x100000, CIntervalTree::kDepth, CIntervalTree::kMinBucket, CIntervalTree::kMaxBucket, 0, 0},
        {3000, 0x40, 30, 2, 2, 0, 0},
        {3000, 3, 30, 1, 1, 0, 0},
        {600, 0x1000, 4, 8, 8, 0x10, 0x2000},
        {70, 0x20, 1, 64, 512, 0, 0},
    };
    QRandomGenerator random(7);
    for (const Case& c : cases) {
        QIntervals list;
        for (int i = 0; i < c.count; ++i) {
            const U64 start = random.bounded(c.startSpan);
            // One interval in seven is made empty. Start 0 is left out because 0 - 1 would wrap to
            // the largest U64 and cover everything.
            const U64 stop = i % 7 == 0 && start > 0 ? start - 1 : start + random.bounded(0x200);
            list.append({start, stop, U64(i)});
        }
        QIntervals reference = list;
        QList<U64> want;
        // The list goes in by value, so reference keeps the input order here. The sort that
        // follows then starts from the same sequence as the tree's top-level sort and leaves equal
        // starts in the same order.
        ReferenceLayout(reference, c.depth, c.minBucket, c.leftExtent, c.rightExtent, c.maxBucket, want);
        std::sort(reference.begin(), reference.end(),
                  [](const CInterval& a, const CInterval& b) { return a.start < b.start; });
        const CIntervalTree tree(list, c.depth, c.minBucket, c.leftExtent, c.rightExtent, c.maxBucket);
        QList<U64> got;
        Layout(tree.Root(), got);
        EXPECT_EQ(got, want) << c.count << " intervals over " << c.startSpan;
        // The caller's list comes back sorted by start as the top sorts it, or as it was.
        if (c.leftExtent == 0 && c.rightExtent == 0) {
            EXPECT_EQ(list, reference) << c.count << " intervals over " << c.startSpan;
        }
    }
}

TEST(IntervalTree, SixtyThreeIntervalsMakeOneSortedLeaf)
{
    QIntervals list = Spaced(63);
    const CIntervalTree tree(list);
    EXPECT_EQ(tree.Root().GetIntervals().size(), 63u);
    EXPECT_TRUE(SortedByStart(tree.Root().GetIntervals()));
    EXPECT_FALSE(tree.Root().GetLeft());
    EXPECT_FALSE(tree.Root().GetRight());
    EXPECT_EQ(tree.Root().GetCenter(), 0u);
}

// The middle index is 64 / 2 = 32, so the centre is 0x10000 + 32 * 0x20 = 0x10400. Intervals 0 to
// 31 end below it and 33 to 63 start above it, which gives 32 + 1 + 31.
TEST(IntervalTree, SixtyFourIntervalsSplitAtTheThirtyThirdStart)
{
    QIntervals list = Spaced(64);
    const CIntervalTree tree(list);
    const CIntervalTree::CNode root = tree.Root();
    EXPECT_EQ(root.GetCenter(), 0x10000u + 32 * 0x20);
    ASSERT_TRUE(root.GetLeft());
    ASSERT_TRUE(root.GetRight());
    EXPECT_EQ(root.GetIntervals().size(), 1u); // the interval that starts at the centre
    EXPECT_EQ(root.GetLeft()->GetIntervals().size(), 32u);
    EXPECT_EQ(root.GetRight()->GetIntervals().size(), 31u);
    EXPECT_EQ(CheckNode(root, 0, ~0ull), 64);
}

TEST(IntervalTree, IntervalsTouchingTheCentreStayInTheNode)
{
    QIntervals list = Spaced(64);
    const U64 center = 0x10000 + 32 * 0x20;
    list.append({center - 0x8, center, 1000}); // stop equals the centre
    list.append({center, center + 0x4, 1001}); // start equals the centre
    // 66 intervals: the start at index 33 is the centre again.
    const CIntervalTree tree(list);
    ASSERT_EQ(tree.Root().GetCenter(), center);
    QList<U64> values;
    for (const CInterval& i : tree.Root().GetIntervals())
        values.append(i.value);
    EXPECT_TRUE(values.contains(1000));
    EXPECT_TRUE(values.contains(1001));
}

TEST(IntervalTree, NestedIntervalsComeOutsideInWhateverThePlacement)
{
    const CInterval outer{0x100, 0x1FE, 1};
    const CInterval middle{0x120, 0x15E, 2};
    const CInterval inner{0x130, 0x13E, 3};
    // The filler counts take the list from one leaf to many nodes, so the three nested intervals
    // land in differing places while the order of the result has to stay the same.
    for (int fillers : {0, 30, 61, 62, 100, 700, 3000}) {
        QIntervals list = {inner, middle, outer};
        QRandomGenerator random(U32(fillers) + 1);
        for (int i = 0; i < fillers; ++i) {
            const U64 start = random.bounded(0x4000);
            if (start <= 0x1FE) continue; // fillers never cover the query point
            list.append({start, start + random.bounded(0x40), U64(100 + i)});
        }
        std::shuffle(list.begin(), list.end(), std::mt19937(U32(fillers)));
        const CIntervalTree tree(list);
        const QIntervals found = PointQuery(tree, 0x134);
        EXPECT_EQ(found, QIntervals({outer, middle, inner})) << fillers << " fillers";
    }
}

TEST(IntervalTree, PointQueryBoundaries)
{
    for (int count : {5, 64, 1000}) {
        QIntervals list = Spaced(count);
        // Its start lies above all the spaced intervals, so a hit at 0x5000000 or 0x4FFFFFF could
        // come from this one alone. The first point is past its stop, the second before its start.
        list.append({0x5000000, 0x5000000 - 1, 77}); // stop = start - 1: contains nothing
        const CIntervalTree tree(list);
        EXPECT_TRUE(PointQuery(tree, 0xFFFF).isEmpty()) << count;
        // 0x1000F is the inclusive stop of interval 0; the next one starts at 0x10020.
        const QIntervals atStop = PointQuery(tree, 0x1000F);
        ASSERT_EQ(atStop.size(), 1) << count;
        EXPECT_EQ(atStop[0].value, 0u);
        EXPECT_TRUE(PointQuery(tree, 0x10010).isEmpty()) << count; // the gap between two
        EXPECT_TRUE(PointQuery(tree, 0x5000000).isEmpty()) << count;
        EXPECT_TRUE(PointQuery(tree, 0x4FFFFFF).isEmpty()) << count;
    }
    QIntervals none;
    const CIntervalTree empty(none);
    EXPECT_TRUE(PointQuery(empty, 0).isEmpty());
    EXPECT_TRUE(PointQuery(CIntervalTree(), 0x1234).isEmpty());
}

TEST(IntervalTree, AgreesWithALinearScan)
{
    QRandomGenerator random(42);
    // The sizes sit on both sides of 64 and 512, where a change in bucket handling would show.
    for (int count : {10, 63, 64, 65, 511, 512, 513, 5000}) {
        QIntervals list;
        for (int i = 0; i < count; ++i) {
            const U64 start = random.bounded(0x100000);
            list.append({start, start + random.bounded(0x2000), U64(i)});
        }
        // Taken before the build, because the constructor sorts list in place.
        const QIntervals input = list;
        const CIntervalTree tree(list);
        EXPECT_EQ(CheckNode(tree.Root(), 0, ~0ull), count);
        for (int q = 0; q < 200; ++q) {
            // Points run past the highest possible stop, 0x101FFE, so some queries must find
            // nothing.
            const U64 a = random.bounded(0x110000);
            const U64 b = a + (q % 2 ? random.bounded(0x800) : 0);
            QIntervals found;
            tree.Query(a, b, found);
            QList<U64> got;
            for (const CInterval& i : found)
                got.append(i.value);
            QList<U64> want;
            for (const CInterval& i : input) {
                // Two closed ranges overlap when each one starts no later than the other ends.
                if (i.stop >= a && i.start <= b) want.append(i.value);
            }
            // A point query's last interval, found without the list.
            CInterval last;
            // Odd rounds can draw a length of 0 as well, so the test is on the ends and not on q.
            if (a == b) {
                ASSERT_EQ(tree.QueryLastAt(a, &last), !found.isEmpty()) << count << " intervals, point " << a;
                if (!found.isEmpty()) {
                    ASSERT_EQ(last, found.last()) << count << " intervals, point " << a;
                }
            }
            // Just the set of values is compared here, not their order. An interval reported twice
            // still fails, since the lists would differ in length.
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            ASSERT_EQ(got, want) << count << " intervals, query " << a << ".." << b;
        }
    }
}

TEST(IntervalTree, CopiesAreDeepAndOutliveTheSource)
{
    QIntervals list = Spaced(2000);
    auto source = std::make_unique<CIntervalTree>(list);
    const QIntervals before = PointQuery(*source, 0x10000 + 1500 * 0x20 + 3);
    ASSERT_EQ(before.size(), 1);

    CIntervalTree copy(*source);
    CIntervalTree assigned;
    assigned = *source;
    QIntervals other = Spaced(3, 0x900000);
    CIntervalTree replaced(other);
    replaced = *source; // frees the old subtrees
    // The source is destroyed before the copies are queried, so a node still shared with it would
    // be read after being freed.
    source.reset();

    for (const CIntervalTree* tree : {&copy, &assigned, &replaced}) {
        EXPECT_EQ(PointQuery(*tree, 0x10000 + 1500 * 0x20 + 3), before);
        // 0x900000 was covered by the tree that replaced held before the assignment; a hit would
        // mean old nodes had survived.
        EXPECT_TRUE(PointQuery(*tree, 0x900000).isEmpty());
        EXPECT_EQ(CheckNode(tree->Root(), 0, ~0ull), 2000);
    }
    copy = copy; // self-assignment keeps the tree
    EXPECT_EQ(PointQuery(copy, 0x10000 + 1500 * 0x20 + 3), before);
}
