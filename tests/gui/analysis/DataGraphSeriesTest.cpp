// The data graph's series: points of a step function, runs of equal values, statistics and
// searches.
#include "gui/analysis/DataGraphSeries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct POINT
{
    U64 time;
    double value;
    // To the bit: a NaN equals itself, 0 and -0 differ.
    bool operator==(const POINT& o) const
    {
        return time == o.time && std::bit_cast<U64>(value) == std::bit_cast<U64>(o.value);
    }
};

void PrintTo(const POINT& p, std::ostream* os)
{
    *os << "(" << p.time << ", " << p.value << ")";
}

std::vector<POINT> Points(const CDataGraphSeries& s)
{
    std::vector<POINT> points;
    for (qsizetype i = 0; i < s.GetPoints().size(); ++i)
        points.push_back({s.GetPoints()[i].time, s.GetPoints()[i].value});
    return points;
}

// The plain answers the kept blocks must give: a search of every time, a scan of every value.
qsizetype PlainBound(const CDataGraphSeries& s, double time)
{
    return qsizetype(
        std::partition_point(s.GetPoints().cbegin(), s.GetPoints().cend(),
                             [&](const CDataGraphSeries::POINT& p) { return double(p.time) < time; }) -
        s.GetPoints().cbegin());
}

std::pair<double, double> PlainMinMax(const CDataGraphSeries& s, double from, double to)
{
    const qsizetype last = s.GetPoints().size() - 1;
    const qsizetype i0 = std::clamp<qsizetype>(PlainBound(s, from), 0, last);
    const qsizetype i1 = std::clamp<qsizetype>(PlainBound(s, to) - 1, 0, last);
    if (i1 < i0) return std::make_pair(s.GetPoints()[i1].value, s.GetPoints()[i1].value);
    double low = CDataGraphSeries::kRangeStart;
    double high = -CDataGraphSeries::kRangeStart;
    for (qsizetype i = i0; i <= i1; ++i) {
        low = std::min(low, s.GetPoints()[i].value);
        high = std::max(high, s.GetPoints()[i].value);
    }
    return std::make_pair(low, high);
}

// The value range from fromTime's point on (every point for 0) by a scan of every value.
std::pair<double, double> PlainValueRange(const CDataGraphSeries& s, U64 fromTime)
{
    const int start = fromTime == 0 ? 0 : s.FindIndex(double(fromTime));
    double low = CDataGraphSeries::kRangeStart;
    double high = -CDataGraphSeries::kRangeStart;
    for (qsizetype i = std::max(start, 0); start >= 0 && i < s.GetPoints().size(); ++i) {
        low = std::min(low, s.GetPoints()[i].value);
        high = std::max(high, s.GetPoints()[i].value);
    }
    return std::make_pair(low, high);
}

// The same numbers to the bit (0 and -0 differ); a single NaN point in a column gives a NaN bar
// (not drawn) on both paths.
bool SameBars(std::pair<double, double> a, std::pair<double, double> b)
{
    const auto same = [](double x, double y) {
        return std::bit_cast<U64>(x) == std::bit_cast<U64>(y) || (std::isnan(x) && std::isnan(y));
    };
    return same(a.first, b.first) && same(a.second, b.second);
}

// Walks the series in columns of a width as the plot walks them (each search from the last answer,
// first at the point where the last column's count of points would put it) and compares each
// column's bounds and bar with the plain answers.
void ExpectPlainColumns(const CDataGraphSeries& s, double width)
{
    const double first = double(s.GetPoints().first().time);
    const double span = double(s.GetPoints().last().time) - first;
    qsizetype bound = s.LowerBound(first - 100);
    qsizetype advance = 0;
    for (double t = first - 100; t <= first + span + 100; t += width) {
        const qsizetype next = s.LowerBoundGuess(t + width, bound, bound + advance);
        ASSERT_EQ(next, PlainBound(s, t + width)) << t;
        ASSERT_EQ(s.LowerBound(t + width, bound), next) << t;
        ASSERT_EQ(s.LowerBoundNear(t + width, bound), next) << t;
        const auto plain = PlainMinMax(s, t, t + width);
        ASSERT_TRUE(SameBars(s.GetMinMaxOfBounds(bound, next), plain))
            << "column at " << t << " wide " << width;
        ASSERT_TRUE(SameBars(s.GetMinMax(t, t + width), plain)) << t;
        advance = next - bound;
        bound = next;
    }
}

