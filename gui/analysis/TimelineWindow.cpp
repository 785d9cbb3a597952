/*
 * Shows the call frames of an instruction trace as stacked bars over an instruction axis, with a
 * cursor, a selected frame, zoom and tooltips. A finished device read starts the work timer, whose
 * slot feeds PCs from the trace buffer to the TL_ functions in chunks and asks the device for more
 * as the view nears the oldest data. Drawing positions count forwards from the oldest instruction,
 * but cursor and scroll bar hold distances from the newest, so adding older PCs leaves both in
 * place. Changes go through Relayout and then Repaint, which skips the canvas when nothing visible
 * changed. The form may be built late, so ui can be null.
 */
#include "gui/analysis/TimelineWindow.h"

#include "app/ValueText.h"
#include "device/Device.h"
#include "device/InstTraceBuffer.h"
#include "elf/ElfWrap.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "gui/framework/ActionRows.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/LookPrefs.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/ToolTip.h"
#include "script/Action.h"
#include "ui_TimelineWindow.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextLayout>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Instructions per axis division for each zoom index. The order must stay ascending: the
// zoom-to-fit search in OnDoWorkTimerTimeout takes the first step larger than the one it needs.
constexpr double kTimelineSteps[CTimelineWindow::kStepCount] = {
    1,    2,    5,     10,    20,    50,     100,    200,    500,     1000,
    2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000, 1000000, 2000000};
// Screen width of one division at any zoom. A step of 200 therefore gives 200 / 100 = 2
// instructions per pixel, and a step of 1 gives 0.01, which makes one instruction 100 pixels wide.
constexpr int kDivPixels = 100;
constexpr int kAreaLeft = 20;
constexpr int kMarkerHalf = 6;
constexpr int kMarkerHeight = 13;
// Frames whose PCs are scanned for the address range of code in no known function.
constexpr U64 kMaxRangeScan = 100000;

const QColor kSegmentEven(0xF2, 0xF8, 0xFF);
const QColor kSegmentOdd(0xF6, 0xFF, 0xFF);
const QColor kFrameFill(0xFF, 0xFC, 0xF4);
const QColor kHandlerFill(0xFF, 0xD7, 0x79);
const QColor kFrameBorder(0x28, 0x28, 0x28);
const QColor kAxisPen(0xCC, 0xCC, 0xCC);
const QColor kAxisFill(0xEF, 0xEF, 0xEF);
const QColor kTickLine(0x99, 0x99, 0x99);
const QColor kTickText(0x44, 0x44, 0x44);
const QColor kCursorColor(0x00, 0x70, 0x70);

// Frames carry no identity of their own, so two are the same when all four values agree. The times
// are forward positions, which shift when older PCs are fed.
bool SameTimelineFrame(const TL_FRAME_INFO& a, const TL_FRAME_INFO& b)
{
    return a.level == b.level && a.function == b.function && a.firstTime == b.firstTime &&
           a.secondTime == b.secondTime;
}

// The value that stands for no selection. HasSelection compares against it, and its level and
// function lie outside the valid ranges.
TL_FRAME_INFO NoTimelineFrame()
{
    return TL_FRAME_INFO{~0u, ~0u, ~0ull, ~0ull};
}

QString GroupedU64(U64 value)
{
    return CUtil::FormatUInt64(value, true, kThousandsSeparator);
}

// The feed positions of the view x range from..to (both open ends): hi and lo as the span table's
// range query takes them; false when the range holds no feed position.
bool FeedRange(double from, double to, U64* hi, U64* lo)
{
    // Feed positions run against the x axis, so the ends swap. With 100 PCs fed, the range 10..20
    // gives older = 90 and newer = 80, hence hi = 90 and lo = 81. A frame ending exactly at 10 or
    // starting exactly at 20 is then left out, because both ends are open. A range reaching beyond
    // the trace is cut to it.
    const double now = double(TL_GetNow());
    const double newer = now - to;
    const double older = now - from;
    if (older <= 0 || newer >= now) return false;
    *hi = U64(std::ceil(std::min(older, now)));
    *lo = newer < 0 ? 0 : U64(std::floor(newer)) + 1;
    return *hi != 0;
}

// The spans of an absolute level overlapping the view x range from..to (both open ends), as
// index range; -1 when none.
int SpansBetween(U8 level, double from, double to, U64* first, U64* last)
{
    // A range outside the trace and a level without a span there both come back as -1, so callers
    // need only one test.
    U64 hi = 0;
    U64 lo = 0;
    if (!FeedRange(from, to, &hi, &lo)) return -1;
    return TL_GetSpanRange(level, hi, lo, first, last);
}

// The first index at or after start whose key is not below value, every key before start being
// below it: steps doubling from start, then a binary search in the last step. What a search from
// the table's start gives, in steps as few as the distance needs.
template <typename Key> U32 LowerBoundFrom(const TL_SPAN_TABLE& table, U32 start, U64 value, Key key)
{
    // With the answer at index 10 and start 0, lo moves to 1, 3 and 7 while the step doubles to 8.
    // The next probe at 15 is not below the value, so the binary search runs over 8 to 15. When no
    // key reaches the value, the result is table.count.
    U32 lo = start;
    U32 step = 1;
    while (lo < table.count && key(table.spans[lo]) < value) {
        const U32 next = lo + step;
        if (next >= table.count || key(table.spans[next]) >= value) {
            U32 hi = std::min(next, table.count);
            ++lo;
            while (lo < hi) {
                const U32 mid = lo + (hi - lo) / 2;
                if (key(table.spans[mid]) < value)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            return lo;
        }
        lo = next;
        step *= 2;
    }
    return lo;
}

} // namespace

CTimelineWindow::CTimelineWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QString(), flags), m_selectedFrame(NoTimelineFrame()), m_metrics(QFont())
{
    // Gives the view members defined values before any geometry is computed from them. Clear at
    // the end of the constructor does it again, together with the trace state.
    ResetView();
    resize(727, 370);
    MakeActions();
    // The status tip is saved here and put back after the linking and unlinking below, so that
    // neither call decides what this window's toolbar action shows.
    const QString memoryToolbarTip = actionMemoryShowToolbar->statusTip();
    Action::LinkWindowActions(this);
    // The memory toolbar command stays with the memory windows; this copy toggles only this bar.
    Action::UnlinkAction(actionMemoryShowToolbar);
    actionMemoryShowToolbar->setStatusTip(memoryToolbarTip);
    setWindowTitle(QStringLiteral("Timeline"));
    setContextMenuPolicy(Qt::CustomContextMenu);

    // Both timers must exist before the form is built: a resize of the canvas reaches
    // OnSizeChanged through the event filter, and that starts the tooltip timer. They are
    // single-shot, so each further step has to be started explicitly.
    m_workTimer = new QTimer(this);
    m_workTimer->setSingleShot(true);
    m_workTimer->setInterval(kWorkDelay);
    m_tooltipTimer = new QTimer(this);
    m_tooltipTimer->setSingleShot(true);
    m_tooltipTimer->setInterval(kTooltipDelay);

    addActions({actionTimelineGotoFuncStart, actionTimelineGotoFuncEnd, actionTimelineGotoNextFunc,
                actionTimelineGotoPrevFunc, actionTimelineZoomIn, actionTimelineZoomOut});
    m_font = Gui::GetFont(Gui::FONT_APP);
    // A window made hidden builds its canvas, scroll bars and tool bar on its first show.
    if (!DeferForm()) BuildForm();
    UpdateFontMetrics();
    ConnectSignals();
    Clear();
}

CTimelineWindow::~CTimelineWindow() = default;

void CTimelineWindow::MakeActions()
{
    actionMemoryShowToolbar = MakeAction({.name = "actionMemoryShowToolbar",
                                          .text = "&Toolbar",
                                          .toolTip = "Show/Hide Toolbar",
                                          .icon = ":/Resources/Icons/ui-toolbar.png",
                                          .shortcut = nullptr,
                                          .checkable = true,
                                          .checked = true,
                                          .statusTip = "Toggles the Memory Window Toolbar"});
    const ActionInfo infos[] = {
        {"actionTimelineZoomIn", "Zoom &In", "Zoom In", ":/Resources/Icons/plus-white.png", nullptr},
        {"actionTimelineZoomOut", "Zoom &Out", "Zoom Out", ":/Resources/Icons/minus-white.png", nullptr},
        {"actionTimelineGotoFuncStart", "Block &End",
         "Scrolls to the first instruction of the current function", nullptr, nullptr},
        {"actionTimelineGotoFuncEnd", "Block &Start",
         "Scrolls to the last instruction of the current function", nullptr, nullptr},
        {"actionTimelineGotoNextFunc", "Goto Next Function", "Scrolls to the next function", nullptr,
         nullptr},
        {"actionTimelineGotoPrevFunc", "Goto Previous Function", "Scrolls to the previous function", nullptr,
         nullptr},
    };
    // The rows of this list and of infos stand in the same order and must be changed together, or
    // an action would get the text and icon of another.
    QAction** const targets[] = {&actionTimelineZoomIn,        &actionTimelineZoomOut,
                                 &actionTimelineGotoFuncStart, &actionTimelineGotoFuncEnd,
                                 &actionTimelineGotoNextFunc,  &actionTimelineGotoPrevFunc};
    Gui::MakeActionRows(infos, targets, [this](const ActionInfo& info) { return MakeAction(info); });
}

