// The Graphs tab of the data graph window: layout, scales, grid, labels and the step graphs.
#include "app/NumberText.h"
#include "app/ValueText.h"
#include "device/Device.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/framework/AxisLines.h"
#include "gui/framework/Look.h"
#include "ui_DataGraphWindow.h"

#include <QCursor>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr double kLargestU64 = 18446744073709551615.0;
constexpr double kLargestI64 = 9223372036854775807.0;
// Pixel coordinates beyond this are clipped anyway; QPainter takes no larger ones well.
constexpr double kPixelLimit = 1e7;
constexpr U64 kSinglePointSpan = 100000;
// How many columns ahead a step graph's walk asks memory for the points it will read.
constexpr qsizetype kPrefetchColumns = 8;
constexpr QRgb kGridColor = 0xFFCCCCCC;
constexpr QRgb kZeroLineColor = 0xFF008000;
constexpr int kHandleHalf = 6;
constexpr int kPlotKindDouble = 6;
constexpr int kPlotKindFloat = 135;
constexpr QRgb kCursorColor = 0xFF007070;
constexpr QRgb kHoverColor = 0xFF000000;

// Conversions of times and values: negative and NaN give 0, large values the largest.
U64 PlotToU64(double value)
{
    if (!(value > 0)) return 0;
    return value >= kLargestU64 ? std::numeric_limits<U64>::max() : U64(value);
}

I64 PlotToI64(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= kLargestI64) return std::numeric_limits<I64>::max();
    if (value <= -kLargestI64) return std::numeric_limits<I64>::min();
    return I64(value);
}

int PlotToInt(double value)
{
    if (std::isnan(value)) return 0;
    return int(std::clamp(value, -kPixelLimit, kPixelLimit));
}

double PlotPixel(double value)
{
    return std::round(std::clamp(value, -kPixelLimit, kPixelLimit));
}

// PlotPixel as an int, NaN giving 0; std::round's halfway cases away from zero, without its call.
// Inline: the graphs map every point with it.
inline int PlotPixelInt(double value)
{
    // Inside the limit (never for NaN) the value needs no clamping.
    const double clamped = value > -kPixelLimit && value < kPixelLimit ? value
                           : std::isnan(value)                         ? 0.0
                                               : std::clamp(value, -kPixelLimit, kPixelLimit);
    int whole = int(clamped);
    const double rest = clamped - double(whole);
    if (rest >= 0.5)
        ++whole;
    else if (rest <= -0.5)
        --whole;
    return whole;
}

// The length of a value label, in digit widths, with room for a minus sign.
double MarginOf(double value)
{
    const U64 step = CUtil::NiceStep(std::fabs(value));
    const I64 shown =
        step > U64(std::numeric_limits<I64>::max()) ? std::numeric_limits<I64>::max() : I64(step);
    return double(CUtil::FormatCountKM(shown, 2).size()) + 1.0 + (value < 0 ? 1.5 : 0.0);
}

} // namespace

QRect CDataGraphWindow::GetPlotRect() const
{
    return ui->Canvas->rect().adjusted(marginChars * charWidth, 1, -3, -int(2.5 * charWidth));
}

U64 CDataGraphWindow::GetTimePerDiv() const
{
    const QComboBox* combo = ui->comboBoxTimeScale;
    const int index = combo->currentIndex();
    if (index < 0 || index >= combo->count() - 1) return 0;
    if (index == combo->count() - 2) return 10000000;
    U64 power = 1;
    for (int i = 0; i <= index / 3; ++i)
        power *= 10;
    static constexpr U64 kMantissa[3] = {1, 2, 5};
    return power * kMantissa[index % 3];
}

void CDataGraphWindow::SetTimeScaleFromDiv(U64 microseconds)
{
    QComboBox* combo = ui->comboBoxTimeScale;
    const int autoIndex = combo->count() - 1;
    int index = autoIndex;
    if (microseconds >= 10000000) {
        index = autoIndex - 1;
    } else if (microseconds != 0) {
        index = 0;
        static constexpr U64 kMantissa[3] = {1, 2, 5};
        for (U64 power = 10; index < autoIndex - 1; ++index) {
            if (microseconds <= power * kMantissa[index % 3]) break;
            if (index % 3 == 2) power *= 10;
        }
    }
    combo->setCurrentIndex(index);
}

QColor CDataGraphWindow::GetDefaultColor(int row) const
{
    const int n = GetSeriesCount();
    if (n == 0) return palette().text().color();
    const int i = ((row % n) + n) % n;
    return QColor::fromHsv(int(i * 255.0 / n), 240, 170, 255);
}

QColor CDataGraphWindow::GetSeriesColor(int row)
{
    const QColor own = GetSeries(row).color;
    return own.alpha() != 0 ? own : GetDefaultColor(row);
}

QString CDataGraphWindow::FormatTimeLabel(double time) const
{
    const U64 perDiv = GetTimePerDiv();
    if (perDiv < 1000) return QString::number(PlotToU64(time)) + QStringLiteral("us");
    if (perDiv < 1000000) return QString::number(PlotToU64(time / 1000)) + QStringLiteral("ms");
    return QString::number(PlotToU64(time / 1000000)) + QStringLiteral("s");
}

// ---- Layout ---------------------------------------------------------------------------------------