CDataGraphSeries Series(const std::vector<POINT>& samples)
{
    CDataGraphSeries s;
    for (const POINT& p : samples)
        EXPECT_TRUE(s.AddPoint(p.time, p.value)) << p.time;
    return s;
}

TEST(DataGraphSeries, ConstructionAndClearing)
{
    CDataGraphSeries s;
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.smallestChange, 3.4028234663852886e+38);
    EXPECT_EQ(s.largestChange, -3.4028234663852886e+38);
    EXPECT_EQ(s.rangeMinimum, 1.7976931348623157e+308);
    EXPECT_EQ(s.rangeMaximum, -1.7976931348623157e+308);
    EXPECT_EQ(s.color.alpha(), 0);
    EXPECT_TRUE(s.indicatorRect.isNull());
    EXPECT_TRUE(s.visible && s.indicatorShown);
    EXPECT_EQ(s.verticalScale, 1.0);
    EXPECT_EQ(s.GetLastValue(), 0.0);
    EXPECT_EQ(s.GetPrevValue(), 0.0);
    EXPECT_EQ(s.GetPrevTime(), 0u);
    EXPECT_EQ(s.GetValueAt(5), 0.0);
    EXPECT_EQ(s.GetMinMax(0, 10), std::make_pair(0.0, 0.0));
    EXPECT_EQ(s.FindIndex(5), -1);

    s = Series({{10, 1}, {20, 5}});
    s.valid = false;
    s.verticalScale = 2.0;
    s.color = Qt::red;
    s.UpdateValueRange(0);
    s.ClearData();
    EXPECT_TRUE(s.GetPoints().isEmpty() && s.GetPoints().isEmpty());
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.changeCount, 0u);
    EXPECT_EQ(s.largestChange, -3.4028234663852886e+38);
    EXPECT_EQ(s.verticalScale, 2.0);
    EXPECT_EQ(s.color, QColor(Qt::red));
    EXPECT_EQ(s.rangeMaximum, 5.0);
    s.Reset();
    EXPECT_EQ(s.verticalScale, 1.0);
    EXPECT_EQ(s.rangeMaximum, -1.7976931348623157e+308);
    EXPECT_EQ(s.color, QColor(Qt::red));
}

