/*
 * Shows a cached run of instruction rows, m_range, through a window of view rows: view row r
 * displays cache index m_top + r. Scrolling may push m_top below 0 or past the cached end; the
 * update timer sees that gap and requests the instructions for it. Answers come back through
 * ApplyInstructions, which replaces the cache or extends it at one end and, when rows are put in
 * front, shifts m_top and m_selected with them. Drawing is separate: changes mark view rows dirty,
 * UpdateCanvas asks the viewport to update, and eventFilter turns the paint event into OnPaint.
 */
#include "gui/source/DisassemblyWindow.h"

#include "app/SysVar.h"
#include "device/Device.h"
#include "elf/ArmInst.h"
#include "elf/ElfWrap.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/source/SideBar.h"
#include "script/Action.h"
#include "script/ActionTable.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Differs from -1, which the index lookups return for an address that is not cached and a click
// below the last row passes on. SelectLine replaces this value with the PC's row but keeps -1 as
// it is.
constexpr int kNoSelection = -100;

} // namespace

CDisassemblyWindow::CDisassemblyWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("DisassemblyWindow"), flags)
{
    resize(447, 270);
    // A window made hidden builds its canvas, side bar and scroll bars on its first show.
    if (!DeferForm()) BuildForm();
    BuildActions();
    Action::LinkWindowActions(this);
    setWindowTitle(QString());

    m_updateTimer.setInterval(10);
    connect(&m_updateTimer, &QTimer::timeout, this, &CDisassemblyWindow::OnUpdateTimerTimeout);
    installEventFilter(this);

    // SetActive and Clear run here even when the form is deferred, so both test the widget
    // pointers before using them.
    SetActive(false);
    m_clearOnHide = false;
    m_clearOnDisconnect = true;
    LoadSettings();
    Clear();
    m_updateTimer.start();
}

CDisassemblyWindow::~CDisassemblyWindow()
{
    m_updateTimer.stop();
    SaveSettings();
}

CDisassemblyWindow* CDisassemblyWindow::GetInstance(QWidget* parent)
{
    // The QPointer turns null when the window is destroyed, for instance by its parent, so the
    // next call makes a new window instead of returning a dangling pointer. While one exists the
    // parent argument is ignored.
    static QPointer<CDisassemblyWindow> instance;
    if (!instance) instance = new CDisassemblyWindow(parent);
    return instance;
}

void CDisassemblyWindow::BuildForm()
{
    centralWidgetBox = new QWidget(this);
    centralWidgetBox->setObjectName(QStringLiteral("centralwidget"));
    setCentralWidget(centralWidgetBox);
    auto* grid = new QGridLayout(centralWidgetBox);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);

    frame = new QFrame(centralWidgetBox);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    auto* row = new QHBoxLayout(frame);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    sideBar = new CSideBar(frame);
    sideBar->setObjectName(QStringLiteral("sideBar"));
    sideBar->setMinimumWidth(20);
    row->addWidget(sideBar);
    textEditor = new QPlainTextEdit(frame);
    textEditor->setObjectName(QStringLiteral("textEditor"));
    textEditor->setMouseTracking(true);
    textEditor->setFocusPolicy(Qt::StrongFocus);
    textEditor->setFrameShape(QFrame::NoFrame);
    // The editor's own bars would scroll its empty document; the two separate bars below move
    // through the cached rows instead.
    textEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEditor->setUndoRedoEnabled(false);
    textEditor->setReadOnly(true);
    textEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Qt then leaves the old pixels in place before a paint event. Drawing only the dirty rows
    // relies on this, as the rest of the canvas must survive.
    textEditor->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    row->addWidget(textEditor);
    grid->addWidget(frame, 0, 0);

    scrollBar = new QScrollBar(Qt::Vertical, centralWidgetBox);
    scrollBar->setObjectName(QStringLiteral("scrollBar"));
    grid->addWidget(scrollBar, 0, 1);

    frameHorizScrollBar = new QFrame(centralWidgetBox);
    frameHorizScrollBar->setObjectName(QStringLiteral("frameHorizScrollBar"));
    auto* bottom = new QHBoxLayout(frameHorizScrollBar);
    bottom->setSpacing(0);
    bottom->setContentsMargins(0, 0, 0, 0);
    scrollBarH = new QScrollBar(Qt::Horizontal, frameHorizScrollBar);
    scrollBarH->setObjectName(QStringLiteral("scrollBarH"));
    scrollBarH->setMaximum(0);
    bottom->addWidget(scrollBarH);
    grid->addWidget(frameHorizScrollBar, 1, 0, 1, 2);

    textEditor->document()->setDocumentMargin(2.0);
    textEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    // Needs both textEditor and sideBar, since it hands each of them the font or the row height.
    ApplyMetrics();
    scrollBar->setRange(-2147483647, 2147483647);
    // The lower frame spans both grid columns, so this right margin ends the horizontal bar where
    // the vertical bar's column begins.
    bottom->setContentsMargins(0, 0, scrollBar->sizeHint().width(), 0);
    sideBar->setFocusPolicy(Qt::NoFocus);
    scrollBar->setFocusPolicy(Qt::NoFocus);
    scrollBarH->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(textEditor);

    // What the window was given before: the side bar's preferences and tint.
    if (m_sideBarShown) sideBar->setVisible(*m_sideBarShown);
    sideBar->SetShowExecCounts(m_showExecCounts);
    sideBar->SetActive(m_active);
    connect(scrollBar, &QScrollBar::actionTriggered, this,
            &CDisassemblyWindow::OnVertScrollbarActionTriggered);
    connect(scrollBarH, &QScrollBar::actionTriggered, this,
            &CDisassemblyWindow::OnHorizScrollbarActionTriggered);
    connect(sideBar, &CSideBar::MouseClicked, this, &CDisassemblyWindow::OnSidebarClicked);
    connect(sideBar, &CSideBar::SizeChanged, this, &CDisassemblyWindow::ScheduleRepaintAll);
    connect(sideBar, &CSideBar::StateChanged, this, &CDisassemblyWindow::SideBarStateChanged);
    // Paint and mouse events go to the viewport, key presses to the editor itself, so the filter
    // has to sit on both.
    textEditor->viewport()->installEventFilter(this);
    textEditor->installEventFilter(this);
}