// Creates the widgets and hooks them up; it runs from the constructor or later through
// BuildDeferredForm. It needs the actions, the font and both timers to exist already, while the
// canvas size is taken up by the layout that the caller runs afterwards.
void CTimelineWindow::BuildForm()
{
    ui = std::make_unique<Ui::TimelineWindow>();
    ui->setupUi(this);
    ui->toolBar->addActions({actionTimelineZoomIn, actionTimelineZoomOut});
    ui->verticalScrollBar->hide();
    ui->canvasWidget->setMouseTracking(true);
    // The paint fills the whole canvas: nothing is painted beneath it first.
    ui->canvasWidget->setAttribute(Qt::WA_NoSystemBackground);
    ui->canvasWidget->setFont(m_font);
    // Painting and mouse handling of the canvas happen in eventFilter, so without this line the
    // canvas would stay undrawn and would not react to the mouse.
    ui->canvasWidget->installEventFilter(this);
    ui->horizontalScrollBar->installEventFilter(this);
    ui->toolBar->installEventFilter(this);
    for (QScrollBar* bar : {ui->horizontalScrollBar, ui->verticalScrollBar}) {
        connect(bar, SIGNAL(valueChanged(int)), this, SLOT(OnScrollBarValueChanged()));
        connect(bar, SIGNAL(actionTriggered(int)), this, SLOT(OnScrollBarActionTriggered(int)));
    }
    BuildToolBarBoxes();
}

// Until now the layout used an empty canvas rectangle and scroll positions of 0, so geometry and
// scroll ranges are worked out again for the real widgets, and the status label is filled for a
// frame that may already be selected.
void CTimelineWindow::BuildDeferredForm()
{
    BuildForm();
    // The view is laid out for the canvas and what the window holds.
    Relayout();
    Repaint();
    UpdateStatusLabel();
}

void CTimelineWindow::BuildToolBarBoxes()
{
    // The zoom box shows the zoom step the window holds, hidden or not.
    m_zoomBox = new QComboBox(ui->toolBar);
    m_zoomBox->setObjectName(QStringLiteral("zoomComboBox"));
    m_zoomBox->setFrame(false);
    m_zoomBox->setLayoutDirection(Qt::LeftToRight);
    for (int i = 0; i < kStepCount; ++i)
        m_zoomBox->addItem(GetStepText(i));
    m_zoomBox->setCurrentIndex(m_zoomIndex);
    // Inserting before the zoom-out action puts the box between the two zoom buttons.
    ui->toolBar->insertWidget(actionTimelineZoomOut, m_zoomBox);
    m_statusLabel = new QLabel(ui->toolBar);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->toolBar->addWidget(m_statusLabel);
    // Connected after the box has been filled and its index set, so that building the tool bar
    // does not run SetDivSizeX and scroll the view.
    connect(m_zoomBox, SIGNAL(currentIndexChanged(int)), this, SLOT(SetDivSizeX(int)));
}

CTimelineWindow* CTimelineWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CTimelineWindow>(parent);
}

// ---- Texts -----------------------------------------------------------------------------------------

double CTimelineWindow::GetStepSize(int index)
{
    return kTimelineSteps[std::clamp(index, 0, kStepCount - 1)];
}

// Steps are shortened by whole thousands or millions, so 2000 becomes 2k and 500 stays 500. The
// division drops no digits, as each step from 1000 up is a multiple of its unit.
QString CTimelineWindow::GetStepText(int index)
{
    const U64 value = U64(GetStepSize(index));
    QString text;
    if (value >= 1000000)
        text = QString::number(value / 1000000) + QLatin1Char('M');
    else if (value >= 1000)
        text = QString::number(value / 1000) + QLatin1Char('k');
    else
        text = QString::number(value);
    return text + QStringLiteral("  Inst/Div");
}

// The unit follows the division size and not the value, so all labels on one axis use the same
// unit. At 2000 per division a distance of 4000 reads -4k, while at 500 per division 1500 reads
// -1500.
QString CTimelineWindow::FormatAxisValue(double value, double divSize)
{
    if (value < 1e-15) return QStringLiteral("0");
    if (divSize >= 1000000)
        return QLatin1Char('-') + QString::number(I64(value / 1000000)) + QLatin1Char('M');
    if (divSize >= 1000) return QLatin1Char('-') + QString::number(I64(value / 1000)) + QLatin1Char('k');
    return QLatin1Char('-') + QString::number(I64(value));
}

// The cursor usually stands in the middle of an instruction, at distances such as 0.5 or 12.5. The
// fraction is cut off, so these read 0 and -12.
QString CTimelineWindow::FormatCursorLabel(double distance)
{
    if (distance < 1) return QStringLiteral("0");
    return QLatin1Char('-') + GroupedU64(U64(distance));
}

QWidget* CTimelineWindow::GetCanvas() const
{
    return ui ? ui->canvasWidget : nullptr;
}

QAction* CTimelineWindow::GetAction(const char* objectName) const
{
    return findChild<QAction*>(QLatin1String(objectName));
}

// Gives an empty string for an index without a name, TL_NO_FUNCTION included. Callers test for
// empty: the frame label is left out and the tooltip shows an address range instead.
QString CTimelineWindow::GetFuncName(U32 function) const
{
    return m_funcNames.value(function);
}

// Splits the length of the frame into its own instructions and those of the frames one level
// deeper. A frame of 100 instructions with three callees of 40 in total reads 100 instructions
// executed (60 + 40 in 3 calls). When the callee query fails, both callee figures count as 0 and
// the whole length is the frame's own.
QString CTimelineWindow::GetFrameStatsText(const TL_FRAME_INFO& frame) const
{
    const U64 t = frame.secondTime > frame.firstTime ? frame.secondTime - frame.firstTime
                                                     : frame.firstTime - frame.secondTime;
    U64 n = 0;
    U64 c = 0;
    if (TL_GetCalleeStats(&frame, &n, &c) != 0) n = c = 0;
    const U64 own = t > c ? t - c : c - t;
    return GroupedU64(t) + QStringLiteral(" instructions executed (") + GroupedU64(own) +
           QStringLiteral(" + ") + GroupedU64(c) + QStringLiteral(" in ") + QString::number(n) +
           QStringLiteral(" calls") + QLatin1Char(')');
}

// ---- Set-up ----------------------------------------------------------------------------------------

void CTimelineWindow::ConnectSignals()
{
    // The window filters its own events too, which lets it take keys while the canvas has no focus
    // and mouse releases outside the canvas.
    installEventFilter(this);
    Connect(actionTimelineZoomIn, SIGNAL(triggered()), this, SLOT(OnActionZoomInTriggered()));
    Connect(actionTimelineZoomOut, SIGNAL(triggered()), this, SLOT(OnActionZoomOutTriggered()));
    Connect(actionTimelineGotoFuncStart, SIGNAL(triggered()), this, SLOT(OnActionGotoFuncStartTriggered()));
    Connect(actionTimelineGotoFuncEnd, SIGNAL(triggered()), this, SLOT(OnActionGotoFuncEndTriggered()));
    Connect(actionTimelineGotoNextFunc, SIGNAL(triggered()), this, SLOT(OnActionGotoNextFuncTriggered()));
    Connect(actionTimelineGotoPrevFunc, SIGNAL(triggered()), this, SLOT(OnActionGotoPrevFuncTriggered()));
    connect(m_workTimer, SIGNAL(timeout()), this, SLOT(OnDoWorkTimerTimeout()));
    connect(m_tooltipTimer, SIGNAL(timeout()), this, SLOT(OnTooltipDelayTimeout()));
}

