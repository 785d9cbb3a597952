// The instruction trace window's view: geometry of the blocks, painting, scrolling, selection,
// keys, mouse and the navigation of the code windows.
#include "gui/analysis/InstrTraceWindow.h"

#include "app/ValueText.h"
#include "device/CallStack.h"
#include "device/Device.h"
#include "device/InstTraceBuffer.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "gui/analysis/InstTraceExportDialog.h"
#include "gui/analysis/TimelineWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/LookPrefs.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/SyntaxHighlighter.h"
#include "script/Action.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// A function-local static, so it is built on first use, and the returned reference lets
// SetCodeNavigator replace the callbacks that GotoInst and SelectSourceViewerInstr look up on
// every call.
CInstrTraceWindow::CCodeNavigator& TraceNavigator()
{
    static CInstrTraceWindow::CCodeNavigator navigator;
    return navigator;
}

// The view state at the last repaint that changed something (one trace window per process).
struct CTraceViewRecord
{
    // No real block count is -1, so the first comparison in HasViewChanged reports a change.
    int blocks = -1;
    U64 consumed = 0;
    QRect content;
    int hValue = -1;
    int vValue = -1;
    CInstrTraceWindow::CItemIndex selection;
    QRect canvas;
    bool backtrace = false;
};

// HasViewChanged both reads and overwrites this record, which lives as long as the process.
CTraceViewRecord& TraceViewRecord()
{
    static CTraceViewRecord record;
    return record;
}

// Compares the locations pair by pair, so order and count matter. Two empty lists are equal, which
// puts neighbouring PCs without source information into one group.
bool SameSrcLocs(const QSrcLocs& a, const QSrcLocs& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].file != b[i].file || a[i].line != b[i].line) return false;
    return true;
}

} // namespace

void CInstrTraceWindow::SetCodeNavigator(const CCodeNavigator& navigator)
{
    TraceNavigator() = navigator;
}

// ---- Geometry ------------------------------------------------------------------------------------