void CDisassemblyWindow::BuildDeferredForm()
{
    BuildForm();
    // The rows gathered while hidden are measured in the code font and drawn.
    m_widestRow = GetWidestRow(m_range.lines);
    m_horizMax = -1;
    ScaleSideBarIcons();
    UpdateVertScrollBar();
    UpdateHorizScrollBar();
    UpdateSidebar();
    Repaint();
}

void CDisassemblyWindow::ApplyMetrics()
{
    // Full hinting keeps the glyph advances whole pixels, so the columns line up.
    QFont font = Gui::GetFont(Gui::FONT_ASM_CODE);
    font.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetrics metrics(font);
    // With a negative leading the line spacing is smaller than the glyph height; the larger of the
    // two keeps neighbouring rows from overlapping.
    m_lineHeight = std::max(metrics.height(), metrics.lineSpacing());
    m_charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    textEditor->setFont(font);
    sideBar->SetFontSize(m_lineHeight);
}

void CDisassemblyWindow::LoadSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(objectName());
    m_lastInputText = settings.value(QStringLiteral("Last Input Text"), QStringLiteral("0")).toString();
}

void CDisassemblyWindow::SaveSettings() const
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(objectName());
    settings.setValue(QStringLiteral("Last Input Text"), m_lastInputText);
}

// ---- Derived state ---------------------------------------------------------------------------------

int CDisassemblyWindow::GetVisibleRows() const
{
    // The extra row covers the one cut off at the lower edge: 270 pixels at 16 per row give 16 + 1
    // = 17. The result is 0 until ApplyMetrics has measured the font, so callers that divide by
    // the row height test it first.
    return m_lineHeight > 0 ? height() / m_lineHeight + 1 : 0;
}

int CDisassemblyWindow::GetScrollMargin() const
{
    // A quarter of the view, held between 4 and 10 rows: 17 rows give 4, 28 give 7, 80 give 10.
    return std::clamp(GetVisibleRows() / 4, 4, 10);
}

// Returns a 64-bit value so that -1, meaning no such row, cannot be confused with the address
// 0xFFFFFFFF. Indices outside the cache are expected, because m_top may lie outside it.
I64 CDisassemblyWindow::GetLineAddress(int index) const
{
    if (index < 0 || index >= m_range.lines.size()) return -1;
    return m_range.lines[index].address;
}

I64 CDisassemblyWindow::GetFirstAddress() const
{
    return GetLineAddress(0);
}

I64 CDisassemblyWindow::GetTopAddress() const
{
    return GetLineAddress(m_top);
}

