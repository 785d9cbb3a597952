#include "gui/analysis/DataGraphSeries.h"

#include <algorithm>
#include <cmath>

namespace {

bool SeriesValuesEqual(double a, double b)
{
    return std::fabs(a - b) < CDataGraphSeries::kEqualEpsilon;
}

} // namespace

void CDataGraphSeries::ClearData()
{
    times.clear();
    values.clear();
    minimum = 0;
    maximum = 0;
    smallestChange = kChangeStart;
    largestChange = -kChangeStart;
    average = 0;
    averagedUntil = 0;
    changeCount = 0;
    valid = true;
    m_rangeKept = false;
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
    const qsizetype n = times.size();
    if (n != 0) {
        if (times.last() >= time) return false;
        if (SeriesValuesEqual(value, values.last())) {
            if (n >= 2 && SeriesValuesEqual(value, values[n - 2])) {
                // The run grows: its latest sample moves.
                times.last() = time;
                KeepValueRange(time, value);
                return true;
            }
        } else {
            // A run ended by its latest sample keeps only its first point.
            if (n >= 2 && values[n - 1] == values[n - 2]) {
                times.removeLast();
                values.removeLast();
            }
            ++changeCount;
        }
    }
    times.append(time);
    values.append(value);
    UpdateStatistics(time, value);
    KeepValueRange(time, value);
    return true;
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
    const qsizetype n = values.size();
    if (n == 1) {
        minimum = value;
        maximum = value;
        average = 0;
        averagedUntil = time;
    }
    minimum = std::min(minimum, value);
    maximum = std::max(maximum, value);
    if (n < 2) return;
    const double change = value - values[n - 2];
    largestChange = std::max(largestChange, change);
    smallestChange = std::min(smallestChange, change);
    // The value before the new point held from its time; the part up to averagedUntil is counted
    // already (a run's latest sample may have been removed above).
    const U64 from = std::max(times[n - 2], averagedUntil);
    if (time > from) {
        average += (values[n - 2] - average) * double(time - from) / double(time);
        averagedUntil = time;
    }
}

void CDataGraphSeries::DropOldest()
{
    if (times.size() <= kDropCount) return;
    times.remove(0, kDropCount);
    values.remove(0, kDropCount);
    m_rangeKept = false;
}

qsizetype CDataGraphSeries::LowerBound(double time) const
{
    return std::partition_point(times.cbegin(), times.cend(), [&](U64 t) { return double(t) < time; }) -
           times.cbegin();
}

double CDataGraphSeries::GetValueAt(double time) const
{
    if (values.isEmpty()) return 0.0;
    const qsizetype i = LowerBound(time);
    if (i >= values.size()) return values.last();
    if (i == 0 || double(times[i]) == time) return values[i];
    return values[i - 1];
}

int CDataGraphSeries::FindIndex(double time) const
{
    const qsizetype i = LowerBound(time);
    if (i < times.size() && double(times[i]) == time) return int(i);
    return int(i - 1);
}

std::pair<double, double> CDataGraphSeries::GetMinMax(double from, double to) const
{
    if (times.isEmpty() || values.isEmpty()) return {0.0, 0.0};
    const qsizetype last = values.size() - 1;
    const qsizetype i0 = std::clamp<qsizetype>(LowerBound(from), 0, last);
    const qsizetype i1 = std::clamp<qsizetype>(LowerBound(to) - 1, 0, last);
    if (i1 < i0) return {values[i1], values[i1]};
    double low = kRangeStart;
    double high = -kRangeStart;
    for (qsizetype i = i0; i <= i1; ++i) {
        low = std::min(low, values[i]);
        high = std::max(high, values[i]);
    }
    return {low, high};
}

double CDataGraphSeries::GetPeak(double from, double to) const
{
    const std::pair<double, double> range = GetMinMax(from, to);
    return std::fabs(range.first) > std::fabs(range.second) ? range.first : range.second;
}

double CDataGraphSeries::GetLastValue() const
{
    return values.isEmpty() ? 0.0 : values.last();
}

double CDataGraphSeries::GetPrevValue() const
{
    return values.size() < 2 ? 0.0 : values[values.size() - 2];
}

U64 CDataGraphSeries::GetPrevTime() const
{
    return times.size() < 2 ? 0 : times[times.size() - 2];
}

void CDataGraphSeries::UpdateValueRange(U64 fromTime)
{
    if (m_rangeKept && fromTime == m_rangeFrom) return;
    const qsizetype start = fromTime == 0 ? 0 : FindIndex(double(fromTime));
    if (start < 0 || start >= values.size()) return;
    rangeMinimum = kRangeStart;
    rangeMaximum = -kRangeStart;
    for (qsizetype i = start; i < values.size(); ++i) {
        rangeMinimum = std::min(rangeMinimum, values[i]);
        rangeMaximum = std::max(rangeMaximum, values[i]);
    }
    m_rangeFrom = fromTime;
    m_rangeKept = true;
}
