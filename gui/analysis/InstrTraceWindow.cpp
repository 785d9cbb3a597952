/*
 * Shows the PCs recorded by the device as blocks, one per uninterrupted run through a function. A
 * halt, step or reset starts the read timer, whose tick schedules a device read; the answer lands
 * in the shared CInstTraceBuffer and starts the work timer, which moves PCs in chunks from there
 * into m_items and m_pcStore. m_consumed is the position in the buffer up to which blocks exist,
 * so it must go back to zero whenever the blocks are dropped. The work timer asks for more data
 * while the end of the list is in view. Canvas and scroll bars may be built later than the window.
 */
#include "gui/analysis/InstrTraceWindow.h"

#include "app/NumberText.h"
#include "device/Device.h"
#include "device/InstTraceBuffer.h"
#include "elf/ElfWrap.h"
#include "gui/analysis/TimelineWindow.h"
#include "gui/framework/ActionRows.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/LookPrefs.h"
#include "script/Action.h"
#include "ui_InstrTraceWindow.h"

#include <QAction>
#include <QFontMetrics>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <vector>

CInstrTraceWindow::CInstrTraceWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("InstrTraceWindow"), flags)
{
    setWindowTitle(QStringLiteral("Instruction Trace"));
    SetClearOnHide(false);
    SetClearOnDisconnect(true);
    // The timers and actions must exist before ConnectSignals links them.
    CreateWidgets();
    CInstrTraceWindow::ConnectSignals();
    // A window made hidden builds its canvas and scroll bars, and reads its fonts and pictures, on
    // its first show.
    if (!DeferForm()) BuildForm();
    UpdateEmptyWindowText();
    // Also creates the PC store that AddSimpleInstTraceData2 appends to.
    CInstrTraceWindow::Clear();
}

CInstrTraceWindow::~CInstrTraceWindow() = default;

CInstrTraceWindow* CInstrTraceWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CInstrTraceWindow>(parent);
}

bool CInstrTraceWindow::IsBacktrace()
{
    return PCBacktraceHighlight;
}

void CInstrTraceWindow::SetBacktrace(bool on)
{
    PCBacktraceHighlight = on;
}