I64 CDisassemblyWindow::GetBottomAddress() const
{
    return GetLineAddress(m_top + GetVisibleRows());
}

I64 CDisassemblyWindow::GetEndAddress() const
{
    if (m_range.lines.isEmpty()) return -1;
    const U32 last = m_range.lines.last().address;
    // An instruction of size 0 still counts as two bytes, so the next fetch starts beyond it
    // instead of at the same address. The sum can reach 0x100000000 and therefore stays in 64
    // bits.
    return I64(last) + std::max<U32>(ICACHE_GetInstSize(last), 2);
}

int CDisassemblyWindow::GetFirstIndex(I64 address) const
{
    // Without this test -1 would turn into 0xFFFFFFFF in the cast below and could match a real
    // row.
    if (address < 0) return -1;
    // The rows are in address order, so a binary search finds the first row of the address.
    const auto it = std::lower_bound(m_range.lines.begin(), m_range.lines.end(), U32(address),
                                     [](const CAsmLine& line, U32 a) { return line.address < a; });
    if (it == m_range.lines.end() || it->address != U32(address)) return -1;
    return int(it - m_range.lines.begin());
}

// Finds the instruction row of the address, since its label and source rows come before it;
// GetFirstIndex finds the topmost of them. Selection and PC marking use this one, scrolling uses
// the first.
int CDisassemblyWindow::GetLastIndex(I64 address) const
{
    if (address < 0) return -1;
    const auto it = std::upper_bound(m_range.lines.begin(), m_range.lines.end(), U32(address),
                                     [](U32 a, const CAsmLine& line) { return a < line.address; });
    if (it == m_range.lines.begin() || (it - 1)->address != U32(address)) return -1;
    return int(it - m_range.lines.begin()) - 1;
}

// Relies on an address's rows being adjacent. The last cached row has no successor and so counts
// as an instruction row.
bool CDisassemblyWindow::IsHeaderLine(int index) const
{
    return index >= 0 && index + 1 < m_range.lines.size() &&
           m_range.lines[index + 1].address == m_range.lines[index].address;
}

bool CDisassemblyWindow::IsEmpty()
{
    // Rows still cached after the connection is gone count as empty too.
    return !CDevice::GetInstance()->IsConnected() || m_range.lines.isEmpty();
}

void CDisassemblyWindow::SetContentVisible(bool)
{
    CWindow::SetContentVisible(true);
}

int CDisassemblyWindow::GetScrollLimit() const
{
    const int rows = int(m_range.lines.size());
    // The view can go no higher when it stands at index 0 and the cache starts at address 0, or
    // holds nothing.
    if (m_top == 0 && (rows == 0 || m_range.lines.first().address == 0)) return 1;
    // The end counts as reached only when the last cached row is also the last view row. A
    // two-byte instruction at 0xFFFFFFFC gives the end 0xFFFFFFFE and qualifies.
    if (GetEndAddress() >= 0xFFFFFFFELL && m_top + GetVisibleRows() == rows) return 2;
    return 0;
}

// ---- Requests and results --------------------------------------------------------------------------

void CDisassemblyWindow::CancelQueuedRequests()
{
    CDevice::GetInstance()->CancelJobs(JT_DISASS_INSTRS_EX, 3);
}

// Asks for count instructions from the address upwards, or for before instructions below it; the
// callers here set one of the two and leave the other 0. Does nothing without a connection and a
// started program.
void CDisassemblyWindow::RequestInstructions(U32 address, U32 count, U32 before, bool notCancellable)
{
    CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected() || !device->IsProgramStarted()) return;
    // Replaces the whole list, so at most one request is pending. A late answer to an earlier one
    // finds no match in ApplyInstructions and is dropped.
    m_pending = {CAsmRequest{address, count, before}};
    CancelQueuedRequests();
    device->ScheduleDisassInstsEx(address, count, before, notCancellable);
}

void CDisassemblyWindow::OnDeviceDisassInstsExDone(U32 address, U32 count, U32 before, U8* data)
{
    ApplyInstructions(address, count, before, reinterpret_cast<const U32*>(data));
}

void CDisassemblyWindow::OnDeviceDisassInstsExFailed(U32 address, U32 count, U32 before)
{
    // Once the entry is gone the update timer is free to ask again while the gap in the view
    // remains.
    m_pending.removeAll(CAsmRequest{address, count, before});
}