void CDataGraphWindow::UpdateLayout()
{
    // Laid out for the canvas, which comes with the form.
    if (!ui) return;
    // 1. The value range of the shown graphs, finite values only.
    bool ranged = false;
    double low = 0;
    double high = 0;
    for (int row = 0; setupModel && row < GetSeriesCount(); ++row) {
        CDataGraphSeries& item = GetSeries(row);
        if (!item.visible || item.GetPoints().isEmpty()) continue;
        item.UpdateValueRange(firstSampleTime);
        const double lo =
            item.rangeMinimum == CDataGraphSeries::kRangeStart ? item.minimum : item.rangeMinimum;
        const double hi =
            item.rangeMaximum == -CDataGraphSeries::kRangeStart ? item.maximum : item.rangeMaximum;
        if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
        low = ranged ? std::min(low, lo) : lo;
        high = ranged ? std::max(high, hi) : hi;
        ranged = true;
    }
    valueMin = ranged ? low : 0;
    valueMax = ranged ? high : 0;
    if (ranged && std::fabs(valueMax - valueMin) < kEpsilon) valueMax += 1;

    // 2. The left margin for the value labels.
    if (std::fabs(valueMax - valueMin) < kEpsilon) {
        marginChars = 2;
    } else {
        marginChars = int(std::max(std::trunc(MarginOf(valueMin)), MarginOf(valueMax)));
    }
    const QRect plot = GetPlotRect();
    const int width = plot.width();
    const int height = plot.height();

    // 3. The time extent.
    const U64 perDiv = GetTimePerDiv();
    if (!setupModel) {
        timeMin = timeMax = 0;
    } else {
        bool found = false;
        U64 first = 0;
        U64 last = 0;
        for (int row = 0; row < GetSeriesCount(); ++row) {
            const CDataGraphSeries& item = GetSeries(row);
            if (!item.visible || item.GetPoints().isEmpty()) continue;
            const U64 itemFirst = item.GetPoints().first().time;
            const U64 itemLast = item.GetPoints().last().time;
            first = found ? std::min(first, itemFirst) : itemFirst;
            last = found ? std::max(last, itemLast) : itemLast;
            found = true;
        }
        if (!found) {
            timeMin = 0;
            timeMax = 1;
        } else if (first == last) {
            timeMin = double(first);
            timeMax = double(first) + double(perDiv);
        } else {
            timeMin = double(firstSampleTime);
            timeMax = double(lastSampleTime) + double(perDiv);
        }
    }

    // 4. The value axis in whole steps.
    valueStep = 1;
    const int rows = height / kDivision;
    axisValueMin = axisValueMax = 0;
    if (rows > 0) {
        U64 step = CUtil::NiceStep(std::fabs(valueMax - valueMin) / rows);
        const auto bounds = [this](U64 s) {
            const double ds = double(s);
            const double lo = (valueMin < 0 ? std::trunc(valueMin / ds) - 1 : std::trunc(valueMin / ds)) * ds;
            const double hi = (valueMax > 0 ? std::trunc(valueMax / ds) + 1 : std::trunc(valueMax / ds)) * ds;
            return std::make_pair(lo, hi);
        };
        if (step != 0) {
            auto [lo, hi] = bounds(step);
            if (valueMax > rows * double(step) + lo) {
                step = CUtil::NiceStep(double(step) + 1);
                std::tie(lo, hi) = bounds(step);
            }
            valueStep = step;
            axisValueMin = lo;
            axisValueMax = hi;
        }
    }

    // 5. and 6. The scales.
    if (perDiv != 0) {
        usPerPixel = double(perDiv) / kDivision;
    } else {
        usPerPixel = width > 0 ? std::fabs(timeMax - timeMin) / width : 0;
    }
    if (!zoomStack.empty() && height >= 1) {
        valuePerPixel = zoomStack.back().height() / height;
    } else {
        valuePerPixel = double(valueStep) / kDivision;
    }

    // 7. The visible ranges.
    visTimeMin = scrollX + timeMin;
    visTimeMax = visTimeMin + width * usPerPixel;
    visValueMin = scrollY + axisValueMin;
    visValueMax = visValueMin + height * valuePerPixel;

    // 8. Vertical grid lines.
    gridXs.clear();
    int start = usPerPixel > 0 ? plot.left() - PlotToInt(visTimeMin / usPerPixel) : plot.left();
    if (!ui->horizontalScrollBar->isVisible() && !ui->verticalScrollBar->isVisible()) start = plot.left();
    if (start < plot.left()) start += ((plot.left() - start) / kDivision + 1) * kDivision;
    for (int x = start; x <= plot.right(); x += kDivision)
        gridXs.append(x);

    // 9. Horizontal grid lines, up and down from the zero line or the bottom. Value 0 lies where
    // the transform puts it, a vertical scroll included.
    gridYs.clear();
    const int bottom = plot.bottom();
    const int zero = ZeroLineY();
    int y = zero;
    if (y >= bottom) y -= ((y - bottom) / kDivision + 1) * kDivision;
    for (; y >= plot.top(); y -= kDivision)
        gridYs.append(y);
    y = zero;
    if (y < plot.top()) y += ((plot.top() - y) / kDivision + 1) * kDivision;
    for (; y <= bottom + 1; y += kDivision)
        gridYs.append(y);

    // 10. Labels wider than 40 pixels leave out the labels of the following lines.
    timeLabelStride = 0;
    if (!gridXs.isEmpty()) {
        const QString label = FormatTimeLabel((gridXs.last() - plot.left()) * usPerPixel + visTimeMin);
        timeLabelStride = int(label.size()) * charWidth / 40;
    }
}

QString CDataGraphWindow::GetValueLabel(int y) const
{
    // Lines laid from the zero line stand for whole steps from it; a vertical scroll puts that line
    // between pixels, so the value is taken from its pixel, not from the scrolled bottom.
    const int zero = ZeroLineY();
    const double value = visValueMin < 0 && valuePerPixel > 0
                             ? (zero - y) * valuePerPixel
                             : (GetPlotRect().bottom() - y + 1) * valuePerPixel + visValueMin;
    return CUtil::FormatCountKM(PlotToI64(std::round(value)), 2);
}

int CDataGraphWindow::ZeroLineY() const
{
    const int below = GetPlotRect().bottom() + 1;
    // Rounded as the graphs' points are, so that a graph at 0 lies on the line.
    return visValueMin < 0 && valuePerPixel > 0 ? below + PlotPixelInt(visValueMin / valuePerPixel) : below;
}

void CDataGraphWindow::UpdateTransforms()
{
    dataToPixel.reset();
    pixelToData.reset();
    if (usPerPixel == 0 || valuePerPixel == 0) return;
    const QRect plot = GetPlotRect();
    dataToPixel = QTransform(1.0 / usPerPixel, 0, 0, -1.0 / valuePerPixel,
                             plot.left() - (timeMin + scrollX) / usPerPixel,
                             plot.bottom() + 1 + (axisValueMin + scrollY) / valuePerPixel);
    pixelToData = dataToPixel.inverted();
}

// ---- Painting -------------------------------------------------------------------------------------

