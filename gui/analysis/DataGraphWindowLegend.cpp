// The data graph's legend: a frame over the plot with one row per expression (a check box that
// shows or hides the graph, a colour swatch and the expression), dragged by its title strip and
// kept on the canvas edges it was dropped against. The window paints and drives it.
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "ui_DataGraphWindow.h"

#include <QApplication>
#include <QColorDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextOption>

#include <algorithm>

namespace {

constexpr QRgb kLegendBorderColor = 0xFFAAAAAA;
constexpr QRgb kLegendLightTitleText = 0xFFE2E2E2;
// A dragged legend's title on a title colour darker than this gets the light text.
constexpr int kLegendDarkTitle = 101;
// Distance from a canvas edge within which a moved legend snaps to it.
constexpr int kLegendSnapNear = 14;
// Compared with the legend's right and bottom edges, while the near distance is compared with its
// left and top.
constexpr int kLegendSnapFar = 12;
constexpr int kLegendEdgeGap = 2;
constexpr int kLegendMinWidth = 150;
// Must be larger than the canvas in both directions, so that a legend pushed by it always lands in
// the snapping range of its edge.
constexpr int kLegendReDockPush = 100000;

int LegendTitleHeight(int rowHeight)
{
    // Cut to a whole pixel: a row height of 16 gives 19.
    return int(1.2 * rowHeight);
}

int LegendRowTop(int rowHeight, int row)
{
    // Rows start 4 pixels under the title and have 2 pixels between them. With a row height of 16,
    // row 0 starts at 23 and row 2 at 59. Painting and hit tests both use this, so they stay in
    // step.
    return LegendTitleHeight(rowHeight) + 4 + row * (rowHeight + 2);
}

// The title colour of a dragged legend: the platform's highlight, which is what marks the active
// window here; read once.
QColor LegendDragTitleColor()
{
    // Read at the first call, which must come after the application object exists; a palette
    // changed later is not followed.
    static const QColor color = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    return color;
}

} // namespace

// ---- Geometry -------------------------------------------------------------------------------------

int CDataGraphWindow::GetLegendRowHeight() const
{
    // The check box sits in its square shrunk by one pixel on every side.
    const int indicator = QApplication::style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this) + 2;
    // The tallest of the three wins, so neither the text nor the check box is cut.
    return std::max({charHeight, QFontMetrics(font()).height(), indicator});
}

QRect CDataGraphWindow::GetLegendCheckRect(int row) const
{
    const int h = GetLegendRowHeight();
    const int top = LegendRowTop(h, row);
    // `QRect` built from two points includes both corners. With a row height of 16, row 0 spans
    // (3,23) to (18,38), and shrinking by one leaves a square of 14 pixels.
    return QRect(QPoint(3, top), QPoint(h + 2, top + h - 1)).adjusted(1, 1, -1, -1);
}

QRect CDataGraphWindow::GetLegendSwatchRect(int row) const
{
    // The same square moved right: a row height of 16 shifts it by 22, from x = 4 to x = 26.
    return GetLegendCheckRect(row).translated(GetLegendRowHeight() + 6, 0);
}

QRect CDataGraphWindow::GetLegendTextRect(int row) const
{
    // Centred on the swatch; tall enough for the font, as the text is clipped to its box.
    const QRect swatch = GetLegendSwatchRect(row);
    const QFontMetrics metrics(font());
    const int height = std::max(swatch.height(), metrics.height());
    // A row without an expression gets an empty text and so a box of no width.
    const QString text = setupModel && row < setupModel->GetSeriesCount()
                             ? setupModel->GetExpression(row).GetText()
                             : QString();
    return QRect(swatch.right() + 5, swatch.center().y() - height / 2, metrics.horizontalAdvance(text),
                 height);
}

int CDataGraphWindow::GetLegendWidth() const
{
    const int h = GetLegendRowHeight();
    int width = kLegendMinWidth;
    for (int row = 0; setupModel && row < setupModel->GetSeriesCount(); ++row) {
        const int text = Gui::GetTextWidth(Gui::FONT_APP, setupModel->GetExpression(row).GetText());
        // Room for the check box, the swatch and the gaps is added to the text. With a row height
        // of 16 and a character width of 8 that is 76 pixels, so a text of 200 needs 276, while
        // one of 60 stays at the minimum of 150.
        width = std::max(width, text + (h - 3) + 4 * charWidth + h + 1 + 14);
    }
    return width;
}

int CDataGraphWindow::GetLegendHeight() const
{
    const int rows = GetSeriesCount();
    const int h = GetLegendRowHeight();
    // Matches `LegendRowTop`: three rows of height 16 give 54 + 19 + 4 = 77, and the last row ends
    // 2 pixels above that.
    return rows == 0 ? 0 : (h + 2) * rows + LegendTitleHeight(h) + 4;
}