void CDisassemblyWindow::ApplyInstructions(U32 address, U32 count, U32 before, const U32* addresses)
{
    int found = -1;
    for (int i = int(m_pending.size()) - 1; i >= 0 && found < 0; --i) {
        if (m_pending[i] == CAsmRequest{address, count, before}) found = i;
    }
    // The view has moved on since this was requested; merging it could put rows next to the cache
    // that do not adjoin it.
    if (found < 0) return;
    m_pending.removeAt(found);
    const bool wasEmpty = IsEmpty();

    // The addresses of one answer rise strictly; entries the device left unfilled are zero and
    // end the usable part. Rows after the cache start at the address asked for, rows before it
    // end below it, so a merge neither leaves a gap nor repeats a row.
    const U32 total = addresses ? std::max(count, before) : 0;
    // For count 4 at 0x100, an answer of 0x100, 0x102, 0x106, 0 gives 3: the 0 does not exceed
    // 0x106 and ends the loop.
    U32 taken = 0;
    if (total > 0 && (count > 0 ? addresses[0] == address : addresses[0] < address)) {
        taken = 1;
        while (taken < total && addresses[taken] > addresses[taken - 1] &&
               (count > 0 || addresses[taken] < address))
            ++taken;
    }
    if (taken > 0) {
        CAsmRange fetched;
        fetched.start = addresses[0];
        for (U32 i = 0; i < taken; ++i)
            fetched.lines.append(MakeLines(addresses[i]));
        const U32 last = addresses[taken - 1];
        // Computed in 64 bits because the last instruction may end at 0x100000000. With rows from
        // 0x100 to a two-byte instruction at 0x106 the size is 8.
        const I64 size = I64(last) + ICACHE_GetInstSize(last) - fetched.start;
        fetched.size = size > 0 ? U32(std::min<I64>(size, 0xFFFFFFFFLL)) : 0;

        const int widest = GetWidestRow(fetched.lines);
        // A count equal to the visible rows marks an answer to LoadInstructions: it starts a new
        // cache instead of extending the old one.
        if (count == U32(GetVisibleRows())) {
            m_widestRow = widest;
            m_range = fetched;
            m_top = 0;
            // GotoAddress left this address because its row was not cached yet. Now that the rows
            // are in place it can be turned into an index.
            if (m_pendingSelect >= 0) {
                m_selected = GetLastIndex(m_pendingSelect);
                m_pendingSelect = -1;
            }
        } else if (count > 0) {
            m_widestRow = std::max(m_widestRow, widest);
            m_range = CAsmRange::Merge(std::move(m_range), fetched);
        } else if (before > 0) {
            m_widestRow = std::max(m_widestRow, widest);
            // Has to be read before the next line moves fetched away. It counts rows, not
            // instructions, as labels and source lines add their own.
            const int added = int(fetched.lines.size());
            m_range = CAsmRange::Merge(std::move(fetched), m_range);
            // Rows put in front shift every index, so the top and the selection move along and
            // keep pointing at the same rows. With m_top at -3 and 5 rows added, the view now
            // starts at index 2.
            m_top += added;
            if (m_selected != kNoSelection) m_selected += added;
        }
    }

    if (IsEmpty() != wasEmpty) emit ContentChanged();
    UpdateVertScrollBar();
    UpdateHorizScrollBar();
    UpdateSidebar();
    Repaint();
}

// ---- Positioning -----------------------------------------------------------------------------------

void CDisassemblyWindow::LoadInstructions(I64 address, int mode)
{
    emit InstrSelected(address);
    I64 start = address;
    const CAddrRange extent = ElfWrap::GetProgramExtent();
    // With a known program extent the load starts somewhat below the address to give it context;
    // otherwise it starts at the address itself.
    if (extent.start < 0xFFFFFFFFu && !(extent.start == 0 && extent.size == 0)) {
        if (mode == 1) start = address - 2 * GetScrollMargin();
        // With 17 visible rows, 0x100 becomes 256 - 8.5 = 247.5, cut to 247 and then rounded down
        // to the even address 0xF6 below.
        if (mode == 2) start = I64(double(address) - GetVisibleRows() * 0.5);
    }
    if (start < 0) {
        start = 0;
    } else if (start >= 0xFFFFFFFFLL) {
        start = 0xFFFFFFFE;
    } else if (start > 0) {
        start &= ~I64(1);
    }
    // Stepping back by bytes can land in the middle of a four-byte instruction. If the halfword
    // before is a code address and this one is not, loading starts there.
    if (!ICACHE_IsCodeAddr(start) && start >= 2 && ICACHE_IsCodeAddr(start - 2)) start -= 2;
    // The count must stay GetVisibleRows(), because ApplyInstructions recognises a full reload by
    // it.
    RequestInstructions(U32(start), U32(GetVisibleRows()), 0, false);
    ScheduleRepaintAll();
}