void CDataGraphWindow::DrawGrid(QPainter& painter)
{
    const QRect plot = GetPlotRect();
    const QColor text = painter.pen().color();
    painter.setPen(QColor::fromRgba(kGridColor));
    // The grid's lines are all horizontal or vertical: straight into the image where that gives
    // the painter's pixels.
    CAxisLineWriter writer(painter, plotImage);
    const auto line = [&](int x1, int y1, int x2, int y2, QRgb color) {
        if (writer.IsReady()) {
            writer.SetColor(color);
            writer.Draw(QLine(x1, y1, x2, y2));
        } else {
            painter.setPen(QColor::fromRgba(color));
            painter.drawLine(x1, y1, x2, y2);
        }
    };
    for (int x : std::as_const(gridXs))
        line(x, plot.top(), x, plot.bottom(), kGridColor);
    for (int y : std::as_const(gridYs))
        line(plot.left(), y, plot.right(), y, kGridColor);

    if (visValueMin <= kEpsilon && timeMax > 0) {
        const int y = ZeroLineY();
        line(plot.left(), y, plot.right(), y, kZeroLineColor);
    }

    // Each label's tick lies in its own column: the ticks first, then the texts with one pen.
    for (qsizetype i = 0; i < gridXs.size(); i += timeLabelStride + 1)
        line(gridXs.at(i), plot.bottom(), gridXs.at(i), PlotToInt(plot.bottom() + 0.3333 * charHeight),
             kGridColor);
    painter.setPen(text);
    const int baseLine = PlotToInt(plot.bottom() + 1.1 * charHeight);
    for (qsizetype i = 0; i < gridXs.size(); i += timeLabelStride + 1) {
        const int x = gridXs.at(i);
        const QString label = FormatTimeLabel((x - plot.left()) * usPerPixel + visTimeMin);
        DrawLabel(painter, x - int(label.size()) * charWidth / 2, baseLine, label);
    }
    for (int y : std::as_const(gridYs)) {
        const QString label = GetValueLabel(y);
        const int x = PlotToInt(plot.left() - label.size() * charWidth - 0.5 * charWidth);
        DrawLabel(painter, x, PlotToInt(std::max(double(y), charHeight / 2.0) + 0.25 * charHeight), label);
    }
}

void CDataGraphWindow::DrawLabel(QPainter& painter, int x, int baseLine, const QString& label)
{
    const QPointF topLeft(x, baseLine - QFontMetricsF(painter.font()).ascent());
    if (labelGlyphs.Draw(painter, topLeft, label)) return;
    // The axis labels repeat from paint to paint: each is laid out once and kept, while the font
    // stays.
    if (painter.font() != labelFont || labelTexts.size() > kKeptLabels) {
        labelTexts.clear();
        labelFont = painter.font();
    }
    auto kept = labelTexts.find(label);
    if (kept == labelTexts.end()) {
        kept = labelTexts.insert(label, QStaticText(label));
        kept->prepare(QTransform(), labelFont);
    }
    painter.drawStaticText(topLeft, *kept);
}

void CDataGraphWindow::DrawStepGraph(QPainter& painter, CDataGraphSeries& series,
                                     std::vector<WALK_MARK>* marks, int fromX)
{
    const CDataGraphSeries& item = series; // read only: no list detaches on the way
    const int n = int(item.GetPoints().size());
    const CDataGraphSeries::POINT* points = item.GetPoints().constData();
    const double t0 = visTimeMin;
    const double t1 = visTimeMax;
    const double dx = usPerPixel;
    if (n == 0 || !(dx > 0)) return;
    // Every line is horizontal or vertical: they go straight into the image where that gives the
    // painter's pixels, else to the painter in one call (one each costs more than the walk).
    CAxisLineWriter writer(painter, plotImage);
    // One colour: the bars are gathered per column and written together at the end.
    writer.StartGathering(&m_columnSpans);
    // dataToPixel only scales and moves: its map, term by term.
    Q_ASSERT(dataToPixel.type() <= QTransform::TxScale);
    const double scaleX = dataToPixel.m11();
    const double scaleY = dataToPixel.m22();
    const double shiftX = dataToPixel.dx();
    const double shiftY = dataToPixel.dy();
    std::vector<QLine> lines;
    const auto pixelX = [&](double time) { return PlotPixelInt(scaleX * time + shiftX); };
    const auto pixelY = [&](double value) { return PlotPixelInt(scaleY * value + shiftY); };
    const auto draw = [&](int x1, int y1, int x2, int y2) {
        if (!writer.IsReady())
            lines.emplace_back(x1, y1, x2, y2);
        else if (x1 == x2)
            writer.GatherVertical(x1, y1, y2);
        else
            writer.Draw(QLine(x1, y1, x2, y2));
    };
    if (n == 1) {
        const double v = points[0].value;
        const double t = std::max(double(points[0].time), t0);
        if (std::isfinite(v))
            draw(pixelX(t), pixelY(v), pixelX(double(points[0].time) + kSinglePointSpan), pixelY(v));
    } else {
        // Going on from the last mark left of fromX: everything the walk drew before it lies left
        // of that mark's held point, which the painter's clip leaves as it is.
        WALK_MARK start;
        qsizetype resume = 0;
        if (fromX >= 0 && marks) {
            while (resume + 1 < qsizetype(marks->size()) && (*marks)[size_t(resume + 1)].xp < fromX)
                ++resume;
        }
        const bool resumed = fromX >= 0 && marks && !marks->empty();
        if (resumed) {
            start = (*marks)[size_t(resume)];
            // The walk marks its start again.
            marks->resize(size_t(resume));
        } else {
            start.t = t0;
            start.tp = t0;
            start.vp = item.GetValueAt(t0);
            start.xp = pixelX(start.tp);
            start.yp = std::isfinite(start.vp) ? pixelY(start.vp) : 0;
            start.bound = item.LowerBound(t0);
            start.k = item.IndexOfBound(start.bound, t0);
            if (marks) marks->clear();
        }
        double tp = start.tp;
        double vp = start.vp;
        // The held point's pixels, reused by the line that leaves it.
        int xp = start.xp;
        int yp = start.yp;
        // Whether the held point's pixel lies on a bar drawn at xp.
        bool onBar = start.onBar;
        // The held value's line up to t, then the step or bar at t from a to b (a gap where a value
        // is not finite); v is held from there. A bar's a to b spans the held value vp.
        const auto stepAt = [&](double t, double a, double b, double v) {
            const int x = pixelX(t);
            const bool bar = std::isfinite(a) && std::isfinite(b);
            // Between neighbouring columns the held line has no pixel of its own where its ends lie
            // on the bar at xp and on the one at x; the painter's lines may cover other pixels.
            if (std::isfinite(vp) && !(bar && onBar && x - xp <= 1 && writer.IsReady())) draw(xp, yp, x, yp);
            int ya = 0;
            int yb = 0;
            if (bar) {
                ya = a == vp ? yp : pixelY(a);
                yb = pixelY(b);
                draw(x, ya, x, yb);
            }
            if (std::isfinite(v)) yp = bar && v == b ? yb : bar && v == a ? ya : pixelY(v);
            onBar = bar;
            tp = t;
            vp = v;
            xp = x;
        };
        // The walk only goes forward in time: each search starts at the last one's answer.
        qsizetype bound = start.bound;
        int k = start.k;
        double t = start.t;
        // Points the last column held: mostly the next one holds as many, and its search then
        // reads one or two times instead of searching.
        qsizetype advance = start.advance;
        for (int step = start.step; t <= t1 && k < n; ++step) {
            if (marks && step % kWalkMarkSteps == 0)
                marks->push_back({t, tp, vp, bound, advance, k, xp, yp, onBar, step});
            const double previous = t;
            const qsizetype previousBound = bound;
            t = previous + dx;
            bound = item.LowerBoundGuess(t, previousBound, previousBound + advance);
            advance = bound - previousBound;
            // Columns of many points: the column a few on is asked of memory now.
            if (advance >= CDataGraphSeries::kLinePoints) item.Prefetch(bound + kPrefetchColumns * advance);
            int next = item.IndexOfBound(bound, t);
            if (next == k) {
                // No new point within this column: go on at the next point.
                if (k + 1 >= n) break;
                next = k + 1;
                t = double(points[next].time);
                bound = item.LowerBoundNear(t, bound);
                const double v = points[next].value;
                if (!(std::fabs(v - vp) < kEpsilon)) stepAt(t, vp, v, v);
            } else {
                // Several points in this column: one bar from their minimum to their maximum.
                const double v = next >= 0 ? points[next].value : vp;
                auto [lo, hi] = item.GetMinMaxOfBounds(previousBound, bound);
                for (double w : {vp, v}) {
                    if (!std::isfinite(w)) continue;
                    lo = std::isfinite(lo) ? std::min(lo, w) : w;
                    hi = std::isfinite(hi) ? std::max(hi, w) : w;
                }
                if (!(std::fabs(hi - lo) < kEpsilon) || !std::isfinite(v) != !std::isfinite(vp))
                    stepAt(t, lo, hi, v);
            }
            k = next;
        }
        // The value held up to where the walk stopped.
        if (t > tp && std::isfinite(vp))
            draw(xp, yp, pixelX(std::min(t, double(points[n - 1].time) + dx)), yp);
    }
    writer.WriteGathered();
    if (!lines.empty()) painter.drawLines(lines.data(), int(lines.size()));
}