void CInstrTraceWindow::CreateWidgets()
{
    setWindowIcon(Gui::GetIcon(QStringLiteral(":/Resources/Icons/function.png")));
    const ActionInfo infos[] = {
        {"actionITraceGotoLastInstr", "Block &Start",
         "Scrolls to the last instruction of the current function", ":/Resources/Icons/double-arrow-up.png",
         nullptr},
        {"actionITraceGotoFirstInstr", "Block &End",
         "Scrolls to the first instruction of the current function",
         ":/Resources/Icons/double-arrow-down.png", nullptr},
        {"actionITraceExport", "E&xport...", "Export", ":/Resources/Icons/drive-download.png", nullptr},
        {"actionITraceCollapseAll", "&Collapse All", "Collapse All", ":/Resources/Icons/toggle-small-all.png",
         nullptr},
        {"actionITraceExpandAll", "&Expand All", nullptr, ":/Resources/Icons/toggle-small-expand-all.png",
         nullptr},
    };
    // Same order as infos: each member stands at the place of the row that carries its name.
    QAction** const targets[] = {&actionITraceGotoLastInstr, &actionITraceGotoFirstInstr, &actionITraceExport,
                                 &actionITraceCollapseAll, &actionITraceExpandAll};
    Gui::MakeActionRows(infos, targets, [this](const ActionInfo& info) { return MakeAction(info); });
    Action::LinkWindowActions(this);
    setWindowTitle(QStringLiteral("Instruction Trace"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The three timers are single-shot, and starting one that is already running restarts its
    // delay. A burst of events, such as quick steps, therefore ends in one read or one repaint
    // after the last of them.
    m_readTimer = new QTimer(this);
    m_readTimer->setSingleShot(true);
    m_readTimer->setInterval(kReadDelay);
    m_repaintTimer = new QTimer(this);
    m_repaintTimer->setSingleShot(true);
    m_repaintTimer->setInterval(kRepaintDelay);
    m_workTimer = new QTimer(this);
    m_workTimer->setSingleShot(true);
    m_workTimer->setInterval(kWorkDelay);
    AddActions();
}

// Creates the canvas and scroll bars. A window with a deferred form lives without them for a
// while, so code that can run earlier tests m_canvas or m_vScrollBar for null.
void CInstrTraceWindow::BuildForm()
{
    ui = std::make_unique<Ui::InstrTraceWindow>();
    auto* content = new QWidget(this);
    ui->setupUi(content);
    // The form names its root after the window; the window keeps the name to be found by.
    content->setObjectName(QStringLiteral("centralwidget"));
    setCentralWidget(content);
    m_canvas = ui->canvasWidget;
    m_vScrollBar = ui->verticalScrollBar;
    m_hScrollBar = ui->horizontalScrollBar;
    // No opaque children: the window's visible region decides whether it reads the trace.
    setFocusProxy(m_canvas);
    m_vScrollBar->setSingleStep(1);
    m_vScrollBar->hide();
    m_hScrollBar->hide();
    ui->spacerFrame->hide();
    for (QScrollBar* bar : {m_vScrollBar, m_hScrollBar}) {
        connect(bar, SIGNAL(actionTriggered(int)), this, SLOT(OnScrollBarActionTriggered(int)));
        connect(bar, SIGNAL(valueChanged(int)), this, SLOT(OnScrollBarValueChanged()));
    }
    m_canvas->installEventFilter(this);
    UpdateMetrics();
}

void CInstrTraceWindow::BuildDeferredForm()
{
    BuildForm();
    // The empty-window state and the blocks as a window built at once shows them.
    UpdateItemOffsets(0, int(m_items.size()), 0);
    // UpdateItemOffsets returns early when there are no blocks, so the scroll bars need their own
    // update here.
    UpdateScrollBars();
    emit ContentChanged();
}

void CInstrTraceWindow::ConnectSignals()
{
    connect(m_readTimer, SIGNAL(timeout()), this, SLOT(OnReadTimerTimeout()));
    connect(m_repaintTimer, SIGNAL(timeout()), this, SLOT(OnRepaintTimerTimeout()));
    connect(m_workTimer, SIGNAL(timeout()), this, SLOT(OnWorkTimerTimeout()));
    const struct
    {
        QAction* action;
        const char* slot;
    } links[] = {
        {actionITraceGotoLastInstr, SLOT(OnActionSelectLastInstrTriggered())},
        {actionITraceGotoFirstInstr, SLOT(OnActionSelectFirstInstrTriggered())},
        {actionITraceExport, SLOT(OnActionExportTriggered())},
        {actionITraceCollapseAll, SLOT(OnActionCollapseAllTriggered())},
        {actionITraceExpandAll, SLOT(OnActionExpandAllTriggered())},
    };
    for (const auto& link : links)
        Connect(link.action, SIGNAL(triggered()), this, link.slot);
    installEventFilter(this);
}

// Derives row, header and picture sizes from the current fonts. Block offsets are sums of these
// heights, so a caller that already has blocks must run UpdateItemOffsets over the whole list
// afterwards, as SetFont does.
void CInstrTraceWindow::UpdateMetrics()
{
    m_headerHeight = Gui::GetLineHeight(Gui::FONT_APP) + 3;
    m_rowHeight = std::max(1, Gui::GetLineHeight(Gui::FONT_ASM_CODE));
    m_digitWidth =
        std::max(1, QFontMetrics(Gui::GetFont(Gui::FONT_ASM_CODE)).horizontalAdvance(QLatin1Char('0')));
    // Two thirds of the row height: a row of 15 pixels gets a picture of 10.
    const int side = 2 * m_rowHeight / 3;
    m_bpPixmap = Gui::GetPixmap(QStringLiteral("breakpoint-11.png"), true)
                     .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_bpClearPixmap = Gui::GetPixmap(QStringLiteral("breakpoint-clear-11.png"), true)
                          .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (m_canvas) m_canvas->setFont(Gui::GetFont(Gui::FONT_ASM_CODE));
}

void CInstrTraceWindow::SetFont(int id, QFont& font)
{
    // A window not built yet reads the fonts with its form.
    if ((id != Gui::FONT_APP && id != Gui::FONT_ASM_CODE) || !m_canvas) return;
    CWindow::SetFont(id, font);
    UpdateMetrics();
    UpdateItemOffsets(0, int(m_items.size()), 0);
    Repaint();
}

// ---- Blocks --------------------------------------------------------------------------------------

I64 CInstrTraceWindow::GetItemHeight(const CItem& item) const
{
    if (!item.expanded) return m_headerHeight;
    // Widened to 64 bits before the product, so a very long block does not overflow. With a header
    // of 18 and rows of 15, a block of 100 PCs is 18 + 2 + 1500 = 1520 high.
    return I64(m_headerHeight) + 2 + I64(item.pcs.size()) * m_rowHeight;
}

// Brings the offsets of the blocks from "from" up to but not including "to" up to date. A nonzero
// delta shifts them all by that amount. A delta of zero recomputes each from the block before it,
// so the offset of block from - 1 must already be right: heights of 20, 320 and 20 give offsets 0,
// 20 and 340. Indexes outside the list are clamped.
void CInstrTraceWindow::UpdateItemOffsets(int from, int to, I64 delta)
{
    if (from > to || m_items.isEmpty()) return;
    const int count = int(m_items.size());
    from = std::clamp(from, 0, count);
    to = std::clamp(to, 0, count);
    for (int i = from; i < to; ++i) {
        CItem& item = m_items[i];
        if (delta != 0)
            item.yOffset += delta;
        else
            item.yOffset = i == 0 ? 0 : m_items[i - 1].yOffset + GetItemHeight(m_items[i - 1]);
    }
    UpdateContentRect();
    UpdateScrollBars();
}

// Splits the PCs into runs of one function and returns how many blocks were added. Take a last
// block of function A and the PCs A A B B B: the change at index 2 closes the run 0 to 2, which
// lengthens the last block, and the end closes 2 to 5 as a new block of B, so the result is 1. The
// caller must advance m_consumed afterwards, not before, because firstInst is computed from its
// old value.
int CInstrTraceWindow::AddSimpleInstTraceData2(U32 count, U32* pcs)
{
    int created = 0;
    ELF_SYM_HANDLE current = m_items.isEmpty() ? 0 : m_items.last().hFunc;
    // The functions looked up in this call, newest first: a loop runs through a few functions
    // over and over, and a PC inside one of them needs no lookup.
    struct CRange
    {
        U32 low = 0;
        U64 end = 0;
        ELF_SYM_HANDLE handle = 0;
    };
    constexpr int kRanges = 16;
    CRange ranges[kRanges];
    int used = 0;
    // Each run of one function becomes its block's slice of the store, or lengthens the last
    // block; the runs are found in the same pass as the functions, so no PC is visited twice.
    const U32 base = m_pcStore->Size();
    // Must be asked before Append: once the new PCs are in the store, the last block no longer
    // ends it.
    const bool continues = !m_items.isEmpty() && m_items.last().pcs.EndsStore(m_pcStore.get());
    m_pcStore->Append(pcs, count);
    U32 runStart = 0;
    const auto closeRun = [&](U32 end) {
        // A function change at the very first PC closes an empty run, which must not become a
        // block.
        if (end == runStart) return;
        // A run continues the last block just when it starts at the chunk's first PC and has the
        // same function. This keeps a function that spans two chunks in one block.
        if (m_items.isEmpty() || runStart > 0 || m_items.last().hFunc != current) {
            CItem& item = m_items.emplaceBack();
            item.hFunc = current;
            item.firstInst = U32(m_consumed + runStart);
            item.pcs = CTracePcs(m_pcStore, base + runStart, end - runStart);
            ++created;
        } else if (continues) {
            // The run starts at 0 here, so end is also its length.
            m_items.last().pcs.Extend(end);
        } else {
            // The last block is not the tail of the store, so its slice cannot simply grow over
            // the PCs just appended; they are added to it one by one.
            for (U32 k = 0; k < end; ++k)
                m_items.last().pcs.append(pcs[k]);
        }
    };
    for (U32 i = 0; i < count; ++i) {
        const U32 pc = pcs[i];
        ELF_SYM_HANDLE handle = current;
        int hit = -1;
        for (int r = 0; r < used; ++r)
            if (ranges[r].low <= pc && U64(pc) < ranges[r].end) {
                hit = r;
                break;
            }
        if (hit >= 0) {
            handle = ranges[hit].handle;
            // Moves the range that matched to the front and the ones before it back by one: F G H
            // with a hit on H becomes H F G. The function in use is then found at the first
            // comparison.
            if (hit > 0) std::rotate(ranges, ranges + hit, ranges + hit + 1);
        } else if (const ELF_SYM_HANDLE found = ElfWrap::GetFuncAtAddr(pc, true); found != 0) {
            // An address outside every function keeps the current handle: it joins the block
            // before it.
            handle = found;
            const CAddrRange range = ElfWrap::GetSymAddrRange(found);
            // With all 16 places taken, the shift overwrites the last entry, the one unused for
            // longest.
            used = std::min(used + 1, kRanges);
            std::move_backward(ranges, ranges + used - 1, ranges + used);
            // The end is summed in 64 bits and capped: a start of 0xFFFFFF00 with size 0x200 would
            // wrap to 0x100 in 32 bits, and no PC would match.
            ranges[0] = {range.start, std::min<U64>(U64(range.start) + range.size, 0xFFFFFFFFu), found};
        }
        if (handle != current) {
            closeRun(i);
            runStart = i;
            current = handle;
        }
    }
    closeRun(count);
    return created;
}

// Adds one chunk to the blocks and brings offsets, status text and view up to date. A hidden or
// disabled window takes nothing and leaves m_consumed where it is, so the PCs are not counted as
// shown.
void CInstrTraceWindow::AddSimpleInstTraceData1(U32 count, U32* pcs)
{
    if (!IsShownAndEnabled()) return;
    const bool newlyFilled = m_items.isEmpty() && count > 0;
    if (!m_items.isEmpty() && m_items.last().pcs.isEmpty()) m_items.removeLast();
    // Holds back painting while blocks and offsets do not match yet.
    setUpdatesEnabled(false);
    const int created = count > 0 && pcs ? AddSimpleInstTraceData2(count, pcs) : 0;
    const int blocks = int(m_items.size());
    // The last block before the chunk may have grown too.
    UpdateItemOffsets(std::max(0, blocks - created - 1), blocks, 0);
    // Comes after the blocks are made, since their firstInst needs the count before this chunk.
    m_consumed += count;
    if (newlyFilled) emit ContentChanged();
    emit StatusTextChanged();
    if (newlyFilled && m_vScrollBar) m_vScrollBar->setValue(0);
    setUpdatesEnabled(true);
    Repaint();
}

// Reads from the front of the buffer whatever m_consumed says, so it expects that no blocks have
// been made from it yet.
void CInstrTraceWindow::AddFirstDataChunk()
{
    CInstTraceBuffer* buffer = CInstTraceBuffer::GetInstance();
    const U32 n = U32(std::min<U64>(buffer->count, kChunk));
    AddSimpleInstTraceData1(n, buffer->PCs);
}

void CInstrTraceWindow::ExpandAll()
{
    for (CItem& item : m_items)
        item.expanded = true;
    UpdateItemOffsets(0, int(m_items.size()), 0);
    Repaint();
}

void CInstrTraceWindow::CollapseAll()
{
    for (CItem& item : m_items)
        item.expanded = false;
    // The rows disappear, so a selected row is dropped while its block stays selected.
    if (m_selection.block >= 0) m_selection.row = -1;
    UpdateItemOffsets(0, int(m_items.size()), 0);
    ScrollToTop();
    Repaint();
}

// ---- Window base ---------------------------------------------------------------------------------

void CInstrTraceWindow::Init()
{
    if (!IsShownAndEnabled()) return;
    AddFirstDataChunk();
    emit ContentChanged();
}

void CInstrTraceWindow::Clear()
{
    m_items.clear();
    // A fresh store rather than an emptied one: a copy of the blocks taken for an export may still
    // refer to the old one.
    m_pcStore = std::make_shared<CTracePcStore>();
    m_consumed = 0;
    m_contentRect = QRect();
    m_stickyHeader = -1;
    m_disassPending.clear();
    UpdateScrollBars();
    Repaint();
    emit ContentChanged();
}

// The quiet form of Clear for a restarted trace: it drops blocks and position but leaves repaint,
// scroll bars and signals to the chunk that follows in the same timer tick.
void CInstrTraceWindow::Reset()
{
    m_items.clear();
    m_pcStore = std::make_shared<CTracePcStore>();
    m_consumed = 0;
    m_stickyHeader = -1;
}

void CInstrTraceWindow::Repaint()
{
    Repaint(false);
}

// Forced, it paints before returning; otherwise it queues an update, and only if HasViewChanged
// reports a difference. Without a canvas there is nothing to paint.
void CInstrTraceWindow::Repaint(bool force)
{
    if (!m_canvas) return;
    if (force)
        m_canvas->repaint();
    else if (HasViewChanged())
        m_canvas->update();
}

// Buffer and blocks are emptied together because m_consumed is a position in the buffer.
void CInstrTraceWindow::ClearData()
{
    ClearTraceBuffers();
    Clear();
}

void CInstrTraceWindow::ClearTraceBuffers()
{
    CDevice* device = CDevice::GetInstance();
    if (device->IsConnected()) device->ScheduleFlushSimpleInstTraceBuffer();
    CInstTraceBuffer::GetInstance()->Clear();
}

void CInstrTraceWindow::UnselectAll()
{
    SelectItem(CItemIndex{});
}

I64 CInstrTraceWindow::GetBacktraceHighlightInst()
{
    return m_tracePosition;
}

QString CInstrTraceWindow::GetStatusText()
{
    return QStringLiteral("Instruction trace: ") + CUtil::FormatCountKM(I64(m_consumed), 1) +
           QStringLiteral(" instructions");
}

// Judged by the device, not by the blocks: with a started trace the window does not count as empty
// even before the first PC arrives.
bool CInstrTraceWindow::IsEmpty()
{
    CDevice* device = CDevice::GetInstance();
    return !device->IsConnected() || !device->IsSimpleTraceStarted();
}

void CInstrTraceWindow::UpdateEmptyWindowText()
{
    const QString text = CDevice::GetInstance()->IsSimpleTraceCapable() ? QStringLiteral("No data")
                                                                        : QStringLiteral("Not supported");
    // Called on many device events, so an unchanged text costs no repaint.
    if (GetEmptyWindowText(STATE_HALTED) == text) return;
    SetEmptyWindowText(text, STATE_HALTED);
    Repaint();
}

void CInstrTraceWindow::OnFocusChanged(bool focused)
{
    if (!focused) SetBacktrace(false);
    CWindow::OnFocusChanged(focused);
    Repaint();
}

void CInstrTraceWindow::OnVisibilityChanged(bool visible)
{
    // Clearing sets m_consumed to zero, so when the window is shown again the work timer rebuilds
    // the blocks from the start of the buffer. While hidden it keeps none.
    Clear();
    if (visible) m_workTimer->start();
}

bool CInstrTraceWindow::IsShownAndEnabled()
{
    return IsVisible() && IsEnabled();
}

// The timeline counts too: while one is open in the same top-level window, the trace is read even
// if this window is hidden.
bool CInstrTraceWindow::IsReadWanted()
{
    if (IsShownAndEnabled()) return true;
    auto* timeline = window() ? window()->findChild<CTimelineWindow*>() : nullptr;
    return timeline && timeline->IsOpen();
}

// ---- Reading -------------------------------------------------------------------------------------

void CInstrTraceWindow::ReadData()
{
    // A trace that never started (a probe that refused it) has nothing to read.
    CDevice* device = CDevice::GetInstance();
    if (device->IsSimpleTraceStarted()) device->ScheduleReadSimpleInstTrace();
}

void CInstrTraceWindow::ReadDataDelayed()
{
    if (IsReadWanted()) m_readTimer->start();
}

void CInstrTraceWindow::OnReadTimerTimeout()
{
    // Asked again, because the window or the timeline may have been closed during the delay.
    if (!IsReadWanted()) return;
    ReadData();
    // PCs already in the buffer are turned into blocks without waiting for the device's answer.
    m_workTimer->start();
}

void CInstrTraceWindow::OnRepaintTimerTimeout()
{
    Repaint();
}

bool CInstrTraceWindow::ShouldReadMore()
{
    if (!IsVisible() || !m_vScrollBar || CInstTraceBuffer::GetInstance()->count >= CInstTraceBuffer::kMaxPCs)
        return false;
    // True when the list fits without a scroll bar or is scrolled to within one step of its end:
    // with a maximum of 500, at 499 and 500 but not at 498. Older instructions are thus fetched as
    // the user scrolls towards them.
    return m_vScrollBar->isHidden() || m_vScrollBar->value() >= m_vScrollBar->maximum() - 1;
}

// Moves at most one chunk per tick from the buffer into blocks. A full chunk may have more behind
// it, so the timer runs again and the event loop gets its turn in between: two and a half chunks
// take three ticks. A smaller chunk means the buffer is used up, and more is read from the device
// if the view calls for it.
void CInstrTraceWindow::OnWorkTimerTimeout()
{
    // Done before m_consumed is read below, so that a restarted trace is taken from position zero.
    if (m_restartPending) {
        m_restartPending = false;
        Reset();
    }
    CInstTraceBuffer* buffer = CInstTraceBuffer::GetInstance();
    // The buffer may have been freed under the blocks (a start or stop of the trace): the counter
    // then lies past its end and nothing is taken.
    const U64 from = m_consumed;
    const U64 to = std::min<U64>(from + kChunk, buffer->count);
    const U32 n = to > from ? U32(to - from) : 0;
    // The blocks copy what they keep: the chunk is read in place, not through a copy of its own.
    if (n > 0) AddSimpleInstTraceData1(n, buffer->PCs + from);
    if (n >= kChunk) {
        m_workTimer->start();
        return;
    }
    if (ShouldReadMore()) ReadData();
}

// ---- Device events -------------------------------------------------------------------------------

void CInstrTraceWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    CWindow::OnDeviceConnectDone(mode);
    UpdateEmptyWindowText();
    UpdateActions();
}

void CInstrTraceWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    if (int(mode) == 0) UpdateEmptyWindowText();
}