int CInstrTraceWindow::FindItem(I64 value, bool byOffset) const
{
    // A binary search that relies on both keys ascending with the block number. With offsets 0,
    // 100 and 250, the value 180 first tries block 1 (100 fits, low = 1), then block 2 (250 is too
    // large, high = 1) and returns 1.
    if (m_items.isEmpty()) return -1;
    int low = 0;
    int high = int(m_items.size()) - 1;
    const auto key = [&](int i) { return byOffset ? m_items[i].yOffset : I64(m_items[i].firstInst); };
    if (value < key(0)) return 0;
    while (low < high) {
        // The middle rounds up because a hit sets low = mid. Rounded down, low = 0 and high = 1
        // would give mid = 0 again and the loop would not end.
        const int mid = low + (high - low + 1) / 2;
        if (key(mid) <= value)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

QRect CInstrTraceWindow::GetCanvasArea() const
{
    // The margins leave room for the frame: a 600 x 400 canvas gives x 3 to 596 and y 2 to 395.
    return m_canvas->rect().adjusted(3, 2, -3, -4);
}

int CInstrTraceWindow::ViewTop() const
{
    return GetCanvasArea().top();
}

// Canvas y of content y 0 is the canvas height - 5 + the vertical value.
QRect CInstrTraceWindow::GetBlockRect(int block) const
{
    // Blocks stack upwards: block 0 is at the bottom and older blocks lie above it, while a larger
    // bar value moves them all down. With a canvas height of 400, bar value 0, offset 0 and height
    // 100, the top is 400 - 5 - 100 = 295 and the bottom is 394.
    if (!IsValidBlock(block)) return QRect();
    const CItem& item = m_items[block];
    const I64 height = GetItemHeight(item);
    const I64 top = I64(m_canvas->height()) - 5 + m_vScrollBar->value() - item.yOffset - height;
    // The position is computed in 64 bits because the offsets can exceed an int. Limiting top and
    // height to 0x3FFFFFFF each keeps their sum, and so the rectangle's bottom, inside an int; a
    // block that far away is still off the canvas on the correct side.
    const I64 clamped = std::clamp<I64>(top, -0x3FFFFFFF, 0x3FFFFFFF);
    return QRect(3, int(clamped), GetCanvasArea().width(), int(std::min<I64>(height, 0x3FFFFFFF)));
}

// The block must be valid. For an invalid one GetBlockRect gives a null rectangle, but the result
// here would still have the header's height and so pass a null test.
QRect CInstrTraceWindow::GetHeaderRect(int block) const
{
    const QRect rect = GetBlockRect(block);
    return QRect(rect.left(), rect.top(), rect.width(), m_headerHeight);
}

QRect CInstrTraceWindow::GetItemRect(const CItemIndex& item) const
{
    if (!IsValidBlock(item.block)) return QRect();
    // A row of a collapsed block has no place of its own, so it gets the header's rectangle. Code
    // that wants to scroll to a row has to expand the block first.
    if (item.row < 0 || !m_items[item.block].expanded) return GetHeaderRect(item.block);
    const QRect block = GetBlockRect(item.block);
    const int bottom = block.bottom(); // the free line below row 0
    // Rows count upwards from the newest. With a block bottom of 394 and a row height of 16, row 0
    // covers y 378 to 393 and row 1 covers 362 to 377. The row is one pixel narrower than the
    // block on both sides, which keeps the frame clear.
    return QRect(4, bottom - (item.row + 1) * m_rowHeight, block.width() - 2, m_rowHeight);
}

QRect CInstrTraceWindow::GetExpandBoxRect(const QRect& header) const
{
    const int h = header.height();
    const int inset = int(h / 3.222);
    int side = h - 2 * inset;
    // An odd side gives the box a middle pixel line for its sign. A header height of 20 gives an
    // inset of 6 and a side of 8, raised to 9.
    if (side % 2 == 0) ++side;
    return QRect(header.left() + inset, header.top() + inset, side, side);
}

int CInstrTraceWindow::VisibleRows() const
{
    // The row height is 0 until the font metrics are set, so the division is guarded.
    return m_rowHeight > 0 ? m_canvas->height() / m_rowHeight : 0;
}

CInstrTraceWindow::CItemIndex CInstrTraceWindow::ItemAt(const QPoint& point) const
{
    // The inverse of GetItemRect. It works in content coordinates, so points outside the canvas
    // are valid too: above the oldest block it gives that block's header, below the newest it
    // gives row 0 of block 0. OnPageKeyPressed depends on this. The pinned header is not
    // considered here; OnMouseButtonClicked handles it.
    if (m_items.isEmpty()) return {};
    const I64 y = I64(point.y()) - (I64(m_canvas->height()) - 5 + m_vScrollBar->value());
    const int last = int(m_items.size()) - 1;
    const I64 top = -(m_items[last].yOffset + GetItemHeight(m_items[last]));
    if (y < top) return {last, -1};
    if (y >= 0) return {0, m_items[0].expanded && !m_items[0].pcs.isEmpty() ? 0 : -1};
    // Content y is negative above the bottom end, and -y - 1 turns it into a distance counted from
    // 0, matching the offsets: y = -1 is the lowest pixel of block 0.
    const int block = std::max(0, FindItem(-y - 1, true));
    const CItem& item = m_items[block];
    if (!item.expanded || item.pcs.isEmpty()) return {block, -1};
    const I64 fromBottom = -y - item.yOffset - 1; // 0 on the free line below row 0
    // Subtracting 1 skips the free line. With a row height of 16, distances 1 to 16 give row 0 and
    // 17 gives row 1. The free line itself, at distance 0, also ends up in row 0.
    const I64 row = std::max<I64>(0, (fromBottom - 1) / std::max(1, m_rowHeight));
    // Above the oldest row only the header area is left.
    if (row >= item.pcs.size()) return {block, -1};
    return {block, int(row)};
}

void CInstrTraceWindow::UpdateContentRect()
{
    I64 height = 0;
    if (!m_items.isEmpty()) height = m_items.last().yOffset + GetItemHeight(m_items.last()) + 6;
    // Only the height is computed here. The width is kept because DrawSrcLineText widens it as it
    // meets longer lines.
    m_contentRect = QRect(0, 0, m_contentRect.width(), int(std::min<I64>(height, 0x7FFFFFFF)));
}

void CInstrTraceWindow::SetItemExpanded(int block, bool expanded)
{
    if (!IsValidBlock(block) || m_items[block].expanded == expanded) return;
    const I64 before = GetItemHeight(m_items[block]);
    m_items[block].expanded = expanded;
    // Blocks before this one keep their offsets since those count from the newest end; the older
    // ones all shift by the change in height. Without this FindItem would search stale keys.
    UpdateItemOffsets(block + 1, int(m_items.size()), GetItemHeight(m_items[block]) - before);
    UpdateContentRect();
    Repaint();
}

void CInstrTraceWindow::ExpandItem(int block)
{
    SetItemExpanded(block, true);
}

void CInstrTraceWindow::CollapseItem(int block)
{
    SetItemExpanded(block, false);
}

void CInstrTraceWindow::ToggleItem(int block)
{
    if (IsValidBlock(block)) SetItemExpanded(block, !m_items[block].expanded);
}

int CInstrTraceWindow::FindStickyHeaderItem() const
{
    if (m_items.isEmpty()) return -1;
    const int viewTop = ViewTop();
    // The view's top edge in content coordinates, used to find the block crossing it. The search
    // then tries a few neighbours on both sides and takes the first that fits.
    const I64 contentTop = I64(viewTop) - (I64(m_canvas->height()) - 5 + m_vScrollBar->value());
    const int at = std::max(0, FindItem(-contentTop - 1, true));
    const int last = int(m_items.size()) - 1;
    for (int b = std::max(0, at - 3); b <= std::min(last, at + 7); ++b) {
        const QRect rect = GetBlockRect(b);
        if (!m_items[b].expanded || m_items[b].pcs.isEmpty()) continue;
        // A header is pinned when its block crosses the top of the view and still shows at least a
        // header, two pixels and two rows below it. With a header of 20 and rows of 16 that is 54
        // pixels; with less, the pinned header would cover nearly all that is left of the block.
        if (rect.top() <= viewTop && rect.bottom() >= viewTop &&
            rect.bottom() - viewTop >= m_headerHeight + 2 + 2 * m_rowHeight)
            return b;
    }
    return -1;
}

// ---- Scroll bars ---------------------------------------------------------------------------------

void CInstrTraceWindow::UpdateScrollBars()
{
    // The canvas does not exist until the form is made, and the scroll bars come with it.
    if (!m_canvas) return;
    const int viewHeight = m_canvas->height();
    // The bar's end leaves 5% of the view free above the oldest block. Content of 1000 pixels in a
    // view of 400 gives 1000 - 380 = 620.
    const double maximum = double(m_contentRect.height()) - 0.95 * viewHeight;
    const int vMax = maximum > 0 ? int(maximum) : 0;
    if (m_vScrollBar->maximum() != vMax) {
        // Dragging at the oldest end keeps the bar there while reading grows the content.
        const bool atEnd = m_vScrollBar->value() >= m_vScrollBar->maximum() && m_vScrollBar->maximum() > 0;
        // Whether the bar stood at its end has to be determined before this call, which changes
        // the maximum and may clamp the value.
        m_vScrollBar->setRange(0, vMax);
        if (atEnd && (QGuiApplication::mouseButtons() & Qt::LeftButton)) m_vScrollBar->setValue(vMax);
    }
    m_vScrollBar->setVisible(vMax > 0 && IsShownAndEnabled());
    // A page is two rows shorter than the view, so some rows stay visible as context after a page
    // step.
    const int pageStep = std::max(1, GetCanvasArea().height() - 2 * m_rowHeight);
    if (m_vScrollBar->pageStep() != pageStep) m_vScrollBar->setPageStep(pageStep);
    const int viewWidth = m_canvas->width();
    const int hMax = std::max(0, m_contentRect.width() - viewWidth);
    if (m_hScrollBar->maximum() != hMax) m_hScrollBar->setRange(0, hMax);
    m_hScrollBar->setVisible(hMax > 0 && IsShownAndEnabled());
    const int hPage = std::max(1, viewWidth - 2 * m_digitWidth);
    if (m_hScrollBar->pageStep() != hPage) m_hScrollBar->setPageStep(hPage);
}

void CInstrTraceWindow::OnScrollBarActionTriggered(int action)
{
    // The step is replaced here through the slider position, which Qt turns into the value once
    // this signal has been handled. Value 0 is the newest end, so "add" lowers the value by a row
    // and "sub" raises it by a header height.
    if (sender() != m_vScrollBar) return;
    // The bar's value is the one before the action here: the step sizes differ up and down.
    if (action == QAbstractSlider::SliderSingleStepAdd)
        m_vScrollBar->setSliderPosition(m_vScrollBar->value() - m_rowHeight);
    else if (action == QAbstractSlider::SliderSingleStepSub)
        m_vScrollBar->setSliderPosition(m_vScrollBar->value() + m_headerHeight);
}

void CInstrTraceWindow::OnScrollBarValueChanged()
{
    const I64 offset = -I64(m_vScrollBar->value());
    if (offset != m_vOffset || m_hScrollBar->value() != 0) {
        m_vOffset = offset;
        Repaint();
    }
    // Scrolling may have brought the oldest end into view, which is when more of the trace is
    // fetched.
    if (ShouldReadMore()) ReadData();
}

void CInstrTraceWindow::ScrollTo(int x, int y)
{
    // The form must exist before the bars are touched, as they are null until then.
    EnsureForm();
    // setValue sends no change signal for an equal value, so the repaint is requested directly in
    // that case.
    if (m_hScrollBar->value() == x && m_vScrollBar->value() == y) {
        Repaint();
        return;
    }
    m_hScrollBar->setValue(x);
    m_vScrollBar->setValue(y);
}

void CInstrTraceWindow::ScrollBy(int dx, int dy)
{
    EnsureForm();
    // A positive dy moves the blocks down and shows older entries; setValue keeps the result
    // within the bar's range.
    if (dy != 0) m_vScrollBar->setValue(m_vScrollBar->value() + dy);
    if (dx != 0) m_hScrollBar->setValue(dx);
}

void CInstrTraceWindow::ScrollToItem(CItemIndex item, int margin)
{
    const QRect rect = GetItemRect(item);
    if (rect.isNull()) return;
    QRect area = GetCanvasArea();
    // The target area is smaller than the canvas area: two header heights at the top keep the item
    // clear of a pinned header, and one row is kept free at the bottom. An item wholly inside does
    // not move the view.
    area.setTop(area.top() + 2 * m_headerHeight);
    area.setBottom(area.bottom() - m_rowHeight);
    if (rect.top() >= area.top() && rect.bottom() <= area.bottom()) return;
    if (rect.bottom() > area.bottom()) {
        // The amount is negative here and moves the blocks up. With an area bottom of 379, margin
        // 2, row height 16 and an item bottom of 459, it is 379 - 32 - 459 = -112, which leaves
        // the item's bottom at 347, two rows above the edge.
        ScrollBy(0, area.bottom() - margin * m_rowHeight - rect.bottom());
    } else if (rect.top() < area.top()) {
        if (item.row >= 0)
            ScrollBy(0, int((margin + 0.8) * m_rowHeight + (area.top() - rect.top())));
        else
            ScrollBy(0, (margin + 1) * m_rowHeight - rect.top() + area.top());
    }
}

void CInstrTraceWindow::ScrollToItem(CItemIndex item)
{
    ScrollToItem(item, 0);
}

void CInstrTraceWindow::ScrollToItemAsync(CItemIndex item, int margin)
{
    // OnPaint carries this out after drawing, when the scroll range matches the current content. A
    // later request replaces an earlier one, and while there are no blocks the request stays
    // pending.
    m_scrollToItemPending = true;
    m_scrollItem = item;
    m_scrollMargin = margin;
    Repaint();
}

void CInstrTraceWindow::ScrollToItemAsync(CItemIndex item)
{
    ScrollToItemAsync(item, 0);
}

void CInstrTraceWindow::ScrollToAsync(int x, int y)
{
    m_scrollToPosPending = true;
    m_scrollPos = QPoint(x, y);
    Repaint();
}

// ---- Painting ------------------------------------------------------------------------------------

bool CInstrTraceWindow::HasViewChanged()
{
    // Asking has a side effect: when it reports a change, the current state becomes the new
    // reference, so a second call with nothing altered returns false.
    CTraceViewRecord& last = TraceViewRecord();
    CTraceViewRecord now;
    now.blocks = int(m_items.size());
    now.consumed = m_consumed;
    now.content = m_contentRect;
    now.hValue = m_hScrollBar->value();
    now.vValue = m_vScrollBar->value();
    now.selection = m_selection;
    now.canvas = m_canvas->rect();
    now.backtrace = IsBacktrace();
    bool changed = m_forceRepaintBreakpoints || now.blocks != last.blocks || now.consumed != last.consumed ||
                   now.content != last.content || now.hValue != last.hValue || now.vValue != last.vValue ||
                   !(now.selection == last.selection) || now.canvas != last.canvas ||
                   now.backtrace != last.backtrace;
    // The forced-rows flag is used up only if nothing else changed. When another change already
    // causes this repaint, the flag stays set and brings about one more.
    if (!changed && m_forceRepaintRows != 0) {
        m_forceRepaintRows = 0;
        changed = true;
    }
    if (changed) {
        last = now;
        m_forceRepaintBreakpoints = false;
    }
    return changed;
}

void CInstrTraceWindow::OnPaint()
{
    // The content rectangle comes first because the scroll range is derived from it. The pinned
    // header is chosen before the blocks are drawn, since DrawItem skips that header and the
    // source texts leave room for it.
    UpdateContentRect();
    m_stickyHeader = FindStickyHeaderItem();
    UpdateScrollBars();
    QPainter painter(m_canvas);
    painter.fillRect(m_canvas->rect(), Gui::GetBaseColor());
    if (!m_items.isEmpty()) {
        painter.setFont(Gui::GetFont(Gui::FONT_ASM_CODE));
        // The clip reaches two pixels below the area so that the closing line under block 0, drawn
        // two pixels below its frame, can be seen.
        painter.setClipRect(GetCanvasArea().adjusted(0, 0, 0, 2));
        const QRect area = GetCanvasArea();
        const I64 contentBottom = I64(area.bottom()) - (I64(m_canvas->height()) - 5 + m_vScrollBar->value());
        // Starts two blocks below the one at the view's bottom edge and goes upwards. The count
        // assumes the densest case, blocks showing just their headers: an area height of 394 with
        // headers of 20 gives 19 + 4 = 23 blocks, so the cost does not grow with the length of the
        // trace.
        const int first = std::max(0, FindItem(std::max<I64>(0, -contentBottom - 1), true) - 2);
        const int count = area.height() / std::max(1, m_headerHeight) + 4;
        const int end = std::min(int(m_items.size()), first + count);
        for (int b = first; b < end; ++b) {
            const QRect rect = GetBlockRect(b);
            if (rect.bottom() < area.top() || rect.top() > area.bottom() + 2) continue;
            DrawItem(painter, b);
        }
        // The sticky header lies above its block's rows and may belong to a block drawn earlier.
        if (m_stickyHeader >= 0) DrawItemHeader(painter, m_stickyHeader);
    }
    // The painter is closed before the pending scrolls, which move the bars and can call Repaint.
    painter.end();
    if (m_items.isEmpty()) return;
    if (m_scrollToItemPending) {
        m_scrollToItemPending = false;
        ScrollToItem(m_scrollItem, m_scrollMargin);
    }
    if (m_scrollToPosPending) {
        m_scrollToPosPending = false;
        ScrollTo(m_scrollPos.x(), m_scrollPos.y());
    }
    // Drawing may have widened the content rectangle through DrawSrcLineText, so the horizontal
    // range is brought up to date again.
    UpdateScrollBars();
}

void CInstrTraceWindow::DrawItem(QPainter& painter, int block)
{
    const CItem& item = m_items[block];
    // The order matters. Drawing the rows also collects the source line groups, aligning them
    // fixes their columns, and just then can the lines and texts be placed. Frame and header come
    // last because the rows' background fill would cover them.
    if (item.expanded && !item.pcs.isEmpty()) {
        QList<CSrcGroup> groups;
        DrawInstRows(painter, block, groups);
        AlignSrcLineColumns(groups);
        DrawSrcLineBrackets(painter, block, groups);
        DrawSrcLineTexts(painter, block, groups);
    }
    DrawItemFrame(painter, block);
    if (block != m_stickyHeader) DrawItemHeader(painter, block);
    if (block == 0) {
        const QRect rect = GetBlockRect(0);
        painter.setPen(QColor(0xaa, 0xaa, 0xaa));
        painter.drawLine(rect.left() + 2, rect.bottom() + 2, rect.right() - 2, rect.bottom() + 2);
    }
}

// Row + 1 is the older neighbour, drawn above. The block's oldest row ends a group in any case.
bool CInstrTraceWindow::IsSrcLineEnd(int block, int row) const
{
    const CTracePcs& pcs = m_items[block].pcs;
    if (row + 1 >= pcs.size()) return true;
    return !SameSrcLocs(ElfWrap::GetSrcLocsAtAddr(pcs[row]), ElfWrap::GetSrcLocsAtAddr(pcs[row + 1]));
}

void CInstrTraceWindow::DrawInstRows(QPainter& painter, int block, QList<CSrcGroup>& groups)
{
    const QRect area = GetCanvasArea();
    const QRect blockRect = GetBlockRect(block);
    const int rows = RowCount(block);
    // The part of the block hidden below the view, turned into rows. With a block bottom of 1000,
    // an area bottom of 395 and rows of 16, 604 / 16 gives row 37 as the first visible one, and
    // the loop starts at row 33.
    const int below = blockRect.bottom() - 1 - area.bottom();
    const int firstVisible = below > 0 ? below / m_rowHeight : 0;
    const int from = std::max(0, firstVisible - 4);
    const int to = std::min(rows, firstVisible + VisibleRows() + 8);
    int widest = 0;
    // Goes from the newest row upwards. The few extra rows outside the view are measured, not
    // drawn, so that a group partly out of view gets a column wide enough for them too.
    for (int row = from; row < to; ++row) {
        const QRect rect = GetItemRect({block, row});
        int width = 0;
        if (rect.bottom() >= area.top() && rect.top() <= area.bottom())
            DrawInstRow(painter, block, row, rect, &width);
        else
            width = int(GetInstText(m_items[block].pcs[row]).size()) + 10;
        widest = std::max(widest, width);
        const bool lineEnd = IsSrcLineEnd(block, row);
        const bool atTop = rect.top() < area.top() + m_rowHeight / 2;
        // A group also closes at the view's top edge, so a source line whose older rows are out of
        // view still gets its text.
        if (lineEnd || atTop) {
            const int y = row + 1 >= rows ? blockRect.top() : rect.top();
            // Widths are in characters: with a digit width of 8 and a widest row of 30, x is 8 *
            // 31 + 6 = 254. The maximum restarts just at a real line end, as a group closed by the
            // view's edge continues above it.
            groups.append({row, m_digitWidth * (widest + 1) + 6, y});
            if (lineEnd) widest = 0;
        }
        if (rect.bottom() < area.top()) break;
    }
}

void CInstrTraceWindow::AlignSrcLineColumns(QList<CSrcGroup>& groups) const
{
    // Groups whose x falls in the same 100 pixel range share the largest x, which avoids a ragged
    // edge. For 210, 254, 290 and 310, the first three move to 290, while 310 is alone in its
    // range and stays.
    QMap<int, QPair<int, int>> buckets; // bucket: count, largest x
    for (const CSrcGroup& group : groups) {
        QPair<int, int>& bucket = buckets[group.x / 100];
        ++bucket.first;
        bucket.second = std::max(bucket.second, group.x);
    }
    for (CSrcGroup& group : groups) {
        const QPair<int, int>& bucket = buckets[group.x / 100];
        if (bucket.first >= 2) group.x = bucket.second;
    }
}

void CInstrTraceWindow::DrawSrcLineBrackets(QPainter& painter, int block, const QList<CSrcGroup>& groups)
{
    const QRect area = GetCanvasArea();
    const QRect blockRect = GetBlockRect(block);
    const QRect inner = blockRect.adjusted(10, 10, -10, -10);
    const int scroll = m_hScrollBar->value();
    const int pinnedTop = area.top() + 2;
    painter.setPen(Gui::GetColor(Gui::COLOR_TABLE_GRID_LINES));
    // Separators are left out near the block's top and bottom edge, where the frame and header
    // are, and behind the pinned header.
    const auto horizontal = [&](int y) {
        if (y < area.top() || y > area.bottom() || y < inner.top() || y > inner.bottom()) return;
        if (m_stickyHeader >= 0 && y - pinnedTop < 5 + m_headerHeight) return;
        painter.drawLine(blockRect.left() + 1, y, blockRect.right() - 1, y);
    };
    int previousY = blockRect.bottom();
    // Groups run from the bottom up, so each vertical line spans from the group's top down to the
    // top of the group before it. The oldest group's y is the block's top, which is why the line
    // is limited to just below the header.
    for (const CSrcGroup& group : groups) {
        const int x = group.x - scroll;
        if (x > area.left() + 10 && x < area.right() - 10)
            painter.drawLine(x, std::max(group.y, blockRect.top() + m_headerHeight), x, previousY);
        horizontal(previousY);
        horizontal(group.y);
        previousY = group.y;
    }
}

void CInstrTraceWindow::DrawSrcLineTexts(QPainter& painter, int block, const QList<CSrcGroup>& groups)
{
    const QRect area = GetCanvasArea();
    const int top = m_stickyHeader >= 0 ? area.top() + m_headerHeight + 1 : area.top();
    int previousTop = GetBlockRect(block).bottom();
    for (int i = 0; i < groups.size(); ++i) {
        const CSrcGroup& group = groups[i];
        // The text belongs beside the group's oldest row, its topmost one on the screen.
        QRect rect = GetItemRect({block, group.row});
        if (rect.top() < top) {
            // The group's first line has scrolled away: its text follows the top of the view,
            // unless the row below ends a group too and has taken that place.
            if (i > 0 && groups[i - 1].row == group.row - 1) continue;
            rect.moveTop(top);
        }
        // Texts are placed from the bottom up, and this one would overlap the text already drawn
        // below it. With a text moved to y 23 to 38 and the previous one starting at 30, drawing
        // stops.
        if (rect.bottom() > previousTop) break;
        DrawSrcLineText(painter, m_items[block].pcs[group.row], rect, group.x);
        previousTop = rect.top();
    }
}

void CInstrTraceWindow::DrawSrcLineText(QPainter& painter, U32 pc, QRect rect, int x)
{
    rect.setLeft(rect.left() + x - m_hScrollBar->value() + 3);
    rect.setRight(rect.right() - 3);
    // Too little room is left of the canvas for readable text, so the line is not even fetched.
    if (m_canvas->width() - 3 - rect.left() <= 10) return;
    const QString text = GetSrcLineText(pc);
    painter.setPen(Gui::AdjustColorLightness(Gui::GetTextColor(), 100));
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    // The content width grows with the lines painted so far and does not shrink here. With a digit
    // width of 8, 40 characters and x = 254 it is 8 * 42 + 254 + 6 = 596. OnPaint passes it to the
    // horizontal bar afterwards.
    const int width = m_digitWidth * (int(text.size()) + 2) + x + 6;
    if (width > m_contentRect.width()) m_contentRect.setWidth(width);
}

QString CInstrTraceWindow::GetSrcLineText(U32 pc)
{
    const CSrcLoc loc = ElfWrap::GetLastSrcLocAtAddr(pc);
    // A PC without a source location shows its symbol's name instead, or nothing if it has no
    // symbol either.
    if (loc.IsNull()) {
        const ELF_SYM_HANDLE symbol = ElfWrap::GetElfSymAtAddr(pc);
        return symbol ? ElfWrap::GetSymQualifiedName(symbol, false).trimmed() : QString();
    }
    QString text = loc.GetLineText();
    // The line can be empty because the file's text is not there yet, so the text is requested and
    // the line read once more. It may still be empty, for a blank line for example.
    if (text.isEmpty()) {
        loc.GetFileText(true);
        text = loc.GetLineText();
    }
    return text.trimmed();
}

void CInstrTraceWindow::DrawItemFrame(QPainter& painter, int block)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(Qt::white).darker(130));
    painter.setBrush(Qt::NoBrush);
    // The half pixel inset puts the one pixel pen on pixel centres, which keeps the antialiased
    // straight edges sharp.
    painter.drawRoundedRect(QRectF(GetBlockRect(block)).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.restore();
}

void CInstrTraceWindow::DrawItemHeader(QPainter& painter, int block)
{
    const CItem& item = m_items[block];
    QRect rect = GetHeaderRect(block);
    // The pinned header is the normal header moved to the top of the view; OnFuncHeaderClicked
    // makes the same move to find its expand box.
    if (block == m_stickyHeader) rect.moveTop(ViewTop());
    const CItemIndex header{block, -1};
    const QColor fill = GetItemColor(header);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_selection == header ? QColor(Qt::gray) : Gui::AdjustColorLightness(fill, 60));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.restore();
    int left = rect.left() + 3;
    if (!item.pcs.isEmpty()) {
        const QRect box = GetExpandBoxRect(rect);
        Gui::DrawExpandBox(box, &painter, item.expanded, true);
        left = box.right() + 1 + 3 + m_digitWidth / 2;
    }
    painter.setFont(Gui::GetFont(Gui::FONT_APP));
    painter.setPen(Gui::GetTextColor());
    const QString name = item.hFunc ? ElfWrap::GetSymQualifiedName(item.hFunc, false).trimmed() : QString();
    const QString count = CUtil::FormatInt(int(item.pcs.size()), true, QChar(0x2008)) + QLatin1Char(' ');
    const QRect text(left, rect.top(), rect.right() - left, rect.height());
    painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, count);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    // The header's texts use another font, and the rows of the next block rely on the code font
    // being set, since OnPaint selects it just once.
    painter.setFont(Gui::GetFont(Gui::FONT_ASM_CODE));
}

