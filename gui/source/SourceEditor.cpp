/*
 * Shows a source document on a canvas widget and lets the user move a cursor, select, scroll and
 * open inline disassembly. Events of the canvas and the editor arrive in eventFilter, which paints
 * or hands input to the handlers; these change cursor, selection or scroll bars and ask for a
 * repaint. Positions are display columns and rows on a grid of m_charWidth by line height; the
 * vertical bar counts rows, the horizontal one pixels. Painting goes from OnPaint through Paint
 * and PaintRow down to DrawColumns and relies on values that Paint stores first. Colours are
 * computed when a row is first painted.
 */
#include "gui/source/SourceEditor.h"

#include "app/ExprScan.h"
#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "device/Device.h"
#include "elf/ElfWrap.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/LookPrefs.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/SyntaxHighlighter.h"
#include "gui/framework/Window.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QThread>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The same characters, 0x20 to 0x7E, that AdvancesUniformly measures. Widening this range alone
// would let DrawColumns batch characters whose advance was not checked.
bool IsNarrowAscii(QChar c)
{
    return c.unicode() >= 0x20 && c.unicode() < 0x7F;
}

// Pixel positions are row or column counts times a size and can pass the int range, so they are
// computed in 64 bits and limited here before they reach Qt.
int ClampInt(I64 value)
{
    return int(std::clamp<I64>(value, INT_MIN, INT_MAX));
}

// The device can be read: connected, and halted or readable while running.
bool IsTargetReadable()
{
    CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected()) return false;
    if (device->CanAccessMemWhileRunning()) return true;
    if (QThread::currentThread() != qApp->thread()) return device->IsHalted();
    return device->IsTargetHalted();
}

} // namespace

CSourceEditor::CSourceEditor(QWidget* parent) : QFrame(parent)
{
    Init();
}

CSourceEditor::~CSourceEditor() = default;