// Handles the events of the canvas, the tool bar, the horizontal scroll bar and the window itself.
// It returns false for these four, so their normal handling still follows; other objects go to the
// base class. Before the form exists there is nothing to handle.
bool CTimelineWindow::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* canvas = ui ? ui->canvasWidget : nullptr;
    if (!canvas) return false;
    const QEvent::Type type = event->type();
    if (watched == canvas) {
        switch (type) {
        // A widget may be painted only while its paint event is being delivered, and the filter
        // runs within that delivery.
        case QEvent::Paint:
            OnPaint();
            break;
        case QEvent::MouseButtonPress:
            OnWindowClicked(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonDblClick:
            OnWindowDoubleClicked(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            OnMouseMoved(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::Wheel:
            OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
            break;
        case QEvent::Resize:
            OnSizeChanged(width(), height());
            break;
        default:
            break;
        }
    }
    // An event the canvas leaves unaccepted travels on to the window: the window takes only its
    // own.
    const bool own = watched != this || !canvas->hasFocus();
    // Releases on the scroll bar count as well, because the end of a scroll is a moment to ask for
    // more trace. The window's own release is taken only while the mouse is off the canvas, since
    // the canvas case is already handled.
    if (type == QEvent::MouseButtonRelease && (watched == canvas || watched == ui->horizontalScrollBar ||
                                               (watched == this && !canvas->underMouse())))
        OnMouseButtonReleased(static_cast<QMouseEvent*>(event));
    if (type == QEvent::KeyPress && own && (watched == canvas || watched == this))
        OnKeyPressed(static_cast<QKeyEvent*>(event));
    // The label is shrunk to nothing so that its text cannot hold the tool bar at its old width.
    // UpdateStatusLabel lifts the limit again, at the latest when the tooltip timer started by
    // OnSizeChanged runs out.
    if (type == QEvent::Resize && watched == ui->toolBar && m_statusLabel) m_statusLabel->setMaximumWidth(0);
    if (watched != canvas && watched != this && watched != ui->horizontalScrollBar && watched != ui->toolBar)
        return CWindow::eventFilter(watched, event);
    return false;
}

// The cached texts were laid out in the old font, so they are dropped together with the old
// metrics. Callers must lay out the view afterwards, because the row height comes from these
// metrics.
void CTimelineWindow::UpdateFontMetrics()
{
    m_nameTexts.clear();
    m_axisTexts.clear();
    m_metrics = QFontMetrics(m_font);
    m_fontHeight = m_metrics.height();
    m_zeroWidth = m_metrics.horizontalAdvance(QLatin1Char('0'));
    if (ui) ui->canvasWidget->setFont(m_font);
}

// ---- Slots of the window base -------------------------------------------------------------------

bool CTimelineWindow::IsEmpty()
{
    const CDevice* device = CDevice::GetInstance();
    // A backend without instruction trace keeps the trace enabled but never delivers any.
    return !device->IsConnected() || !device->IsSimpleTraceEnabled() || !device->IsSimpleTraceCapable();
}

// Drops frames, selection, cursor and read position but keeps the zoom, the function table and the
// names. The read position must go back to 0 with the reset, or the next load would start in the
// middle of the buffer with no frames before it.
void CTimelineWindow::Clear()
{
    TL_Reset();
    ResetView();
    m_readPosition = 0;
    Relayout();
    Repaint();
    UpdateStatusLabel();
    emit ContentChanged();
}

// Names are stored by function-table index, so they have to be collected again whenever the table
// is rebuilt. Laid-out names use the same index and are dropped too.
void CTimelineWindow::Init()
{
    Clear();
    TL_Init();
    m_funcNames.clear();
    m_nameTexts.clear();
    U32 count = 0;
    const TL_FUNC_INFO* funcs = TL_GetFuncTable(&count);
    ELF_FILE* file = TL_GetFile();
    for (U32 i = 0; i < count; ++i) {
        ELF_SYM_HANDLE h = ElfWrap::FindSymAtAddr(funcs[i].start);
        // An address lookup that finds nothing falls back to the symbol index kept in the table
        // entry. If that fails as well, the function stays without a name.
        if (!h && file) h = ELF_GetSymHandle(file, funcs[i].symbol);
        if (h) m_funcNames.insert(i, ElfWrap::GetSymQualifiedName(h, false));
    }
    Relayout();
    Repaint();
}

void CTimelineWindow::SetFont(int id, QFont& font)
{
    if (id != 0) return;
    m_font = font;
    UpdateFontMetrics();
    UpdateViewGeometry(false);
    UpdateScrollBars();
    UpdateViewGeometry(false);
    // NeedsRepaint does not compare fonts, so the remembered state is made invalid to force the
    // redraw.
    m_painted.valid = false;
    Repaint();
}

void CTimelineWindow::SetPreference(int id, int value)
{
    CWindow::SetPreference(id, value);
}

void CTimelineWindow::OnFocusChanged(bool focused)
{
    CWindow::OnFocusChanged(focused);
}

// The loader does nothing while the window is hidden, so trace that arrived in the meantime is
// taken up here at once, without waiting for the next device read.
void CTimelineWindow::OnVisibilityChanged(bool visible)
{
    OnDoWorkTimerTimeout();
    CWindow::OnVisibilityChanged(visible);
}

// The status text was shortened for the old width, so it is cleared here. The tooltip timer writes
// it again once resizing has paused, as each new size restarts the timer.
void CTimelineWindow::OnSizeChanged(int /*width*/, int /*height*/)
{
    Relayout();
    Repaint();
    if (m_statusLabel) m_statusLabel->setText(QString());
    m_tooltipTimer->start();
}

void CTimelineWindow::Repaint()
{
    if (IsEmpty()) {
        update();
        return;
    }
    // NeedsRepaint also stores the state it was asked about, so an update has to follow each time
    // it returns true. Otherwise that change would count as painted already.
    if (ui && NeedsRepaint()) ui->canvasWidget->update();
}

// ---- Geometry ------------------------------------------------------------------------------------

void CTimelineWindow::ResetView()
{
    m_dragging = false;
    m_cursorDistance = 0;
    m_divSize = 0;
    m_instPerPixel = 0;
    m_rowsPerPixel = 0;
    m_dataRect = QRectF();
    m_axisBaseline = 0;
    m_selectedFrame = NoTimelineFrame();
    m_lastDataEnd = 0;
    m_painted.valid = false;
}

// The width reaches to the newest end of any frame, counted from the oldest instruction. Frame
// rows start at y = 1 and leave row 0 to the axis, so levels 127 to 130 fill 1 to 5 and the height
// of 3 + 2.5 leaves half a row free above them.
void CTimelineWindow::UpdateDataRect()
{
    const U64 now = TL_GetNow();
    if (now == 0) {
        m_dataRect = QRectF();
        return;
    }
    const U8 base = TL_GetBase();
    const U8 top = TL_GetTop();
    U64 end = 0;
    for (U32 level = base; level <= top && level < TL_LEVEL_NONE; ++level) {
        const TL_SPAN_TABLE table = TL_GetSpanTable(U8(level));
        // The table runs from the newest frame; the newest ends last.
        if (table.count != 0 && table.spans[0].secondTime < now)
            end = std::max(end, now - table.spans[0].secondTime);
    }
    m_dataRect = QRectF(0, 0, double(end), double(top - base) + 2.5);
}

// Derives the view rectangle and both transforms from canvas size, zoom, font and scroll bars.
// With checkData set, the data rectangle is refreshed too, but only if the number of fed PCs has
// changed. Hit tests and drawing use these members, so it must run after a change to any of those
// inputs.
void CTimelineWindow::UpdateViewGeometry(bool checkData)
{
    if (checkData && TL_GetNow() != m_lastDataEnd) {
        UpdateDataRect();
        m_lastDataEnd = TL_GetNow();
    }
    // Without the form the view is laid out for no canvas until the form comes.
    m_canvasRect = ui ? ui->canvasWidget->rect() : QRect();
    m_left = kAreaLeft;
    m_top = 0;
    m_right = m_canvasRect.width() - 21;
    m_bottom = m_canvasRect.height() - 9;
    const int index = std::clamp(m_zoomIndex, 0, kStepCount - 1);
    m_divSize = GetStepSize(index);
    m_rowHeight = m_metrics.lineSpacing() + 4;
    m_instPerPixel = m_divSize / kDivPixels;
    m_rowsPerPixel = m_rowHeight > 0 ? 1 / m_rowHeight : 1;

    const double h = ui ? ui->horizontalScrollBar->value() : 0;
    const double v = ui ? ui->verticalScrollBar->value() : 0;
    const double w = m_right - m_left + 1;
    const double ht = m_bottom - m_top + 1;
    // A horizontal bar value is a number of pixels back from the newest instruction. Value 0 puts
    // the end of the data at the right edge, and larger values move the view towards older code.
    m_viewRect = QRectF(DataEnd() - h * m_instPerPixel - w * m_instPerPixel, v * m_rowsPerPixel,
                        w * m_instPerPixel, ht * m_rowsPerPixel);
    m_axisBaseline = m_bottom + 6;
    // QTransform applies the last call first: data is moved to the view's origin, then scaled,
    // then shifted to the drawing area. The negative y scale turns the rows upside down, so the
    // outermost level lies at the bottom and deeper calls stack upwards.
    m_dataToPixel = QTransform()
                        .translate(m_left, m_top)
                        .scale(1 / m_instPerPixel, -1 / m_rowsPerPixel)
                        .translate(-m_viewRect.left(), -(m_viewRect.top() + m_viewRect.height()));
    m_pixelToData = m_dataToPixel.inverted();
    m_visibleDataRect = m_pixelToData.mapRect(QRectF(m_canvasRect));
}

// The first pass gives the view size that the scroll ranges depend on. Setting the ranges can
// change a bar's value or visibility, so the geometry is computed a second time from the result.
void CTimelineWindow::Relayout()
{
    UpdateViewGeometry(true);
    UpdateScrollBars();
    UpdateViewGeometry(false);
}

void CTimelineWindow::UpdateScrollBars()
{
    if (!ui) return;
    QScrollBar* hBar = ui->horizontalScrollBar;
    QScrollBar* vBar = ui->verticalScrollBar;
    // The bars' own value changes are taken up by the layout that follows.
    const QSignalBlocker hBlock(hBar);
    const QSignalBlocker vBlock(vBar);
    const bool wide = m_dataRect.width() > m_viewRect.width();
    // One unit of the range is one pixel. Data of 10000 instructions in a view of 5000 at 5
    // instructions per pixel gives 1000, plus 1 so that the cut-off fraction cannot hide the
    // oldest instructions.
    if (wide && m_instPerPixel > 0)
        hBar->setRange(0, int((m_dataRect.width() - m_viewRect.width()) / m_instPerPixel) + 1);
    else
        hBar->setRange(0, 0);
    hBar->setPageStep(kDivPixels);
    hBar->setSingleStep(kDivPixels);
    hBar->setVisible(wide);
    const bool tall = m_dataRect.height() > m_viewRect.height();
    if (tall && m_rowsPerPixel > 0)
        vBar->setRange(0, int((m_dataRect.height() - m_viewRect.height()) / m_rowsPerPixel) + 1);
    else
        vBar->setRange(0, 0);
    vBar->setVisible(tall);
}

// Centres the view on x. The scroll bar limits the value to its range, so near either end of the
// data x may lie off centre. A changed value lays out and repaints through
// OnScrollBarValueChanged.
void CTimelineWindow::ScrollTo(double x, double /*y*/)
{
    if (m_instPerPixel <= 0 || !ui) return;
    const double h = (DataEnd() - x - m_viewRect.width() / 2) / m_instPerPixel;
    ui->horizontalScrollBar->setValue(int(std::max(0.0, std::round(h))));
}

// A positive dx is in instructions and moves the view towards older code. It is rounded to whole
// pixels, so the view may move slightly more or less than asked.
void CTimelineWindow::ScrollBy(double dx, double /*dy*/)
{
    if (dx == 0 || m_instPerPixel <= 0) return;
    EnsureForm();
    QScrollBar* bar = ui->horizontalScrollBar;
    bar->setValue(bar->value() + int(std::round(dx / m_instPerPixel)));
}

// Bar value 0 is the newest end of the trace, and the maximum used by ScrollToRight is the oldest.
void CTimelineWindow::ScrollToLeft()
{
    EnsureForm();
    ui->horizontalScrollBar->setValue(0);
}

void CTimelineWindow::ScrollToRight()
{
    EnsureForm();
    ui->horizontalScrollBar->setValue(ui->horizontalScrollBar->maximum());
}

void CTimelineWindow::OnScrollBarActionTriggered(int action)
{
    QScrollBar* bar = qobject_cast<QScrollBar*>(sender());
    if (!bar) return;
    // The action's own step is replaced: the position the bar moves to is set here.
    if (bar == ui->horizontalScrollBar) {
        // Qt sends this signal after the slider position has moved but before the value follows,
        // so value() is still the old one and the position set here wins. Add steps lower the
        // value and Sub steps raise it, because the value counts backwards from the newest
        // instruction.
        const int value = bar->value();
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            bar->setSliderPosition(value - 100);
            break;
        case QAbstractSlider::SliderSingleStepSub:
            bar->setSliderPosition(value + 100);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            bar->setSliderPosition(value - bar->pageStep());
            break;
        case QAbstractSlider::SliderPageStepSub:
            bar->setSliderPosition(value + bar->pageStep());
            break;
        default:
            break;
        }
    } else if (m_rowHeight > 0) {
        // Vertical steps are brought to a whole multiple of the row height, so that the view rests
        // on row borders.
        const int row = int(m_rowHeight);
        const int value = bar->value();
        if (action == QAbstractSlider::SliderSingleStepAdd)
            bar->setSliderPosition(std::max(0, (value - 1 - row) / row * row));
        else if (action == QAbstractSlider::SliderSingleStepSub)
            bar->setSliderPosition((value + 1 + row) / row * row);
    }
}

void CTimelineWindow::OnScrollBarValueChanged()
{
    Relayout();
    Repaint();
}

// ---- Zoom ------------------------------------------------------------------------------------------

void CTimelineWindow::SetDivSizeX(int index)
{
    // With the mouse over the canvas, the instruction beneath it stays in place; otherwise the
    // view centres on the cursor. The anchor must be read before the zoom changes, as it needs the
    // old transform. An instruction 1000 that lies 50 pixels right of the centre puts the new
    // centre at 1000 - 50 * 2 = 900 when the new scale is 2 instructions per pixel.
    QWidget* canvas = GetCanvas();
    const bool inside = canvas && canvas->underMouse() && canvas->rect().contains(m_lastMousePos);
    double anchor = 0;
    double fromCentre = 0;
    if (inside) {
        anchor = PixelToData(m_lastMousePos).x();
        fromCentre = m_lastMousePos.x() - canvas->rect().center().x();
    }
    SetZoomIndex(index);
    Relayout();
    Repaint();
    if (inside)
        ScrollTo(anchor - fromCentre * m_instPerPixel, 0);
    else
        ScrollTo(DataEnd() - m_cursorDistance, 0);
    // Zooming out can bring the oldest loaded instruction into view, which is when more trace is
    // wanted.
    if (ShouldReadMore() && !m_dragging) RequestTraceData();
}

// Out-of-range indexes are clamped, so the zoom actions may simply add or subtract 1. The box is
// updated with its signals blocked, or it would call SetDivSizeX again.
void CTimelineWindow::SetZoomIndex(int index)
{
    m_zoomIndex = std::clamp(index, 0, kStepCount - 1);
    if (!m_zoomBox) return;
    const QSignalBlocker block(m_zoomBox);
    m_zoomBox->setCurrentIndex(m_zoomIndex);
}

int CTimelineWindow::GetDivSizeX()
{
    return m_zoomIndex;
}

void CTimelineWindow::OnActionZoomInTriggered()
{
    SetDivSizeX(m_zoomIndex - 1);
}

void CTimelineWindow::OnActionZoomOutTriggered()
{
    SetDivSizeX(m_zoomIndex + 1);
}

// ---- Trace loading -------------------------------------------------------------------------------

void CTimelineWindow::AddData(U32 count, U32* pcs)
{
    TL_AddTraceSamples(count, pcs);
    Relayout();
    Repaint();
    emit ContentChanged();
}

// Loads one chunk of the buffer per run and starts the timer again while full chunks come, so the
// event loop can run in between. A pending restart is handled first, and it stays pending as long
// as the window is hidden or the buffer is empty.
void CTimelineWindow::OnDoWorkTimerTimeout()
{
    CInstTraceBuffer* buffer = CInstTraceBuffer::GetInstance();
    if (!IsOpen() || !IsVisible() || buffer->count == 0) return;
    if (m_restart) {
        m_restart = false;
        TL_Reset();
        ResetView();
        m_readPosition = 0;
        // The zoom at which the whole buffer fits the drawing area.
        const double w = double(GetCanvas()->width() - 21 - kAreaLeft);
        int index = 0;
        if (w > 19) {
            // The smallest step that shows the whole buffer with a little room to spare. For 50000
            // PCs and w = 1019 the need is 50000 * 100 / 1000 = 5000 per division, and the first
            // step above it is 10000. If no step is large enough, the largest one is used.
            const double wanted = double(buffer->count) * kDivPixels / (w - 19);
            index = kStepCount - 1;
            for (int i = 0; i < kStepCount; ++i) {
                if (kTimelineSteps[i] > wanted) {
                    index = i;
                    break;
                }
            }
        }
        SetZoomIndex(index);
    }
    const U64 unread = buffer->count > m_readPosition ? buffer->count - m_readPosition : 0;
    const U32 count = U32(std::min<U64>(unread, kChunk));
    if (count == 0) {
        RequestMoreIfWanted();
        return;
    }
    // This extra PC is not part of the buffer and m_readPosition does not count it, so buffer PC i
    // becomes feed position i + 1.
    if (m_readPosition == 0) {
        // The instruction that executes next is the newest one.
        U32 pc = CDevice::GetInstance()->GetCurrentPC();
        AddData(1, &pc);
    }
    std::vector<U32> chunk(count);
    const U32 copied = buffer->GetData(m_readPosition, count, chunk.data());
    if (copied != 0) AddData(copied, chunk.data());
    // Advances by what was really copied, so a short read continues at the right PC next time.
    m_readPosition += copied;
    // A short chunk means the buffer is used up, so the next PCs have to come from the device. Its
    // answer starts the timer again.
    if (copied < kChunk)
        RequestMoreIfWanted();
    else
        m_workTimer->start();
}

// Decides whether older trace should be fetched. A last read without PCs stops the requests, as
// does a full buffer. Below kLazyReadFrom instructions loading goes on by itself; beyond that it
// waits until the left edge of the view is within five divisions of the oldest data, which is 500
// instructions at 100 per division.
bool CTimelineWindow::ShouldReadMore()
{
    if (!IsVisible() || m_lastReadCount == 0) return false;
    if (CInstTraceBuffer::GetInstance()->count >= CInstTraceBuffer::kMaxPCs) return false;
    if (TL_GetNow() < kLazyReadFrom) return true;
    return m_viewRect.x() < m_dataRect.x() + 5 * m_divSize;
}

// No request goes out while the cursor is dragged. The button release clears m_dragging and then
// asks again.
void CTimelineWindow::RequestTraceData()
{
    if (!m_dragging) CDevice::GetInstance()->ScheduleReadSimpleInstTrace();
}

void CTimelineWindow::RequestMoreIfWanted()
{
    if (ShouldReadMore()) RequestTraceData();
}

void CTimelineWindow::OnDeviceResetDone(U32 pc, RESET_MODES mode)
{
    CWindow::OnDeviceResetDone(pc, mode);
    if (int(mode) != 5) Clear();
}

void CTimelineWindow::OnDeviceReadSimpleTraceDone(U32 maximum, U32 count, U32 /*allRead*/, U32 restarted,
                                                  U32* pcs)
{
    // Stored before the early return on purpose of the check in ShouldReadMore: a read that
    // brought nothing has to be remembered, or the window would go on asking.
    m_lastReadCount = count;
    if (maximum == 0 || count == 0 || !pcs) return;
    // Only a flag is set here, because the reset belongs to the loader, which also needs a visible
    // canvas for choosing the zoom. The PCs are likewise taken from the trace buffer later and not
    // from this call.
    if (restarted != 0) m_restart = true;
    m_workTimer->start();
}

// ---- Painting ------------------------------------------------------------------------------------

bool CTimelineWindow::NeedsRepaint()
{
    // The gap is measured from the newest end, so it stays the same when older PCs are fed and all
    // forward positions shift.
    const double rightGap = DataEnd() - (m_viewRect.x() + m_viewRect.width());
    const double topGap = (m_dataRect.y() + m_dataRect.height()) - (m_viewRect.y() + m_viewRect.height());
    const U64 now = TL_GetNow();
    const int zoom = m_zoomIndex;
    const PAINTED& p = m_painted;
    auto inView = [this](double x) { return x >= m_viewRect.left() && x <= m_viewRect.right(); };
    const bool same = p.valid && std::abs(rightGap - p.rightGap) <= 1e-12 &&
                      std::abs(topGap - p.topGap) <= 1e-12 &&
                      std::abs(m_cursorDistance - p.cursorDistance) < 1e-15 && zoom == p.zoom &&
                      SameTimelineFrame(m_selectedFrame, p.frame) &&
                      (now == p.now || (!inView(0) && !inView(double(now) - double(p.now))));
    if (same) return false;
    m_painted = PAINTED{rightGap, topGap, m_cursorDistance, zoom, m_selectedFrame, now, true};
    return true;
}

// Later layers cover earlier ones: segment bands, axis, frames and finally the cursor. Frames are
// clipped above the axis strip so that rows scrolled down do not cover the labels, and the clip is
// lifted for the cursor line.
void CTimelineWindow::OnPaint()
{
    QWidget* canvas = ui->canvasWidget;
    QPainter painter(canvas);
    painter.fillRect(canvas->rect(), palette().color(QPalette::Base));
    m_paintedFrames = 0;
    if (m_instPerPixel <= 0) return;
    painter.setFont(m_font);
    U32 segments = 0;
    TL_GetSegments(&segments);
    if (segments >= 2) DrawSegments(painter);
    if (m_divSize != 0) DrawAxis(painter);
    painter.setClipRect(QRect(0, 0, canvas->width(), canvas->height() - int(m_rowHeight) - 7));
    DrawFrames(painter);
    painter.setClipping(false);
    DrawCursor(painter);
}

// Looks up one feed position per pixel column and draws a segment when its index first appears, so
// the cost depends on the canvas width and not on the number of segments. Colours alternate with
// the index, and bands narrower than a pixel are skipped.
void CTimelineWindow::DrawSegments(QPainter& painter)
{
    if (m_right - m_left + 1 > 100000) return;
    U32 count = 0;
    const TL_SEGMENT* segments = TL_GetSegments(&count);
    const double now = double(TL_GetNow());
    int last = -1;
    for (int column = m_left; column <= m_right; ++column) {
        const double x = m_viewRect.x() + (column - m_left) * m_instPerPixel;
        const double pos = now - x;
        if (pos < 0 || x < 0) continue;
        const int index = TL_FindSegment(U64(pos));
        if (index < 0 || index == last || U32(index) >= count) continue;
        last = index;
        const TL_SEGMENT& s = segments[index];
        // The end of a segment is its larger feed position and therefore the older side, which
        // becomes the left edge here.
        const double from = now - double(s.end);
        const double to = now - double(s.start);
        const QRectF band =
            m_dataToPixel.mapRect(QRectF(from, m_viewRect.y() + 1, to - from, m_viewRect.height() - 1));
        if (band.width() < 1) continue;
        painter.fillRect(band.intersected(QRectF(m_canvasRect)), index % 2 == 0 ? kSegmentEven : kSegmentOdd);
    }
}

// One line, laid out as the painter lays out a text it draws into a rectangle, with the device's
// font resolution.
struct CTimelineWindow::LAID_TEXT
{
    QTextLayout layout;
    double width = 0;
    double advance = 0;
    double height = 0;
    double ascent = 0;
    int roundedAdvance = 0;
    bool italic = false;
};

// Held by shared pointer because a QTextLayout cannot be copied, while the caches store their
// entries by value. It needs the canvas for font resolution and text direction, so it may be
// called only once the form exists.
std::shared_ptr<CTimelineWindow::LAID_TEXT> CTimelineWindow::LayOut(const QString& text,
                                                                    const QFont& font) const
{
    auto laid = std::make_shared<LAID_TEXT>();
    QWidget* canvas = ui->canvasWidget;
    laid->layout.setFont(QFont(font, canvas));
    // One line, as the painter draws a text into a rectangle without line breaks.
    QString line = text;
    for (QChar& c : line)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) c = QLatin1Char(' ');
    laid->layout.setText(line);
    QTextOption option;
    option.setTextDirection(canvas->layoutDirection());
    option.setAlignment(Qt::AlignLeft);
    laid->layout.setTextOption(option);
    laid->layout.setCacheEnabled(true);
    laid->layout.beginLayout();
    QTextLine laidLine = laid->layout.createLine();
    // A width far beyond any label keeps the whole text on this one line, which is why the drawing
    // code can rely on lineAt(0).
    laidLine.setLineWidth(0x01000000);
    laidLine.setPosition(QPointF(0, 0));
    laid->layout.endLayout();
    laid->width = laidLine.naturalTextWidth();
    laid->advance = laidLine.horizontalAdvance();
    laid->ascent = laidLine.ascent();
    laid->height = laidLine.ascent() + laidLine.descent();
    laid->roundedAdvance = qRound(laid->advance);
    return laid;
}