TEST(DataGraphSeries, SamplesBecomeStepPointsWithTheirStatistics)
{
    const struct
    {
        const char* name;
        std::vector<POINT> samples;
        std::vector<POINT> points;
        U64 changes;
        double minimum;
        double maximum;
        double smallestChange;
        double largestChange;
        double average;
    } cases[] = {
        {"a run of three, then a new value",
         {{10, 1}, {20, 1}, {30, 1}, {40, 2}},
         {{10, 1}, {40, 2}},
         1,
         1,
         2,
         0,
         1,
         0.75},
        {"a run grows by moving its latest point",
         {{10, 1}, {20, 1}, {30, 1}},
         {{10, 1}, {30, 1}},
         0,
         1,
         1,
         0,
         0,
         0.5},
        {"two equal samples", {{10, 4}, {20, 4}}, {{10, 4}, {20, 4}}, 0, 4, 4, 0, 0, 2},
        {"zero then three", {{0, 0.0}, {5, 3.0}}, {{0, 0}, {5, 3}}, 1, 0, 3, 3, 3, 0},
        {"only negative values", {{1, -3}, {2, -1}}, {{1, -3}, {2, -1}}, 1, -3, -1, 2, 2, -1.5},
        {"one sample",
         {{7, 2.5}},
         {{7, 2.5}},
         0,
         2.5,
         2.5,
         3.4028234663852886e+38,
         -3.4028234663852886e+38,
         0},
        {"values closer than 1e-15 are one run",
         {{1, 0}, {2, 5e-16}, {3, 9e-16}},
         {{1, 0}, {3, 5e-16}},
         0,
         0,
         5e-16,
         5e-16,
         5e-16,
         0},
        // The step function is 3 over [0, 1) and 1 over [1, 4): its mean is 1.5. The run's latest
        // sample at 3 is dropped when 2 arrives; the time up to 2 counts once.
        {"the average counts each interval once",
         {{0, 3}, {1, 1}, {2, 1}, {3, 1}, {4, 2}},
         {{0, 3}, {1, 1}, {4, 2}},
         2,
         1,
         3,
         -2,
         1,
         1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CDataGraphSeries s = Series(c.samples);
        EXPECT_EQ(Points(s), c.points);
        EXPECT_EQ(s.changeCount, c.changes);
        EXPECT_EQ(s.minimum, c.minimum);
        EXPECT_EQ(s.maximum, c.maximum);
        EXPECT_DOUBLE_EQ(s.smallestChange, c.smallestChange);
        EXPECT_DOUBLE_EQ(s.largestChange, c.largestChange);
        EXPECT_DOUBLE_EQ(s.average, c.average);
    }
}

TEST(DataGraphSeries, EqualAndOlderTimesAreRefused)
{
    CDataGraphSeries s = Series({{10, 1}, {20, 2}});
    const CDataGraphSeries before = s;
    EXPECT_FALSE(s.AddPoint(20, 3));
    EXPECT_FALSE(s.AddPoint(15, 2));
    EXPECT_EQ(Points(s), Points(before));
    EXPECT_EQ(s.changeCount, before.changeCount);
    EXPECT_EQ(s.maximum, before.maximum);
    EXPECT_EQ(s.average, before.average);
}

TEST(DataGraphSeries, SearchesOverTheSteps)
{
    // 10 -> 1, 20 -> 5, 30 -> -2, 40 -> 3
    CDataGraphSeries s = Series({{10, 1}, {20, 5}, {30, -2}, {40, 3}});
    const struct
    {
        double time;
        double value;
        int index;
    } at[] = {{5, 1, -1}, {10, 1, 0}, {15, 1, 0}, {20, 5, 1}, {29.5, 5, 1}, {40, 3, 3}, {99, 3, 3}};
    for (const auto& c : at) {
        EXPECT_EQ(s.GetValueAt(c.time), c.value) << c.time;
        EXPECT_EQ(s.FindIndex(c.time), c.index) << c.time;
    }
    const struct
    {
        double from;
        double to;
        double minimum;
        double maximum;
        double peak;
    } ranges[] = {
        {10, 40, -2, 5, 5},   // points 10, 20, 30 (to excludes the point at 40)
        {10, 25, 1, 5, 5},    // points 10 and 20
        {10, 41, -2, 5, 5},   // all four
        {20, 35, -2, 5, 5},   // 20 and 30
        {25, 29, 5, 5, 5},    // no point inside: the value held since 20
        {0, 5, 1, 1, 1},      // before the first point
        {50, 60, 3, 3, 3},    // after the last point
        {30, 31, -2, -2, -2}, // one point
    };
    for (const auto& c : ranges) {
        EXPECT_EQ(s.GetMinMax(c.from, c.to), std::make_pair(c.minimum, c.maximum)) << c.from << " " << c.to;
        EXPECT_EQ(s.GetPeak(c.from, c.to), c.peak) << c.from << " " << c.to;
    }
    EXPECT_EQ(Series({{1, -7}, {2, 3}}).GetPeak(0, 5), -7);
    EXPECT_EQ(s.GetLastValue(), 3);
    EXPECT_EQ(s.GetPrevValue(), -2);
    EXPECT_EQ(s.GetPrevTime(), 30u);

    s.UpdateValueRange(20);
    EXPECT_EQ(s.rangeMinimum, -2);
    EXPECT_EQ(s.rangeMaximum, 5);
    s.UpdateValueRange(35); // from the point at 30
    EXPECT_EQ(s.rangeMinimum, -2);
    EXPECT_EQ(s.rangeMaximum, 3);
    s.UpdateValueRange(5); // before the first point: unchanged
    EXPECT_EQ(s.rangeMaximum, 3);
    s.UpdateValueRange(0);
    EXPECT_EQ(s.rangeMinimum, -2);
    EXPECT_EQ(s.rangeMaximum, 5);
}

TEST(DataGraphSeries, DropOldestRemovesTenThousandPointsPastTheLimit)
{
    for (const int count : {10001, 10000}) {
        SCOPED_TRACE(count);
        CDataGraphSeries s;
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(s.AddPoint(U64(i), double(i % 2)));
        const U64 changes = s.changeCount;
        const double maximum = s.maximum;
        s.DropOldest();
        if (count == 10001) {
            ASSERT_EQ(s.GetPoints().size(), 1);
            EXPECT_EQ(s.GetPoints()[0].time, 10000u);
            EXPECT_EQ(s.GetPoints()[0].value, 0.0);
        } else {
            EXPECT_EQ(s.GetPoints().size(), 10000);
        }
        EXPECT_EQ(s.changeCount, changes);
        EXPECT_EQ(s.maximum, maximum);
    }
}

// The value range kept as points arrive equals a fresh scan of the points from fromTime's point on,
// through growing runs, ended runs, a NaN, dropped points and a fromTime past the last point.
TEST(DataGraphSeries, KeptValueRangeMatchesAFullScan)
{
    for (const U64 from : {U64(0), U64(45), U64(20005), U64(30000)}) {
        SCOPED_TRACE(from);
        CDataGraphSeries s;
        U64 t = 0;
        // Runs of three equal values, a NaN, and an extreme early enough to be dropped later.
        const auto add = [&](int count) {
            for (int i = 0; i < count; ++i, t += 10) {
                const double value = i == 17 ? std::nan("") : i == 5 && count == 3000 ? -500.0 : (i / 3) % 50;
                ASSERT_TRUE(s.AddPoint(t, value));
            }
        };
        add(8);
        s.UpdateValueRange(from);
        for (const int count : {1, 2, 40, 3000, 12000}) {
            add(count);
            s.UpdateValueRange(from);
            EXPECT_EQ(std::make_pair(s.rangeMinimum, s.rangeMaximum), PlainValueRange(s, from)) << t;
            if (s.GetPoints().size() > CDataGraphSeries::kDropCount) {
                s.DropOldest();
                s.UpdateValueRange(from);
                if (s.FindIndex(double(from)) >= 0 || from == 0) {
                    EXPECT_EQ(std::make_pair(s.rangeMinimum, s.rangeMaximum), PlainValueRange(s, from)) << t;
                }
            }
        }
    }
}

// Column bars come from the minimum and maximum kept per block of points and a scan of the ends
// that the kept pairs of their blocks cannot leave out; they must equal a plain scan of the points
// to the bit, over layouts with NaN gaps, infinities, runs that collapse across block edges,
// dropped points, blocks whose extremes all equal the column's and zeros of both signs. Searches
// started from any hint give the plain search's answer.
TEST(DataGraphSeries, KeptBlocksGiveThePlainScansColumnBars)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct LAYOUT
    {
        const char* name;
        int count;
        double (*value)(int i, double nan, double inf);
        bool drop;
    } const layouts[] = {
        {"ramp", 1000, [](int i, double, double) { return double(i % 97) - 40; }, false},
        {"NaN gaps", 1000,
         [](int i, double nan, double) { return i % 7 == 0 || (i >= 120 && i < 200) ? nan : double(i % 13); },
         false},
        {"infinities", 600,
         [](int i, double, double inf) { return i == 300   ? inf
                                                : i == 301 ? -inf
                                                           : double(i % 5); }, false},
        // Runs of 3 equal values keep 2 points each: removed points cross the block edges.
        {"runs", 3000, [](int i, double, double) { return double((i / 3) % 11); }, false},
        {"dropped", 25000,
         [](int i, double nan, double) { return i % 501 == 0 ? nan : double((i * 37) % 1009); }, true},
        // Every block's extremes equal the columns' middle ones; the first of equal values is
        // kept, and 0 and -0 are equal values of different signs.
        {"signed zeros", 3000,
         [](int i, double, double) { return i % 4 != 0         ? 1.0 + i % 3
                                            : (i / 4) % 3 == 1 ? -0.0
                                                               : 0.0; },
         false},
        {"even extremes", 3000, [](int i, double, double) { return double(i % 5) - 2; }, false},
    };
    for (const LAYOUT& layout : layouts) {
        SCOPED_TRACE(layout.name);
        CDataGraphSeries s;
        for (int i = 0; i < layout.count; ++i)
            ASSERT_TRUE(s.AddPoint(U64(i) * 10 + U64(i % 3), layout.value(i, nan, inf)));
        if (layout.drop) {
            s.DropOldest();
            s.DropOldest();
            ASSERT_TRUE(s.AddPoint(s.GetPoints().last().time + 10, -1.0));
        }
        ASSERT_GT(s.GetPoints().size(), 2 * CDataGraphSeries::kBlockPoints);
        const double first = double(s.GetPoints().first().time);
        const double span = double(s.GetPoints().last().time) - first;
        // Columns of one point to a third of the points, walked as the plot walks them; those of a
        // few hundred points fold runs of blocks without super blocks.
        for (const double width : {3.0, 17.0, 409.0, 1234.5, 4321.0, span / 3}) {
            SCOPED_TRACE(width);
            ExpectPlainColumns(s, width);
        }
        // Hints and guesses past the answer or out of range are not trusted.
        const qsizetype n = s.GetPoints().size();
        for (const qsizetype hint :
             {qsizetype(-5), qsizetype(0), qsizetype(1), qsizetype(7), n - 1, n, n + 9})
            for (const double t : {first - 1, first + span / 2, first + span + 1})
                for (const qsizetype answer :
                     {s.LowerBound(t, hint), s.LowerBoundNear(t, hint), s.LowerBoundGuess(t, 0, hint),
                      s.LowerBoundGuess(t, hint, hint), s.LowerBoundGuess(t, hint, n / 2 + 1)})
                    EXPECT_EQ(answer, PlainBound(s, t)) << hint << " " << t;
    }
}