void CSourceEditor::Init()
{
    setObjectName(QStringLiteral("SourceEditor"));
    resize(615, 720);
    setWindowTitle(QStringLiteral("SourceEditor"));
    auto* layout = new QGridLayout(this);
    layout->setObjectName(QStringLiteral("gridLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_canvas = new QWidget(this);
    m_canvas->setObjectName(QStringLiteral("CanvasWidget"));
    // Qt no longer clears the canvas before painting, so Paint has to cover every pixel itself; it
    // does so with its first fillRect.
    m_canvas->setAttribute(Qt::WA_OpaquePaintEvent);
    layout->addWidget(m_canvas, 0, 0);

    m_blinkTimer.setInterval(500);
    m_blinkTimer.setSingleShot(false);
    connect(&m_blinkTimer, &QTimer::timeout, this, &CSourceEditor::OnCursorBlinkTimerTimeout);
    m_canvas->setCursor(Qt::IBeamCursor);
    m_canvas->setMouseTracking(true);
    m_canvas->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_canvas);
    setAttribute(Qt::WA_AcceptTouchEvents);
    m_canvas->installEventFilter(this);
    installEventFilter(this);
    m_showLineNumbers = CSourceDocument::GetPreference(PREF_SHOW_LINE_NUMBERS, 1) != 0;
    // Needs the canvas, whose font it sets, and has to come before Reset, which sizes the scroll
    // bars with the character width and line height measured here.
    OnFontChanged(Gui::ToFixedPitchFont(Gui::GetFont(Gui::FONT_SRC_CODE)));
    Reset();
}

bool CSourceEditor::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Painting comes before the empty-document test so that an empty editor is still cleared.
    // Returning false lets the event go on to the canvas, as for the input events below.
    if (watched == m_canvas && type == QEvent::Paint) {
        OnPaint(m_canvas);
        return false;
    }
    if (GetRowCount() == 0) return false;
    // The canvas is the focus proxy, so keys and wheel turns arrive there first; ignored, they
    // travel on to the editor, where they must not count twice. Touches arrive at the editor.
    if (watched == this) {
        if (type == QEvent::TouchUpdate) OnTouchEvent(static_cast<QTouchEvent*>(event));
        return false;
    }
    if (watched != m_canvas) return false;
    switch (type) {
    case QEvent::MouseButtonPress:
        OnMouseButtonClicked(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
        OnMouseButtonReleased(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonDblClick:
        OnMouseButtonDoubleClicked(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseMove:
        OnMouseMoved(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::KeyPress:
        OnKeyPressed(static_cast<QKeyEvent*>(event));
        break;
    case QEvent::KeyRelease:
        OnKeyReleased(static_cast<QKeyEvent*>(event));
        break;
    case QEvent::Wheel:
        OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
        break;
    default:
        break;
    }
    return false;
}

// ---- Document ------------------------------------------------------------------------------

void CSourceEditor::SetDocumentText(const QString& text, const QString& path)
{
    // Keyed by line number, these would colour unrelated lines of the new text. Address highlights
    // do not depend on the text and stay.
    m_lineHighlights.clear();
    m_doc.SetDocumentText(text, path);
}

void CSourceEditor::SetText(const QString& text, const QString& path)
{
    SetDocumentText(text, path);
    if (CDevice::GetInstance()->IsConnected() && m_pcAddr != kNoAddress) RestoreLineExpansionState();
    UpdateScrollBars();
    m_blinkTimer.start();
    Repaint();
}

QString CSourceEditor::OpenFile(const QString& path)
{
    const QString resolved = m_doc.OpenFile(path);
    // Going through SetText drops the old line highlights, sizes the scroll bars and starts the
    // cursor blinking. The text passed is the document's own string by reference, and the rows are
    // built from it again.
    SetText(m_doc.GetText(), resolved);
    return resolved;
}

void CSourceEditor::Reset()
{
    m_blinkTimer.stop();
    SetText(QString(), QString());
    // SetText has started the timer again; an empty editor has no cursor to blink.
    m_blinkTimer.stop();
    m_selStart = m_selEnd = m_cursor = QPoint(-1, -1);
    m_blinkOn = false;
    m_desiredColumn = 0;
    m_pcAddr = kNoAddress;
}

void CSourceEditor::SetTabWidth(int width)
{
    m_doc.SetTabWidth(width);
    Repaint();
}

// ---- View state ------------------------------------------------------------------------------

void CSourceEditor::SetScrollBars(QScrollBar* vertical, QScrollBar* horizontal)
{
    if (m_vScrollBar) disconnect(m_vScrollBar, nullptr, this, nullptr);
    if (m_hScrollBar) disconnect(m_hScrollBar, nullptr, this, nullptr);
    m_vScrollBar = vertical;
    m_hScrollBar = horizontal;
    if (m_vScrollBar)
        connect(m_vScrollBar, &QScrollBar::valueChanged, this, &CSourceEditor::OnVScrollBarValueChanged);
    if (m_hScrollBar)
        connect(m_hScrollBar, &QScrollBar::valueChanged, this, &CSourceEditor::OnHScrollBarValueChanged);
}

bool CSourceEditor::IsExpansionBarShown() const
{
    return CSourceDocument::GetPreference(PREF_SHOW_EXPANSION_BAR, 1) != 0 && IsTargetReadable();
}

// A click leaves both ends equal, which counts as no selection, as does the -1 that ClearSelection
// stores.
bool CSourceEditor::HasSelection() const
{
    return m_selStart.x() >= 0 && m_selStart.y() >= 0 && m_selEnd.x() >= 0 && m_selEnd.y() >= 0 &&
           m_selStart != m_selEnd;
}

void CSourceEditor::ClearSelection()
{
    m_selStart = m_selEnd = QPoint(-1, -1);
}

// The two modes end differently: a block's endRow lies one past the last row, a plain selection's
// endRow is the last row itself. Dragging from column 8, row 5 to column 3, row 2 gives columns 3
// to 8 and rows 2 to 6 as a block, but the start (3, 2) and the end (8, 5) as plain text. Loops
// over the box must use < for the one and <= for the other.
CSourceEditor::SelectionBox CSourceEditor::NormalizeSelection() const
{
    QPoint a = m_selStart;
    QPoint b = m_selEnd;
    if (m_blockSelection)
        return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                std::max(a.y(), b.y()) + 1};
    if (a.x() < 0 || a.y() < 0) a = QPoint(0, 0);
    if (b.x() < 0 || b.y() < 0) b = QPoint(0, 0);
    if (b.y() < a.y() || (b.y() == a.y() && b.x() < a.x())) std::swap(a, b);
    return {a.x(), a.y(), b.x(), b.y()};
}

bool CSourceEditor::HasFocus() const
{
    if (CWindow* window = FindParentWindow(const_cast<CSourceEditor*>(this))) return window->HasFocus();
    return m_canvas->hasFocus() || hasFocus();
}

// ---- Selection and cursor ----------------------------------------------------------------------

QString CSourceEditor::GetSelectedText()
{
    if (!HasSelection()) return QString();
    const SelectionBox box = NormalizeSelection();
    QStringList pieces;
    if (m_blockSelection) {
        for (int row = box.startRow; row < box.endRow; ++row)
            pieces << GetLineText(row).mid(box.startColumn, box.endColumn - box.startColumn);
        return pieces.join(u'\n');
    }
    for (int row = box.startRow; row <= box.endRow; ++row) {
        QString text = GetLineText(row);
        // The end is cut before the start: on a single row, removing the start first would shift
        // the end column. Columns 2 to 4 of "abcdef" become "abcd" and then "cd".
        if (row == box.endRow) text.truncate(std::max(0, box.endColumn));
        if (row == box.startRow) text.remove(0, box.startColumn);
        pieces << text;
    }
    return pieces.join(u'\n');
}

void CSourceEditor::SelectText(const QPoint& start, int count)
{
    const int row = start.y();
    if (row < 0 || row >= GetRowCount()) return;
    const int width = GetLineWidth(row);
    int column = start.x();
    // Limits the selection to the row: with a width of 10, start 8 and count 5 give columns 8 to
    // 10, and a start of 14 gives an empty selection at 10.
    if (column > width) {
        count = 0;
        column = width;
    }
    if (column + count > width) count = width - column;
    m_selStart = QPoint(column, row);
    m_selEnd = QPoint(column + count, row);
    m_cursor = QPoint(std::min(column + count, width), row);
}

void CSourceEditor::SelectAll()
{
    m_blockSelection = false;
    const int last = GetRowCount() - 1;
    if (last < 0) {
        ClearSelection();
    } else {
        // Up to the end of the last row: a row past it would add a line feed the file lacks.
        m_selStart = QPoint(0, 0);
        m_selEnd = QPoint(GetLineWidth(last), last);
    }
    Repaint();
}

QRect CSourceEditor::GetSelectionRect() const
{
    const SelectionBox box = NormalizeSelection();
    const int left = GetTextLeft();
    const int lineHeight = SafeLineHeight();
    const int top = lineHeight * GetVisibleIndexOfRow(box.startRow) - lineHeight / 2;
    const int bottom = lineHeight * GetVisibleIndexOfRow(box.endRow) - lineHeight / 2 + lineHeight;
    return QRect(QPoint(left + m_charWidth * box.startColumn, top),
                 QPoint(left + m_charWidth * box.endColumn, bottom));
}

void CSourceEditor::SetCursorPos(const QPoint& position)
{
    SetCursorPos(position.x(), position.y());
}

void CSourceEditor::SetCursorPos(int column, int row)
{
    // The wished column changes when the requested one differs from the present one. Up and Down
    // pass m_desiredColumn, so a cursor at column 20 that crosses a 5-column row is put at 5 there
    // and returns to 20 on the next long row.
    if (column != m_cursor.x()) m_desiredColumn = column;
    m_cursor = QPoint(std::clamp(column, 0, std::max(0, GetLineWidth(row))), row);
    EnsureColumnVisible(column);
    Repaint();
    emit CursorPositionChanged(m_cursor);
}

void CSourceEditor::SetCursorLoc(const CSrcLoc& loc)
{
    SetCursorPos(GetTextPosOfLoc(loc));
}

int CSourceEditor::GetKeyboardRow()
{
    const int index = GetVisibleIndexOfRow(m_cursor.y());
    if (m_cursor.y() >= 0 && index >= 0 && index < GetVisibleRowCount()) return m_cursor.y();
    return GetTextPosOfLoc(m_pcLoc).y();
}

// A plain selection starts at m_cursor, so the caller has to place the cursor with
// SetCursorToPoint first; that also keeps it inside the row. A block starts at the mouse's own
// cell, which may lie beyond the end of a short row.
void CSourceEditor::StartSelection(const QPoint& point, bool block)
{
    m_blockSelection = block;
    if (block)
        m_selStart = m_selEnd = ColumnRowAt(point, true);
    else
        m_selStart = m_selEnd = m_cursor;
}

void CSourceEditor::ExtendSelection(const QPoint& point)
{
    // A selection from the very first character extends like any other.
    if (m_selStart.x() < 0 || m_selStart.y() < 0) return;
    m_selEnd = m_blockSelection ? ColumnRowAt(point, true) : m_cursor;
}

void CSourceEditor::SetCursorToPoint(const QPoint& point)
{
    SetCursorPos(ColumnRowAt(point, true));
}

QPoint CSourceEditor::ColumnRowAt(const QPoint& point, bool round) const
{
    return QPoint(GetColumnAtX(point.x(), round), GetRowAtY(point.y()));
}

// ---- Scrolling -------------------------------------------------------------------------------

int CSourceEditor::TopRow() const
{
    return m_vScrollBar ? m_vScrollBar->value() : 0;
}

int CSourceEditor::HValue() const
{
    return m_hScrollBar ? m_hScrollBar->value() : 0;
}

void CSourceEditor::SetScrollValue(QScrollBar* bar, I64 value)
{
    if (!bar) return;
    // The limit is applied in 64 bits, so callers may pass sums such as a row minus its context
    // without checking for negative or overlong results.
    bar->setValue(ClampInt(std::clamp<I64>(value, 0, bar->maximum())));
}

void CSourceEditor::EnsureColumnVisible(int column)
{
    if (!m_hScrollBar) return;
    const I64 x = I64(column) * m_charWidth + GetTextLeft();
    const I64 value = HValue();
    // The visible span starts behind the line numbers and the marker cell plus one character, and
    // stops three characters short of the right edge. With a value of 0, 8-pixel characters, a
    // 600-pixel canvas and text from 40, column 80 lies at 680, the limit is 576, and the bar
    // moves to 104.
    const I64 left =
        (m_showLineNumbers ? LineNumberColumnWidth() : 0) + SafeLineHeight() + value + m_charWidth;
    const I64 right = value + m_canvas->width() - 3 * m_charWidth;
    if (x < left)
        SetScrollValue(m_hScrollBar, value - (left - x));
    else if (x > right)
        SetScrollValue(m_hScrollBar, value + (x - right));
}

void CSourceEditor::EnsureLineVisible(int row, int context)
{
    if (!m_vScrollBar) return;
    const int index = GetVisibleIndexOfRow(row);
    // The last two visible places count as out of view, since the bottom row may be cut off: of 30
    // rows, index 27 stays put and 28 scrolls. The row then lands context rows below the top, or
    // one row below it for a context under 1.
    if (index >= 0 && index < GetVisibleRowCount() - 2) return;
    SetScrollValue(m_vScrollBar, context < 1 ? I64(row) - 1 : I64(row) - context);
}

void CSourceEditor::ScrollToRow(int row, bool quarter)
{
    if (!m_vScrollBar) return;
    // With quarter and 40 visible rows, row 100 is shown under 10 rows of context, so the top
    // becomes 90; otherwise one row stays above it.
    SetScrollValue(m_vScrollBar, quarter ? I64(row) - GetVisibleRowCount() / 4 : I64(row) - 1);
    SetScrollValue(m_hScrollBar, 0);
}

void CSourceEditor::ScrollToTop()
{
    SetScrollValue(m_vScrollBar, 0);
    SetScrollValue(m_hScrollBar, 0);
}

void CSourceEditor::UpdateScrollBars()
{
    if (m_hScrollBar) {
        const I64 maximum =
            I64(m_charWidth) * GetMaxLineWidth() + kMargin - m_canvas->width() + GetTextLeft();
        const int clamped = ClampInt(std::max<I64>(maximum, 0));
        // This runs before each paint, so range and visibility are set only where they differ; a
        // change of visibility can alter the layout and bring another paint.
        if (clamped != m_hScrollBar->maximum()) {
            m_hScrollBar->setRange(0, clamped);
            m_hScrollBar->setSingleStep(1);
            m_hScrollBar->setPageStep(10);
        }
        const bool show = maximum > 0;
        if (m_hScrollBar->isVisibleTo(m_hScrollBar->parentWidget()) != show) m_hScrollBar->setVisible(show);
        if (!show) m_hScrollBar->setValue(0);
    }
    if (m_vScrollBar) {
        const int visible = GetVisibleRowCount();
        // The visible count includes a partly shown row, hence the extra 1: 100 rows with 30
        // visible give a maximum of 71, and at that value rows 71 to 99 fill 29 places, so the
        // last one is shown whole.
        const int maximum = std::max(0, GetRowCount() - visible + 1);
        if (maximum != m_vScrollBar->maximum()) {
            m_vScrollBar->setRange(0, maximum);
            m_vScrollBar->setSingleStep(1);
        }
        m_vScrollBar->setPageStep(std::max(1, visible));
        const bool show = I64(GetRowCount()) * SafeLineHeight() > m_canvas->height();
        if (m_vScrollBar->isVisibleTo(m_vScrollBar->parentWidget()) != show) m_vScrollBar->setVisible(show);
    }
}

// ---- Highlights ------------------------------------------------------------------------------

void CSourceEditor::SetLineHighlight(const CSrcLoc& loc, const QColor& color)
{
    m_lineHighlights.insert(int(loc.line), color.rgba());
}

void CSourceEditor::SetAddrHighlight(U32 address, const QColor& color)
{
    m_addrHighlights.insert(address, color.rgba());
    Repaint();
}

void CSourceEditor::ClearHighlights(const QColor& color)
{
    // An invalid colour stands for every highlight; a valid one removes the entries with exactly
    // that colour, so different kinds of marks can be cleared apart. Neither way repaints.
    if (!color.isValid()) {
        m_lineHighlights.clear();
        m_addrHighlights.clear();
        return;
    }
    const QRgb value = color.rgba();
    m_lineHighlights.removeIf([value](const QHash<int, QRgb>::iterator& it) { return it.value() == value; });
    m_addrHighlights.removeIf([value](const QHash<U32, QRgb>::iterator& it) { return it.value() == value; });
}

void CSourceEditor::ClearLineColors()
{
    for (SourceLine& line : m_doc.Rows())
        line.colorRuns.clear();
}

// ---- Geometry --------------------------------------------------------------------------------

int CSourceEditor::GetRowAtY(int y) const
{
    // The result can lie past the last row when the text ends above the point; callers compare it
    // with the row count or use GetLine, which accepts any index.
    return y / SafeLineHeight() + TopRow();
}

QRect CSourceEditor::GetViewRect() const
{
    if (!m_canvas || !m_vScrollBar || !m_hScrollBar) return QRect(0, 0, -1, -1);
    return QRect(HValue(), ClampInt(I64(TopRow()) * SafeLineHeight()), m_canvas->width(), m_canvas->height());
}

int CSourceEditor::GetLineNumberWidth() const
{
    const int rows = GetRowCount();
    const int row = std::min(GetRowAtVisibleIndex(GetVisibleRowCount()), rows - 1);
    const int number = std::max(1, GetLine(row).lineNumber);
    const int digits = int(std::log10(float(number))) + 1;
    return digits * m_charWidth;
}

int CSourceEditor::LineNumberColumnWidth() const
{
    return GetLineNumberWidth() + kMargin + 2;
}

int CSourceEditor::GetTextLeft() const
{
    // With the bar shown, the text starts behind a square cell as wide as a row is high, which
    // holds the expansion marker. PaintRow and IsInExpansionBar work out the same cell, so change
    // the three together.
    if (IsExpansionBarShown())
        return (m_showLineNumbers ? LineNumberColumnWidth() : 0) + SafeLineHeight() + 2;
    return m_showLineNumbers ? GetLineNumberWidth() + kMargin + 6 : 4;
}

int CSourceEditor::GetVisibleRowCount() const
{
    const int height = m_canvas ? m_canvas->height() : 0;
    const int lineHeight = SafeLineHeight();
    // Rounds up so that a row cut off at the bottom is painted too: 610 pixels at 20 per row give
    // 31.
    return (height + lineHeight - 1) / lineHeight;
}

int CSourceEditor::GetRowAtVisibleIndex(int index) const
{
    return TopRow() + index;
}

int CSourceEditor::GetVisibleIndexOfRow(int row) const
{
    return row - TopRow();
}

int CSourceEditor::GetColumnAtX(int x, bool round) const
{
    if (m_charWidth == 0) return -1;
    // Half a character is added to find the nearest gap between characters, for the cursor, and
    // left out to find the character under the point. At width 8 an offset of 13 gives column 2
    // with rounding and 1 without.
    const I64 offset = I64(x) + HValue() - GetTextLeft() + kMargin + (round ? m_charWidth / 2 : 0);
    return ClampInt(offset / m_charWidth);
}

QString CSourceEditor::GetTextAt(const QPoint& point, int mode, bool round)
{
    const int row = GetRowAtY(point.y());
    // Columns on the screen count expanded tabs, so the text has to be expanded before a column
    // can index it.
    const QString text = Util::ExpandTabs(GetLine(row).text.View().toString(), GetTabWidth());
    const int column = GetColumnAtX(point.x(), round);
    int start = 0;
    int length = 0;
    return mode == 0 ? Util::GetIdentifierAt(text, column, start, length)
                     : Util::GetExpressionAt(text, column, start, length);
}

QString CSourceEditor::GetWordAtCursor()
{
    const QString text = Util::ExpandTabs(GetLine(m_cursor.y()).text.View().toString(), GetTabWidth());
    int start = 0;
    int length = 0;
    return Util::GetIdentifierAt(text, m_cursor.x(), start, length);
}

bool CSourceEditor::IsInExpansionBar(const QPoint& point) const
{
    if (!IsExpansionBarShown()) return false;
    const int left = m_showLineNumbers ? LineNumberColumnWidth() : 0;
    return point.x() > left && point.x() < left + SafeLineHeight();
}

CPopupMenu* CSourceEditor::CreateContextMenu(const QPoint& point)
{
    auto* menu = new CPopupMenu(m_canvas->mapToGlobal(point));
    if (IsInExpansionBar(point)) {
        connect(menu->addAction(QStringLiteral("Expand All")), &QAction::triggered, this,
                &CSourceEditor::OnActionExpandAllTriggered);
        connect(menu->addAction(QStringLiteral("Collapse All")), &QAction::triggered, this,
                &CSourceEditor::OnActionCollapseAllTriggered);
    } else {
        QAction* copy =
            menu->addAction(Gui::GetIcon(QStringLiteral("document-copy.png")), QStringLiteral("Copy"));
        copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
        connect(copy, &QAction::triggered, this, &CSourceEditor::OnActionCopyTriggered);
    }
    return menu;
}

// ---- Painting --------------------------------------------------------------------------------

void CSourceEditor::Repaint()
{
    if (m_canvas) m_canvas->update();
}

QRgb CSourceEditor::GetRowBackground(int row) const
{
    const SourceLine& line = GetLine(row);
    // The cursor's row is looked at first, but only without a selection. Unless
    // PCBacktraceHighlight is set, it takes the cursor colour only with focus, and a row on the
    // program counter keeps its own colour while m_followPc is set.
    if (row == m_cursor.y() && !HasSelection()) {
        if (PCBacktraceHighlight) return Gui::GetColor(Gui::COLOR_PC_BACKTRACE).rgba();
        const bool onPc = (m_pcLoc.line != 0 && I64(m_pcLoc.line) == I64(row) + 1) ||
                          (m_pcAddr != kNoAddress && U32(line.address) == m_pcAddr);
        if (HasFocus() && !(m_followPc && onPc)) {
            const QColor light = Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT);
            return (!line.isText && (line.block & 1) ? light.darker(110) : light).rgba();
        }
    }
    if (line.isText) {
        const auto found = m_lineHighlights.constFind(line.lineNumber);
        if (found == m_lineHighlights.constEnd()) return Gui::GetBaseColor().rgba();
        const QRgb color = found.value();
        if (line.isExpanded) {
            // An expanded line may have a highlighted instruction row below it. If that row
            // directly follows its predecessor, at most 4 bytes apart, the position is inside the
            // line and the text row gets the inactive colour: with rows at 0x100, 0x102 and 0x104,
            // a mark on 0x102 does so. A mark on the first row, or behind a jump in addresses,
            // keeps the full colour. The search ends at the first marked row.
            for (int k = 0; k < line.childCount; ++k) {
                if (!m_addrHighlights.contains(U32(GetLine(row + 1 + k).address))) continue;
                if (k >= 1 &&
                    std::llabs(I64(GetLine(row + 1 + k).address) - I64(GetLine(row + k).address)) <= 4) {
                    if (color == Gui::GetColor(Gui::COLOR_PC_ACTIVE).rgba())
                        return Gui::GetColor(Gui::COLOR_PC_INACTIVE).rgba();
                    if (color == Gui::GetColor(Gui::COLOR_CALL_SITE_ACTIVE).rgba())
                        return Gui::GetColor(Gui::COLOR_CALL_SITE_INACTIVE).rgba();
                    return Gui::GetBaseColor().rgba();
                }
                break;
            }
        }
        return color;
    }
    const auto found = m_addrHighlights.constFind(U32(line.address));
    if (found != m_addrHighlights.constEnd()) return found.value();
    return Gui::GetColor(line.block & 1 ? Gui::COLOR_INLINE_ASM_BACKG_ALTERNATE : Gui::COLOR_INLINE_ASM_BACKG)
        .rgba();
}

int CSourceEditor::FindColorStartRow(int row) const
{
    // An end state of -1 is unknown, so colouring has to begin further up, at the nearest row
    // whose state is known or at row 0.
    while (row > 0 && GetLine(row).endState == -1)
        --row;
    return std::max(row, 0);
}

void CSourceEditor::UpdateLineColors(int row)
{
    QList<CSyntaxHighlighter::Range> ranges;
    QList<int> categories;
    QList<SourceLine>& rows = m_doc.Rows();
    const int textMode = m_doc.GetMode();
    for (int r = FindColorStartRow(row); r <= row && r < rows.size(); ++r) {
        SourceLine& line = rows[r];
        if (!line.colorRuns.isEmpty()) continue;
        int state = r > 0 ? rows[r - 1].endState : 0;
        if (state < 0) state = 0;
        ranges.clear();
        categories.clear();
        const QStringView text = line.text.View();
        int skipped = 0;
        if (line.isText) {
            CSyntaxHighlighter::Highlight(textMode, text, ranges, categories, state);
        } else {
            // The front part of an instruction row is kept from the highlighter: 16 characters for
            // a 2-byte opcode, 20 for a 4-byte one. The ranges it returns count from the cut,
            // hence the shift back below.
            skipped = std::min(int(text.size()), 2 * line.opcodeSize + 12);
            CSyntaxHighlighter::Highlight(CSyntaxHighlighter::MODE_DISASSEMBLY, text.mid(skipped), ranges,
                                          categories, state);
            for (CSyntaxHighlighter::Range& range : ranges)
                range.start += skipped;
        }
        line.endState = state;
        CSyntaxHighlighter::FillGaps(ranges, categories, int(text.size()));
        QList<SourceLine::ColorRun> runs;
        runs.reserve(ranges.size());
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            const int category = categories.value(i);
            const QColor color = !line.isText && category == 0
                                     ? Gui::AdjustColorLightness(Gui::GetTextColor(), 100)
                                     : CSyntaxHighlighter::GetColor(category);
            runs.append({ranges[i].start, ranges[i].length, color.rgba()});
        }
        // PaintRowText goes through the runs from left to right and stops at the first one beyond
        // the canvas, so they have to be in order of start.
        std::stable_sort(
            runs.begin(), runs.end(),
            [](const SourceLine::ColorRun& a, const SourceLine::ColorRun& b) { return a.start < b.start; });
        // An empty row still gets a run, so it counts as coloured.
        if (runs.isEmpty()) runs.append({0, 0, Gui::GetTextColor().rgba()});
        line.colorRuns = std::move(runs);
    }
}

void CSourceEditor::OnPaint(QWidget* target)
{
    Q_UNUSED(target);
    // Sizing the bars can change their values, and with them the top row, so it has to precede the
    // painting.
    UpdateScrollBars();
    QPainter painter(m_canvas);
    Paint(painter);
}

bool CSourceEditor::LineNumberShown(int row) const
{
    const SourceLine& line = GetLine(row);
    if (!line.isText) return false;
    switch (CSourceDocument::GetPreference(PREF_LINE_NUMBER_FREQ, 2)) {
    case 0:
        return false;
    case 1:
        return row == m_cursor.y();
    case 3:
        return row == m_cursor.y() || line.lineNumber % 5 == 0;
    case 4:
        return row == m_cursor.y() || line.lineNumber % 10 == 0;
    default:
        return true;
    }
}

void CSourceEditor::Paint(QPainter& painter)
{
    const int width = m_canvas->width();
    const int height = m_canvas->height();
    const int lineHeight = SafeLineHeight();
    const int hValue = HValue();
    // Kept for the whole pass, so that the rows agree on the layout even if the target starts or
    // stops meanwhile.
    m_paintBarShown = IsExpansionBarShown();
    const int textLeft = m_paintTextLeft = GetTextLeft();
    painter.fillRect(0, 0, width, height, Gui::GetBaseColor());
    painter.setFont(m_canvas->font());

    const int visible = GetVisibleRowCount();
    const int rows = GetRowCount();
    const int top = TopRow();
    for (int index = 0; index < visible; ++index) {
        const int row = top + index;
        if (row >= rows) break;
        const QRgb background = GetRowBackground(row);
        if (background != 0xFFFFFFFF)
            painter.fillRect(0, index * lineHeight, width, lineHeight, QColor::fromRgba(background));
    }
    if (HasSelection()) PaintSelection(painter);

    // Columns that can show on the canvas; characters outside them are skipped.
    const int charWidth = std::max(1, m_charWidth);
    // One spare column on either side covers characters cut by the edge. Scrolled by 400, with
    // text from 40, width 8 and a 600-pixel canvas, the first column is 360 / 8 - 1 = 44 and the
    // last 960 / 8 + 1 = 121.
    m_paintFirstColumn = std::max(0, (hValue - textLeft) / charWidth - 1);
    m_paintLastColumn = ClampInt((I64(hValue) + width - textLeft) / charWidth + 1);
    // Text is drawn after the row backgrounds and the selection, which would otherwise cover it;
    // PaintRow then fills the number column over text that has scrolled under it.
    for (int index = 0; index < visible; ++index) {
        const int row = top + index;
        if (row >= rows) break;
        PaintRow(painter, row);
    }

    if (m_showLineNumbers) {
        const int x = LineNumberColumnWidth();
        painter.setPen(Gui::GetColor(Gui::COLOR_LINE_NUMBER_SEPARATOR));
        painter.drawLine(x, 0, x, height);
        if (m_paintBarShown && hValue > 0) painter.drawLine(x + lineHeight, 0, x + lineHeight, height);
    }

    if (m_blinkOn && HasFocus() && m_cursor.y() >= 0) {
        const I64 x = I64(textLeft) + I64(m_charWidth) * m_cursor.x();
        const int index = GetVisibleIndexOfRow(m_cursor.y());
        if (x >= textLeft + hValue && index >= 0 && index < visible) {
            painter.setPen(QPen(Qt::black, m_cursorWidth));
            const int screenX = ClampInt(x - hValue);
            painter.drawLine(screenX, index * lineHeight, screenX, index * lineHeight + lineHeight - 1);
        }
    }
}

void CSourceEditor::PaintSelection(QPainter& painter)
{
    const SelectionBox box = NormalizeSelection();
    const QColor color = Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT);
    const int lineHeight = SafeLineHeight();
    const I64 textLeft = m_paintTextLeft - I64(HValue());
    if (m_blockSelection) {
        const I64 left = textLeft + I64(m_charWidth) * box.startColumn;
        const I64 right = textLeft + I64(m_charWidth) * box.endColumn;
        const I64 top = I64(lineHeight) * GetVisibleIndexOfRow(box.startRow);
        const I64 bottom = I64(lineHeight) * GetVisibleIndexOfRow(box.endRow);
        painter.setPen(QColor(0x000013));
        painter.setBrush(color);
        // Left and right edges off the canvas are moved to just outside it, so their outline stays
        // hidden. endRow is one past the block, which puts the bottom edge at the top of the
        // following row.
        painter.drawRect(
            QRect(QPoint(ClampInt(std::max<I64>(left, -1)), ClampInt(top)),
                  QPoint(ClampInt(std::min<I64>(right, I64(m_canvas->width()) + 1)), ClampInt(bottom))));
        painter.setBrush(Qt::NoBrush);
        return;
    }
    const int visible = GetVisibleRowCount();
    for (int row = std::max(box.startRow, TopRow()); row <= box.endRow; ++row) {
        const int index = GetVisibleIndexOfRow(row);
        if (index >= visible) break;
        I64 left = textLeft;
        I64 right = textLeft + I64(GetLineWidth(row)) * m_charWidth - 1;
        if (row == box.startRow) left = textLeft + I64(m_charWidth) * box.startColumn;
        if (row == box.endRow) right = textLeft + I64(m_charWidth) * box.endColumn;
        if (!GetLine(row).isText) right += HValue();
        left = std::max<I64>(left, -1);
        right = std::min<I64>(right, I64(m_canvas->width()) + 1);
        if (right > left)
            painter.fillRect(QRect(QPoint(int(left), index * lineHeight),
                                   QPoint(int(right), index * lineHeight + lineHeight - 1)),
                             color);
    }
}