void CInstrTraceWindow::OnDeviceHaltDone(U32 /*pc*/, HALT_REASONS /*reason*/)
{
    ReadDataDelayed();
    UpdateEmptyWindowText();
    Repaint();
}

void CInstrTraceWindow::OnDeviceResetDone(U32 /*pc*/, RESET_MODES mode)
{
    // These two modes keep the blocks and start no read.
    if (int(mode) == 3 || int(mode) == 5) return;
    Clear();
    ReadDataDelayed();
    UpdateEmptyWindowText();
    Repaint();
}

void CInstrTraceWindow::OnDeviceStepped(U32 pc)
{
    ReadDataDelayed();
    CWindow::OnDeviceStepped(pc);
}

void CInstrTraceWindow::OnDeviceStartSimpleTraceDone()
{
    // Blocks already made stay; the work timer takes nothing while m_consumed lies at or past the
    // buffer's count.
    CInstTraceBuffer::GetInstance()->Clear();
    emit ContentChanged();
}

void CInstrTraceWindow::OnDeviceStopSimpleTraceDone()
{
    CInstTraceBuffer::GetInstance()->Clear();
    emit ContentChanged();
}

void CInstrTraceWindow::OnDeviceStartSimpleTraceFailed()
{
    CDevice* device = CDevice::GetInstance();
    if (device->IsSimpleTraceEnabled())
        CConsoleWindow::Print(QStringLiteral("Instruction trace could not be started: ") +
                                  QString::fromUtf8(device->GetErrorMsg(ERR_MSG_SIMPLE_TRACE)),
                              Gui::GetColor(Gui::COLOR_LOGGING_ERROR), false);
    // A refused start clears the device's trace capability.
    UpdateEmptyWindowText();
    emit ContentChanged();
}