void CDataGraphWindow::ResizeLegend()
{
    if (!ui || !ui->frameLegend) return;
    // The new size must be set before `ReDockLegend` runs, since docking right or bottom is worked
    // out from the frame's size.
    ui->frameLegend->resize(GetLegendWidth(), GetLegendHeight());
    ui->frameLegend->setVisible(GetSeriesCount() > 0);
    if (GetSeriesCount() > 0) ui->frameLegend->raise();
    // A wider legend docked right keeps to the right edge.
    ReDockLegend();
}

// ---- Painting -------------------------------------------------------------------------------------

void CDataGraphWindow::PaintLegend()
{
    QWidget* frame = ui->frameLegend;
    // A painter on a widget works only during that widget's paint event, so this must run from the
    // frame's own.
    QPainter painter(frame);
    const QPalette& pal = palette();
    const QColor text = pal.text().color();
    const int h = GetLegendRowHeight();
    const int width = frame->width();
    const int titleHeight = LegendTitleHeight(h);
    painter.setFont(font());
    painter.fillRect(frame->rect(), pal.base());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(text);

    QColor title = pal.button().color();
    if (legendDrag && LegendDragTitleColor() != QColor(255, 0, 0)) title = LegendDragTitleColor();
    const QRect strip(0, 0, width, titleHeight);
    painter.fillRect(strip, title);
    painter.setPen(title.lightness() < kLegendDarkTitle ? QColor::fromRgba(kLegendLightTitleText) : text);
    painter.drawText(strip, QStringLiteral(" Legend"), GetCellTextOption());
    painter.setPen(text);

    QStyle* style = QApplication::style();
    for (int row = 0; row < GetSeriesCount(); ++row) {
        const QRect check = GetLegendCheckRect(row);
        const QRect swatch = GetLegendSwatchRect(row);
        // The selected row is marked so that the keys' selection can be followed.
        if (row == selectedSeries)
            painter.fillRect(QRect(1, LegendRowTop(h, row), width - 3, h),
                             Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT));
        QStyleOptionButton option;
        option.rect = check;
        option.state =
            QStyle::State_Enabled | (GetSeries(row).visible ? QStyle::State_On : QStyle::State_Off);
        option.palette = pal;
        style->drawControl(QStyle::CE_CheckBox, &option, &painter, frame);
        painter.fillRect(swatch, setupModel ? GetSeriesColor(row) : text);
        const QString expression = setupModel ? setupModel->GetExpression(row).GetText() : QString();
        painter.setPen(text);
        QRect textBox = GetLegendTextRect(row);
        // The measured box is just as wide as the text; opened to the frame's width, it leaves the
        // cutting of long expressions to the frame's edge.
        textBox.setWidth(width);
        painter.drawText(textBox, expression, GetCellTextOption());
    }

    painter.setPen(QColor::fromRgba(kLegendBorderColor));
    // An outline of one pixel reaches one past the rectangle's right and bottom, so a rectangle
    // ending at width - 2 puts the border on the frame's last column. It is drawn last, so that no
    // fill covers it.
    painter.drawRect(QRect(QPoint(0, 0), QPoint(width - 2, frame->height() - 2)));
    painter.drawLine(0, titleHeight - 1, width - 2, titleHeight - 1);
}

// ---- Mouse and keys -------------------------------------------------------------------------------

void CDataGraphWindow::OnLegendClicked(QMouseEvent* event)
{
    ClearCurrentIndex();
    if (!event) return;
    const QPoint point = event->position().toPoint();
    const int h = GetLegendRowHeight();
    const int rows = GetSeriesCount();
    // The check boxes are tried first and end the click, so toggling a graph does not also change
    // the selection.
    if (event->button() == Qt::LeftButton) {
        for (int row = 0; row < rows; ++row) {
            if (!GetLegendCheckRect(row).contains(point)) continue;
            OnLegendCheckboxClicked(row);
            return;
        }
    }
    const int width = ui->frameLegend->width();
    for (int row = 0; row < rows; ++row) {
        const int top = LegendRowTop(h, row);
        // The 2 pixels between rows belong to none, so a click there selects nothing.
        if (!QRect(0, top, width, h).contains(point)) continue;
        // Any button selects, which lets the context menu's Show Graph act on the row that was
        // right-clicked. The selection also comes before the colour dialog, which blocks until it
        // is closed.
        SelectSeries(row);
        // The swatch opens the colour dialog.
        if (event->button() == Qt::LeftButton && GetLegendSwatchRect(row).contains(point))
            OnLegendIconClicked(row);
        break;
    }
    if (QRect(0, 0, width, LegendTitleHeight(h)).contains(point)) {
        legendDrag = true;
        // The start is kept in global coordinates, because positions relative to the frame shift
        // as the frame moves. While `legendDrag` is set, the title has its drag colour and
        // `IsHoverActive` is false.
        legendDragStart = event->globalPosition().toPoint();
        legendStartPos = ui->frameLegend->pos();
        ui->frameLegend->update();
    }
}