// The result points to a member of the window, so the caller must not delete it. An occupied
// breakpoint in a state other than on or disabled shows no picture.
const QPixmap* CInstrTraceWindow::GetBreakpointPixmap(U32 pc) const
{
    const DEVICE_BP bp = CDevice::GetInstance()->GetBreakpoint(pc);
    if (!bp.occupied) return nullptr;
    if (bp.state == BP_STATE_ON) return &m_bpPixmap;
    if (bp.state == BP_STATE_DISABLED) return &m_bpClearPixmap;
    return nullptr;
}

void CInstrTraceWindow::DrawInstRow(QPainter& painter, int block, int row, const QRect& rect, int* width)
{
    const U32 pc = m_items[block].pcs[row];
    painter.fillRect(rect, GetItemColor({block, row}));
    // Row contents move with the horizontal bar, while the background above fills the unshifted
    // rectangle.
    int x = rect.left() + 3 - m_hScrollBar->value();
    int extra = 0;
    if (const QPixmap* pixmap = GetBreakpointPixmap(pc); pixmap && !pixmap->isNull()) {
        const int y = rect.top() + int(std::lround((rect.height() - pixmap->height()) / 2.0));
        painter.drawPixmap(x, y, *pixmap);
        // Advances by 7/5 of the picture's width, so a 10 pixel picture takes 14. The two extra
        // characters reported in the width make up for this shift.
        x += 7 * pixmap->width() / 5;
        extra = 2;
    }
    painter.setPen(Gui::GetTextColor());
    // Ten digit widths hold the eight hex digits and a gap of two; DrawInstRows adds the same 10
    // for rows it does not draw.
    const QRect address(x, rect.top(), 10 * m_digitWidth, rect.height());
    painter.drawText(address, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QStringLiteral("%1").arg(pc, 8, 16, QLatin1Char('0')).toUpper());
    x += 10 * m_digitWidth;
    const QString text = GetInstText(pc);
    DrawInstText(painter, text, x, rect);
    *width = int(text.size()) + 10 + extra;
}