// The returned text belongs to the cache and may be gone after the next call, so it has to be
// drawn first. A change of the handler flag replaces the entry of the function, and a full cache
// is emptied as a whole.
const CTimelineWindow::LAID_TEXT& CTimelineWindow::GetNameText(U32 function, const QString& name)
{
    // A function found to be a handler while the trace is read shows its name in italics from then on.
    const bool italic = IsExceptionHandler(function);
    auto kept = m_nameTexts.constFind(function);
    if (kept != m_nameTexts.constEnd() && (*kept)->italic == italic) return **kept;
    if (m_nameTexts.size() >= kKeptTexts) m_nameTexts.clear();
    QFont font = m_font;
    if (italic) font.setItalic(true);
    std::shared_ptr<LAID_TEXT> laid = LayOut(name, font);
    laid->italic = italic;
    return *m_nameTexts.insert(function, std::move(laid)).value();
}

const CTimelineWindow::LAID_TEXT& CTimelineWindow::GetAxisText(const QString& label)
{
    auto kept = m_axisTexts.constFind(label);
    if (kept != m_axisTexts.constEnd()) return **kept;
    if (m_axisTexts.size() >= kKeptTexts) m_axisTexts.clear();
    return *m_axisTexts.insert(label, LayOut(label, m_font)).value();
}