// Through the life of a series as the sampling drives it (appends that grow the lists into new
// memory, runs, a copy written afterwards, the oldest points dropped as the ring wraps, a clear and
// a reset), the column bars and the value range from a moving first time equal the plain scans.
TEST(DataGraphSeries, KeptSummariesFollowAppendsDropsAndClears)
{
    CDataGraphSeries s;
    U64 t = 0;
    int sample = 0;
    // Runs of equal values now and then, one NaN, values spread over a wide range.
    const auto append = [&](CDataGraphSeries& into, int count) {
        for (int i = 0; i < count; ++i, ++sample, t += 7 + U64(sample % 3)) {
            const double value = sample == 4321           ? std::nan("")
                                 : (sample / 50) % 4 == 1 ? double((sample / 25) % 3)
                                                          : double((I64(sample) * 7919) % 2003) - 1000;
            ASSERT_TRUE(into.AddPoint(t, value));
        }
    };
    const auto expectPlain = [&](const CDataGraphSeries& from, const char* step) {
        SCOPED_TRACE(step);
        ASSERT_GT(from.GetPoints().size(), 2);
        const double span = double(from.GetPoints().last().time - from.GetPoints().first().time);
        for (const double width : {5.0, 333.0, 2500.0, span / 700, span / 5})
            ExpectPlainColumns(from, width);
    };
    // The first time moves on as the oldest records leave the ring.
    U64 fromTime = 0;
    const auto expectRange = [&](CDataGraphSeries& from) {
        from.UpdateValueRange(fromTime);
        if (fromTime == 0 || from.FindIndex(double(fromTime)) >= 0) {
            EXPECT_EQ(std::make_pair(from.rangeMinimum, from.rangeMaximum), PlainValueRange(from, fromTime))
                << fromTime;
        }
    };

    append(s, 100);
    expectPlain(s, "a few points");
    for (int batch = 0; batch < 6; ++batch) {
        append(s, 5000);
        expectRange(s);
        fromTime = s.GetPoints()[s.GetPoints().size() / 3].time;
        expectRange(s);
    }
    expectPlain(s, "appended in batches");

    const std::vector<POINT> original = Points(s);
    CDataGraphSeries copy = s;
    append(copy, 3000);
    expectPlain(copy, "a copy written after");
    expectPlain(s, "the original of the copy");
    EXPECT_EQ(Points(s), original);
    // The copy's appends change at most the last point it had.
    const std::vector<POINT> written = Points(copy);
    EXPECT_TRUE(std::equal(original.begin(), original.end() - 1, written.begin()));
    expectRange(copy);

    // As the pump drops: the oldest points go while the newest keep coming.
    for (int drop = 0; drop < 2; ++drop) {
        const std::vector<POINT> before = Points(s);
        s.DropOldest();
        EXPECT_EQ(Points(s), std::vector<POINT>(before.begin() + CDataGraphSeries::kDropCount, before.end()));
        fromTime = s.GetPoints()[100].time;
        expectRange(s);
        append(s, 2000);
        expectPlain(s, "dropped and appended");
        expectRange(s);
    }

    s.ClearData();
    fromTime = 0;
    append(s, 1500);
    expectPlain(s, "cleared and appended");
    expectRange(s);
    s.Reset();
    append(s, 1500);
    expectPlain(s, "reset and appended");
    expectRange(s);
}