void CInstrTraceWindow::DrawInstText(QPainter& painter, const QString& text, int x, const QRect& rect)
{
    const QRect cells(x, rect.top(), rect.width(), rect.height());
    CSyntaxHighlighter::DrawDisassembly(painter, text, cells, m_digitWidth,
                                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine |
                                            Qt::TextDontClip);
}

QString CInstrTraceWindow::GetInstText(U32 pc)
{
    const QString text = ICACHE_GetInstText(pc);
    if (text.isEmpty()) {
        CDevice* device = CDevice::GetInstance();
        // A text that is not cached is requested once: the pending set keeps repeated repaints
        // from queuing the same address again. Until the answer arrives the row shows just its
        // address.
        if (device->IsConnected() && device->IsHalted() && !m_disassPending.contains(pc)) {
            m_disassPending.insert(pc);
            device->ScheduleDisassInst(1, &pc);
        }
        return QString();
    }
    if (text.size() < 7) return text.trimmed();
    // The first six characters stay as they are and serve as a fixed mnemonic column, while the
    // rest loses its padding. "MOV      R0, R1" becomes "MOV   R0, R1", with the operands starting
    // at column 6.
    return text.left(6) + text.mid(6).trimmed();
}

QColor CInstrTraceWindow::GetItemColor(const CItemIndex& item) const
{
    const QColor base = Gui::GetBaseColor();
    if (!IsValidBlock(item.block)) return base;
    const bool selected = m_selection == item;
    const bool focus = m_hasFocus;
    if (item.row < 0) {
        if (selected && focus) return Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT);
        return Gui::AdjustColorLightness(base, 15);
    }
    if (!selected) return base;
    // In backtrace mode the selected row keeps its colour without focus, as it marks the trace
    // position. Otherwise the highlight goes when the window loses focus.
    if (IsBacktrace()) return Gui::GetColor(Gui::COLOR_PC_BACKTRACE);
    return focus ? Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT) : base;
}