void CTimelineWindow::DrawAxis(QPainter& painter)
{
    const int width = m_canvasRect.width();
    const int height = m_canvasRect.height();
    painter.setPen(kAxisPen);
    painter.setBrush(kAxisFill);
    painter.drawRect(QRect(-1, height - (m_fontHeight + 11) + 5, width + 1, m_fontHeight + 11));
    const double end = DataEnd();
    const double viewRight = m_viewRect.x() + m_viewRect.width();
    // Ticks lie at whole divisions back from the newest instruction, and the first one is at or
    // just right of the view. With the end at 1000, the view's right edge at 730 and divisions of
    // 100, it is 1000 - 2 * 100 = 800, so a label reaching into the right margin is still drawn.
    double tick = end - std::floor((end - viewRight) / m_divSize) * m_divSize;
    for (int n = 0; n < 100000; ++n, tick -= m_divSize) {
        const double px = m_dataToPixel.map(QPointF(tick, 0)).x();
        if (px < m_left) break;
        const LAID_TEXT& label = GetAxisText(FormatAxisValue(end - tick, m_divSize));
        painter.setPen(kTickText);
        label.layout.lineAt(0).draw(&painter,
                                    QPointF(px - label.roundedAdvance / 2.0, m_axisBaseline - label.ascent));
        painter.setPen(kTickLine);
        painter.drawLine(QPointF(px, m_axisBaseline - 1.2 * m_fontHeight),
                         QPointF(px, m_axisBaseline - m_fontHeight + 1));
    }
}

// Draws level by level from the outermost. A level with fewer spans in view than the canvas has
// columns is drawn span by span; a fuller one is sampled by column, which limits the work when
// millions of frames are in view.
void CTimelineWindow::DrawFrames(QPainter& painter)
{
    const U64 now = TL_GetNow();
    if (now == 0) return;
    const U8 base = TL_GetBase();
    // When an instruction is wider than a pixel, the range is extended by that many columns beyond
    // the right edge.
    const int pixelsPerInst = m_instPerPixel > 0 ? int(1 / m_instPerPixel) : 0;
    const bool selected = HasSelection();
    for (U32 k = 0; k < TL_LEVEL_COUNT; ++k) {
        const U32 level = U32(base) + k;
        if (level >= TL_LEVEL_NONE) break;
        // The spans of the level over every column at once: none ends the levels; fewer than
        // the columns are drawn one by one, without a search per column.
        U64 firstInView = 0;
        U64 lastInView = 0;
        const double viewFrom = m_viewRect.x() - m_left * m_instPerPixel;
        const double viewTo =
            m_viewRect.x() + (m_canvasRect.width() + pixelsPerInst + 1 - m_left) * m_instPerPixel;
        if (SpansBetween(U8(level), viewFrom, viewTo, &firstInView, &lastInView) != 0) break;
        if (lastInView - firstInView < U64(m_canvasRect.width())) {
            for (U64 i = firstInView; i <= lastInView; ++i) {
                TL_FRAME_INFO frame;
                if (TL_GetSpan(U8(k), U32(i), &frame) != 0) continue;
                if (selected && SameTimelineFrame(frame, m_selectedFrame)) continue;
                DrawFrame(painter, frame, false);
            }
            continue;
        }
        bool found = false;
        U64 drawn = ~0ull;
        // Frames of a level do not overlap: a column inside the frame found last shows it alone.
        double drawnStart = 1e300;
        // Columns from right to left reach back into the feed: each column's range query goes on
        // from where the one before it ended.
        const TL_SPAN_TABLE table = TL_GetSpanTable(U8(level));
        U32 end = 0;
        U32 begin = 0;
        for (int column = m_canvasRect.width() + pixelsPerInst; column >= 0; --column) {
            const double from = m_viewRect.x() + (column - m_left) * m_instPerPixel;
            // This column still lies inside the frame drawn last, so it needs no search.
            if (from >= drawnStart) continue;
            U64 hi = 0;
            U64 lo = 0;
            if (!FeedRange(from, from + m_instPerPixel, &hi, &lo)) continue;
            // Moving left makes hi and lo grow, so both searches go on from their last result.
            // Afterwards begin is the newest frame touching the column and end is one past the
            // oldest; begin >= end means a gap. Only the newest frame of a column is drawn.
            end = LowerBoundFrom(table, end, hi, [](const TL_FRAME_INFO& f) { return f.secondTime; });
            begin = LowerBoundFrom(table, begin, lo, [](const TL_FRAME_INFO& f) { return f.firstTime; });
            if (end == 0 || begin >= end) continue;
            const U64 first = begin;
            found = true;
            if (first == drawn) continue;
            drawn = first;
            TL_FRAME_INFO frame;
            if (TL_GetSpan(U8(k), U32(first), &frame) != 0) continue;
            drawnStart = double(frame.firstTime);
            if (selected && SameTimelineFrame(frame, m_selectedFrame)) continue;
            DrawFrame(painter, frame, false);
        }
        if (!found) break;
    }
    // Drawn last and skipped above, so that the borders of its neighbours do not cover the
    // highlighted frame.
    if (selected) DrawFrame(painter, m_selectedFrame, true);
}