TEST(DataGraphSeries, CopiesAreIndependent)
{
    CDataGraphSeries a = Series({{1, 1}, {2, 2}});
    CDataGraphSeries b = a;
    ASSERT_TRUE(b.AddPoint(3, 3));
    EXPECT_EQ(a.GetPoints().size(), 2);
    EXPECT_EQ(b.GetPoints().size(), 3);
    EXPECT_EQ(a.maximum, 2);
}

} // namespace

// Room reserved for a pump's batch takes its appends without moving the lists, and changes no
// point, statistic or stamp; a copy reserving leaves the original's lists alone.
TEST(DataGraphSeries, ReservedRoomTakesABatchWithoutMovingThePoints)
{
    CDataGraphSeries s;
    CDataGraphSeries plain;
    const auto append = [](CDataGraphSeries& into, int from, int count) {
        for (int i = from; i < from + count; ++i)
            ASSERT_TRUE(into.AddPoint(U64(i) * 10, double((i * 7919) % 1009)));
    };
    append(s, 0, 100);
    append(plain, 0, 100);
    const auto stamp = s.GetAppendStamp();
    s.ReserveMore(2000);
    EXPECT_EQ(s.GetAppendStamp(), stamp);
    const CDataGraphSeries::POINT* points = s.GetPoints().constData();
    append(s, 100, 2000);
    append(plain, 100, 2000);
    EXPECT_EQ(s.GetPoints().constData(), points);
    EXPECT_EQ(Points(s), Points(plain));
    EXPECT_EQ(std::make_tuple(s.minimum, s.maximum, s.average, s.changeCount),
              std::make_tuple(plain.minimum, plain.maximum, plain.average, plain.changeCount));

    CDataGraphSeries copy = s;
    copy.ReserveMore(5000);
    append(copy, 2100, 10);
    EXPECT_EQ(Points(s), Points(plain));
    EXPECT_EQ(copy.GetPoints().size(), s.GetPoints().size() + 10);
}