// ---- Selection -----------------------------------------------------------------------------------

void CInstrTraceWindow::SelectItem(CItemIndex item)
{
    // The central point of selection, used by keys, mouse and SelectInst. A row leads the code
    // windows to its PC through GotoInst; a header just reports its function's start address;
    // block -1 clears the selection and leaves backtrace mode.
    m_selection = item;
    if (item.block < 0) {
        m_selection = {};
        m_tracePosition = -1;
        SetBacktrace(false);
        emit InstrSelected(-1);
        Repaint();
        return;
    }
    // Signed and 64 bits wide so that -1 can mean "no address" without clashing with a 32-bit PC.
    I64 address = -1;
    if (IsValidBlock(item.block)) {
        const CItem& block = m_items[item.block];
        if (item.row >= 0 && item.row < block.pcs.size()) {
            address = block.pcs[item.row];
            if (m_lastButton == Qt::LeftButton) SetBacktrace(true);
            // A block's first trace index plus the row gives the trace index. SelectInst sets the
            // flag for a negative index, because it then navigates to the current PC itself; the
            // flag holds for one selection.
            if (!m_selectFromPC) GotoInst(I64(block.firstInst) + item.row, U32(address));
        } else if (item.row < 0 && block.hFunc) {
            address = ElfWrap::GetSymAddrRange(block.hFunc).start;
        }
    }
    m_selectFromPC = false;
    emit InstrSelected(address);
    Repaint();
}

