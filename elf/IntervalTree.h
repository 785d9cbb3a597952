#pragma once

#include "app/Types.h"
#include "elf/ELF_Arena.h"

#include <QList>

#include <optional>
#include <span>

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
// query lists the enclosing one first. The nodes and their intervals live in two arrays (a node's
// intervals, then those of its left and right subtrees), not in an allocation per node.
class CIntervalTree
{
    struct CNodeData;

public:
    enum
    {
        kDepth = 16,
        kMinBucket = 64,
        kMaxBucket = 512,
    };

    // One node of a tree, valid while the tree is.
    class CNode
    {
    public:
        U64 GetCenter() const;
        // The intervals that contain the centre, ascending start (all of a leaf's).
        std::span<const CInterval> GetIntervals() const;
        std::optional<CNode> GetLeft() const;
        std::optional<CNode> GetRight() const;

    private:
        friend class CIntervalTree;
        CNode(const CIntervalTree* tree, U32 index) : m_tree(tree), m_index(index) {}
        const CNodeData* Data() const;

        const CIntervalTree* m_tree;
        U32 m_index; // kNone: the empty tree's root
    };

    CIntervalTree() = default;
    // Reorders the caller's intervals. Extents 0 and 0 mark the top call.
    CIntervalTree(QIntervals& intervals, int depth = kDepth, int minBucket = kMinBucket, U64 leftExtent = 0,
                  U64 rightExtent = 0, int maxBucket = kMaxBucket);
    // The same over the n intervals at the caller's array, which the tree does not keep.
    CIntervalTree(CInterval* intervals, qsizetype n, int depth = kDepth, int minBucket = kMinBucket,
                  U64 leftExtent = 0, U64 rightExtent = 0, int maxBucket = kMaxBucket);

    // Appends every interval that overlaps [start, stop]: a node's (ascending start), then its
    // left subtree's, then its right subtree's.
    void Query(U64 start, U64 stop, QIntervals& out) const;
    // The interval Query(point, point) would append last, without building the list; false where
    // none contains the point.
    bool QueryLastAt(U64 point, CInterval* last) const;

    CNode Root() const { return CNode(this, m_nodes.empty() ? kNone : 0); }

private:
    static constexpr U32 kNone = 0xFFFFFFFF;

    struct CNodeData
    {
        U64 center;
        U32 first; // in m_intervals
        U32 count;
        U32 left; // kNone where there is no subtree
        U32 right;
    };

    // A node over n intervals at in (spare as large, for its subtrees' intervals); its index.
    U32 BuildNode(CInterval* in, CInterval* spare, qsizetype n, int depth, int minBucket, U64 leftExtent,
                  U64 rightExtent, int maxBucket);
    U32 AddNode(const CInterval* intervals, qsizetype n, U64 center);
    void QueryNode(U32 index, U64 start, U64 stop, QIntervals& out) const;
    bool QueryLastAtNode(U32 index, U64 point, CInterval* last) const;

    ELF_LARGE_VECTOR<CNodeData> m_nodes;
    ELF_LARGE_VECTOR<CInterval> m_intervals;
};