void CDataGraphWindow::DrawPointGraph(QPainter& painter, CDataGraphSeries& item)
{
    const double step = std::max(usPerPixel, 1.0);
    I64 previous = -2;
    for (double t = visTimeMin; t < visTimeMax; t += step) {
        const I64 sample = FindSampleAtTime(t);
        if (sample == previous) continue;
        previous = sample;
        const double v = item.GetValueAt(t);
        if (!std::isfinite(v)) continue;
        const QPointF p = dataToPixel.map(QPointF(t, v));
        painter.drawPoint(QPointF(PlotPixel(p.x()), PlotPixel(p.y())));
    }
}

void CDataGraphWindow::DrawGraphs(QPainter& painter, int fromX)
{
    const bool points = actionDataGraphDrawPoints && actionDataGraphDrawPoints->isChecked();
    const int count = GetSeriesCount();
    if (fromX < 0) m_walkMarks.assign(points ? 0 : size_t(count), {});
    for (int row = 0; row < count; ++row) {
        CDataGraphSeries& item = GetSeries(row);
        if (!item.visible) continue;
        painter.setPen(GetSeriesColor(row));
        if (points)
            DrawPointGraph(painter, item);
        else
            DrawStepGraph(painter, item,
                          size_t(row) < m_walkMarks.size() ? &m_walkMarks[size_t(row)] : nullptr, fromX);
    }
}

void CDataGraphWindow::PaintPlot()
{
    QWidget* canvas = ui->Canvas;
    const qreal ratio = canvas->devicePixelRatioF();
    // The image is painted over in full, so one of the right size is reused.
    const QSize size = canvas->size() * ratio;
    // Opaque, so that putting it on the canvas is a copy, not a blend.
    if (plotImage.size() != size || plotImage.devicePixelRatio() != ratio ||
        plotImage.format() != QImage::Format_RGB32) {
        // In the kept pixels while they are enough: a canvas that shrinks or comes back to a size it
        // had takes no new memory, whose pages cost on their first write, and frees none.
        plotImage = QImage();
        const size_t pixels = size_t(std::max(size.width(), 0)) * size_t(std::max(size.height(), 0));
        if (pixels > m_plotPixelCount) {
            m_plotPixels = std::make_unique_for_overwrite<QRgb[]>(pixels);
            m_plotPixelCount = pixels;
        }
        plotImage = QImage(reinterpret_cast<uchar*>(m_plotPixels.get()), size.width(), size.height(),
                           qsizetype(size.width()) * qsizetype(sizeof(QRgb)), QImage::Format_RGB32);
        plotImage.setDevicePixelRatio(ratio);
        // The pixels the layer was in are gone or laid out anew.
        m_layerKept = false;
        m_overlayPatches.clear();
    }
    PutBackUnderOverlays();

    RelayoutPlot();
    ClampSampleCursor();

    QPainter painter(&plotImage);
    const QRect area = canvas->rect();
    LAYER_INPUTS inputs = GetLayerInputs();
    // The point graphs depend on the sample ring as well: those are painted each time.
    const bool points = actionDataGraphDrawPoints && actionDataGraphDrawPoints->isChecked();
    const bool same = !points && inputs == m_layerInputs;
    const int appendX = !points && !same && m_layerKept ? GetAppendColumn(inputs) : -1;
    if (same && m_layerKept) {
        painter.setFont(canvas->font());
        painter.setPen(m_layerPen);
        painter.setClipRect(area);
    } else if (appendX >= 0) {
        // The same view with points appended: the columns before appendX show what the layer
        // holds; those from it on are painted again as a whole paint paints them.
        const QRect columns = area.intersected(QRect(QPoint(appendX, area.top()), area.bottomRight()));
        painter.setFont(canvas->font());
        painter.setPen(palette().text().color());
        if (!columns.isEmpty()) {
            painter.setClipRect(columns);
            painter.fillRect(columns, palette().base());
            DrawGrid(painter);
            DrawGraphs(painter, appendX);
            m_layerPen = painter.pen();
        }
        painter.setPen(m_layerPen);
        painter.setClipRect(area);
        ++m_layerAppendCount;
        m_layerInputs = std::move(inputs);
    } else {
        painter.fillRect(area, palette().base());
        painter.setFont(canvas->font());
        painter.setPen(palette().text().color());
        painter.setClipRect(area);
        DrawGrid(painter);
        DrawGraphs(painter);
        ++m_layerPaintCount;
        // The layer stays in plotImage: keeping it costs only the pixels under the overlays.
        m_layerKept = !points;
        m_layerPen = painter.pen();
        m_layerInputs = std::move(inputs);
    }
    DrawZoomBand(painter);
    painter.resetTransform();
    DrawHoverLine(painter);
    painter.setClipRect(area);
    DrawTimeLabel(painter, sampleCursorTime, true);
    DrawSampleCursor(painter);
    DrawIndicators(painter);
    DrawValueBoxes(painter);
    DrawTimeLabel(painter, hoverTime, false);
    painter.end();

    QPainter target(canvas);
    target.drawImage(0, 0, plotImage);
    ++m_paintCount;
}