U32 CInstrTraceWindow::GetInstAddr(I64 index) const
{
    CDevice* device = CDevice::GetInstance();
    const U32 pc = device->GetCurrentPC();
    if (index < 0) return pc;
    CInstTraceBuffer* buffer = CInstTraceBuffer::GetInstance();
    // Reads the trace buffer and not the blocks, so SelectInst gets an address even while the
    // window is hidden or has no blocks. The cast is fine because negative values have returned
    // already.
    if (U64(index) >= buffer->count) return buffer->count == 0 ? pc : buffer->PCs[buffer->count - 1];
    return buffer->PCs[index];
}

void CInstrTraceWindow::SelectInst(I64 index)
{
    // Without visible blocks there is nothing to select, but the code windows still follow the
    // requested position.
    if (!IsVisible() || m_items.isEmpty()) {
        const U32 address = GetInstAddr(index);
        GotoInst(index, address);
        emit InstrSelected(address);
        return;
    }
    // A negative index stands for the current PC: entry 0 gets selected, while the navigation at
    // the end uses the PC itself.
    if (index < 0) m_selectFromPC = true;
    const I64 k = std::max<I64>(index, 0);
    const int last = int(m_items.size()) - 1;
    const int found = std::max(0, FindItem(k, false));
    const int from = std::max(std::min(found, last) - 5, 0);
    const int to = std::min(last, from + m_canvas->height() / (m_headerHeight + 1) + 10);
    // The default is the oldest entry held, used when the index lies beyond all blocks.
    CItemIndex item{last, RowCount(last) - 1};
    for (int b = from; b <= to; ++b) {
        const CItem& block = m_items[b];
        // The first block whose end lies past the index contains it. With blocks starting at 0 (10
        // entries) and 10 (5 entries), index 12 fails 0 + 10 > 12, passes 10 + 5 > 12 and gives
        // row 2 of block 1.
        if (I64(block.firstInst) + block.pcs.size() > k) {
            item = {b, int(k - block.firstInst)};
            break;
        }
    }
    SelectAndCenterItem(item);
    if (index < 0) GotoInst(0, CDevice::GetInstance()->GetCurrentPC());
}

void CInstrTraceWindow::SelectAndCenterItem(CItemIndex item)
{
    SetBacktrace(true);
    SelectItem(item);
    // Expanding has to come before scrolling, as a row in a collapsed block yields the header's
    // place.
    ExpandItem(item.block);
    const int margin = VisibleRows() / 2;
    ScrollToItem(item, margin);
    // The first scroll can be cut short by a range that does not yet include the expanded rows.
    // The repeat after painting, with the range updated, reaches the target.
    ScrollToItemAsync(item, margin);
}