void CDisassemblyWindow::FollowPC(U32 pc)
{
    // Stored before the visibility test, so a window that is hidden or disabled now still knows
    // the PC when it is shown later.
    m_pcAddress = pc;
    m_selected = kNoSelection;
    if (!IsEnabled() || !IsVisible()) return;
    const int rows = GetVisibleRows();
    const int pcMargin = rows / 10 + 1;
    const int first = GetFirstIndex(pc);
    int r = first < 0 ? -1 : first - m_top;
    if (r >= rows) r = -1;
    ScheduleRepaintAll();
    // Leaves the view alone while the PC stays clear of its edges. With 17 rows pcMargin is 2, so
    // view rows 2 to 11 are kept; anything else, including a PC that is not cached, loads afresh
    // around it.
    if (!(pcMargin <= r && r < rows - pcMargin - 3)) LoadInstructions(pc, 1);
    UpdateActions();
    UpdateSidebar();
}

void CDisassemblyWindow::ShowPC(U32 pc)
{
    m_selected = kNoSelection;
    const int first = GetFirstIndex(pc);
    // The sum is taken in 64 bits, as a range reaching the top of the address space would wrap in
    // 32.
    if (pc >= m_range.start && U64(pc) < U64(m_range.start) + m_range.size && first >= 0) {
        // The rows needed are already here; an answer still under way could replace the cache and
        // move the view off the PC.
        m_pending.clear();
        CancelQueuedRequests();
        // m_pcAddress still holds the previous PC here, so its row is redrawn without the marker.
        // That is why the new value is stored only at the end.
        MarkDirtyIndex(GetLastIndex(m_pcAddress));
        EnsureVisible(first, false, true);
        MarkDirtyIndex(GetLastIndex(pc));
        UpdateCanvas();
        UpdateSidebar();
    } else {
        LoadInstructions(pc, 1);
    }
    m_pcAddress = pc;
}

void CDisassemblyWindow::Update(U32 pc)
{
    if (IsEnabled() && IsVisible()) ShowPC(pc);
}

void CDisassemblyWindow::GotoAddress(I64 address, bool scrollToTop, bool emitSelection)
{
    // Clears bit 0, which in ARM code pointers marks Thumb state and is not part of the
    // instruction's address. Negative values are left as they are.
    if (address > 0) address &= ~I64(1);
    if (IsEmpty()) return;
    const CAddrRange extent = ElfWrap::GetProgramExtent();
    if (extent.start >= 0xFFFFFFFFu || (extent.start == 0 && extent.size == 0)) scrollToTop = false;
    const int first = GetFirstIndex(address);
    if (first < 0) {
        // No index exists for the address yet, so the selection waits until ApplyInstructions has
        // replaced the cache.
        m_pendingSelect = address;
        LoadInstructions(address, 2);
    } else {
        // Scrolling to the top places the row one scroll margin below the upper edge even if it
        // was visible; EnsureVisible moves the view only when the row is too close to an edge.
        if (scrollToTop) {
            ScrollTo(first, true);
        } else {
            EnsureVisible(first, true, true);
        }
        SelectLine(GetLastIndex(address), emitSelection);
    }
    if (HasFocus() && textEditor) {
        textEditor->setFocus();
        Repaint();
    }
    emit InstrSelected(address);
}

void CDisassemblyWindow::SelectLine(int index, bool emitSelection)
{
    if (index == kNoSelection) index = GetLastIndex(m_pcAddress);
    // The old row must be marked before m_selected changes, or its highlight would stay on the
    // canvas.
    MarkDirtyIndex(m_selected);
    m_selected = index;
    const int rows = int(m_range.lines.size());
    if (index >= 0 && index < rows) {
        const int r = index - m_top;
        // The last view row may be cut off, so it counts as out of view and EnsureVisible scrolls
        // instead. With 17 rows, view rows 0 to 15 need only a redraw.
        if (r >= 0 && r <= GetVisibleRows() - 2) {
            MarkDirtyIndex(index);
            UpdateCanvas();
        } else {
            EnsureVisible(index, false, false);
        }
    } else {
        Repaint();
    }
    if (HasFocus() && textEditor) {
        textEditor->setFocus();
        Repaint();
    }
    if (emitSelection) emit InstrSelected(GetLineAddress(index));
}