void CDataGraphWindow::KeepUnderOverlay(const QRectF& rect)
{
    // Antialiased edges and pens may reach a little past what was asked for.
    constexpr int kMarginPixels = 3;
    if (!m_layerKept) return;
    const qreal ratio = plotImage.devicePixelRatio();
    const QRectF scaled(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio);
    // Out of the int range (or not a number), everything is kept.
    const bool usable = std::isfinite(scaled.left()) && std::isfinite(scaled.right()) &&
                        std::isfinite(scaled.top()) && std::isfinite(scaled.bottom()) &&
                        std::fabs(scaled.left()) < kPixelLimit && std::fabs(scaled.right()) < kPixelLimit &&
                        std::fabs(scaled.top()) < kPixelLimit && std::fabs(scaled.bottom()) < kPixelLimit;
    QRect pixels = usable ? scaled.normalized().toAlignedRect().adjusted(-kMarginPixels, -kMarginPixels,
                                                                         kMarginPixels, kMarginPixels)
                          : plotImage.rect();
    pixels = pixels.intersected(plotImage.rect());
    if (pixels.isEmpty()) return;
    m_overlayPatches.push_back({pixels.topLeft(), plotImage.copy(pixels)});
}

void CDataGraphWindow::PutBackUnderOverlays()
{
    // Last kept first: where overlays overlap, the first one kept holds the layer's pixels.
    for (auto patch = m_overlayPatches.crbegin(); patch != m_overlayPatches.crend(); ++patch) {
        const qsizetype bytes = qsizetype(patch->pixels.width()) * 4;
        for (int y = 0; y < patch->pixels.height(); ++y)
            std::memcpy(plotImage.scanLine(patch->at.y() + y) + qsizetype(patch->at.x()) * 4,
                        patch->pixels.constScanLine(y), size_t(bytes));
    }
    m_overlayPatches.clear();
}

CDataGraphWindow::LAYER_INPUTS CDataGraphWindow::GetLayerInputs()
{
    LAYER_INPUTS inputs;
    QWidget* canvas = ui->Canvas;
    inputs.imageSize = plotImage.size();
    inputs.pixelRatio = plotImage.devicePixelRatio();
    inputs.area = canvas->rect();
    inputs.plot = GetPlotRect();
    inputs.base = palette().base();
    inputs.text = palette().text().color();
    inputs.font = canvas->font();
    inputs.charWidth = charWidth;
    inputs.charHeight = charHeight;
    inputs.gridXs = gridXs;
    inputs.gridYs = gridYs;
    inputs.timeLabelStride = timeLabelStride;
    inputs.timePerDiv = GetTimePerDiv();
    inputs.view = {std::bit_cast<U64>(usPerPixel),  std::bit_cast<U64>(valuePerPixel),
                   std::bit_cast<U64>(visTimeMin),  std::bit_cast<U64>(visTimeMax),
                   std::bit_cast<U64>(visValueMin), std::bit_cast<U64>(visValueMax),
                   std::bit_cast<U64>(timeMax)};
    inputs.dataToPixel = dataToPixel;
    const int count = GetSeriesCount();
    inputs.series.reserve(size_t(count));
    for (int row = 0; row < count; ++row) {
        const CDataGraphSeries& item = GetSeries(row);
        // A hidden series paints nothing, whatever its points.
        inputs.series.push_back(item.visible ? LAYER_SERIES{item.GetPointsStamp(), item.GetAppendStamp(),
                                                            item.GetPoints().size(), GetSeriesColor(row)}
                                             : LAYER_SERIES{});
    }
    return inputs;
}

bool CDataGraphWindow::IsSameView(const LAYER_INPUTS& a, const LAYER_INPUTS& b)
{
    // The end of the time extent only decides whether the zero line is drawn.
    const auto zeroLine = [](const LAYER_INPUTS& inputs) {
        return std::bit_cast<double>(inputs.view[6]) > 0;
    };
    if (a.series.size() != b.series.size()) return false;
    for (size_t i = 0; i < a.series.size(); ++i)
        if (a.series[i].color != b.series[i].color) return false;
    return a.imageSize == b.imageSize && a.pixelRatio == b.pixelRatio && a.area == b.area &&
           a.plot == b.plot && a.base == b.base && a.text == b.text && a.font == b.font &&
           a.charWidth == b.charWidth && a.charHeight == b.charHeight && a.gridXs == b.gridXs &&
           a.gridYs == b.gridYs && a.timeLabelStride == b.timeLabelStride && a.timePerDiv == b.timePerDiv &&
           std::equal(a.view.begin(), a.view.begin() + 6, b.view.begin()) && zeroLine(a) == zeroLine(b) &&
           a.dataToPixel == b.dataToPixel;
}

int CDataGraphWindow::GetAppendColumn(const LAYER_INPUTS& inputs) const
{
    const LAYER_INPUTS& kept = m_layerInputs;
    // The columns are written straight into the image: at a device pixel ratio of 1 with opaque
    // colours (CAxisLineWriter); the painter's clipped lines might set other pixels.
    if (!IsSameView(inputs, kept) || inputs.pixelRatio != 1.0 || m_walkMarks.size() != inputs.series.size())
        return -1;
    int column = inputs.area.right() + 1;
    for (size_t row = 0; row < inputs.series.size(); ++row) {
        const LAYER_SERIES& now = inputs.series[row];
        const LAYER_SERIES& before = kept.series[row];
        if (now.color.isValid() && now.color.alpha() != 255) return -1;
        if (now == before) continue;
        if (now.appendStamp != before.appendStamp || now.appendStamp.first == 0 || now.size < before.size)
            return -1;
        // Every point but the kept paint's last is as it was. A walk's state at a mark depends only
        // on the points up to the mark's bound: the last such mark is where the new paint's walk
        // may first differ, and nothing it draws from there lies left of the mark's held point.
        const qsizetype unchanged = before.size - 1;
        const std::vector<WALK_MARK>& marks = m_walkMarks[row];
        const auto changed = std::find_if(marks.cbegin(), marks.cend(), [unchanged](const WALK_MARK& mark) {
            return mark.bound >= unchanged;
        });
        if (changed == marks.cbegin()) return -1;
        column = std::min(column, std::prev(changed)->xp);
    }
    return std::max(column, inputs.area.left());
}