void CSourceEditor::PaintRow(QPainter& painter, int row)
{
    const SourceLine& line = GetLine(row);
    const int lineHeight = SafeLineHeight();
    const int y = GetVisibleIndexOfRow(row) * lineHeight;
    if (!line.isText && CSourceDocument::GetPreference(PREF_INDENT_INLINE_ASSEMBLY, 1) != 0) {
        // A guide line two thirds of a character left of the instructions ties them to their
        // source line. It runs a pixel past the row at both ends to join its neighbours, and turns
        // towards the text where a source line follows.
        const int x = m_paintTextLeft + GetIndent(row) * m_charWidth + int(-m_charWidth * 0.6666);
        painter.setPen(QPen(Qt::gray, m_cursorWidth));
        painter.drawLine(x, y - 1, x, y + lineHeight + 1);
        if (GetLine(row + 1).isText)
            painter.drawLine(x, y + lineHeight + 1, x + m_charWidth, y + lineHeight + 1);
    }
    PaintRowText(painter, row);
    const QColor background = QColor::fromRgba(GetRowBackground(row));
    if (m_showLineNumbers) {
        painter.fillRect(0, y, LineNumberColumnWidth(), lineHeight, background);
        if (LineNumberShown(row)) PaintLineNumber(painter, row);
    }
    if (line.isText && m_paintBarShown) {
        const int x = m_showLineNumbers ? LineNumberColumnWidth() : 0;
        painter.fillRect(x, y, lineHeight, lineHeight, background);
        PaintExpansionMarker(painter, row);
    }
}