void CDisassemblyWindow::EnsureVisible(int index, bool topMargin, bool bottomMargin)
{
    const int margin = GetScrollMargin();
    const int rows = GetVisibleRows();
    const int r = index - m_top;
    if (r - (topMargin ? margin : 0) < 0) {
        // The row lands one margin below the top. The new top may be negative; the update timer
        // then fetches the rows that are missing.
        ScrollTo(index - margin, false);
    } else if (r >= rows - (bottomMargin ? margin : 0) - 1) {
        // With 17 rows and a margin of 4 the new top is index - 11, so the row lands on view row
        // 11, the last one that passes the test above with the bottom margin on.
        ScrollTo(margin + index - rows + 2, false);
    }
}

// Only the margin variant stops at 0. Otherwise newTop may lie outside the cache on either side,
// which is how scrolling triggers a fetch; only the ends of the address space refuse a move.
void CDisassemblyWindow::ScrollTo(int newTop, bool withMargin)
{
    if (withMargin) newTop = std::max(0, newTop - GetScrollMargin());
    const int limit = GetScrollLimit();
    if (limit == 1 && newTop < m_top) return;
    if (limit == 2 && newTop > m_top) return;
    m_top = newTop;
    UpdateSidebar();
    UpdateVertScrollBar();
    Repaint();
}

void CDisassemblyWindow::UpdateVertScrollBar()
{
    if (!scrollBar) return;
    const int rows = int(m_range.lines.size());
    // The bar spans the cached rows only and is rescaled as they grow: 40 rows with 17 visible
    // give 0 to 23. The range is set before the value, because the slider clamps its value to the
    // range.
    scrollBar->setRange(0, std::max(1, rows - GetVisibleRows()));
    scrollBar->setValue(m_top);
}

// ---- Fetching while scrolling ----------------------------------------------------------------------

void CDisassemblyWindow::OnUpdateTimerTimeout()
{
    if (IsEmpty() || !IsVisible() || m_range.lines.isEmpty()) return;
    const int rows = int(m_range.lines.size());
    const int visible = GetVisibleRows();
    const I64 first = GetFirstAddress();
    // A backward fetch still pending holds this one back; otherwise each 10 ms tick would cancel
    // and repeat it. The amount is the number of view rows above the cache.
    if (m_top < 0 && (m_pending.isEmpty() || m_pending.last().before == 0) && first >= 0)
        RequestInstructions(U32(first), 0, U32(-m_top), true);
    const I64 end = GetEndAddress();
    // With m_top 30, 17 visible and 40 cached rows, 7 instructions are requested from the end
    // address. The upper bound keeps that address within 32 bits for the cast.
    if (m_top + visible > rows && (m_pending.isEmpty() || m_pending.last().count == 0) && end >= 0 &&
        end <= 0xFFFFFFFFLL)
        RequestInstructions(U32(end), U32(m_top + visible - rows), 0, true);
}

// ---- Input -----------------------------------------------------------------------------------------

bool CDisassemblyWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Events can arrive before the form is built, while there is no editor.
    QWidget* viewport = textEditor ? textEditor->viewport() : nullptr;
    if (watched == viewport && viewport) {
        switch (event->type()) {
        case QEvent::Paint: {
            // Besides the dirty rows, every row the exposed region touches is drawn again.
            const QRect box = static_cast<QPaintEvent*>(event)->rect();
            if (m_lineHeight > 0 && !m_dirtyRows.isEmpty()) {
                const int last = std::min(box.bottom() / m_lineHeight, GetVisibleRows() - 1);
                for (int r = std::max(0, box.top() / m_lineHeight); r <= last; ++r)
                    m_dirtyRows.insert(r);
            }
            OnPaint(viewport);
            // Consuming the event keeps the text edit from painting its own empty document over
            // the rows.
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            textEditor->setFocus();
            OnEditorClicked(mouse->position().toPoint(), int(mouse->button()));
            return true;
        }
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            OnEditorDoubleClicked(mouse->position().toPoint(), int(mouse->button()));
            return true;
        }
        // Swallowed so that a drag does not start a text selection in the editor.
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            return true;
        case QEvent::Wheel:
            OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
            return true;
        default:
            break;
        }
    } else if (watched == textEditor) {
        if (event->type() == QEvent::KeyPress) {
            OnKeyPressed(static_cast<QKeyEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::InputMethod) return true;
    } else if (watched == this && event->type() == QEvent::Wheel) {
        OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
        return true;
    }
    return CWindow::eventFilter(watched, event);
}

