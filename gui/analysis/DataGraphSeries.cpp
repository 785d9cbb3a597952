#include "gui/analysis/DataGraphSeries.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

bool SeriesValuesEqual(double a, double b)
{
    return std::fabs(a - b) < CDataGraphSeries::kEqualEpsilon;
}

} // namespace

U64 CDataGraphSeries::CStamp::Next()
{
    static std::atomic<U64> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void CDataGraphSeries::ClearData()
{
    ++m_stamp.changes;
    ++m_stamp.rewrites;
    m_points.clear();
    minimum = 0;
    maximum = 0;
    smallestChange = kChangeStart;
    largestChange = -kChangeStart;
    average = 0;
    averagedUntil = 0;
    changeCount = 0;
    valid = true;
    m_rangeKept = false;
    m_blockTime.clear();
    m_blockLow.clear();
    m_blockHigh.clear();
    m_midLow.clear();
    m_midHigh.clear();
    m_superLow.clear();
    m_superHigh.clear();
}

void CDataGraphSeries::Reset()
{
    ClearData();
    rangeMinimum = kRangeStart;
    rangeMaximum = -kRangeStart;
    verticalScale = 1.0;
}

bool CDataGraphSeries::AddPoint(U64 time, double value)
{
    // Read through a const view: the list is not checked for sharing on every look.
    const QList<POINT>& read = m_points;
    const qsizetype n = read.size();
    if (n != 0) {
        if (read.last().time >= time) return false;
        if (SeriesValuesEqual(value, read.last().value)) {
            if (n >= 2 && SeriesValuesEqual(value, read[n - 2].value)) {
                // The run grows: its latest sample moves.
                m_points.last().time = time;
                ++m_stamp.changes;
                KeepValueRange(time, value);
                ReadMovedPages();
                return true;
            }
        } else {
            // A run ended by its latest sample keeps only its first point.
            if (n >= 2 && read[n - 1].value == read[n - 2].value) {
                m_points.removeLast();
                KeepBlocks();
            }
            ++changeCount;
        }
    }
    m_points.append({time, value});
    ++m_stamp.changes;
    KeepBlocks();
    ReadMovedPages();
    UpdateStatistics(time, value);
    KeepValueRange(time, value);
    return true;
}

void CDataGraphSeries::ReserveMore(qsizetype count)
{
    const qsizetype need = m_points.size() + count;
    if (m_points.capacity() < need) m_points.reserve(std::max(need, 2 * m_points.capacity()));
}

void CDataGraphSeries::ReadMovedPages()
{
    m_pageReaders[0].ReadNext(m_points.constData(), size_t(m_points.size()) * sizeof(POINT));
    m_pageReaders[1].ReadNext(m_blockTime.data(), m_blockTime.size() * sizeof(U64));
    m_pageReaders[2].ReadNext(m_blockLow.data(), m_blockLow.size() * sizeof(double));
    m_pageReaders[3].ReadNext(m_blockHigh.data(), m_blockHigh.size() * sizeof(double));
    m_pageReaders[4].ReadNext(m_midLow.data(), m_midLow.size() * sizeof(double));
    m_pageReaders[5].ReadNext(m_midHigh.data(), m_midHigh.size() * sizeof(double));
    m_pageReaders[6].ReadNext(m_superLow.data(), m_superLow.size() * sizeof(double));
    m_pageReaders[7].ReadNext(m_superHigh.data(), m_superHigh.size() * sizeof(double));
}

void CDataGraphSeries::KeepBlocksChanged()
{
    const size_t whole = size_t(m_points.size() / kBlockPoints);
    const POINT* points = m_points.constData();
    if (m_blockLow.size() > whole) {
        m_blockTime.resize(whole);
        m_blockLow.resize(whole);
        m_blockHigh.resize(whole);
    }
    while (m_blockLow.size() < whole) {
        const qsizetype first = qsizetype(m_blockLow.size()) * kBlockPoints;
        double low = kRangeStart;
        double high = -kRangeStart;
        for (qsizetype i = first; i < first + kBlockPoints; ++i) {
            low = std::min(low, points[i].value);
            high = std::max(high, points[i].value);
        }
        m_blockTime.push_back(points[first].time);
        m_blockLow.push_back(low);
        m_blockHigh.push_back(high);
    }
    KeepRuns(kMidBlocks, &m_midLow, &m_midHigh);
    KeepRuns(kSuperBlocks, &m_superLow, &m_superHigh);
}

void CDataGraphSeries::KeepRuns(qsizetype blocks, std::vector<double>* lows, std::vector<double>* highs)
{
    const size_t runs = m_blockLow.size() / size_t(blocks);
    if (lows->size() > runs) {
        lows->resize(runs);
        highs->resize(runs);
    }
    while (lows->size() < runs) {
        const size_t first = lows->size() * size_t(blocks);
        double low = kRangeStart;
        double high = -kRangeStart;
        for (size_t b = first; b < first + size_t(blocks); ++b) {
            low = std::min(low, m_blockLow[b]);
            high = std::max(high, m_blockHigh[b]);
        }
        lows->push_back(low);
        highs->push_back(high);
    }
}

void CDataGraphSeries::KeepValueRange(U64 time, double value)
{
    if (!m_rangeKept) return;
    // A point not after fromTime may become the range's first point in place of an older one.
    if (time <= m_rangeFrom) {
        m_rangeKept = false;
        return;
    }
    // The order of the arguments skips NaN, as the full scan does.
    rangeMinimum = std::min(rangeMinimum, value);
    rangeMaximum = std::max(rangeMaximum, value);
}

void CDataGraphSeries::UpdateStatistics(U64 time, double value)
{
    const qsizetype n = m_points.size();
    if (n == 1) {
        minimum = value;
        maximum = value;
        average = 0;
        averagedUntil = time;
    }
    minimum = std::min(minimum, value);
    maximum = std::max(maximum, value);
    if (n < 2) return;
    const POINT& before = m_points.constData()[n - 2];
    const double previous = before.value;
    const double change = value - previous;
    largestChange = std::max(largestChange, change);
    smallestChange = std::min(smallestChange, change);
    // The value before the new point held from its time; the part up to averagedUntil is counted
    // already (a run's latest sample may have been removed above).
    const U64 from = std::max(before.time, averagedUntil);
    if (time > from) {
        average += (previous - average) * double(time - from) / double(time);
        averagedUntil = time;
    }
}

void CDataGraphSeries::DropOldest()
{
    if (m_points.size() <= kDropCount) return;
    ++m_stamp.changes;
    ++m_stamp.rewrites;
    m_points.remove(0, kDropCount);
    m_rangeKept = false;
    const auto dropped = std::ptrdiff_t(std::min(m_blockLow.size(), size_t(kDropCount / kBlockPoints)));
    m_blockTime.erase(m_blockTime.begin(), m_blockTime.begin() + dropped);
    m_blockLow.erase(m_blockLow.begin(), m_blockLow.begin() + dropped);
    m_blockHigh.erase(m_blockHigh.begin(), m_blockHigh.begin() + dropped);
    const auto droppedMids =
        std::ptrdiff_t(std::min(m_midLow.size(), size_t(kDropCount / (kBlockPoints * kMidBlocks))));
    m_midLow.erase(m_midLow.begin(), m_midLow.begin() + droppedMids);
    m_midHigh.erase(m_midHigh.begin(), m_midHigh.begin() + droppedMids);
    const auto droppedSupers =
        std::ptrdiff_t(std::min(m_superLow.size(), size_t(kDropCount / (kBlockPoints * kSuperBlocks))));
    m_superLow.erase(m_superLow.begin(), m_superLow.begin() + droppedSupers);
    m_superHigh.erase(m_superHigh.begin(), m_superHigh.begin() + droppedSupers);
}

qsizetype CDataGraphSeries::LowerBound(double time, qsizetype hint) const
{
    constexpr qsizetype kNearPoints = 8;
    const auto before = [time](U64 t) { return double(t) < time; };
    const POINT* points = m_points.constData();
    const qsizetype n = m_points.size();
    hint = std::clamp<qsizetype>(hint, 0, n);
    // The answer lies in [lo, hi].
    qsizetype lo = 0;
    qsizetype hi = n;
    const bool hinted = hint > 0 && before(points[hint - 1].time);
    if (hinted) {
        // Near the hint, steps that double from it find the answer in few cache lines; further
        // on, the blocks take over (each longer step would touch another line of the times).
        lo = hi = hint;
        for (qsizetype step = 1; hi < n && before(points[hi].time); step *= 2) {
            lo = hi + 1;
            hi = step > kNearPoints ? n : std::min(n, hi + step);
        }
    }
    // Far off, the blocks' first times narrow it to a block.
    const qsizetype firstBlock = (lo + kBlockPoints - 1) / kBlockPoints;
    const qsizetype endBlock =
        std::min(qsizetype(m_blockTime.size()), (hi + kBlockPoints - 1) / kBlockPoints);
    if (hi - lo > 2 * kBlockPoints && firstBlock < endBlock) {
        // The first block whose first time is not before the time, endBlock for none. From a
        // hint, steps that double over the blocks come first: a walk's next answer mostly lies a
        // few blocks on, where a search of all the later blocks would touch memory all over.
        qsizetype searchFrom = firstBlock;
        qsizetype searchEnd = endBlock;
        for (qsizetype step = 1; hinted && searchFrom < searchEnd; step *= 2) {
            const qsizetype probe = std::min(searchEnd - 1, searchFrom + step - 1);
            if (!before(m_blockTime[size_t(probe)])) {
                searchEnd = probe + 1;
                break;
            }
            searchFrom = probe + 1;
        }
        const qsizetype block = std::partition_point(m_blockTime.cbegin() + searchFrom,
                                                     m_blockTime.cbegin() + searchEnd, before) -
                                m_blockTime.cbegin();
        if (block < endBlock) hi = block * kBlockPoints;
        if (block > firstBlock) lo = (block - 1) * kBlockPoints + 1;
        // The block's times are asked of memory together: the search's probes depend on each
        // other and would wait for one line after the other.
        if (hi - lo <= kBlockPoints)
            for (qsizetype i = lo; i < hi; i += kLinePoints)
                __builtin_prefetch(points + i);
    }
    return std::partition_point(points + lo, points + hi, [&](const POINT& p) { return before(p.time); }) -
           points;
}

double CDataGraphSeries::GetValueAt(double time) const
{
    if (m_points.isEmpty()) return 0.0;
    const qsizetype i = LowerBound(time);
    const POINT* points = m_points.constData();
    if (i >= m_points.size()) return points[i - 1].value;
    if (i == 0 || double(points[i].time) == time) return points[i].value;
    return points[i - 1].value;
}

int CDataGraphSeries::FindIndex(double time) const
{
    return IndexOfBound(LowerBound(time), time);
}

std::pair<double, double> CDataGraphSeries::GetMinMax(double from, double to) const
{
    if (m_points.isEmpty()) return {0.0, 0.0};
    const qsizetype fromBound = LowerBound(from);
    return GetMinMaxOfBounds(fromBound, LowerBound(to, fromBound));
}

std::pair<double, double> CDataGraphSeries::GetMinMaxOfBounds(qsizetype fromBound, qsizetype toBound) const
{
    if (m_points.isEmpty()) return {0.0, 0.0};
    const qsizetype last = m_points.size() - 1;
    const qsizetype i0 = std::clamp<qsizetype>(fromBound, 0, last);
    const qsizetype end = std::clamp<qsizetype>(toBound - 1, 0, last) + 1;
    if (end <= i0) {
        const double held = m_points.constData()[end - 1].value;
        return {held, held};
    }
    double low = kRangeStart;
    double high = -kRangeStart;
    FoldValues(i0, end, &low, &high);
    return {low, high};
}

void CDataGraphSeries::FoldValues(qsizetype from, qsizetype end, double* low, double* high) const
{
    // Taking the first of equal values, as std::min and std::max do, gives the same answer whether
    // a block's kept pair or its points are folded in, and whether the points are folded one by one
    // or their parts' answers in the parts' order; NaN is skipped either way.
    const auto fold = [](double lo, double hi, double* intoLow, double* intoHigh) {
        *intoLow = std::min(*intoLow, lo);
        *intoHigh = std::max(*intoHigh, hi);
    };
    const POINT* points = m_points.constData();
    const auto scan = [&](qsizetype a, qsizetype b, double* intoLow, double* intoHigh) {
        for (qsizetype i = a; i < b; ++i)
            fold(points[i].value, points[i].value, intoLow, intoHigh);
    };
    // The kept blocks wholly inside the range: block .. endBlock-1.
    const qsizetype firstBlock = (from + kBlockPoints - 1) / kBlockPoints;
    const qsizetype endBlock = std::min(qsizetype(m_blockLow.size()), end / kBlockPoints);
    if (firstBlock >= endBlock) {
        scan(from, end, low, high);
        return;
    }
    // The middle first, in order: the kept blocks, the runs of blocks wholly inside those (run ..
    // endRun-1) and the super blocks wholly inside the runs (super .. endSuper-1).
    constexpr qsizetype kSuperRuns = kSuperBlocks / kMidBlocks;
    double midLow = kRangeStart;
    double midHigh = -kRangeStart;
    qsizetype block = firstBlock;
    qsizetype run = (block + kMidBlocks - 1) / kMidBlocks;
    const qsizetype endRun = std::min(qsizetype(m_midLow.size()), endBlock / kMidBlocks);
    if (run < endRun) {
        for (; block < run * kMidBlocks; ++block)
            fold(m_blockLow[size_t(block)], m_blockHigh[size_t(block)], &midLow, &midHigh);
        qsizetype super = (run + kSuperRuns - 1) / kSuperRuns;
        const qsizetype endSuper = std::min(qsizetype(m_superLow.size()), endRun / kSuperRuns);
        if (super < endSuper) {
            for (; run < super * kSuperRuns; ++run)
                fold(m_midLow[size_t(run)], m_midHigh[size_t(run)], &midLow, &midHigh);
            for (; super < endSuper; ++super)
                fold(m_superLow[size_t(super)], m_superHigh[size_t(super)], &midLow, &midHigh);
            run = endSuper * kSuperRuns;
        }
        for (; run < endRun; ++run)
            fold(m_midLow[size_t(run)], m_midHigh[size_t(run)], &midLow, &midHigh);
        block = endRun * kMidBlocks;
    }
    for (; block < endBlock; ++block)
        fold(m_blockLow[size_t(block)], m_blockHigh[size_t(block)], &midLow, &midHigh);
    // The points of an end change nothing when the kept pair of the block they lie in is inside the
    // middle's answer: strictly, or equal to it and not zero (equal values other than 0 and -0 are
    // the same number, and the middle's is then as good as the first of them). Those points are
    // not read: a walk over columns of many points would read them far apart in memory.
    const auto inside = [&](qsizetype b) {
        if (b >= qsizetype(m_blockLow.size())) return false;
        const double lo = m_blockLow[size_t(b)];
        const double hi = m_blockHigh[size_t(b)];
        return (lo > midLow || (lo == midLow && midLow != 0)) &&
               (hi < midHigh || (hi == midHigh && midHigh != 0));
    };
    const bool readFront = from < firstBlock * kBlockPoints && !inside(from / kBlockPoints);
    const bool readBack = endBlock * kBlockPoints < end && !inside(endBlock);
    if (readFront) scan(from, firstBlock * kBlockPoints, low, high);
    fold(midLow, midHigh, low, high);
    if (readBack) scan(endBlock * kBlockPoints, end, low, high);
    m_endsRead = readFront || readBack;
}

double CDataGraphSeries::GetPeak(double from, double to) const
{
    const std::pair<double, double> range = GetMinMax(from, to);
    return std::fabs(range.first) > std::fabs(range.second) ? range.first : range.second;
}

double CDataGraphSeries::GetLastValue() const
{
    return m_points.isEmpty() ? 0.0 : m_points.last().value;
}

double CDataGraphSeries::GetPrevValue() const
{
    return m_points.size() < 2 ? 0.0 : m_points[m_points.size() - 2].value;
}

U64 CDataGraphSeries::GetPrevTime() const
{
    return m_points.size() < 2 ? 0 : m_points[m_points.size() - 2].time;
}

void CDataGraphSeries::UpdateValueRange(U64 fromTime)
{
    if (m_rangeKept && fromTime == m_rangeFrom) return;
    const qsizetype start = fromTime == 0 ? 0 : FindIndex(double(fromTime));
    if (start < 0 || start >= m_points.size()) return;
    rangeMinimum = kRangeStart;
    rangeMaximum = -kRangeStart;
    FoldValues(start, m_points.size(), &rangeMinimum, &rangeMaximum);
    m_rangeFrom = fromTime;
    m_rangeKept = true;
}