void CSourceEditor::PaintLineNumber(QPainter& painter, int row)
{
    const int lineHeight = SafeLineHeight();
    const int y = GetVisibleIndexOfRow(row) * lineHeight;
    // Centres a digit of the number font in the code font's cell: an 8-pixel character and a
    // 6-pixel digit give 1, a row of 18 and a number height of 14 give 2. The painter is left with
    // this font; PaintRowText sets its own again.
    const int dx = std::max(0, (m_charWidth - m_lineNumberDigitWidth + 1) / 2);
    const int dy = std::max(0, (lineHeight - m_lineNumberHeight) / 2);
    painter.setFont(Gui::GetFont(Gui::FONT_LINE_NUMBERS));
    painter.setPen(Gui::GetColor(Gui::COLOR_LINE_NUMBERS));
    painter.drawText(QRect(kMargin + dx, y + dy, GetLineNumberWidth() + m_charWidth, lineHeight),
                     Qt::AlignLeft | Qt::TextSingleLine, QString::number(GetLine(row).lineNumber));
}

void CSourceEditor::PaintExpansionMarker(QPainter& painter, int row)
{
    SourceLine& line = m_doc.Rows()[row];
    // Asked once per row, when it is first painted or clicked, and kept in the row. The index is
    // not checked here; Paint passes rows inside the document.
    if (line.expandable < 0)
        line.expandable =
            ElfWrap::IsExpandableLine(CSrcLoc(m_doc.GetFileIndex(), U32(line.lineNumber), 0)) ? 1 : 0;
    if (line.expandable == 0) return;
    const int lineHeight = SafeLineHeight();
    int side = int(lineHeight / 1.66666);
    if (side & 1) ++side;
    const int cellX = m_showLineNumbers ? LineNumberColumnWidth() : 0;
    const int cellY = GetVisibleIndexOfRow(row) * lineHeight;
    const QRect box(cellX + (lineHeight - side) / 2, cellY + (lineHeight - side) / 2, side, side);
    Gui::DrawExpandBox(box, &painter, line.isExpanded && CDevice::GetInstance()->IsConnected(), true);
}