bool CDataGraphWindow::IsRepaintNeeded()
{
    UpdateLayout();
    PAINTED_STATE& last = m_painted;
    const auto differs = [](double a, double b) { return !(std::fabs(a - b) < kEpsilon); };
    const I64 sample = FindSampleAtTime(sampleCursorTime);
    if (sample != last.cursorSample) {
        last.cursorSample = sample;
        return true;
    }
    const QScrollBar* bar = ui->horizontalScrollBar;
    if (bar->isVisible() && bar->value() == bar->maximum()) return true;
    if (differs(timeMax, last.timeMax) && timeMax < visTimeMax + double(GetTimePerDiv())) {
        last.timeMin = timeMin;
        last.timeMax = timeMax;
        return true;
    }
    if (differs(hoverTime, last.hoverTime)) {
        last.hoverTime = hoverTime;
        return true;
    }
    const QPoint mouse = ui->Canvas->mapFromGlobal(QCursor::pos());
    if (rect().contains(mapFromGlobal(QCursor::pos())) && mouse != last.mouse) {
        last.mouse = mouse;
        return true;
    }
    if (valueStep != last.valueStep || timeLabelStride != last.timeLabelStride ||
        marginChars != last.marginChars || differs(timeMin, last.timeMin) ||
        differs(usPerPixel, last.usPerPixel) || differs(valuePerPixel, last.valuePerPixel) ||
        differs(scrollX, last.scrollX) || differs(scrollY, last.scrollY) ||
        differs(visTimeMin, last.visTimeMin) || differs(visTimeMax, last.visTimeMax) ||
        differs(visValueMin, last.visValueMin) || differs(visValueMax, last.visValueMax)) {
        last.valueStep = valueStep;
        last.timeLabelStride = timeLabelStride;
        last.marginChars = marginChars;
        last.timeMin = timeMin;
        last.usPerPixel = usPerPixel;
        last.valuePerPixel = valuePerPixel;
        last.scrollX = scrollX;
        last.scrollY = scrollY;
        last.visTimeMin = visTimeMin;
        last.visTimeMax = visTimeMax;
        last.visValueMin = visValueMin;
        last.visValueMax = visValueMax;
        return true;
    }
    return false;
}

void CDataGraphWindow::RefreshPlot()
{
    if (!ui || !ui->Canvas) return;
    if (IsRepaintNeeded())
        ui->Canvas->update();
    else
        UpdateScrollBars();
}

// ---- Interaction layers ---------------------------------------------------------------------------

QRect CDataGraphWindow::GetCursorHandleRect() const
{
    if (usPerPixel == 0) return QRect();
    const int x =
        PlotToInt(std::trunc(std::trunc(sampleCursorTime - visTimeMin) / usPerPixel + GetPlotRect().left()));
    return QRect(QPoint(x - kHandleHalf, 0), QPoint(x + kHandleHalf, 2 * kHandleHalf));
}

bool CDataGraphWindow::IsHoverActive() const
{
    if (!(std::fabs(hoverTime - kNoTime) >= kEpsilon) || !hoverEnabled || contextMenuOpen) return false;
    if (legendDrag || cursorDrag || actionDataGraphZoomIntoRegion->isChecked()) return false;
    const QWidget* legend = ui->frameLegend;
    return !(legend->isVisible() && legend->rect().contains(legend->mapFromGlobal(QCursor::pos())));
}

void CDataGraphWindow::SetHoverTime(double time)
{
    hoverTime = time < 0 || !hoverEnabled ? kNoTime : time;
    RefreshPlot();
}

void CDataGraphWindow::UpdateHoverTime()
{
    QWidget* canvas = ui->Canvas;
    if (!hoverEnabled || canvas->cursor().shape() == Qt::ClosedHandCursor) return;
    const QPoint mouse = canvas->mapFromGlobal(QCursor::pos());
    if (!canvas->rect().contains(mouse)) return;
    hoverTime = pixelToData.map(QPointF(std::max(mouse.x(), GetPlotRect().left()), mouse.y())).x();
}

void CDataGraphWindow::ClampSampleCursor()
{
    const double half = kHandleHalf * usPerPixel;
    if (sampleCursorTime < visTimeMin + half)
        sampleCursorTime = visTimeMin + half;
    else if (sampleCursorTime > visTimeMax - half)
        sampleCursorTime = visTimeMax - half;
}

void CDataGraphWindow::DrawSampleCursor(QPainter& painter)
{
    if (usPerPixel == 0) return;
    const QRect plot = GetPlotRect();
    const int x = PlotToInt(std::trunc((sampleCursorTime - visTimeMin) / usPerPixel + plot.left()));
    const QRect handle = GetCursorHandleRect();
    KeepUnderOverlay(QRect(QPoint(x, plot.top()), QPoint(x, plot.bottom())).united(handle));
    painter.setPen(QColor::fromRgba(kCursorColor));
    painter.drawLine(x, plot.top(), x, plot.bottom());
    const QPointF corners[3] = {QPointF(handle.left(), handle.top()), QPointF(handle.right(), handle.top()),
                                QPointF(handle.center().x(), handle.bottom() + 1)};
    painter.setBrush(QColor::fromRgba(kCursorColor));
    painter.drawPolygon(corners, 3);
    painter.setBrush(Qt::NoBrush);
}

void CDataGraphWindow::DrawHoverLine(QPainter& painter)
{
    if (!IsHoverActive()) return;
    const QPointF from = dataToPixel.map(QPointF(hoverTime, visValueMin));
    const QPointF to = dataToPixel.map(QPointF(hoverTime, visValueMax));
    KeepUnderOverlay(QRectF(from, to));
    painter.setPen(QColor::fromRgba(kHoverColor));
    painter.drawLine(from, to);
}

void CDataGraphWindow::DrawZoomBand(QPainter& painter)
{
    if (zoomBand[0] > zoomBand[2] || zoomBand[1] > zoomBand[3]) return;
    if (!actionDataGraphZoomIntoRegion || !actionDataGraphZoomIntoRegion->isChecked()) return;
    const QPen pen = painter.pen();
    const QRect band(QPoint(zoomBand[0], zoomBand[1]), QPoint(zoomBand[2], zoomBand[3]));
    KeepUnderOverlay(band);
    painter.setPen(QPen(palette().text().color(), 0, Qt::DotLine));
    painter.drawRect(band);
    painter.setPen(pen);
}