// The range check also covers TL_NO_FUNCTION, so code of no known function counts as an ordinary
// frame.
bool CTimelineWindow::IsExceptionHandler(U32 function) const
{
    U32 count = 0;
    const TL_FUNC_INFO* funcs = TL_GetFuncTable(&count);
    return function < count && (funcs[function].flags & TL_FUNC_EXCEPTION_HANDLER) != 0;
}

QColor CTimelineWindow::GetFrameColor(const TL_FRAME_INFO& frame, bool selected) const
{
    if (selected && PCBacktraceHighlight) return Gui::GetColor(Gui::COLOR_PC_BACKTRACE);
    return IsExceptionHandler(frame.function) ? kHandlerFill : kFrameFill;
}

// Level k takes the data row k + 1 to k + 2, and GetFrameAtPoint undoes the same offset. Exception
// handlers get rounded corners, drawn with antialiasing.
void CTimelineWindow::DrawFrame(QPainter& painter, const TL_FRAME_INFO& frame, bool selected)
{
    const QRectF data(double(frame.firstTime), double(frame.level) + 1,
                      double(frame.secondTime) - double(frame.firstTime), 1);
    QRectF pixels = m_dataToPixel.mapRect(data);
    // Frames far wider than the canvas are cut a little outside it, where the painter is exact.
    const QRectF limit = QRectF(m_canvasRect).adjusted(-20, 0, 20, 0);
    pixels.setLeft(std::max(pixels.left(), limit.left()));
    pixels.setRight(std::min(pixels.right(), limit.right()));
    if (pixels.width() <= 0) return;
    ++m_paintedFrames;
    // Pens and brushes made once: setting the one in use again costs nothing.
    static const QPen kBorderPen(kFrameBorder);
    static const QBrush kFrameBrush(kFrameFill);
    static const QBrush kHandlerBrush(kHandlerFill);
    if (selected) {
        painter.setPen(kFrameBorder.lighter(110));
        painter.setBrush(GetFrameColor(frame, selected));
    } else {
        painter.setPen(kBorderPen);
        painter.setBrush(IsExceptionHandler(frame.function) ? kHandlerBrush : kFrameBrush);
    }
    const bool handler = IsExceptionHandler(frame.function);
    if (handler) {
        const double radius = pixels.height() / 3;
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawRoundedRect(pixels, radius, radius);
        painter.setRenderHint(QPainter::Antialiasing, false);
    } else {
        painter.drawRect(pixels);
    }
    // The label gets only the visible part of the frame, so the name of a long frame stays on
    // screen while its ends are scrolled out.
    DrawFrameLabel(painter, frame, m_dataToPixel.mapRect(data.intersected(m_visibleDataRect)));
}

void CTimelineWindow::DrawFrameLabel(QPainter& painter, const TL_FRAME_INFO& frame, const QRectF& pixels)
{
    if (pixels.width() < 8) return;
    const QString name = GetFuncName(frame.function);
    if (name.isEmpty()) return;
    // Three pixels on each side keep the text off the border.
    const QRectF box = pixels.adjusted(3, 0, -3, 0);
    // A name longer than its frame shows its end.
    const bool right = double(m_zeroWidth) * name.size() > pixels.width();
    static const QPen kNamePen(Qt::black);
    painter.setPen(kNamePen);
    // Each name is laid out once and placed in its box as a text drawn into the box is: centred
    // vertically, centred or to the right, clipped to the box where it does not fit.
    const LAID_TEXT& text = GetNameText(frame.function, name);
    const double top = box.y() + (box.height() - text.height) / 2;
    const double left = box.x() + (right ? box.width() - text.width : (box.width() - text.width) / 2);
    const bool clip = !box.contains(QRectF(left, top, text.width, text.height));
    if (clip) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
    }
    const double x = box.x() + (right ? box.width() - text.advance : (box.width() - text.advance) / 2);
    text.layout.lineAt(0).draw(&painter, QPointF(x, top));
    if (clip) painter.restore();
}

// The area in which a press takes hold of the cursor. It matches the triangle that DrawCursor
// paints at the top of the canvas, so the two have to change together.
QRect CTimelineWindow::GetMarkerRect() const
{
    const int x = int(std::lround(m_dataToPixel.map(QPointF(DataEnd() - m_cursorDistance, 0)).x()));
    return QRect(x - kMarkerHalf, 0, 2 * kMarkerHalf + 1, 12);
}

void CTimelineWindow::DrawCursor(QPainter& painter)
{
    const double x = m_dataToPixel.map(QPointF(DataEnd() - m_cursorDistance, 0)).x();
    painter.setPen(kCursorColor);
    painter.drawLine(QPointF(x, m_top), QPointF(x, m_bottom));
    QPainterPath marker;
    marker.moveTo(x - kMarkerHalf, 0);
    marker.lineTo(x + kMarkerHalf, 0);
    marker.lineTo(x, kMarkerHeight);
    marker.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(marker, kCursorColor);
    painter.setRenderHint(QPainter::Antialiasing, false);
    DrawLabelBox(painter, QPoint(int(std::lround(x)), 0), FormatCursorLabel(m_cursorDistance));
}

void CTimelineWindow::DrawLabelBox(QPainter& painter, const QPoint& anchor, const QString& text)
{
    const int w = m_metrics.horizontalAdvance(text) + 7;
    int left = anchor.x() + 13;
    // Near the right edge the box moves to the other side of the cursor. On a canvas of 700 pixels
    // with the cursor at 640 and a box of 40, 653 + 40 + 27 exceeds 700, so the box starts at 640
    // - 13 - 40 = 587.
    if (left + w + 27 > m_canvasRect.width()) left = anchor.x() - 13 - w;
    const QRect box(left, anchor.y() + 1, w, m_fontHeight);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(palette().color(QPalette::Text));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(box, 3, 3);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawText(QPoint(box.left() + 5, box.bottom() - 2), text);
}

// ---- Hit tests -----------------------------------------------------------------------------------

int CTimelineWindow::GetFrameAt(U32 k, double x, TL_FRAME_INFO* frame)
{
    const U64 now = TL_GetNow();
    const U32 level = U32(TL_GetBase()) + k;
    if (k >= TL_LEVEL_NONE || level >= TL_LEVEL_NONE || now == 0 || !frame) return -1;
    auto find = [&](double at) -> I64 {
        const double p = double(now) - at;
        if (p < 0 || p > double(now)) return -1;
        // Instruction n covers x from n up to n + 1. With 100 PCs fed, both 10 and 10.5 round up
        // to position 90, and the range query with equal bounds then finds the frame opened before
        // and closed at or after it.
        const U64 pos = U64(std::ceil(p));
        U64 first = 0;
        U64 last = 0;
        return TL_GetSpanRange(U8(level), pos, pos, &first, &last) == 0 ? I64(first) : -1;
    };
    I64 index = find(x);
    if (index < 0) index = find(x + 1);
    if (index < 0 || TL_GetSpan(U8(k), U32(index), frame) != 0) return -1;
    if (x < double(frame->firstTime) || x > double(frame->secondTime)) return -1;
    return 0;
}

// Reverses the row offset used for drawing. Row 0 belongs to the axis; a point there or below is
// passed on as level TL_LEVEL_NONE, which finds nothing.
int CTimelineWindow::GetFrameAtPoint(const QPoint& p, TL_FRAME_INFO* frame)
{
    const QPointF d = PixelToData(QPointF(p));
    const double row = std::floor(d.y() - 1);
    if (m_rowHeight <= 0 || row < 0) return GetFrameAt(TL_LEVEL_NONE, d.x(), frame);
    return GetFrameAt(U32(row), d.x(), frame);
}

// Deeper levels are drawn higher up, so the first hit on the way down from the top edge is the
// deepest visible frame at that x.
int CTimelineWindow::GetDeepestFrameInColumn(const QPoint& p, TL_FRAME_INFO* frame)
{
    if (m_rowHeight <= 0) return -1;
    for (double y = 0; y < m_canvasRect.height(); y += m_rowHeight)
        if (GetFrameAtPoint(QPoint(p.x(), int(y)), frame) == 0) return 0;
    return -1;
}

int CTimelineWindow::GetNextFrame(U32 k, double x, TL_FRAME_INFO* frame)
{
    const U32 level = U32(TL_GetBase()) + k;
    if (level >= TL_LEVEL_NONE || !frame) return -1;
    U64 first = 0;
    U64 last = 0;
    // Tables run from the newest frame, so the last index in the range is the earliest frame after
    // x. The small offset matters for frames of one instruction: after a frame ending at 50 the
    // search starts at 51, and a frame covering 50 to 51 would be missed by the open range without
    // it.
    if (SpansBetween(U8(level), x - 1e-5, DataEnd(), &first, &last) != 0) return -1;
    return TL_GetSpan(U8(k), U32(last), frame);
}

int CTimelineWindow::GetPrevFrame(U32 k, double x, TL_FRAME_INFO* frame)
{
    const U32 level = U32(TL_GetBase()) + k;
    if (level >= TL_LEVEL_NONE || !frame) return -1;
    U64 first = 0;
    U64 last = 0;
    // The mirror image of GetNextFrame: the first index is the latest frame before x, and the
    // offset admits a frame that starts exactly at x.
    if (SpansBetween(U8(level), m_dataRect.x(), x + 1e-5, &first, &last) != 0) return -1;
    return TL_GetSpan(U8(k), U32(first), frame);
}

// ---- Cursor and selection ------------------------------------------------------------------------

bool CTimelineWindow::HasSelection() const
{
    return !SameTimelineFrame(m_selectedFrame, NoTimelineFrame());
}