void CSourceEditor::PaintRowText(QPainter& painter, int row)
{
    const SourceLine& line = GetLine(row);
    const int y = GetVisibleIndexOfRow(row) * SafeLineHeight();
    const QFont& font = line.isText ? m_canvas->font() : Gui::GetFont(Gui::FONT_SRC_ASM_CODE);
    if (painter.font() != font) painter.setFont(font);
    const QStringView text = line.text.View();
    const int tabWidth = line.isText ? GetTabWidth() : -1;
    const int indent = line.isText ? 0 : GetIndent(row);
    const bool tabs = line.isText && (line.tabCount > 0 || (line.tabCount < 0 && text.contains(u'\t')));
    if (!m_coloring) {
        painter.setPen(palette().color(QPalette::Text));
        DrawColumns(painter, text, indent, y, tabWidth, tabs);
        return;
    }
    if (line.colorRuns.isEmpty()) UpdateLineColors(row);
    int raw = 0;    // characters of the row passed
    int column = 0; // display column reached
    for (const SourceLine::ColorRun& run : GetLine(row).colorRuns) {
        // Where runs overlap, the earlier one wins: the part already drawn is cut off, and a run
        // wholly inside it is skipped.
        const int start = std::max(run.start, raw);
        const int end = std::min<int>(run.start + run.length, int(text.size()));
        if (end <= start) continue;
        const QStringView gap = text.mid(raw, start - raw);
        const QStringView piece = text.mid(start, end - start);
        if (line.isText) {
            // Runs count characters, the canvas counts columns. In a row that starts with a tab of
            // width 4, a run starting at character 1 has a gap of one tab before it and begins at
            // column 1 + 3 = 4.
            column += int(gap.size()) + (tabs ? (tabWidth - 1) * int(gap.count(u'\t')) : 0);
        } else {
            column = start;
        }
        if (column > m_paintLastColumn) break;
        const QColor color = QColor::fromRgba(run.color);
        if (painter.pen().color() != color) painter.setPen(color);
        DrawColumns(painter, piece, indent + column, y, tabWidth, tabs);
        column += int(piece.size()) + (tabs ? (tabWidth - 1) * int(piece.count(u'\t')) : 0);
        raw = end;
    }
}