void CDataGraphWindow::DrawTimeLabel(QPainter& painter, double time, bool cursorForm)
{
    if (usPerPixel == 0) return;
    const QRect plot = GetPlotRect();
    QString text;
    int left = 0;
    int top = 0;
    if (cursorForm) {
        const I64 sample = FindSampleAtTime(time);
        if (sample < 0) return;
        text = CUtil::FormatUInt64(U64(sample), true, QChar(0x2008));
        const int width = int(text.size()) * charWidth + 10;
        const QPoint at = dataToPixel.map(QPointF(time, visValueMax)).toPoint();
        left = at.x() + GetCursorHandleRect().width() + 1;
        top = at.y();
        if (left + width > plot.right()) left = at.x() - GetCursorHandleRect().width() - 1 - width;
        if (left < plot.left()) left += width / 2;
    } else {
        if (!IsHoverActive()) return;
        text = Util::FormatDuration(PlotToU64(time), false) + QStringLiteral(" s");
        const int width = int(text.size()) * charWidth + 10;
        const int x = PlotToInt(dataToPixel.map(QPointF(time, 0)).x());
        left = x - width / 2;
        top = plot.bottom() + std::max(int(0.2 * charHeight), 3);
        if (left + width > plot.right()) left -= width / 2;
        if (left < plot.left()) left += width / 2;
    }
    const QRect box(left, top, int(text.size()) * charWidth + 10, charHeight);
    const QPoint textAt(box.left() + 5, box.bottom() - 2);
    KeepUnderOverlay(
        box.united(QFontMetrics(painter.font(), &plotImage).boundingRect(text).translated(textAt)));
    painter.setPen(palette().text().color());
    painter.setBrush(palette().base());
    painter.drawRoundedRect(box, 3, 3);
    painter.setBrush(Qt::NoBrush);
    painter.drawText(textAt, text);
}

void CDataGraphWindow::UpdateScrollBars()
{
    QScrollBar* bar = ui->horizontalScrollBar;
    const int range =
        usPerPixel != 0
            ? PlotToInt(std::trunc(
                  std::trunc(std::fabs(timeMax - timeMin) - std::fabs(visTimeMax - visTimeMin)) / usPerPixel))
            : 0;
    // The bar is touched only when its range changes: turning its updates back on repaints it.
    if (bar->maximum() != std::max(range, 0)) {
        bar->setUpdatesEnabled(false);
        {
            const QSignalBlocker block(bar);
            bool atEnd = bar->isVisible() && bar->value() == bar->maximum();
            if (range > 0 && !bar->isVisible() && !CDevice::GetInstance()->IsHalted()) atEnd = true;
            bar->setRange(0, std::max(range, 0));
            bar->setSingleStep(kDivision);
            if (atEnd)
                bar->setValue(bar->maximum());
            else if (usPerPixel != 0)
                bar->setValue(PlotToInt(std::trunc(scrollX / usPerPixel)));
        }
        bar->setUpdatesEnabled(true);
    }
    bar->setVisible(range > 0);
    ui->verticalScrollBar->hide();
}

void CDataGraphWindow::SetViewCenter(double time, double value)
{
    const QRect plot = GetPlotRect();
    scrollX = std::max(time - timeMin - plot.width() * usPerPixel / 2, 0.0);
    scrollY = value - axisValueMin - plot.height() * valuePerPixel / 2;
    // The scroll bar shows where the view now is; its own change would move the view again.
    if (QScrollBar* bar = ui->horizontalScrollBar; bar && usPerPixel != 0) {
        const QSignalBlocker block(bar);
        bar->setValue(int(std::min(scrollX / usPerPixel, double(std::numeric_limits<int>::max()))));
    }
    keepScrollBar = false;
    RelayoutPlot();
    RefreshPlot();
}

void CDataGraphWindow::RelayoutPlot()
{
    UpdateLayout();
    if (!keepScrollBar) UpdateScrollBars();
    keepScrollBar = false;
    UpdateTransforms();
    UpdateHoverTime();
    UpdateValueTexts();
    LayoutValueBoxes();
}

void CDataGraphWindow::UpdateZoomBand(QPoint globalPoint)
{
    const QPoint p = ui->Canvas->mapFromGlobal(pressPoint);
    const QPoint c = ui->Canvas->mapFromGlobal(globalPoint);
    const std::array<I32, 4> band = {std::min(p.x(), c.x()), std::min(p.y(), c.y()),
                                     std::max(p.x(), c.x()) - 1, std::max(p.y(), c.y()) - 1};
    // The dotted band follows the mouse even where nothing else of the plot changes.
    if (band != zoomBand) ui->Canvas->update();
    zoomBand = band;
}

void CDataGraphWindow::ZoomIntoBand()
{
    const QRect plot = GetPlotRect();
    if (zoomStack.empty()) {
        homeCenter = pixelToData.mapRect(QRectF(plot)).center();
        homeTimePerDiv = GetTimePerDiv();
    }
    const QPointF from = pixelToData.map(QPointF(zoomBand[0], zoomBand[3]));
    const QPointF to = pixelToData.map(QPointF(zoomBand[2], zoomBand[1]));
    zoomBand = {0, 0, -1, -1};
    const QRectF area = QRectF(from, to).normalized();
    zoomStack.push_back(area);
    zoomTimePerDiv = plot.width() > 0 ? U64(std::floor(area.width() / plot.width() * kDivision + 0.5)) : 0;
    SetTimeScaleFromDiv(zoomTimePerDiv);
    RelayoutPlot();
    SetViewCenter(area.center().x(), area.center().y());
    actionDataGraphZoomIntoRegion->setChecked(false);
}

void CDataGraphWindow::ZoomOut()
{
    if (zoomStack.empty() || GetTimePerDiv() < zoomTimePerDiv) {
        ZoomIn(-1);
        return;
    }
    zoomStack.pop_back();
    if (!zoomStack.empty()) {
        RelayoutPlot();
        SetViewCenter(zoomStack.back().center().x(), zoomStack.back().center().y());
        return;
    }
    SetTimeScaleFromDiv(homeTimePerDiv);
    RelayoutPlot();
    SetViewCenter(homeCenter.x(), homeCenter.y());
    RefreshPlot();
}

// ---- Value boxes ----------------------------------------------------------------------------------

namespace {

bool CoversTime(const CDataGraphSeries& item, double time)
{
    const QList<CDataGraphSeries::POINT>& points = item.GetPoints();
    return !points.isEmpty() && double(points.first().time) <= time && time <= double(points.last().time);
}

} // namespace