// Moves the cursor and selects the deepest frame beneath it; the old selection stays if no frame
// is there. With clamp set, the cursor also stays half a marker width inside the visible area.
// With sync set, the trace window follows. Callers wanting another frame must select it after this
// call.
void CTimelineWindow::UpdateZoomCursor(double x, bool clamp, bool sync)
{
    x = std::clamp(x, m_dataRect.x(), std::max(m_dataRect.x(), DataEnd()));
    if (clamp) {
        const double margin = PixelsToInst(13) / 2;
        const double lo = m_visibleDataRect.left() + margin;
        const double hi = m_visibleDataRect.right() - margin;
        if (lo <= hi) x = std::clamp(x, lo, hi);
    }
    const double distance = DataEnd() - x;
    if (std::abs(distance - m_cursorDistance) >= 1e-15) {
        m_cursorDistance = distance;
        // The deepest frame at the cursor itself: a pixel column zoomed out spans many
        // instructions, and its left edge may lie in an older frame.
        TL_FRAME_INFO frame;
        for (int k = int(TL_GetTop()) - int(TL_GetBase()); k >= 0; --k) {
            if (GetFrameAt(U32(k), x, &frame) == 0) {
                SetSelectedFrame(frame);
                break;
            }
        }
    }
    // Index -1 is the current PC and index i is buffer PC i. A distance of 0.5 gives -1 and 3.5
    // gives 2, the reverse of the conversion in SelectInst.
    if (sync) SyncTraceWindow(std::min(I64(DataEnd()) - 1, I64(std::floor(m_cursorDistance)) - 1));
}

void CTimelineWindow::SyncTraceWindow(I64 index)
{
    m_syncedInst = index;
    // The trace window's answer comes back through SelectInst with the same index, which the
    // cursor already stands on, so nothing echoes.
    if (auto* trace = window() ? window()->findChild<CInstrTraceWindow*>() : nullptr)
        trace->SelectInst(index);
}

// Selecting the same frame again returns at once, so repeated cursor moves within a frame do not
// hide the tooltip or rebuild the status text.
void CTimelineWindow::SetSelectedFrame(const TL_FRAME_INFO& frame)
{
    if (SameTimelineFrame(frame, m_selectedFrame)) return;
    m_selectedFrame = frame;
    HideToolTip();
    CInstrTraceWindow::SetBacktrace(true);
    UpdateStatusLabel();
    Repaint();
}

// Scrolls only if the cursor is closer than m1 to an edge of the view, and then places it m2
// inside that edge. A negative m1 lets it go that far outside before the view moves. In a view
// 1000 wide, x = 5000 with m2 = 100 centres on 4600, which puts the right edge at 5100.
void CTimelineWindow::EnsureCursorVisible(double m1, double m2)
{
    const double x = DataEnd() - m_cursorDistance;
    const double left = m_viewRect.x();
    const double right = left + m_viewRect.width();
    if (x > right - m1)
        ScrollTo(x + m2 - m_viewRect.width() / 2, 0);
    else if (x < left + m1)
        ScrollTo(x - m2 + m_viewRect.width() / 2, 0);
}

void CTimelineWindow::SelectInst(I64 index)
{
    // A negative index is the CPU's current PC, the newest instruction of the timeline.
    if (index < -1) index = -1;
    if (index + 1 == I64(std::floor(m_cursorDistance))) return;
    // Puts the cursor in the middle of the instruction: index 2 gives the distance 3.5. Sync is
    // off because the call may come from the trace window itself.
    UpdateZoomCursor(DataEnd() - double(index) - 1.5, false, false);
    EnsureCursorVisible(m_divSize, m_divSize);
    Repaint();
}

void CTimelineWindow::SelectFrame(TL_FRAME_INFO* /*frame*/)
{
    HideToolTip();
    CInstrTraceWindow::SetBacktrace(true);
    UpdateStatusLabel();
    Repaint();
}

void CTimelineWindow::SetZoomCursorPos(double x)
{
    UpdateZoomCursor(x, false, true);
    Repaint();
}

void CTimelineWindow::OnFrameSelectionChanged()
{
    CInstrTraceWindow::SetBacktrace(true);
    UpdateStatusLabel();
    m_painted.valid = false;
    Repaint();
}

void CTimelineWindow::MoveCursorTo(double x, double m1)
{
    // The cursor is not clamped to the visible area, since the target may lie outside it; the
    // scrolling afterwards brings it into view.
    UpdateZoomCursor(x, false, true);
    Repaint();
    EnsureCursorVisible(m1, m_divSize);
}

void CTimelineWindow::MoveCursorByDivision(int direction)
{
    const double div = m_divSize;
    // Lands on whole divisions plus half an instruction. With divisions of 100 and a distance of
    // 200.5, a step left gives -3 and the distance 300.5, and a step right gives -1 and 100.5.
    const double steps = std::round((direction * div - m_cursorDistance) / div);
    UpdateZoomCursor(DataEnd() - 0.5 + div * steps, false, true);
}

// ---- Keys ------------------------------------------------------------------------------------------

void CTimelineWindow::OnKeyPressed(QKeyEvent* event)
{
    HideToolTip();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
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
        break;
    }
    // A key may have moved the view close to the oldest loaded instruction.
    RequestMoreIfWanted();
}

void CTimelineWindow::OnArrowKeyPressed(QKeyEvent* event)
{
    const double x = DataEnd() - m_cursorDistance;
    const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const bool left = event->key() == Qt::Key_Left;
        if (ctrl)
            MoveCursorByDivision(left ? -1 : 1);
        else
            UpdateZoomCursor(std::floor(x) + (left ? -0.5 : 1.5), false, true);
        Repaint();
        EnsureCursorVisible(m_divSize, m_divSize);
        break;
    }
    case Qt::Key_Up: {
        if (!HasSelection()) break;
        const U32 deeper = m_selectedFrame.level + 1;
        TL_FRAME_INFO frame;
        // Goes to the deeper frame at the cursor. If there is none, the next one on that level is
        // taken as long as it ends before the selected frame does, and the cursor moves to its
        // first instruction.
        if (GetFrameAt(deeper, x, &frame) == 0) {
            SetSelectedFrame(frame);
        } else if (GetNextFrame(deeper, x, &frame) == 0 && frame.secondTime < m_selectedFrame.secondTime) {
            const TL_FRAME_INFO callee = frame;
            UpdateZoomCursor(double(callee.firstTime) + 0.5, false, true);
            Repaint();
            EnsureCursorVisible(PixelsToInst(13), m_divSize);
            // Needed after the cursor move, which has selected the deepest frame at the new place
            // and not necessarily this one.
            SetSelectedFrame(callee);
        }
        break;
    }
    case Qt::Key_Down: {
        // The level is unsigned, so the outermost one must be stopped here before 1 is subtracted.
        if (!HasSelection() || m_selectedFrame.level == 0) break;
        TL_FRAME_INFO frame;
        if (GetFrameAt(m_selectedFrame.level - 1, x, &frame) == 0) SetSelectedFrame(frame);
        break;
    }
    default:
        break;
    }
}

// Moves view and cursor together by one view width, so that the cursor keeps its place on the
// screen. Its old position and pixel are read before scrolling, because the scroll replaces the
// transform.
void CTimelineWindow::OnPageKeyPressed(QKeyEvent* event)
{
    const double width = m_viewRect.width();
    const double dx = event->key() == Qt::Key_PageUp ? width : -width;
    const double oldX = DataEnd() - m_cursorDistance;
    const double oldPixel = DataToPixel(QPointF(oldX, 0)).x();
    ScrollBy(dx, 0);
    const double x = std::clamp(oldX - dx, 0.5, std::max(0.5, DataEnd() - 0.5));
    UpdateZoomCursor(x, true, true);
    // Scrolling goes in whole pixels, which can leave the cursor slightly off. A difference below
    // two pixels is taken as rounding and the old pixel is restored; a larger one means that an
    // end of the data was reached.
    if (std::abs(DataToPixel(QPointF(DataEnd() - m_cursorDistance, 0)).x() - oldPixel) < 2)
        UpdateZoomCursor(PixelToData(QPointF(oldPixel, 0)).x(), true, true);
    Repaint();
}

void CTimelineWindow::OnHomeEndKeyPressed(QKeyEvent* event)
{
    UpdateZoomCursor(event->key() == Qt::Key_Home ? m_dataRect.x() : DataEnd() - 0.5, false, true);
    Repaint();
    EnsureCursorVisible(m_divSize, m_divSize);
}

// ---- Mouse -----------------------------------------------------------------------------------------

void CTimelineWindow::OnWindowClicked(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // A press on the marker starts a cursor drag. Any other press records where it began, for
    // panning and for the click that is completed on release.
    if (GetMarkerRect().contains(pos)) {
        m_dragging = true;
        m_painted.valid = false;
        Repaint();
    } else {
        m_pressPos = pos;
        m_lastMousePos = pos;
        m_pressScrollX = ui->horizontalScrollBar->value();
        m_pressScrollY = ui->verticalScrollBar->value();
        m_clickPending = (event->buttons() & Qt::LeftButton) != 0;
        TL_FRAME_INFO frame;
        // The right button selects at once, so that the context menu names the frame under the
        // mouse.
        if ((event->buttons() & Qt::RightButton) != 0 && GetFrameAtPoint(pos, &frame) == 0)
            SetSelectedFrame(frame);
    }
    HideToolTip();
    UpdateActions();
}

void CTimelineWindow::OnWindowDoubleClicked(QMouseEvent* /*event*/)
{
    Repaint();
}