// Stores the PCs that were read and wakes the work timer. Together with ShouldReadMore this forms
// a loop of read, group and read again, which stops when an answer brings no PCs, the buffer is
// full or the end of the list is out of view.
void CInstrTraceWindow::OnDeviceReadSimpleTraceDone(U32 maximum, U32 count, U32 /*allRead*/, U32 restarted,
                                                    U32* pcs)
{
    if (maximum == 0 || count == 0 || !pcs) return;
    CInstTraceBuffer* buffer = CInstTraceBuffer::GetInstance();
    if (restarted != 0) {
        // The buffer is emptied now so that the new PCs start at its front; the old blocks go at
        // the next work tick, right before the new ones are made.
        m_restartPending = true;
        buffer->Clear();
    }
    // Takes no more than maximum entries, even when count is larger. This happens for a closed
    // window too, since the buffer is shared.
    buffer->AddData(std::min(maximum, count), pcs);
    if (IsOpen() && IsEnabled()) m_workTimer->start();
}

void CInstrTraceWindow::OnDeviceDisassInstDone(U32 address, U8* /*data*/)
{
    m_disassPending.remove(address);
    m_forceRepaintRows = 1;
    // Results arrive one instruction at a time; the delay gathers them into one repaint.
    m_repaintTimer->start();
}

void CInstrTraceWindow::OnDeviceBPStateChanged()
{
    // Set before Repaint, which draws nothing unless HasViewChanged reports a change.
    m_forceRepaintBreakpoints = true;
    Repaint();
}