// Draws a piece of a row from firstColumn on. Characters of even width are collected and drawn in
// one call; tabs and other characters end the collection and are placed by their own column, so an
// odd glyph width cannot push the rest of the row off the grid.
void CSourceEditor::DrawColumns(QPainter& painter, QStringView text, int firstColumn, int y, int tabWidth,
                                bool tabs)
{
    const int hValue = HValue();
    const int textLeft = m_paintTextLeft;
    // A tab makes the column depend on the characters before it, so only text without tabs can
    // skip ahead by counting: with 44 as the first visible column and text from column 10, 34
    // characters are dropped.
    if (!tabs) {
        // Jump straight to the visible columns of a long row.
        const int skip = std::max(0, m_paintFirstColumn - firstColumn);
        if (skip >= text.size()) return;
        text = text.mid(skip);
        firstColumn += skip;
        const I64 room = I64(m_paintLastColumn) - firstColumn + 1;
        if (room <= 0) return;
        if (room < text.size()) text = text.left(room);
    }
    const int ascent = painter.fontMetrics().ascent();
    QString batch;
    int batchColumn = firstColumn;
    auto flush = [&] {
        if (batch.isEmpty()) return;
        const I64 x = I64(textLeft) + I64(batchColumn) * m_charWidth - hValue;
        painter.drawText(QPoint(ClampInt(x), y + ascent), batch);
        batch.clear();
    };
    const bool uniform = IsUniformAscii();
    int column = firstColumn;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (column > m_paintLastColumn) break;
        if (c == u'\t' && tabs) {
            flush();
            column += tabWidth;
            continue;
        }
        if (column < m_paintFirstColumn) {
            ++column;
            continue;
        }
        if (IsNarrowAscii(c) && uniform) {
            if (batch.isEmpty()) batchColumn = column;
            batch += c;
        } else {
            flush();
            const I64 x = I64(textLeft) + I64(column) * m_charWidth - hValue;
            const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
            DrawOneColumn(painter, c, next, ClampInt(x), y);
            // A surrogate pair takes two columns, one for each of its QChars, so that columns stay
            // in step with string positions, on which widths and selections are based.
            if (c.isHighSurrogate() && next.isLowSurrogate()) {
                ++i;
                ++column;
            }
        }
        ++column;
    }
    flush();
}

void CSourceEditor::DrawOneColumn(QPainter& painter, QChar c, QChar next, int x, int y)
{
    const ushort code = c.unicode();
    if (code == u'\r' && next.isNull()) return; // a CR at a row's end shows nothing
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) {
        // A control character is a small box in its column.
        const int lineHeight = SafeLineHeight();
        const int w = std::max(2, m_charWidth - 2);
        const int h = std::max(2, lineHeight / 2);
        const QPen pen = painter.pen();
        painter.drawRect(x + 1, y + (lineHeight - h) / 2, w - 1, h - 1);
        painter.setPen(pen);
        return;
    }
    const int ascent = painter.fontMetrics().ascent();
    if (c.isHighSurrogate() && next.isLowSurrogate()) {
        const QChar pair[2] = {c, next};
        painter.drawText(QPoint(x, y + ascent), QString(pair, 2));
        return;
    }
    if (c.isSurrogate()) c = QChar::ReplacementCharacter;
    painter.drawText(QPoint(x, y + ascent), QString(c));
}

