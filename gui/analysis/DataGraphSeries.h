#pragma once

#include "app/Types.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

// The points and statistics of one sampled expression of the data graph, with its display state.
// The signal is a step function: a point holds its value until the next one, and a run of equal
// values keeps only its first and its latest sample. Times are microseconds from the data graph's
// time origin. The points change only through the members below (a minimum and maximum kept per
// block of points depends on it). A plain value type; GUI thread only.
class CDataGraphSeries
{
public:
    // A point of the step function. Time and value lie side by side: a walk over the points that
    // looks at a point reads one place in memory, not one in a list of times and another in a list
    // of values.
    struct POINT
    {
        U64 time;
        double value;
    };

    // Points kept before DropOldest removes this many from the front.
    static constexpr int kDropCount = 10000;
    // Values closer than this are equal (1e-15 as a float).
    static constexpr double kEqualEpsilon = double(1e-15f);
    static constexpr double kChangeStart = 3.4028234663852886e+38;
    static constexpr double kRangeStart = 1.7976931348623157e+308;
    // Points a kept minimum and maximum cover; dropping points drops whole blocks.
    static constexpr qsizetype kBlockPoints = 40;
    // Blocks a second kept minimum and maximum covers: a column of a few hundred points folds a
    // few of those, not every block.
    static constexpr qsizetype kMidBlocks = 5;
    // Blocks a third kept minimum and maximum covers, for ranges of many points.
    static constexpr qsizetype kSuperBlocks = 25;
    static_assert(kSuperBlocks % kMidBlocks == 0);
    static_assert(kDropCount % (kBlockPoints * kSuperBlocks) == 0);
    // Points in a cache line of 64 bytes.
    static constexpr qsizetype kLinePoints = qsizetype(64 / sizeof(POINT));

    // Empties the points and the statistics; colour, indicator, visibility, scale and the value
    // range stay.
    void ClearData();
    // ClearData, then the value range and the vertical scale as after construction.
    void Reset();
    // Appends a sample; false (nothing changes) when the time is not after the last point's.
    bool AddPoint(U64 time, double value);
    // Room for count more points without a move of the lists, by doubling: AddPoint grows them in
    // small steps from empty, each a move of every point so far. The points stay as they are.
    void ReserveMore(qsizetype count);
    // Removes the first kDropCount points when there are more; the statistics stay.
    void DropOldest();