void CDisassemblyWindow::OnKeyPressed(QKeyEvent* event)
{
    // Gives waiting events up to one millisecond, so repaints and answers keep up while a key
    // repeats. User input is excluded, or another key press could enter this method before it is
    // done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
    const int key = event->key();
    const bool moves =
        key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    // Without a selection, movement starts from the instruction at the current PC.
    if (moves && m_selected == kNoSelection)
        m_selected = GetLastIndex(CDevice::GetInstance()->GetCurrentPC());
    const int rows = GetVisibleRows();
    const int step = scrollBar->pageStep();
    switch (key) {
    case Qt::Key_Up: {
        const int r = m_selected - m_top;
        if (r >= 1 && r < rows) {
            // Inside the view only the selection moves. At the top edge the view scrolls by one
            // with it, so the selected row keeps its place on screen.
            SelectLine(m_selected - 1, true);
        } else if (GetScrollLimit() != 1) {
            --m_selected;
            ScrollTo(m_top - 1, false);
        }
        break;
    }
    case Qt::Key_Down: {
        int r = m_selected - m_top;
        if (r < 0 || r >= rows) r = -1;
        // With 17 rows the selection walks down to view row 14 and from there the view scrolls
        // instead. A selection outside the view counts as -1, and SelectLine brings it back into
        // sight.
        if (r < rows - 3) {
            SelectLine(m_selected + 1, true);
        } else if (GetScrollLimit() != 2) {
            ++m_selected;
            ScrollTo(m_top + 1, false);
        }
        break;
    }
    case Qt::Key_PageDown:
        ScrollTo(m_top + step, false);
        m_selected += step;
        break;
    case Qt::Key_PageUp:
        ScrollTo(m_top - step, false);
        m_selected -= step;
        break;
    default:
        break;
    }
    event->accept();
}

void CDisassemblyWindow::OnEditorClicked(QPoint point, int)
{
    if (m_lineHeight <= 0) return;
    const int index = m_top + point.y() / m_lineHeight;
    // A click below the last cached row passes -1 and leaves no row selected.
    SelectLine(index >= 0 && index < m_range.lines.size() ? index : -1, true);
}

void CDisassemblyWindow::OnMouseWheelScrolled(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    // The delta comes in eighths of a degree and a usual wheel notch is 15 degrees, so 120 gives
    // one step and moves three rows. Positive deltas scroll up.
    const int steps = delta / 8 / 15;
    ScrollTo(m_top - 3 * steps, false);
    event->accept();
}

void CDisassemblyWindow::OnVertScrollbarActionTriggered(int action)
{
    const int rows = GetVisibleRows();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        ScrollTo(m_top + 1, false);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        ScrollTo(m_top - 1, false);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        if (m_lineHeight > 0) ScrollTo(m_top + rows, false);
        break;
    case QAbstractSlider::SliderPageStepSub:
        if (m_lineHeight > 0) ScrollTo(m_top - rows, false);
        break;
    case QAbstractSlider::SliderMove:
        // Dragging reaches only cached rows, since the bar's range ends with them; the step
        // actions above can go past either end and so bring in more.
        ScrollTo(scrollBar->sliderPosition(), false);
        break;
    default:
        break;
    }
    // The bar applies its slider position after this signal; it must show the window's top.
    scrollBar->setSliderPosition(m_top);
}

void CDisassemblyWindow::OnHorizScrollbarActionTriggered(int)
{
    ScheduleRepaintAll();
    UpdateCanvas();
}

// ---- Device events ---------------------------------------------------------------------------------

void CDisassemblyWindow::OnDeviceConnectDone(CONNECT_MODES)
{
    UpdateActions();
    update();
}

void CDisassemblyWindow::OnDeviceDisconnectDone()
{
    Clear();
    UpdateActions();
}

void CDisassemblyWindow::OnDeviceResumeDone(RESUME_MODES)
{
    if (!IsEnabled() || !IsVisible()) return;
    Repaint();
    UpdateSidebar();
    UpdateActions();
}

void CDisassemblyWindow::OnDeviceHaltDone(U32 pc, HALT_REASONS)
{
    // Nothing requested before the halt may replace what FollowPC is about to show; late answers
    // no longer match.
    m_pending.clear();
    FollowPC(pc);
}