// ---- Slots -----------------------------------------------------------------------------------

void CSourceEditor::OnFontChanged(QFont font)
{
    const QFontMetrics metrics(font);
    m_charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    m_lineHeight = metrics.height();
    m_cursorWidth = Gui::GetTextCursorWidth(font);
    m_lineNumberHeight = Gui::GetLineHeight(Gui::FONT_LINE_NUMBERS);
    m_lineNumberDigitWidth = Gui::GetTextWidth(Gui::FONT_LINE_NUMBERS, QStringLiteral("0"));
    // A fractional advance is spaced out to the whole character width, so runs of ASCII drawn in
    // one call keep to the columns; a font whose glyphs still stray is drawn a character at a time.
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
    // An advance of 7.8 on an 8-pixel grid, for example, adds 0.2 to each character.
    if (m_charWidth > 0 && !qFuzzyCompare(advance, qreal(m_charWidth)))
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_charWidth - advance);
    m_canvas->setFont(font);
    // Measured when text is first drawn in it; the same font again keeps its measure.
    if (font != m_uniformFont || m_uniformWidth != m_charWidth) {
        m_uniformFont = font;
        m_uniformWidth = m_charWidth;
        m_uniformFontKnown = false;
    }
    ClearLineColors();
    Repaint();
}

bool CSourceEditor::IsUniformAscii()
{
    if (!m_uniformFontKnown) {
        // The editors share their font: the last answer serves the next editor.
        static QFont lastFont;
        static int lastWidth = 0;
        static bool lastUniform = false;
        if (lastWidth == 0 || lastWidth != m_uniformWidth || lastFont != m_uniformFont) {
            lastFont = m_uniformFont;
            lastWidth = m_uniformWidth;
            lastUniform = AdvancesUniformly(m_uniformFont, m_uniformWidth);
        }
        m_uniformAscii = lastUniform;
        m_uniformFontKnown = true;
    }
    return m_uniformAscii;
}

bool CSourceEditor::AdvancesUniformly(const QFont& font, int width)
{
    if (width <= 0) return false;
    // Every printable character once, and one more to mark where the last one ends, laid out in
    // one line as the painter lays out a run: each must be one glyph that advances the width
    // within a fortieth of a pixel, so that 20 in a row stray less than half a pixel.
    QString text;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        text += QChar(c);
    text += QLatin1Char('0');
    QTextLayout layout(text, font);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return false;
    std::vector<qreal> lefts;
    for (const QGlyphRun& run : line.glyphRuns()) {
        for (const QPointF& position : run.positions())
            lefts.push_back(position.x());
    }
    // The 95 characters and the end mark must give 96 positions; a ligature or a character made of
    // several glyphs changes the count and rules the font out.
    if (lefts.size() != size_t(text.size())) return false;
    // Characters from a fallback font come in a run of their own, so the positions need not arrive
    // from left to right.
    std::sort(lefts.begin(), lefts.end());
    for (size_t i = 0; i + 1 < lefts.size(); ++i) {
        if (std::abs(lefts[i + 1] - lefts[i] - width) >= 0.5 / 20) return false;
    }
    return true;
}

void CSourceEditor::OnActionSelectAllTriggered()
{
    SelectAll();
}

void CSourceEditor::OnActionCopyTriggered()
{
    QApplication::clipboard()->setText(GetSelectedText());
}

void CSourceEditor::OnActionCollapseAllTriggered()
{
    CollapseAll(true);
}

void CSourceEditor::OnActionExpandAllTriggered()
{
    ExpandAll();
}

void CSourceEditor::OnCursorBlinkTimerTimeout()
{
    m_blinkOn = !m_blinkOn;
    Repaint();
}

void CSourceEditor::OnHScrollBarValueChanged(int value)
{
    Q_UNUSED(value);
    Repaint();
}

void CSourceEditor::OnVScrollBarValueChanged(int value)
{
    Q_UNUSED(value);
    Repaint();
}

void CSourceEditor::OnMouseButtonClicked(const QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    int row = GetRowAtY(point.y());
    // GetLine accepts any index and its empty record is not a text row, so the row is known to
    // exist before it is used to index the list.
    if (IsInExpansionBar(point) && GetLine(row).isText) {
        SourceLine& line = m_doc.Rows()[row];
        if (line.expandable < 0)
            line.expandable =
                ElfWrap::IsExpandableLine(CSrcLoc(m_doc.GetFileIndex(), U32(line.lineNumber), 0)) ? 1 : 0;
        if (line.expandable != 0) {
            ToggleLineExpansion(row);
            return;
        }
    }
    if (row < 0 || row >= GetRowCount()) row = -1;
    if (row == -1) return;
    // Has to come first: both selection calls read the cursor it sets. The right button moves the
    // cursor too but keeps the selection.
    SetCursorToPoint(point);
    if (event->button() == Qt::LeftButton) {
        if (event->modifiers().testFlag(Qt::ShiftModifier))
            ExtendSelection(point);
        else
            StartSelection(point, event->modifiers().testFlag(Qt::AltModifier));
    } else if (event->button() == Qt::RightButton) {
        emit CustomContextMenuRequested(point);
    }
}

void CSourceEditor::OnMouseButtonDoubleClicked(const QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    // Qt sends a double click in place of the second press, so it is passed on as a click and two
    // quick clicks toggle twice.
    if (IsInExpansionBar(point)) {
        OnMouseButtonClicked(event);
        return;
    }
    if (event->button() != Qt::LeftButton || m_charWidth == 0) return;
    const int row = GetRowAtY(point.y());
    const QString text = Util::ExpandTabs(GetLine(row).text.View().toString(), GetTabWidth());
    const int column = GetColumnAtX(point.x(), false);
    int start = 0;
    int length = 0;
    if (!Util::GetIdentifierAt(text, column, start, length).isEmpty()) SelectText(QPoint(start, row), length);
    Repaint();
}

void CSourceEditor::OnMouseButtonReleased(const QMouseEvent* event)
{
    Q_UNUSED(event);
    if (!GetSelectedText().isEmpty()) emit TextSelectionChanged();
}

void CSourceEditor::OnMouseMoved(const QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    m_canvas->setCursor(IsInExpansionBar(point) ? Qt::ArrowCursor : Qt::IBeamCursor);
    // Mouse tracking is on, so moves arrive without a button too; those just choose the pointer's
    // shape. A drag moves the cursor first, since a plain selection ends at the cursor.
    if (!event->buttons().testFlag(Qt::LeftButton)) return;
    const int row = GetRowAtY(point.y());
    if (row < 0 || row >= GetRowCount()) return;
    SetCursorToPoint(point);
    ExtendSelection(point);
    Repaint();
}

void CSourceEditor::OnMouseWheelScrolled(const QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    const bool vertical = delta.y() != 0;
    // Angles come in eighths of a degree and a usual wheel notch is 15 degrees: 120 / 8 / 15 = 1
    // step, which moves the bar by 3. Smaller turns such as 60 come out as 0 and are dropped, not
    // added up.
    const int steps = ((vertical ? delta.y() : delta.x()) / 8) / 15;
    if (steps * 3 == 0) return;
    QScrollBar* bar = vertical ? m_vScrollBar : m_hScrollBar;
    if (bar) SetScrollValue(bar, I64(bar->value()) - 3 * steps);
}