QRect CDataGraphWindow::GetIndicatorBox(const CDataGraphSeries& item) const
{
    if (!item.valid || !item.visible || !CoversTime(item, hoverTime)) return QRect();
    const double value = item.GetPeak(hoverTime - usPerPixel / 2, hoverTime + usPerPixel);
    const QPoint p = dataToPixel.map(QPointF(hoverTime, value)).toPoint();
    QRect box(0, 0, 8, 8);
    box.moveCenter(p);
    const QRect canvas = ui->Canvas->rect();
    if (box.top() < canvas.top()) box.moveTop(canvas.top());
    if (box.bottom() > canvas.bottom()) box.moveBottom(canvas.bottom());
    return box;
}

void CDataGraphWindow::UpdateValueTexts()
{
    for (int row = 0; row < GetSeriesCount(); ++row)
        GetSeries(row).indicatorLines.clear();
    if (!IsHoverActive()) return;
    for (int row = 0; row < GetSeriesCount(); ++row) {
        CDataGraphSeries& item = GetSeries(row);
        if (!item.valid || !item.indicatorShown || !item.visible || !CoversTime(item, hoverTime)) continue;
        const double value = item.GetPeak(hoverTime - usPerPixel / 2, hoverTime + usPerPixel);
        const int kind = setupModel ? setupModel->GetRowKind(row) : 0;
        item.indicatorLines = {kind == kPlotKindDouble || kind == kPlotKindFloat
                                   ? QString::number(value, 'g', 6)
                                   : FormatValue(row, value, 0xFFFFFFFF)};
    }
}

QRect CDataGraphWindow::GetValueBoxRect(const CDataGraphSeries& item, bool* right) const
{
    const double value = item.GetPeak(hoverTime - usPerPixel / 2, hoverTime + usPerPixel);
    const QPoint p = dataToPixel.map(QPointF(hoverTime, value)).toPoint();
    qsizetype longest = 0;
    for (const QString& line : item.indicatorLines)
        longest = std::max(longest, line.size());
    const QSize size(int(longest) * charWidth + 10, int(item.indicatorLines.size()) * charHeight + 6);
    const auto placed = [&](bool onRight) {
        QRect box(p, size);
        if (onRight)
            box.moveLeft(p.x() + 12);
        else
            box.moveRight(p.x() - 13);
        return box;
    };
    const QRect plot = GetPlotRect();
    QRect box = placed(*right);
    if (box.right() > plot.right()) {
        *right = false;
        box = placed(false);
    } else if (box.left() < plot.left()) {
        *right = true;
        box = placed(true);
    }
    return box;
}

void CDataGraphWindow::ArrangeBoxes(std::vector<QRect*> boxes, int top, int bottom, int gap)
{
    if (boxes.empty()) return;
    if (boxes.size() == 1) {
        QRect& box = *boxes.front();
        if (box.top() < top)
            box.moveTop(top);
        else if (box.bottom() > bottom)
            box.moveBottom(bottom);
        return;
    }
    size_t first = 0;
    size_t last = 1;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i]->top() < boxes[first]->top()) first = i;
    if (last == first) last = 0;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (i != first && boxes[i]->bottom() > boxes[last]->bottom()) last = i;
    QRect& a = *boxes[first];
    QRect& b = *boxes[last];
    std::vector<QRect*> middle;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (i != first && i != last) middle.push_back(boxes[i]);
    if (a.top() < top) a.moveTop(top);
    if (b.bottom() > bottom) b.moveBottom(bottom);
    const int space = b.top() - a.bottom();
    int need = gap;
    for (const QRect* box : middle)
        need += box->height() + gap;
    const int above = a.top() - top;
    const int below = bottom - b.bottom();
    const int m = std::min(above, below);
    if (need > space) {
        const int half = (need - space) / 2;
        if (half <= m) {
            a.translate(0, -half);
            b.translate(0, half);
        } else if (below <= above) {
            a.translate(0, -(2 * half - m));
            b.translate(0, m);
        } else {
            a.translate(0, -above);
            b.translate(0, 2 * half - m);
        }
    }
    ArrangeBoxes(middle, a.bottom() + gap, b.top() - gap, gap);
}

void CDataGraphWindow::LayoutValueBoxes()
{
    if (!IsHoverActive()) return;
    std::vector<QRect*> rightColumn;
    std::vector<QRect*> leftColumn;
    bool right = true;
    for (int row = 0; row < GetSeriesCount(); ++row) {
        CDataGraphSeries& item = GetSeries(row);
        if (!item.valid || !item.indicatorShown || !item.visible || item.GetPoints().isEmpty()) continue;
        item.indicatorRect = GetValueBoxRect(item, &right);
        (right ? rightColumn : leftColumn).push_back(&item.indicatorRect);
        right = !right;
    }
    const QRect plot = GetPlotRect();
    ArrangeBoxes(rightColumn, plot.top(), plot.bottom() - 4, 10);
    ArrangeBoxes(leftColumn, plot.top(), plot.bottom() - 4, 10);
}

void CDataGraphWindow::DrawIndicators(QPainter& painter)
{
    if (!IsHoverActive()) return;
    for (int row = 0; row < GetSeriesCount(); ++row) {
        CDataGraphSeries& item = GetSeries(row);
        const QRect box = GetIndicatorBox(item);
        if (box.isEmpty()) continue;
        KeepUnderOverlay(box);
        Gui::DrawExpandBox(box, &painter, item.indicatorShown, true);
    }
}

void CDataGraphWindow::DrawValueBoxes(QPainter& painter)
{
    for (int row = 0; row < GetSeriesCount(); ++row) {
        const CDataGraphSeries& item = GetSeries(row);
        if (!item.indicatorShown || !item.visible || item.GetPoints().isEmpty() ||
            item.indicatorLines.isEmpty())
            continue;
        // The box and the base lines of its lines.
        const auto lineAt = [&](qsizetype j) {
            return QPoint(item.indicatorRect.left() + 5,
                          int(std::trunc((double(j) + 1 - 0.1) * charHeight + item.indicatorRect.top() - 1)));
        };
        QRect covered = item.indicatorRect;
        const QFontMetrics metrics(painter.font(), &plotImage);
        for (qsizetype j = 0; j < item.indicatorLines.size(); ++j)
            covered = covered.united(metrics.boundingRect(item.indicatorLines.at(j)).translated(lineAt(j)));
        KeepUnderOverlay(covered);
        painter.setPen(GetSeriesColor(row).darker(120));
        painter.setBrush(palette().base());
        painter.drawRoundedRect(item.indicatorRect, 3, 3);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(palette().text().color());
        for (qsizetype j = 0; j < item.indicatorLines.size(); ++j)
            painter.drawText(lineAt(j), item.indicatorLines.at(j));
    }
}