void CDisassemblyWindow::OnDeviceResetDone(U32 pc, RESET_MODES)
{
    m_pending.clear();
    FollowPC(pc);
}

void CDisassemblyWindow::OnDeviceStepped(U32 pc)
{
    UpdateActions();
    CWindow::OnDeviceStepped(pc);
    if (IsActive()) emit InstrSelected(pc);
}

void CDisassemblyWindow::OnDeviceConfigParamChanged(int id, int)
{
    if (id == 9) UpdateCanvas();
}

void CDisassemblyWindow::OnDeviceExecModeChanged(int)
{
    // Read before the cache is dropped, as the address comes from it. If there is no top row the
    // result is -1, which LoadInstructions turns into 0.
    const I64 top = GetTopAddress();
    m_range = CAsmRange();
    m_widestRow = 0;
    LoadInstructions(top, 0);
}

void CDisassemblyWindow::OnDeviceBPStateChanged()
{
    UpdateSidebar();
}

// ---- Appearance ------------------------------------------------------------------------------------

void CDisassemblyWindow::Clear()
{
    m_selected = kNoSelection;
    m_pcAddress = -1;
    m_range = CAsmRange();
    m_widestRow = 0;
    m_top = 0;
    // An answer that arrives after this finds no match and cannot refill the cleared view.
    m_pending.clear();
    if (sideBar) sideBar->Clear();
    if (textEditor) textEditor->clear();
    m_dirtyRows.clear();
    emit ContentChanged();
}

void CDisassemblyWindow::ScheduleRepaintAll()
{
    const int rows = GetVisibleRows();
    for (int r = 0; r < rows; ++r)
        m_dirtyRows.insert(r);
}

void CDisassemblyWindow::Repaint()
{
    ScheduleRepaintAll();
    UpdateCanvas();
}

// Translates a cache index into a view row, so it must run while m_top fits the index. An index of
// -1 is ignored, which lets callers pass a lookup result unchecked.
void CDisassemblyWindow::MarkDirtyIndex(int index)
{
    if (index >= 0 && IsRowVisible(index)) m_dirtyRows.insert(index - m_top);
}

void CDisassemblyWindow::UpdateCanvas()
{
    if (!textEditor) return;
    QWidget* viewport = textEditor->viewport();
    // When every row is dirty a single full update replaces the separate strips and also covers
    // any space outside them.
    if (m_lineHeight <= 0 || m_dirtyRows.size() >= GetVisibleRows()) {
        viewport->update();
        return;
    }
    for (int r : m_dirtyRows)
        viewport->update(0, r * m_lineHeight, viewport->width(), m_lineHeight);
}

void CDisassemblyWindow::SetFont(int id, QFont&)
{
    // A window not built yet takes the font with its form.
    if (id != Gui::FONT_ASM_CODE || !textEditor) return;
    ApplyMetrics();
    // Row widths depend on the font, so they are measured again after ApplyMetrics and before the
    // horizontal bar is updated.
    m_widestRow = GetWidestRow(m_range.lines);
    UpdateHorizScrollBar();
    Repaint();
}

void CDisassemblyWindow::ScaleSideBarIcons()
{
    if (!sideBar) return;
    sideBar->LoadIcons();
    sideBar->ScaleIcons(m_lineHeight - 5);
}

void CDisassemblyWindow::SetColor(int, QColor&)
{
    ScaleSideBarIcons();
    if (sideBar) sideBar->update();
    Repaint();
}

void CDisassemblyWindow::SetActive(bool active)
{
    if (sideBar) sideBar->SetActive(active);
    ScaleSideBarIcons();
    if (m_active != active) {
        m_active = active;
        emit ActivationChanged(active);
    }
    Repaint();
}

void CDisassemblyWindow::OnSizeChanged(int, int)
{
    // Only the horizontal bar needs work here. A taller window raises GetVisibleRows, and the
    // update timer fetches the rows this adds.
    UpdateHorizScrollBar();
}

void CDisassemblyWindow::OnFocusChanged(bool focused)
{
    if (focused && textEditor) {
        textEditor->setFocus();
        Repaint();
    }
    CWindow::OnFocusChanged(focused);
}

void CDisassemblyWindow::OnVisibilityChanged(bool visible)
{
    if (visible) Repaint();
    CWindow::OnVisibilityChanged(visible);
}