void CDataGraphWindow::OnLegendMouseMoved(QMouseEvent* event)
{
    if (!event) return;
    // The legend lies over the canvas: the pointer shows the legend's own cursor there.
    QWidget* legend = ui->frameLegend;
    // The title comes first, so it offers dragging even in region mode.
    if (event->position().y() < LegendTitleHeight(GetLegendRowHeight()))
        legend->setCursor(Qt::OpenHandCursor);
    else if (actionDataGraphZoomIntoRegion->isChecked())
        legend->setCursor(Gui::GetRectSelectCursor());
    else if (legend->cursor().shape() != Qt::ArrowCursor)
        legend->setCursor(Qt::ArrowCursor);
}

void CDataGraphWindow::OnLegendCheckboxClicked(int row)
{
    if (row < 0 || row >= GetSeriesCount()) return;
    CDataGraphSeries& item = GetSeries(row);
    item.visible = !item.visible;
    // Hiding or showing a graph can change the time extent, so the scroll bar's range must be
    // worked out again.
    keepScrollBar = false;
    // The legend is updated by itself: `RefreshPlot` asks for a canvas repaint and skips it when
    // the layout did not change.
    ui->frameLegend->update();
    RefreshPlot();
}

void CDataGraphWindow::OnLegendIconClicked(int row)
{
    if (row < 0 || row >= GetSeriesCount()) return;
    auto* dialog = new QColorDialog(GetSeriesColor(row), Gui::GetMainWindow());
    dialog->adjustSize();
    Gui::CenterOnParent(dialog);
    // The series may be gone when the dialog returns.
    if (Prompt::ExecDialog(dialog) == QDialog::Accepted && row < GetSeriesCount()) {
        // Set on this series alone, and it replaces the default hue. `GetSeriesColor` treats an
        // alpha of 0 as no own colour.
        GetSeries(row).color = dialog->selectedColor();
        keepScrollBar = false;
        ui->frameLegend->update();
        RefreshPlot();
    }
    // Deleted only here, as the chosen colour is read from the dialog after it has closed.
    delete dialog;
}

void CDataGraphWindow::OnLegendItemClicked(int row)
{
    if (row >= 0) SelectSeries(row);
}

void CDataGraphWindow::SelectSeries(int row)
{
    // Only the upper end is checked: a negative row passes and leaves no row selected.
    // `OnLegendItemClicked` filters negative rows out before calling.
    if (row >= GetSeriesCount()) return;
    selectedSeries = row;
    // Drops the hover position; the next layout sets it again from the mouse if the pointer is
    // over the canvas.
    hoverTime = kNoTime;
    ui->frameLegend->update();
    RefreshPlot();
    UpdateActions();
}

void CDataGraphWindow::OnLegendKeyPressed(QKeyEvent* event)
{
    const int rows = GetSeriesCount();
    // Without rows the modulo below would divide by zero.
    if (!event || rows < 1) return;
    if (event->key() == Qt::Key_Up)
        SelectSeries(selectedSeries - 1 < 0 ? rows - 1 : selectedSeries - 1);
    else if (event->key() == Qt::Key_Down)
        SelectSeries((selectedSeries + 1) % rows);
}

// ---- Moving and docking ---------------------------------------------------------------------------

void CDataGraphWindow::MoveLegend(QPoint position)
{
    // The docking is decided afresh by each move, so a legend pulled away from an edge no longer
    // follows it.
    legendDock = {false, false, false, false};
    const QRect canvas = ui->Canvas->geometry();
    const QSize size = ui->frameLegend->size();
    int x = position.x();
    int y = position.y();
    if (x < kLegendSnapNear) {
        x = kLegendEdgeGap;
        legendDock.left = true;
    }
    if (y < kLegendSnapNear) {
        y = kLegendEdgeGap;
        legendDock.top = true;
    }
    // Tested with x as the left snap may have changed it. With the canvas's right at 799 and a
    // width of 150, any x above 637 snaps to 649. A legend too wide for the canvas gets both flags
    // and is placed from the right edge.
    if (x + size.width() > canvas.right() - kLegendSnapFar) {
        legendDock.right = true;
        x = canvas.right() - size.width();
    }
    if (y + size.height() > canvas.bottom() - kLegendSnapFar) {
        legendDock.bottom = true;
        y = canvas.bottom() - size.height();
    }
    ui->frameLegend->move(x, y);
}

void CDataGraphWindow::ReDockLegend()
{
    // Pushes the legend far past each edge it is docked to and lets `MoveLegend` snap it back to
    // where that edge is now. Docked right at x = 649 with a width of 150, it goes to 100649 and,
    // on a canvas now ending at 999, back to 849. Flags of opposite edges cancel out, and the
    // position itself then decides.
    QPoint p = ui->frameLegend->pos();
    if (legendDock.bottom) p.ry() += kLegendReDockPush;
    if (legendDock.top) p.ry() -= kLegendReDockPush;
    if (legendDock.right) p.rx() += kLegendReDockPush;
    if (legendDock.left) p.rx() -= kLegendReDockPush;
    MoveLegend(p);
}