    // The value the step function holds at a time (the first value before the first point); 0.0
    // when empty.
    double GetValueAt(double time) const;
    // {minimum, maximum} of the values in [from, to]; the value held there when no point lies in
    // it; {0.0, 0.0} when empty.
    std::pair<double, double> GetMinMax(double from, double to) const;
    // GetMinMax for the LowerBound answers of from and to.
    std::pair<double, double> GetMinMaxOfBounds(qsizetype fromBound, qsizetype toBound) const;
    // Of GetMinMax, the member with the larger magnitude (the maximum on a tie).
    double GetPeak(double from, double to) const;
    // Index of the last point at or before a time; -1 when none.
    int FindIndex(double time) const;
    // FindIndex for the LowerBound answer of the time.
    int IndexOfBound(qsizetype bound, double time) const
    {
        if (bound < m_points.size() && double(m_points.constData()[bound].time) == time) return int(bound);
        return int(bound - 1);
    }
    // Index of the first point whose time is not before the argument (the size when none). The
    // search goes forward from hint when every point before it is earlier, as for a walk that
    // passes its last answer; else it searches everything.
    qsizetype LowerBound(double time, qsizetype hint = 0) const;
    // LowerBound for a walk whose answer mostly lies within a few points of the hint: those are
    // looked at first, inline.
    qsizetype LowerBoundNear(double time, qsizetype hint) const
    {
        const qsizetype n = m_points.size();
        const POINT* points = m_points.constData();
        if (hint <= 0 || hint > n || !(double(points[hint - 1].time) < time)) return LowerBound(time, hint);
        for (qsizetype i = hint, end = std::min(n, hint + 4); i < end; ++i)
            if (!(double(points[i].time) < time)) return i;
        return LowerBound(time, hint);
    }
    // LowerBoundNear that first tries guess, where a walk over columns of a steady number of
    // points finds its next answer.
    qsizetype LowerBoundGuess(double time, qsizetype hint, qsizetype guess) const
    {
        // A few points either side of the guess, in its cache line, before a search.
        const qsizetype n = m_points.size();
        if (guess >= 2 && guess < n) {
            const POINT* points = m_points.constData();
            const auto before = [&](qsizetype i) { return double(points[i].time) < time; };
            if (before(guess - 1)) {
                for (qsizetype i = guess, end = std::min(n, guess + 3); i < end; ++i)
                    if (!before(i)) return i;
            } else {
                for (qsizetype i = guess - 1, end = std::max<qsizetype>(0, guess - 3); i > end; --i)
                    if (before(i - 1)) return i;
            }
        }
        return LowerBoundNear(time, hint);
    }
    // Asks memory ahead for what a walk's LowerBoundGuess and GetMinMaxOfBounds near a point
    // will read: the point, the one before it (whose value is held at the column's end, mostly),
    // its block's kept pair and, while the last folds had to read the points at their ends, the
    // points of its block. A walk over columns of many points reads each column's end in memory far
    // from the last one's, and would otherwise wait for those lines one after the other.
    void Prefetch(qsizetype index) const
    {
        if (index < 0 || index >= m_points.size()) return;
        const POINT* points = m_points.constData();
        __builtin_prefetch(points + index);
        if (index > 0) __builtin_prefetch(points + index - 1);
        const qsizetype block = index / kBlockPoints;
        if (size_t(block) < m_blockLow.size()) {
            __builtin_prefetch(m_blockLow.data() + block);
            __builtin_prefetch(m_blockHigh.data() + block);
        }
        if (!m_endsRead) return;
        const qsizetype first = block * kBlockPoints;
        const qsizetype end = std::min(m_points.size(), first + kBlockPoints);
        for (qsizetype i = first; i < end; i += kLinePoints)
            __builtin_prefetch(points + i);
    }
    double GetLastValue() const;
    double GetPrevValue() const;
    U64 GetPrevTime() const;
    // Range minimum and maximum over the points from the one at fromTime (every point for 0) to the
    // last; unchanged when no point is there. The range is kept as points arrive; a new fromTime
    // or dropped points fold it anew from the kept blocks, never from every point.
    void UpdateValueRange(U64 fromTime);
    // Equal for two looks only while the points stayed the same: a copy or a move (both sides)
    // numbers the series anew, and every change of the points counts.
    std::pair<U64, U64> GetPointsStamp() const { return {m_stamp.series, m_stamp.changes}; }
    // Equal for two looks while points only arrived through AddPoint: every point of the earlier
    // look but its last one is still there, unchanged and at the same index (AddPoint changes only
    // the last point and appends). Clearing, dropping, a copy or a move change it.
    std::pair<U64, U64> GetAppendStamp() const { return {m_stamp.series, m_stamp.rewrites}; }

    // The points, oldest first, in strictly increasing time.
    const QList<POINT>& GetPoints() const { return m_points; }

    double minimum = 0;
    double maximum = 0;
    double smallestChange = kChangeStart;
    double largestChange = -kChangeStart;
    double average = 0;
    // Time up to which the average holds; each new point adds only the time after it.
    U64 averagedUntil = 0;
    bool valid = true;
    U64 changeCount = 0;
    double rangeMinimum = kRangeStart;
    double rangeMaximum = -kRangeStart;
    QColor color = QColor(Qt::transparent);
    QRect indicatorRect;
    QStringList indicatorLines;
    bool visible = true;
    bool indicatorShown = true;
    double verticalScale = 1.0;

private:
    class CStamp
    {
    public:
        CStamp() : series(Next()) {}
        CStamp(const CStamp&) : series(Next()) {}
        CStamp(CStamp&& other) noexcept : series(Next()) { other.series = Next(); }
        CStamp& operator=(const CStamp& other)
        {
            if (this != &other) series = Next();
            return *this;
        }
        CStamp& operator=(CStamp&& other) noexcept
        {
            if (this != &other) {
                series = Next();
                other.series = Next();
            }
            return *this;
        }
        ~CStamp() = default;