void CInstrTraceWindow::SelectNextItem()
{
    // "Next" means older, which is upwards on the screen. Leaving a block by its oldest row
    // expands the following block, whereas stepping from a header leaves a collapsed block closed
    // and stops on its header.
    CItemIndex item = m_selection;
    if (!IsValidBlock(item.block)) return;
    const int last = int(m_items.size()) - 1;
    const int rows = RowCount(item.block);
    if (item.row >= 0) {
        if (item.block == last && item.row == rows - 1) {
            // Already at the oldest entry: the selection stays and the view moves on by a row,
            // which can lead OnScrollBarValueChanged to read more.
            ScrollBy(0, m_rowHeight);
            return;
        }
        if (item.row < rows - 1) {
            ++item.row;
        } else {
            ++item.block;
            ExpandItem(item.block);
            item.row = RowCount(item.block) > 0 ? 0 : -1;
        }
    } else {
        if (item.block == last) return;
        ++item.block;
        item.row = m_items[item.block].expanded && RowCount(item.block) > 0 ? 0 : -1;
    }
    SelectItem(item);
    ScrollToItem(item, 0);
}

void CInstrTraceWindow::SelectPrevItem()
{
    // The way back towards newer entries. From row 0 it enters the newer block at its oldest row,
    // the one nearest on the screen; from an expanded header it enters the same block; from a
    // collapsed one it goes to the newer block's header.
    CItemIndex item = m_selection;
    if (!IsValidBlock(item.block)) return;
    if (item.row > 0) {
        --item.row;
    } else if (item.row == 0) {
        if (item.block == 0) return;
        --item.block;
        ExpandItem(item.block);
        item.row = RowCount(item.block) - 1;
    } else if (m_items[item.block].expanded && RowCount(item.block) > 0) {
        item.row = RowCount(item.block) - 1;
    } else {
        if (item.block == 0) return;
        --item.block;
        item.row = -1;
    }
    SelectItem(item);
    ScrollToItem(item, 0);
}

void CInstrTraceWindow::SelectLastInstr(int block)
{
    if (!IsValidBlock(block)) return;
    CItemIndex item{block, RowCount(block) - 1};
    // "Last" is the oldest row of the block. If it is selected already, the call moves on to row 0
    // of the next older block, so repeated calls walk through the trace: in a block 2 of 8 rows,
    // row 7, then block 3 row 0, then the last row of block 3.
    if (m_selection == item && block < int(m_items.size()) - 1) item = {block + 1, 0};
    ExpandItem(item.block);
    SelectItem(item);
    ScrollToItemAsync(item, 1);
}

void CInstrTraceWindow::SelectFirstInstr(int block)
{
    if (!IsValidBlock(block)) return;
    CItemIndex item{block, 0};
    // The mirror image of SelectLastInstr: a repeated call goes on to the oldest row of the newer
    // block.
    if (m_selection == item && block > 0) item = {block - 1, RowCount(block - 1) - 1};
    ExpandItem(item.block);
    SelectItem(item);
    ScrollToItemAsync(item, 1);
}

// ---- Navigation ----------------------------------------------------------------------------------

void CInstrTraceWindow::GotoInst(I64 index, U32 address)
{
    // Backtrace mode is set first, so IsBacktrace is already true when the code windows are told
    // to show the address.
    SetBacktrace(true);
    const CCodeNavigator& navigator = TraceNavigator();
    if (navigator.showDisassembly) navigator.showDisassembly(address);
    SelectSourceViewerInstr(address);
    if (auto* timeline = window() ? window()->findChild<CTimelineWindow*>() : nullptr)
        timeline->SelectInst(index);
    m_tracePosition = address;
    CCallStack* stack = CCallStack::GetInstance();
    const ELF_SYM_HANDLE function = ElfWrap::GetFuncAtAddr(address, false);
    // A negative result, meaning no matching frame, falls back to frame 0. The signal goes out
    // only when the frame differs from the selected one.
    const int frame = std::max(0, stack->FindFrameByFunction(function));
    if (U32(frame) != stack->selectedFrame) emit CallSiteSelected(frame);
}

void CInstrTraceWindow::SelectSourceViewerInstr(U32 address)
{
    const CCodeNavigator& navigator = TraceNavigator();
    if (navigator.showSource) navigator.showSource(address);
}

// ---- Keys and mouse ------------------------------------------------------------------------------

bool CInstrTraceWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Both ways out return false, so the watched object still gets its event. Painting the canvas
    // happens here, while its paint event is being delivered; keys and the wheel are taken from
    // the window itself.
    if (watched == m_canvas) {
        switch (event->type()) {
        case QEvent::Paint:
            // The canvas is all this window draws; the base's empty text goes on the window.
            OnPaint();
            return false;
        case QEvent::MouseButtonPress:
            OnMouseButtonClicked(static_cast<QMouseEvent*>(event), false);
            break;
        case QEvent::MouseButtonDblClick:
            OnMouseButtonClicked(static_cast<QMouseEvent*>(event), true);
            break;
        default:
            break;
        }
    } else if (watched == this) {
        if (event->type() == QEvent::KeyPress)
            OnKeyPressed(static_cast<QKeyEvent*>(event));
        else if (event->type() == QEvent::Wheel)
            OnWheelEvent(static_cast<QWheelEvent*>(event));
    }
    CWindow::eventFilter(watched, event);
    return false;
}

void CInstrTraceWindow::OnKeyPressed(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        OnArrowKeyPressed(event);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        OnPageKeyPressed(event);
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        OnHomeEndKeyPressed(event);
        break;
    default:
        OnKeyOtherPressed(event);
        break;
    }
}

void CInstrTraceWindow::OnArrowKeyPressed(QKeyEvent* event)
{
    if (event->modifiers() & Qt::ShiftModifier) return; // Block Start and End
    // Up goes to older entries because the newest are at the bottom. The direction is remembered
    // for OnKeyOtherPressed, which uses it to choose the end at which an opened block is entered.
    if (event->key() == Qt::Key_Up) {
        m_lastArrowUp = true;
        SelectNextItem();
    } else {
        m_lastArrowUp = false;
        SelectPrevItem();
    }
}

void CInstrTraceWindow::OnPageKeyPressed(QKeyEvent* event)
{
    QRect rect = GetItemRect(m_selection);
    if (rect.isNull()) return;
    const int step = m_vScrollBar->pageStep();
    // The selection's rectangle is moved by a page and the item under its new centre is looked up,
    // even if that lies outside the canvas. Past either end ItemAt returns the outermost item.
    if (event->key() == Qt::Key_PageUp)
        rect.translate(0, -(rect.height() + step));
    else
        rect.translate(0, step);
    CItemIndex item = ItemAt(rect.center());
    ExpandItem(item.block);
    if (item.row < 0 && IsValidBlock(item.block) && m_items[item.block].expanded && RowCount(item.block) > 0)
        item.row = RowCount(item.block) - 1;
    // Painted at once, not scheduled, because OnPaint updates the scroll range for a block just
    // expanded; otherwise the scroll below could be clamped to the old range.
    m_canvas->repaint();
    SelectItem(item);
    ScrollToItem(item, std::max(VisibleRows() / 10, 2));
}