void CTimelineWindow::OnMouseMoved(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    m_lastMousePos = pos;
    if (m_dragging) {
        UpdateZoomCursor(PixelToData(QPointF(pos)).x(), true, true);
        Repaint();
    } else if ((event->buttons() & Qt::LeftButton) != 0) {
        const QPoint moved = m_pressPos - pos;
        // The bar values are in pixels, so the content follows the mouse: 30 pixels to the right
        // raise the value by 30 and bring in older code. Counting from the values at the press
        // keeps rounding from adding up.
        ui->horizontalScrollBar->setValue(m_pressScrollX - moved.x());
        ui->verticalScrollBar->setValue(m_pressScrollY - moved.y());
    } else if (event->buttons() == Qt::NoButton) {
        ArmToolTip();
    }
    // From three pixels on, the movement is a drag, and the release will no longer place the
    // cursor.
    if ((pos - m_pressPos).manhattanLength() >= 3) m_clickPending = false;
}

void CTimelineWindow::OnMouseButtonReleased(QMouseEvent* event)
{
    m_dragging = false;
    if (m_clickPending) {
        m_clickPending = false;
        TL_FRAME_INFO frame;
        // The frame is looked up at the clicked row and selected last, because UpdateZoomCursor
        // selects the deepest frame of that column.
        const bool found = GetFrameAtPoint(m_lastMousePos, &frame) == 0;
        // A pending click began on the canvas, which keeps the mouse until the release.
        UpdateZoomCursor(PixelToData(event->position()).x(), false, true);
        m_painted.valid = false;
        Repaint();
        if (found) SetSelectedFrame(frame);
    }
    RequestMoreIfWanted();
}

void CTimelineWindow::OnMouseWheelScrolled(QWheelEvent* event)
{
    // The delta comes in eighths of a degree and a usual wheel notch is 15 degrees, so 120 gives
    // 1. Smaller movements give 0 and do not zoom, and larger ones still change the zoom by a
    // single step.
    const int steps = event->angleDelta().y() / 8 / 15;
    // Set before zooming, since SetDivSizeX keeps the instruction at this point in place.
    m_lastMousePos = event->position().toPoint();
    if (steps >= 1)
        SetDivSizeX(GetDivSizeX() - 1);
    else if (steps < 0)
        SetDivSizeX(GetDivSizeX() + 1);
    HideToolTip();
}

// ---- Goto actions --------------------------------------------------------------------------------

void CTimelineWindow::GotoNextFrame(double from)
{
    TL_FRAME_INFO frame;
    if (GetNextFrame(m_selectedFrame.level, from, &frame) != 0) return;
    MoveCursorTo(double(frame.firstTime) + 0.5, -PixelsToInst(13));
    SetSelectedFrame(frame);
}

void CTimelineWindow::GotoPrevFrame(double from)
{
    TL_FRAME_INFO frame;
    if (GetPrevFrame(m_selectedFrame.level, from, &frame) != 0) return;
    MoveCursorTo(double(frame.secondTime) - 0.5, -PixelsToInst(13));
    SetSelectedFrame(frame);
}

void CTimelineWindow::OnActionGotoFuncStartTriggered()
{
    if (!HasSelection()) return;
    // A copy, because moving the cursor can change m_selectedFrame.
    const TL_FRAME_INFO frame = m_selectedFrame;
    // A cursor already on the first instruction moves on to the previous frame. For a frame
    // starting at 40 the cursor goes to 40.5, which gives 40 here when the action is triggered
    // again.
    const double c = std::floor(DataEnd() - m_cursorDistance - 0.5);
    if (c == double(frame.firstTime))
        GotoPrevFrame(double(frame.firstTime) - 1);
    else
        MoveCursorTo(double(frame.firstTime) + 0.5, -PixelsToInst(13));
}

void CTimelineWindow::OnActionGotoFuncEndTriggered()
{
    if (!HasSelection()) return;
    const TL_FRAME_INFO frame = m_selectedFrame;
    const double c = std::floor(DataEnd() - m_cursorDistance + 0.5);
    // The end is exclusive, so the last instruction of a frame ending at 50 has its middle at
    // 49.5, which gives c = 50. A cursor that close to the end goes on to the next frame.
    if (std::abs(double(frame.secondTime) - c) <= 1)
        GotoNextFrame(double(frame.secondTime) + 1);
    else
        MoveCursorTo(double(frame.secondTime) - 0.5, -PixelsToInst(13));
}

void CTimelineWindow::OnActionGotoNextFuncTriggered()
{
    if (HasSelection()) GotoNextFrame(double(m_selectedFrame.secondTime) + 1);
}

void CTimelineWindow::OnActionGotoPrevFuncTriggered()
{
    if (HasSelection()) GotoPrevFrame(double(m_selectedFrame.firstTime) - 1);
}

void CTimelineWindow::UpdateActions()
{
    CWindow::UpdateActions();
    if (!actionTimelineZoomIn) return;
    for (QAction* action :
         {actionTimelineZoomIn, actionTimelineZoomOut, actionTimelineGotoFuncStart, actionTimelineGotoFuncEnd,
          actionTimelineGotoNextFunc, actionTimelineGotoPrevFunc})
        Action::SetEnabled(action, true);
    if (HasSelection()) {
        const QString name = GetFuncName(m_selectedFrame.function);
        actionTimelineGotoFuncStart->setText(QStringLiteral("Goto start of ") + name);
        actionTimelineGotoFuncEnd->setText(QStringLiteral("Goto end of ") + name);
    }
}

void CTimelineWindow::OnContextMenuRequested(QPoint point)
{
    if (IsEmpty()) return;
    UpdateActions();
    const QPoint at = mapToGlobal(point);
    CPopupMenu menu(at);
    menu.addAction(actionTimelineGotoFuncStart);
    menu.addAction(actionTimelineGotoFuncEnd);
    Gui::AddMenuSeparator(&menu, QString());
    menu.addAction(actionTimelineGotoNextFunc);
    menu.addAction(actionTimelineGotoPrevFunc);
    // ShowFrameToolTip returns early while this is set, so a tooltip timer that runs out does not
    // cover the open menu.
    m_menuOpen = true;
    Prompt::ExecMenu(&menu, at);
    m_menuOpen = false;
}

// ---- Tooltip and status label --------------------------------------------------------------------

void CTimelineWindow::HideToolTip()
{
    CToolTip::GetInstance()->Clear();
}

// Each mouse move starts the timer anew, so a tip appears only once the mouse has rested. A tip
// left outside the canvas is hidden first, which also makes the next one count as a first tip if
// it is no longer visible.
void CTimelineWindow::ArmToolTip()
{
    CToolTip* tip = CToolTip::GetInstance();
    QWidget* canvas = ui->canvasWidget;
    if (tip->isVisible() && !QRect(canvas->mapToGlobal(QPoint(0, 0)), canvas->size()).contains(tip->pos()))
        HideToolTip();
    m_tooltipTimer->setInterval(tip->isVisible() ? kTooltipDelay : kTooltipFirstDelay);
    m_tooltipTimer->start();
}

// The same timer serves resizing, so the status label is refreshed here as well as the tip.
void CTimelineWindow::OnTooltipDelayTimeout()
{
    ShowFrameToolTip(m_lastMousePos);
    UpdateStatusLabel();
    if (ui) ui->toolBar->update();
}

void CTimelineWindow::ShowFrameToolTip(const QPoint& p)
{
    if (QGuiApplication::mouseButtons() != Qt::NoButton || m_menuOpen || !ui) return;
    TL_FRAME_INFO frame;
    if (GetFrameAtPoint(p, &frame) != 0) {
        HideToolTip();
        return;
    }
    CToolTip* tip = CToolTip::GetInstance();
    QString heading = GetFuncName(frame.function);
    if (heading.isEmpty()) {
        // Code in no known function: the addresses its traced PCs span.
        const CInstTraceBuffer* buffer = CInstTraceBuffer::GetInstance();
        const U64 now = TL_GetNow();
        // Feed position p holds buffer PC p - 1; position 0 is the current PC.
        const U64 newest = now - std::min<U64>(now, frame.secondTime);
        const U64 oldest = now - std::min<U64>(now, frame.firstTime);
        // The bounds start crossed, so lo <= hi below holds only if at least one PC was read. The
        // scan stops at kMaxRangeScan PCs to keep the tooltip quick, and for longer frames the
        // range covers just their newest part.
        U32 lo = 0xFFFFFFFF;
        U32 hi = 0;
        for (U64 pos = newest + 1; pos <= oldest && pos - newest < kMaxRangeScan; ++pos) {
            if (pos - 1 >= buffer->count) break;
            lo = std::min(lo, buffer->PCs[pos - 1]);
            hi = std::max(hi, buffer->PCs[pos - 1]);
        }
        heading = QStringLiteral("Unknown code");
        if (lo <= hi)
            heading += QLatin1Char(' ') + Util::FormatHex(lo, 8, true) + QStringLiteral(" - ") +
                       Util::FormatHex(hi, 8, true);
    }
    tip->title = heading;
    tip->SetLines({GetFrameStatsText(frame)}, {});
    tip->ShowLines(ui->canvasWidget->mapToGlobal(p));
}

void CTimelineWindow::UpdateStatusLabel()
{
    if (!m_statusLabel) return;
    // Lifts the limit of 0 that eventFilter sets when the tool bar is resized.
    m_statusLabel->setMaximumWidth(10000);
    U32 count = 0;
    TL_GetFuncTable(&count);
    // Frames of no known function have an index beyond the table, so the label stays empty for
    // them.
    if (!HasSelection() || m_selectedFrame.function >= count) {
        m_statusLabel->setText(QString());
        return;
    }
    const QString text = QLatin1Char(' ') + GetFuncName(m_selectedFrame.function) + QStringLiteral(": ") +
                         GetFrameStatsText(m_selectedFrame);
    QWidget* zoomOut = ui->toolBar->widgetForAction(actionTimelineZoomOut);
    const int width = std::max(0, (zoomOut ? zoomOut->x() : ui->toolBar->width()) - 5);
    m_statusLabel->setText(m_statusLabel->fontMetrics().elidedText(text, Qt::ElideRight, width));
}