        U64 series;
        U64 changes = 0;
        // Changes other than those of AddPoint.
        U64 rewrites = 0;

    private:
        // A number no series had before, from any thread.
        static U64 Next();
    };

    void UpdateStatistics(U64 time, double value);
    void KeepValueRange(U64 time, double value);
    // Fits the kept block minimums and maximums to the points: those of blocks no longer whole
    // go, those of newly whole blocks come.
    void KeepBlocks()
    {
        // Mostly the blocks fit already.
        if (size_t(m_points.size() / kBlockPoints) != m_blockLow.size()) KeepBlocksChanged();
    }
    void KeepBlocksChanged();
    // Fits the minimums and maximums kept per run of blocks (lows and highs) to the kept blocks.
    void KeepRuns(qsizetype blocks, std::vector<double>* lows, std::vector<double>* highs);
    // Reads the next page of the points and of each list of kept blocks that has moved.
    void ReadMovedPages();

    // Reads one byte of each memory page of a list that moved (grown into new memory, copied on a
    // write), one page per call, until every page was read once. On some machines (virtual ones
    // above all) the first read of a page after its list moved costs microseconds; a paint of many
    // points reads nearly every page of the lists, and the first paint after a move would pay for
    // all of them at once. Read as points arrive, the cost is spread over the appends.
    class CPageReader
    {
    public:
        // Inline: every append asks, and mostly every page was read.
        void ReadNext(const void* data, size_t bytes)
        {
            if (data != m_at) {
                m_at = static_cast<const char*>(data);
                m_read = 0;
            }
            if (m_read >= bytes) return;
            // Through volatile: the load is the point.
            (void)*static_cast<const volatile char*>(m_at + m_read);
            m_read += kPageBytes;
        }

    private:
        static constexpr size_t kPageBytes = 4096;
        // The list's data when last seen, and how many of its bytes were read since it moved.
        const char* m_at = nullptr;
        size_t m_read = 0;
    };

    // Folds the values of the points from .. end-1 into low and high as a scan of them in order
    // would (std::min and std::max: NaN skipped, the first of equal values kept), from the kept
    // minimums and maximums of the whole blocks, runs of blocks and super blocks in the range and
    // the points of those of its ends whose block's kept pair does not lie inside the middle's
    // answer.
    void FoldValues(qsizetype from, qsizetype end, double* low, double* high) const;

    QList<POINT> m_points;
    // Minimum and maximum of each whole block of kBlockPoints points, from the first point, and
    // the time of the block's first point.
    std::vector<U64> m_blockTime;
    std::vector<double> m_blockLow;
    std::vector<double> m_blockHigh;
    // Minimum and maximum of each whole run of kMidBlocks kept blocks, from the first block.
    std::vector<double> m_midLow;
    std::vector<double> m_midHigh;
    // Minimum and maximum of each whole run of kSuperBlocks kept blocks, from the first block.
    std::vector<double> m_superLow;
    std::vector<double> m_superHigh;

    // For the points and the seven block lists.
    CPageReader m_pageReaders[8];

    // Whether the last FoldValues that had whole blocks to fold read the points of an end as well.
    mutable bool m_endsRead = true;

    // The fromTime rangeMinimum and rangeMaximum hold for, while m_rangeKept.
    U64 m_rangeFrom = 0;
    bool m_rangeKept = false;
    CStamp m_stamp;
};