void CInstrTraceWindow::OnHomeEndKeyPressed(QKeyEvent* event)
{
    if (m_items.isEmpty()) return;
    CItemIndex item;
    if (event->key() == Qt::Key_Home) {
        // Home goes to the top of the view's content, which is the oldest entry read so far; End
        // goes to the newest.
        const int last = int(m_items.size()) - 1;
        item = {last, RowCount(last) - 1};
    } else {
        item = {0, RowCount(0) > 0 ? 0 : -1};
    }
    ExpandItem(item.block);
    SelectItem(item);
    ScrollToItemAsync(item, 0);
}

void CInstrTraceWindow::OnKeyOtherPressed(QKeyEvent* event)
{
    const int block = m_selection.block;
    if (!IsValidBlock(block) || (event->modifiers() & Qt::ShiftModifier)) return;
    const int key = event->key();
    if (key == Qt::Key_Plus || key == Qt::Key_Right) {
        if (m_items[block].expanded) return;
        ExpandItem(block);
        // After an Up key the block is entered at its newest row, at the bottom, and after a Down
        // key at its oldest, so the same arrow continues through it.
        if (m_lastArrowUp)
            SelectFirstInstr(block);
        else
            SelectLastInstr(block);
    } else if (key == Qt::Key_Minus || key == Qt::Key_Left) {
        if (!m_items[block].expanded) return;
        CollapseItem(block);
        // The selected row has just disappeared with the collapse, so the selection moves to the
        // header.
        SelectItem({block, -1});
        ScrollToItemAsync({block, -1}, 0);
        Repaint();
    }
}

void CInstrTraceWindow::OnMouseButtonClicked(QMouseEvent* event, bool doubleClick)
{
    const QPoint point = event->position().toPoint();
    CItemIndex item = ItemAt(point);
    m_lastArrowUp = true;
    // Stored before SelectItem, which looks at the button.
    m_lastButton = event->button();
    if (m_stickyHeader >= 0) {
        const QRect pinned =
            QRect(3, ViewTop(), GetCanvasArea().width(), m_headerHeight).adjusted(-2, -2, 2, 2);
        // ItemAt sees the rows behind the pinned header, so a hit on that header, with two pixels
        // of tolerance, replaces its result.
        if (pinned.contains(point)) item = {m_stickyHeader, -1};
    }
    // Toggling leaves the block numbers unchanged, so the item is still valid for the selection
    // below.
    if (item.row < 0 && IsValidBlock(item.block)) {
        if (doubleClick)
            OnFuncHeaderDoubleClicked(item.block, event);
        else
            OnFuncHeaderClicked(item.block, event);
    }
    SelectItem(item);
}

bool CInstrTraceWindow::OnFuncHeaderClicked(int block, QMouseEvent* event)
{
    if (!IsValidBlock(block) || m_items[block].pcs.isEmpty()) return false;
    QRect header = GetHeaderRect(block);
    if (block == m_stickyHeader) header.moveTop(ViewTop());
    // A single click toggles just on the expand box, with four pixels of slack around it; a double
    // click does so across the header.
    if (!GetExpandBoxRect(header).adjusted(-4, -4, 4, 4).contains(event->position().toPoint())) return false;
    ToggleItem(block);
    return true;
}

bool CInstrTraceWindow::OnFuncHeaderDoubleClicked(int block, QMouseEvent*)
{
    ToggleItem(block);
    return true;
}

void CInstrTraceWindow::OnWheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    // Qt reports eighths of a degree and a usual wheel notch is 15 degrees, so a delta of 120 is
    // one notch and moves three rows, 48 pixels for a row height of 16. Turning the wheel up shows
    // older entries.
    ScrollBy(0, m_rowHeight * 3 * (delta / 8 / 15));
}

// ---- Actions -------------------------------------------------------------------------------------

void CInstrTraceWindow::AddActions()
{
    QList<QAction*> actions{actionITraceExpandAll, actionITraceCollapseAll, actionITraceGotoLastInstr,
                            actionITraceGotoFirstInstr, actionITraceExport};
    // Commands for which no action is registered are left out.
    for (int id : {Action::CMD_ViewSource, Action::CMD_ViewDisassembly})
        if (QAction* action = Action::GetQAction(id)) actions.append(action);
    addActions(actions);
}

void CInstrTraceWindow::OnActionSelectLastInstrTriggered()
{
    // Without a selected block this does nothing, as SelectLastInstr checks the number itself.
    SelectLastInstr(m_selection.block);
}

void CInstrTraceWindow::OnActionSelectFirstInstrTriggered()
{
    SelectFirstInstr(m_selection.block);
}

void CInstrTraceWindow::OnActionExpandAllTriggered()
{
    ExpandAll();
}

void CInstrTraceWindow::OnActionCollapseAllTriggered()
{
    CollapseAll();
}

void CInstrTraceWindow::OnActionExportTriggered()
{
    auto* dialog = new CInstTraceExportDialog(Gui::GetMainWindow());
    // The dialog is given the blocks built so far, not the raw trace buffer.
    dialog->SetItems(m_items);
    Prompt::ExecDialog(dialog);
    delete dialog;
}

void CInstrTraceWindow::OnContextMenuRequested(QPoint /*point*/)
{
    if (IsEmpty()) return;
    // The menu opens at the mouse pointer, not at the point passed in.
    const QPoint at = QCursor::pos();
    auto* menu = new CPopupMenu(at);
    for (int id : {Action::CMD_BpSet, Action::CMD_BpClear, Action::CMD_BpEditDialog})
        if (QAction* action = Action::GetQAction(id)) menu->addAction(action);
    Gui::AddMenuSeparator(menu, QString());
    for (int id : {Action::CMD_ViewSource, Action::CMD_ViewDisassembly})
        if (QAction* action = Action::GetQAction(id)) menu->addAction(action);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionITraceGotoLastInstr);
    menu->addAction(actionITraceGotoFirstInstr);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionITraceExpandAll);
    menu->addAction(actionITraceCollapseAll);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionITraceExport);
    Prompt::ExecMenu(menu, at);
    // The right click that opened the menu is still recorded as the last button. Resetting it lets
    // later selections by key count as left-button ones in SelectItem.
    m_lastButton = Qt::LeftButton;
    delete menu;
}