void CSourceEditor::OnTouchEvent(const QTouchEvent* event)
{
    static QPointF s_lastPoint;
    static QPointF s_startPoint;
    static int s_startV = 0;
    static int s_startH = 0;
    const QList<QEventPoint>& points = event->points();
    if (points.size() != 2) return;
    auto combine = [](const QPointF& a, const QPointF& b) {
        return QPointF(a.x() + b.x() / 2, a.y() + b.y() / 2);
    };
    const QPointF now = combine(points[0].position(), points[1].position());
    // A null last point means no gesture is under way: the start of this one and both scroll
    // values are recorded once, and later moves are measured from them, so rounding does not add
    // up.
    if (s_lastPoint.isNull()) {
        s_startPoint = combine(points[0].pressPosition(), points[1].pressPosition());
        s_lastPoint = s_startPoint;
        s_startV = TopRow();
        s_startH = HValue();
    }
    const QPointF lastMove = now - s_lastPoint;
    s_lastPoint = now;
    const QPointF moved = now - s_startPoint;
    const double dy = std::floor(moved.y() + 0.5);
    const double dx = std::floor(moved.x() + 0.5);
    // The latest movement picks the axis, with a preference for the vertical: 6 across and 3 down
    // still scrolls vertically, 7 across and 3 down goes to the horizontal branch.
    if (lastMove.y() != 0 && (lastMove.x() == 0 || std::abs(lastMove.x()) <= 2 * std::abs(lastMove.y()))) {
        if (std::abs(dy) >= 0.99) SetScrollValue(m_vScrollBar, I64(s_startV) + I64(dy));
    } else if (dx > 0.99) {
        SetScrollValue(m_hScrollBar, I64(s_startH) + I64(dx));
    }
    if (event->type() == QEvent::TouchEnd || event->touchPointStates().testFlag(QEventPoint::Released))
        s_lastPoint = QPointF();
}

void CSourceEditor::OnKeyPressed(const QKeyEvent* event)
{
    if (!HasFocus()) return;
    const int row = GetParentRow(GetKeyboardRow());
    // Keys of the numeric pad carry an extra modifier; unless it is removed, their plus and minus
    // would not match.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = modifiers == Qt::ControlModifier;
    const bool none = modifiers == Qt::NoModifier;
    const int key = event->key();
    const int visible = GetVisibleRowCount();
    const int last = GetRowCount() - 1;
    if ((key == Qt::Key_Plus && none) || (key == Qt::Key_Right && modifiers == Qt::ShiftModifier)) {
        RequestExpandLine(row);
    } else if ((key == Qt::Key_Minus && none) || (key == Qt::Key_Left && modifiers == Qt::ShiftModifier)) {
        CollapseLine(row);
    } else if (key == Qt::Key_C && ctrl) {
        const QString text = GetSelectedText();
        if (!text.isEmpty()) QApplication::clipboard()->setText(text);
    } else if (key == Qt::Key_A && ctrl) {
        SelectAll();
    } else if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        // A page is two rows short of the view, which leaves some overlap: with 30 visible rows
        // the cursor goes from row 50 to 22 or 78, kept inside the document.
        const int target = key == Qt::Key_PageUp ? std::max(0, m_cursor.y() + 2 - visible)
                                                 : std::min(last, m_cursor.y() - 2 + visible);
        EnsureLineVisible(target, visible / 2);
        SetCursorPos(m_desiredColumn, target);
    } else if (key == Qt::Key_Home) {
        if (ctrl) {
            SetCursorPos(0, 0);
            EnsureLineVisible(0, 0);
        } else {
            SetCursorPos(0, m_cursor.y());
        }
    } else if (key == Qt::Key_End) {
        if (ctrl) {
            SetCursorPos(GetLineWidth(last) - 1, last);
            EnsureLineVisible(last, 0);
        } else {
            SetCursorPos(GetLineWidth(m_cursor.y()) - 1, m_cursor.y());
        }
    } else if (ctrl && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        if (m_vScrollBar) SetScrollValue(m_vScrollBar, I64(TopRow()) + (key == Qt::Key_Up ? -1 : 1));
    } else if (ctrl && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        if (m_hScrollBar) {
            const int step = m_hScrollBar->singleStep();
            SetScrollValue(m_hScrollBar, I64(HValue()) + (key == Qt::Key_Left ? -step : step));
        }
    } else if (none &&
               (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right)) {
        OnArrowKeyPressed(event);
    }
}

void CSourceEditor::OnArrowKeyPressed(const QKeyEvent* event)
{
    // Without a cursor, the arrow starts from the program counter: first from its instruction row,
    // and if that is not shown, which GetTextPosOfAddr reports as (0, 0), from m_pcLoc. A negative
    // register value is taken as 0. The arrow's own step follows from there.
    if (m_cursor.x() < 0 || m_cursor.y() < 0) {
        const I64 pc = std::max<I64>(CDevice::GetInstance()->GetRegCache(CDevice::kRegPC), 0);
        const QPoint position = GetTextPosOfAddr(U32(pc));
        if (position == QPoint(0, 0))
            SetCursorLoc(m_pcLoc);
        else
            SetCursorPos(position);
    }
    // Shows the cursor at once and gives it a full 500 ms, so it does not blink out during
    // repeated moves.
    m_blinkOn = true;
    m_blinkTimer.start();
    const int before = m_cursor.y();
    const int column = m_cursor.x();
    const int row = m_cursor.y();
    const int last = GetRowCount() - 1;
    switch (event->key()) {
    case Qt::Key_Up:
        if (row - 1 >= 0) SetCursorPos(m_desiredColumn, row - 1);
        break;
    case Qt::Key_Down:
        if (row + 1 <= last) SetCursorPos(m_desiredColumn, row + 1);
        break;
    case Qt::Key_Right:
        // At the end of a row the cursor goes on to the next one; in the last row the step is
        // passed on and SetCursorPos cuts it back to the width.
        if (column < GetLineWidth(row) || row == last)
            SetCursorPos(column + 1, row);
        else
            SetCursorPos(0, row + 1);
        break;
    case Qt::Key_Left:
        if (column == 0 && row > 0)
            SetCursorPos(GetLineWidth(row - 1), row - 1);
        else
            SetCursorPos(column - 1, row);
        break;
    default:
        return;
    }
    const int visible = GetVisibleRowCount();
    const int index = GetVisibleIndexOfRow(m_cursor.y());
    // One row over the edge scrolls by one row. The last visible place counts as over the edge
    // because it may be cut off, so with 30 visible rows index 29 moves the view. Anything further
    // off, as after scrolling away, goes through EnsureLineVisible.
    if (index < -1 || index >= visible)
        EnsureLineVisible(before, visible / 4);
    else if (index == -1)
        SetScrollValue(m_vScrollBar, I64(TopRow()) - 1);
    else if (index >= visible - 1)
        SetScrollValue(m_vScrollBar, I64(TopRow()) + 1);
    else
        Repaint();
}

void CSourceEditor::OnKeyReleased(const QKeyEvent* event)
{
    Q_UNUSED(event);
}
