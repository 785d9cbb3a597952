// The data graph's Samples list: one row per record of the sample ring, painted straight from the
// ring. The tree view only lends its header and viewport; the list's vertical position lives in
// the window's own scroll bar, so a paint costs the visible rows only, however full the ring is.
#include "app/NumberText.h"
#include "app/ValueText.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "ui_DataGraphWindow.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextOption>
#include <QVarLengthArray>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

namespace {

// Stand-ins for a scroll bar the form lacks, so that scrolling works without showing anything.
QScrollBar* SamplesSpareBar(Qt::Orientation orientation)
{
    // Each orientation gets one spare bar, made at first use and then shared by every window, so
    // windows that fall back on it also share its position. It has no parent and nothing here
    // deletes it.
    static QScrollBar* vertical = nullptr;
    static QScrollBar* horizontal = nullptr;
    QScrollBar*& bar = orientation == Qt::Vertical ? vertical : horizontal;
    if (!bar) bar = new QScrollBar(orientation);
    return bar;
}

// Saturates where a plain cast could wrap: 3,000,000,000 becomes 2,147,483,647 instead of a
// negative row.
int SamplesClampToInt(I64 value)
{
    return int(std::clamp<I64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// ---- Scroll bars and geometry ---------------------------------------------------------------------

QScrollBar* CDataGraphWindow::GetSamplesScrollBar() const
{
    if (ui && ui->verticalScrollBarSamples) return ui->verticalScrollBarSamples;
    return SamplesSpareBar(Qt::Vertical);
}

QScrollBar* CDataGraphWindow::GetSamplesHorizontalScrollBar() const
{
    QScrollBar* bar = ui && ui->treeViewSamples ? ui->treeViewSamples->horizontalScrollBar() : nullptr;
    return bar ? bar : SamplesSpareBar(Qt::Horizontal);
}

// Counts whole rows only: a viewport 205 pixels high with 20-pixel rows gives 10. The result never
// exceeds the record count. An unusable row height or a missing viewport gives 0, on which
// PaintSamplesList stops.
U64 CDataGraphWindow::GetVisibleSampleRows() const
{
    const int rowHeight = GetRowHeight();
    if (rowHeight < 1 || !ui || !ui->treeViewSamples || !ui->treeViewSamples->viewport()) return 0;
    const int rows = ui->treeViewSamples->viewport()->height() / rowHeight;
    return std::min<U64>(U64(std::max(rows, 0)), hssBuffer.GetCount());
}

void CDataGraphWindow::UpdateSamplesScrollBar()
{
    if (!ui || !ui->treeViewSamples || !ui->treeViewSamples->viewport()) return;
    // The last position puts the final record on the bottom whole row: 1000 records with 10
    // visible give a range of 0 to 990. The unsigned subtraction cannot wrap, because
    // GetVisibleSampleRows caps its result at the count.
    const int m = SamplesClampToInt(I64(hssBuffer.GetCount() - GetVisibleSampleRows()));
    QScrollBar* bar = GetSamplesScrollBar();
    const int value = bar->value();
    bar->setUpdatesEnabled(false);
    if (bar->maximum() != m) {
        bar->setRange(0, m);
        bar->setValue(value);
    }
    if (QFrame* frame = ui->frameScrollBar) {
        const QScrollBar* horizontal = ui->treeViewSamples->horizontalScrollBar();
        const int bottom = horizontal && horizontal->isVisible() ? horizontal->sizeHint().height() + 1 : 1;
        frame->setContentsMargins(0, 1, 0, bottom);
        frame->setVisible(m != 0);
    }
    bar->setUpdatesEnabled(true);
}

// The current sample is kept as a distance from the first visible row, not as a record number.
// With the bar at 100 and an offset of 5 it is 105; scrolled to 200 it is 205, so the highlight
// stays on its screen row while the records move under it.
I32 CDataGraphWindow::GetCurrentSample() const
{
    return GetSamplesScrollBar()->value() + samplesRowOffset;
}

double CDataGraphWindow::GetSampleTime(I32 record)
{
    // A record outside the ring yields 0, which looks the same as a real time of 0.
    // OnValueListItemSelected therefore checks the range itself before it uses the time.
    if (!setupModel || record < 0 || U64(record) >= hssBuffer.GetCount()) return 0;
    return double(GetRelativeTimestamp(U64(record)));
}

double CDataGraphWindow::GetSampleValue(I32 expression, I32 record)
{
    if (record < 0 || U64(record) >= hssBuffer.GetCount() || expression < 0 || expression >= GetSeriesCount())
        return 0;
    return setupModel->GetRecordValue(hssBuffer, U64(record), expression);
}

// Takes a screen row, not a record number, and returns viewport pixels with inclusive edges: row 3
// at height 20 spans 60 to 79. A negative column asks for the whole row, which ignores horizontal
// scrolling.
QRect CDataGraphWindow::GetSampleCellRect(I32 row, I32 column) const
{
    if (!ui || !ui->treeViewSamples) return QRect();
    const QTreeView* tree = ui->treeViewSamples;
    const QHeaderView* header = tree->header();
    const QScrollBar* horizontal = tree->horizontalScrollBar();
    const int scroll = horizontal && horizontal->isVisible() ? horizontal->value() : 0;
    const int viewportRight = tree->viewport()->width() - 1;
    const int rowHeight = GetRowHeight();
    const int top = row * rowHeight;
    if (column < 0)
        return QRect(QPoint(header->sectionPosition(-1), top), QPoint(viewportRight, top + rowHeight - 1));
    const int left = header->sectionPosition(column) - scroll;
    const QAbstractItemModel* model = tree->model();
    // A column ends one pixel before the next logical column starts, and the last one stretches to
    // the viewport edge. This relies on the header showing its columns in logical order.
    const int right = model && column + 1 < model->columnCount()
                          ? header->sectionPosition(column + 1) - scroll - 1
                          : viewportRight;
    return QRect(QPoint(left, top), QPoint(right, top + rowHeight - 1));
}

const QTextOption& CDataGraphWindow::GetCellTextOption()
{
    // Grouped numbers hold spaces: a narrow cell must cut them, not wrap them.
    static const QTextOption option = [] {
        QTextOption made(Qt::AlignLeft | Qt::AlignVCenter);
        made.setWrapMode(QTextOption::NoWrap);
        return made;
    }();
    return option;
}

// Measures just the records on screen, so the cost does not grow with the ring. Series start at
// column 2, after the record number and the time. A widest text of 50 pixels with a charWidth of 7
// gives a minimum of 64; a reset, or no visible record, leaves widest at 0 and drops the minimum.
void CDataGraphWindow::FitSampleValueColumns(bool reset)
{
    if (!setupModel) return;
    const QFontMetrics metrics(Gui::GetFont(Gui::FONT_ITEM_VALUE));
    const I32 first = GetSamplesScrollBar()->value();
    const I32 last = I32(std::min<I64>(I64(first) + I64(GetVisibleSampleRows()), I64(hssBuffer.GetCount())));
    for (int series = 0; series < setupModel->GetSeriesCount(); ++series) {
        int widest = 0;
        for (I32 record = first; !reset && record < last; ++record)
            widest = std::max(widest, metrics.horizontalAdvance(GetSampleCellText(record, series + 2)));
        SetColumnMinWidth(series + 2, widest > 0 ? widest + 2 * charWidth : 0);
    }
}

QString CDataGraphWindow::GetSampleCellText(I32 record, int column)
{
    // Clamped before the unsigned cast, since a negative record would otherwise show as a number
    // near 2^64.
    if (column == 0) return CUtil::FormatUInt64(U64(std::max(record, 0)), true, kThousandsSeparator);
    if (column == 1) return Util::FormatDuration(U64(GetSampleTime(record)), false) + QStringLiteral(" s");
    return FormatValue(column - 2, GetSampleValue(column - 2, record), 0xFFFFFFFF);
}

// ---- Painting -------------------------------------------------------------------------------------

void CDataGraphWindow::PaintSamplesList()
{
    if (!ui || !ui->treeViewSamples || !ui->treeViewSamples->viewport()) return;
    QWidget* viewport = ui->treeViewSamples->viewport();
    QPainter painter(viewport);
    const QPalette& pal = palette();
    painter.fillRect(viewport->rect(), pal.base());
    painter.setFont(Gui::GetFont(Gui::FONT_ITEM_VALUE));
    if (selectedSeries < 0 || selectedSeries >= GetSeriesCount()) return;
    // After a scroll bar change keepScrollBar is set and painting leaves the bar's range alone,
    // even if records were added. ScrollSamplesTo and OnValueListItemSelected clear it, and the
    // next paint fits the range again.
    if (!keepScrollBar) UpdateSamplesScrollBar();

    painter.setBrush(Qt::NoBrush);
    const QColor text = pal.text().color();
    const QColor grid = Gui::GetColor(Gui::COLOR_TABLE_GRID_LINES);
    const QColor highlight = Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT);
    const QColor window = pal.window().color();
    painter.setPen(text);
    // Read after the range update, which can pull the value back into a smaller range.
    const I64 s = GetSamplesScrollBar()->value();
    const U64 v = GetVisibleSampleRows();
    if (v == 0) return;
    const I64 current = I64(GetCurrentSample());
    const U64 count = hssBuffer.GetCount();
    const QAbstractItemModel* model = ui->treeViewSamples->model();
    const int columns = model ? model->columnCount() : 0;
    // The grid lines go in two batches at the end: one pen change each instead of two a cell.
    QVarLengthArray<QLine, 512> gridLines;
    QVarLengthArray<QLine, 512> currentLines;
    // The inclusive bound adds a row for the partly visible strip at the bottom: with s at 100 and
    // v at 10, records 100 to 110 are painted.
    for (I64 i = s; i <= s + I64(v); ++i) {
        const int screenRow = int(i - s);
        const bool isCurrent = i == current;
        const QRect whole = GetSampleCellRect(screenRow, -1);
        if (isCurrent)
            painter.fillRect(
                QRect(QPoint(whole.left(), whole.top()), QPoint(whole.right(), whole.bottom() - 2)),
                highlight);
        else
            gridLines.append(QLine(whole.left(), whole.bottom(), whole.right(), whole.bottom()));
        // Tested after the line or highlight is done, so the first row past the last record is
        // still ruled but gets no text.
        if (i < 0 || U64(i) >= count) break;
        for (int j = 0; j < columns; ++j) {
            QRect cell = GetSampleCellRect(screenRow, j);
            // Pads the text on the left only; the right edge must stay put because the column
            // separator is drawn on it.
            cell.setLeft(cell.left() + 4);
            (isCurrent ? currentLines : gridLines)
                .append(QLine(cell.right(), cell.top(), cell.right(), cell.bottom()));
            painter.drawText(cell, GetSampleCellText(I32(i), j), GetCellTextOption());
        }
    }
    // The pen changes only now because drawText above needs the text colour. Separators in the
    // current row use the window colour to stand out from the highlight.
    painter.setPen(grid);
    painter.drawLines(gridLines.constData(), int(gridLines.size()));
    painter.setPen(window);
    painter.drawLines(currentLines.constData(), int(currentLines.size()));
}

// ---- Scrolling and the current sample -------------------------------------------------------------

void CDataGraphWindow::ScrollSamplesTo(I32 sample)
{
    // Moves the highlight, not the bar. With the bar at 100, sample 40 gives an offset of -60, so
    // the highlighted row lies above the visible ones.
    samplesRowOffset = SamplesClampToInt(I64(sample) - GetSamplesScrollBar()->value());
    keepScrollBar = false;
    if (ui && ui->treeViewSamples && ui->treeViewSamples->viewport())
        ui->treeViewSamples->viewport()->update();
}

void CDataGraphWindow::ScrollSamplesBy(I32 rows)
{
    QScrollBar* bar = GetSamplesScrollBar();
    // The bar limits the value to its range, and the 64-bit sum cannot overflow on the way. The
    // offset is untouched, so the current sample moves along with the rows.
    bar->setValue(SamplesClampToInt(I64(bar->value()) + rows));
}

void CDataGraphWindow::OnValueListItemClicked(int row)
{
    ScrollSamplesTo(SamplesClampToInt(I64(GetSamplesScrollBar()->value()) + row));
}

void CDataGraphWindow::OnValueListClicked(QMouseEvent* event)
{
    // A zero row height would divide by zero below. With 20-pixel rows, a click at y 45 is screen
    // row 2.
    if (!event || GetRowHeight() == 0) return;
    OnValueListItemClicked(int(event->position().y()) / GetRowHeight());
}

void CDataGraphWindow::OnValueListKeyPressed(QKeyEvent* event)
{
    if (!event || GetSeriesCount() < 1 || hssBuffer.GetCount() < 1) return;
    const I32 page = I32(std::min<U64>(GetVisibleSampleRows(), U64(std::numeric_limits<I32>::max())));
    switch (event->key()) {
    case Qt::Key_Up:
        ScrollSamplesBy(-1);
        break;
    case Qt::Key_Down:
        ScrollSamplesBy(1);
        break;
    case Qt::Key_PageUp:
        ScrollSamplesBy(-page);
        break;
    case Qt::Key_PageDown:
        ScrollSamplesBy(page);
        break;
    default:
        break;
    }
}

void CDataGraphWindow::OnValueListWheelScrolled(QWheelEvent* event)
{
    if (!event) return;
    const QPoint delta = event->angleDelta();
    // A horizontal wheel (or tilt) moves no rows.
    if (delta.y() == 0 || std::abs(delta.x()) > std::abs(delta.y())) return;
    // Qt reports eighths of a degree, and a usual notch is 15 degrees: 120 / 8 / 15 is 1, negated
    // and tripled to move three rows up.
    ScrollSamplesBy(3 * (-(delta.y() / 8) / 15));
}

void CDataGraphWindow::OnScrollBarValueListValueChanged()
{
    keepScrollBar = true;
    if (ui && ui->treeViewSamples && ui->treeViewSamples->viewport())
        ui->treeViewSamples->viewport()->update();
}

void CDataGraphWindow::OnValueListItemSelected(int sample)
{
    // An index outside the ring leaves the sample cursor and the view centre as they were and only
    // clears the hover time.
    if (sample >= 0 && U64(sample) < hssBuffer.GetCount()) {
        const double t = GetSampleTime(sample);
        if (actionDataGraphZoomIntoRegion && actionDataGraphZoomIntoRegion->isChecked())
            actionDataGraphZoomIntoRegion->setChecked(false);
        SetHoverTime(kNoTime);
        sampleCursorTime = t;
        SetViewCenter(t, 0.0);
    } else {
        hoverTime = kNoTime;
        RefreshPlot();
    }
    keepScrollBar = false;
    RefreshPlot();
    UpdateActions();
}
