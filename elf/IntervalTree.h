#pragma once

#include "app/Types.h"

#include <QList>

#include <memory>

// A closed interval [start, stop] with its payload (a symbol handle or a file id). An interval
// whose stop lies below its start contains nothing.
struct CInterval
{
    U64 start = 0;
    U64 stop = 0;
    U64 value = 0;

    bool operator==(const CInterval&) const = default;
};

typedef QList<CInterval> QIntervals;

// Centred interval tree over a fixed set of intervals: a node keeps the intervals that contain its
// centre, those wholly left or right of it go to the two subtrees. Built once, then only queried.
// Of two nested intervals the enclosing one never sits deeper than the enclosed one, so a point
// query lists the enclosing one first.
class CIntervalTree
{
public:
    enum
    {
        kDepth = 16,
        kMinBucket = 64,
        kMaxBucket = 512,
    };

    CIntervalTree() = default;
    // Reorders the caller's intervals. Extents 0 and 0 mark the top call.
    CIntervalTree(QIntervals& intervals, int depth = kDepth, int minBucket = kMinBucket, U64 leftExtent = 0,
                  U64 rightExtent = 0, int maxBucket = kMaxBucket);
    // The same over the n intervals at the caller's array, which the tree does not keep.
    CIntervalTree(CInterval* intervals, qsizetype n, int depth = kDepth, int minBucket = kMinBucket,
                  U64 leftExtent = 0, U64 rightExtent = 0, int maxBucket = kMaxBucket);
    CIntervalTree(const CIntervalTree& other);
    CIntervalTree& operator=(const CIntervalTree& other);
    CIntervalTree(CIntervalTree&&) noexcept = default;
    CIntervalTree& operator=(CIntervalTree&&) noexcept = default;
    ~CIntervalTree() = default;

    // Appends every interval that overlaps [start, stop]: this node's (ascending start), then the
    // left subtree's, then the right subtree's.
    void Query(U64 start, U64 stop, QIntervals& out) const;
    // The interval Query(point, point) would append last, without building the list; false where
    // none contains the point.
    bool QueryLastAt(U64 point, CInterval* last) const;

    U64 GetCenter() const { return m_center; }
    const QIntervals& GetIntervals() const { return m_intervals; }
    const CIntervalTree* GetLeft() const { return m_left.get(); }
    const CIntervalTree* GetRight() const { return m_right.get(); }

private:
    static std::unique_ptr<CIntervalTree> BuildNode(CInterval* in, CInterval* spare, qsizetype n, int depth,
                                                    int minBucket, U64 leftExtent, U64 rightExtent);
    // Keeps the intervals that contain the centre and builds the subtrees of the others.
    void Split(CInterval* in, CInterval* spare, qsizetype n, int depth, int minBucket, U64 leftExtent,
               U64 rightExtent);

    QIntervals m_intervals;
    std::unique_ptr<CIntervalTree> m_left;
    std::unique_ptr<CIntervalTree> m_right;
    U64 m_center = 0;
};
