// The source window following the PC: the PC location and highlights, selecting locations and
// text, keeping rows visible, the gutter and the header bar.
#include "gui/source/SourceWindow.h"

#include "device/CallStack.h"
#include "device/Device.h"
#include "elf/ElfWrap.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Look.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceGutter.h"
#include "gui/source/SourceHeaderBar.h"
#include "gui/source/SourcePcLine.h"
#include "script/Action.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollBar>

namespace {

// The highlights and the cursor's move to the PC depend on this, as a running or absent target has
// no PC to show.
bool IsHaltedTarget()
{
    CDevice* device = CDevice::GetInstance();
    return device->IsConnected() && device->IsHalted();
}

} // namespace

// ---- The PC ------------------------------------------------------------------------------------

void CSourceWindow::Update(U32 pc)
{
    // The address must be set before SetPcLoc, which uses it to find the PC's row and to scroll
    // there.
    m_pcAddr = pc;
    ui->textEditor->SetPcAddr(pc);
    // A step that stopped on an inlined call's first instruction shows the call site.
    CSrcLoc site;
    if (pc != 0 && CDevice::GetInstance()->GetPCInlinedCallSite(pc, &site)) {
        SetPcLoc(site);
    } else {
        // An address without source gives a null location, which makes SetPcLoc clear the marks.
        SetPcLoc(ElfWrap::HasSrcLocAtAddr(pc) ? ElfWrap::GetLastSrcLocAtAddr(pc) : CSrcLoc());
    }
    SetHeaderBarSelection(ElfWrap::GetFuncAtAddr(pc, true));
}

// Address 0 stands for no PC, so this drops the PC and its marks.
void CSourceWindow::Update()
{
    Update(0);
}

// Finishes what SetPcLoc put off because the PC's file was not the one shown. Both requests are
// dropped even if the file now shown is another one, so a stale request cannot move a later file.
// The cursor goes into the record only, not into the editor.
void CSourceWindow::TakePendingPcWork(CSrcFile& file)
{
    const bool pcFile = I64(m_pcLoc.file) == m_currentFileNo && !m_pcLoc.IsNull();
    if (m_scrollToPcPending) {
        m_scrollToPcPending = false;
        if (pcFile) {
            ScrollToPc(true);
            file.topLine = ui->verticalScrollBar->value();
        }
    }
    if (m_cursorToPcPending) {
        m_cursorToPcPending = false;
        if (pcFile) file.cursor = GetPcTextPos();
    }
}

void CSourceWindow::ClearPC()
{
    // The address is cleared first; otherwise EnsurePcVisible, called by SetPcLoc, could still
    // scroll to the old PC.
    m_pcAddr = 0;
    ui->textEditor->SetPcAddr(0);
    SetPcLoc(CSrcLoc());
}

QPoint CSourceWindow::GetPcTextPos()
{
    // At an inlined call's site the address's own text is the call's body: go by the site.
    CSrcLoc site;
    const bool atSite = m_pcAddr != 0 && CDevice::GetInstance()->GetPCInlinedCallSite(m_pcAddr, &site);
    // Address 0 makes the lookup go by m_pcLoc.
    return SourcePcLine::GetPcTextPos(ui->textEditor->GetDocument(), atSite ? 0 : m_pcAddr, m_pcLoc);
}

// Takes one of three ways: a null location clears the marks, one in the shown file is displayed at
// once, and one in another file switches tabs and leaves scrolling and cursor to
// TakePendingPcWork. The column is dropped, as the PC marks a whole line.
void CSourceWindow::SetPcLoc(const CSrcLoc& loc)
{
    CSourceEditor* editor = ui->textEditor;
    m_pcLoc = CSrcLoc(loc.file, loc.line, 0);
    editor->SetPcLoc(m_pcLoc);
    if (loc.IsNull()) {
        ClearHighlights();
        EnsurePcVisible(true);
        HighlightCallSites();
        UpdateSidebar();
        return;
    }
    editor->SetFollowPc(true);
    const QString path = loc.GetFilePath();
    if (I64(loc.file) == m_currentFileNo) {
        EnsurePcVisible(true);
        // The cursor follows the PC only on a halted target; otherwise it stays where the user put
        // it.
        if (IsHaltedTarget()) {
            const QPoint pos = GetPcTextPos();
            editor->SetCursorPos(pos);
            auto current = m_files.find(m_currentFileNo);
            if (current != m_files.end()) current->cursor = pos;
        }
        // Everything is wiped first, then the call sites are drawn and the PC line last, so that
        // its colour is the last one set where a caller shares the line. HighlightPcLine clears
        // only the PC colours and leaves the call sites alone.
        ClearHighlights();
        HighlightCallSites();
        HighlightPcLine();
        UpdateSidebar();
        if (m_autoExpandPcLine) ExpandPcLine();
    } else {
        // The requests are set before the tab changes, so they are already there if the switch
        // itself leads to TakePendingPcWork.
        m_scrollToPcPending = true;
        m_cursorToPcPending = true;
        const int tab = GetTabIndex(path);
        if (tab >= 0)
            ui->tabWidget->setCurrentIndex(tab);
        else
            Open(path, false, -1, QPoint(0, 0));
    }
    if (HasFocus()) editor->setFocus();
}

// Goes to the PC's line and stops following the PC, so that the view stays with the user.
void CSourceWindow::SelectPcLine()
{
    CSrcLoc loc = ElfWrap::GetLastSrcLocAtAddr(m_pcAddr);
    // File numbers 0 and 0xFFFFFFFF mean that the address has no source, so the last known
    // location is used.
    if (loc.file == 0 || loc.file == 0xFFFFFFFF) loc = m_pcLoc;
    if (!SourcePcLine::IsValidLoc(loc)) return;
    CSourceEditor* editor = ui->textEditor;
    editor->SetFollowPc(false);
    editor->setFocus();
    const auto file = m_files.constFind(I64(loc.file));
    if (file != m_files.constEnd()) Open(file->path);
    // Taken once the PC's file is the one shown.
    const QPoint pos = GetPcTextPos();
    if (pos.y() >= 1) EnsureTextLineVisible(pos.y(), true);
    editor->SetCursorPos(pos);
    // A line without code gives a negative address, and handle 0 then empties the function box.
    const I64 address = ElfWrap::GetSrcLineAddr(loc);
    SetHeaderBarSelection(address >= 0 ? ElfWrap::GetFuncAtAddr(U32(address), true) : ELF_SYM_HANDLE(0));
}

// With a null location, SelectLocation only turns off the following of the PC.
void CSourceWindow::ViewPC()
{
    SelectLocation(m_pcLoc, true);
}

void CSourceWindow::SetAutoExpandPcLine(bool on)
{
    m_autoExpandPcLine = on;
}

void CSourceWindow::ExpandPcLine()
{
    // The editor's expansion request decodes the line's instructions and inserts their rows.
    CSourceEditor* editor = ui->textEditor;
    if (!SourcePcLine::IsValidLoc(m_pcLoc) || I64(m_pcLoc.file) != m_currentFileNo) return;
    const int row = editor->GetRowOfLine(int(m_pcLoc.line));
    // The row is checked against the row count before GetLine reads it. A line already expanded is
    // not requested again.
    if (row < editor->GetRowCount() && !editor->GetLine(row).isExpanded) editor->RequestExpandLine(row);
}

void CSourceWindow::SelectLocation(CSrcLoc loc, bool focus)
{
    CSourceEditor* editor = ui->textEditor;
    editor->SetFollowPc(false);
    if (loc.IsNull()) return;
    if (focus) editor->setFocus();
    const QString path = loc.GetFilePath();
    Open(path);
    if (loc.line != 0) EnsureSrcLineVisible(int(loc.line), true);
    SelectTextIn(path, int(loc.line), int(loc.column), 0);
    editor->GetCanvas()->update();
}

void CSourceWindow::SelectLocation(CSrcLoc loc)
{
    SelectLocation(loc, true);
}

// Works on the active file, so another file must be opened first, as SelectTextIn does. A missing
// file is left alone. Length 0 places the cursor without selecting.
void CSourceWindow::SelectText(int line, int column, int length)
{
    if (!GetActiveFile().exists) return;
    CSourceEditor* editor = ui->textEditor;
    editor->SelectText(SourcePcLine::GetSelectionStart(editor->GetDocument(), line, column), length);
    EnsureSrcLineVisible(line, false);
    // Called directly so that the stored cursor, gutter, header bar and other windows follow the
    // new selection.
    OnCursorPositionChanged();
}

void CSourceWindow::SelectTextIn(QString path, int line, int column, int length)
{
    Open(path);
    SelectText(line, column, length);
}

void CSourceWindow::EnsureTextLineVisible(int row, bool centre)
{
    CSourceEditor* editor = ui->textEditor;
    editor->EnsureLineVisible(row, SourcePcLine::GetVisibilityMargin(editor->GetCanvas()->height(),
                                                                     editor->GetLineHeight(), centre));
}

void CSourceWindow::EnsureSrcLineVisible(int line, bool centre)
{
    EnsureTextLineVisible(ui->textEditor->GetRowOfLine(line), centre);
}

void CSourceWindow::ScrollToSrcLine(int line, bool centre)
{
    ScrollToTextRow(ui->textEditor->GetRowOfLine(line), centre);
}

void CSourceWindow::ScrollToTextRow(int row, bool centre)
{
    // The editor's own scroll puts a row a quarter down; a PC scrolled to sits in the middle.
    CSourceEditor* editor = ui->textEditor;
    if (!centre) {
        editor->ScrollToRow(row, false);
        return;
    }
    // The bar's value is the top row: row 100 with a margin of 20 gives 80. Near the start of the
    // file the difference may be negative, and the scroll bar limits it to its minimum.
    ui->verticalScrollBar->setValue(row - SourcePcLine::GetVisibilityMargin(editor->GetCanvas()->height(),
                                                                            editor->GetLineHeight(), true));
}

void CSourceWindow::EnsurePcVisible(bool centre)
{
    // The address goes first because in an expanded line the instruction has its own row. The
    // position (0, 0) means that no row has it, and the source line is used instead.
    const QPoint atAddress = ui->textEditor->GetTextPosOfAddr(m_pcAddr);
    if (atAddress != QPoint(0, 0))
        EnsureTextLineVisible(atAddress.y(), centre);
    else if (!m_pcLoc.IsNull())
        EnsureSrcLineVisible(int(m_pcLoc.line), centre);
}

void CSourceWindow::ScrollToPc(bool centre)
{
    const QPoint atAddress = ui->textEditor->GetTextPosOfAddr(m_pcAddr);
    if (atAddress != QPoint(0, 0))
        ScrollToTextRow(atAddress.y(), centre);
    else if (!m_pcLoc.IsNull())
        ScrollToSrcLine(int(m_pcLoc.line), centre);
}

void CSourceWindow::HighlightPcLine()
{
    CSourceEditor* editor = ui->textEditor;
    // Both colours are cleared, as the window may have been active or inactive when the mark was
    // drawn. This comes before the halt test so that a running target loses its old mark.
    editor->ClearHighlights(Gui::GetColor(Gui::COLOR_PC_ACTIVE));
    editor->ClearHighlights(Gui::GetColor(Gui::COLOR_PC_INACTIVE));
    if (!IsHaltedTarget()) return;
    const QColor color = Gui::GetPCRowColor(IsActive());
    if (I64(m_pcLoc.file) != m_currentFileNo) return;
    editor->SetLineHighlight(m_pcLoc, color);
    editor->SetAddrHighlight(m_pcAddr, color);
}

void CSourceWindow::HighlightCallSites()
{
    CSourceEditor* editor = ui->textEditor;
    editor->ClearHighlights(Gui::GetColor(Gui::COLOR_CALL_SITE_ACTIVE));
    editor->ClearHighlights(Gui::GetColor(Gui::COLOR_CALL_SITE_INACTIVE));
    if (!IsHaltedTarget()) return;
    const QColor color = Gui::GetCallSiteColor(IsActive());
    for (U32 pc : CCallStack::GetInstance()->GetCallerPCs()) {
        const CSrcLoc loc = ElfWrap::GetLastSrcLocAtAddr(pc);
        // The line is marked only if its file is shown, but the caller's instruction is marked by
        // address whatever file its location names.
        if (I64(loc.file) == m_currentFileNo) editor->SetLineHighlight(loc, color);
        editor->SetAddrHighlight(pc, color);
    }
}

void CSourceWindow::ClearHighlights(QColor color)
{
    ui->textEditor->ClearHighlights(color);
}

void CSourceWindow::ClearHighlights()
{
    ui->textEditor->ClearHighlights();
}

// ---- The gutter ---------------------------------------------------------------------------------

void CSourceWindow::UpdateSidebar()
{
    CSourceEditor* editor = ui->textEditor;
    // An editor without rows leaves the gutter as it is.
    if (editor == nullptr || editor->GetRowCount() == 0) return;
    SourceGutter::Inputs inputs;
    inputs.halted = CDevice::GetInstance()->IsHalted();
    inputs.fileNo = U32(editor->GetDocument().GetFileIndex());
    inputs.pcAddress = m_pcAddr;
    inputs.pcLoc = m_pcLoc;
    inputs.breakpoints = CBreakpointWindow::GetInstance();
    const int count =
        SourceGutter::GetVisibleRowCount(editor->GetCanvas()->height(), editor->GetLineHeight());
    // Only the rows in view are computed, so this has to run again whenever the view, the
    // breakpoints or the PC change.
    const SourceGutter::Lists lists =
        SourceGutter::Compute(editor->GetDocument(), editor->GetRowAtVisibleIndex(0), count, inputs);
    ui->sideBar->SetBreakpoints(lists.stateRows, lists.states);
    ui->sideBar->SetLineMarkers(lists.rangeRows, lists.starts, lists.ends);
}

void CSourceWindow::OnSidebarClicked(int row, int button)
{
    CSourceEditor* editor = ui->textEditor;
    // The gutter counts from the top of the view, so its row is first turned into the document's.
    const int docRow = editor->GetRowAtVisibleIndex(row);
    const SourceLine& line = editor->GetLine(docRow);
    const CSrcLoc loc(U32(editor->GetDocument().GetFileIndex()), U32(line.lineNumber), 0);
    const U32 address = U32(line.isText ? editor->GetLineAddr(docRow) : line.address);
    CBreakpointWindow* breakpoints = CBreakpointWindow::GetInstance();
    const bool derived = breakpoints->GetBreakpointsModel() != nullptr &&
                         breakpoints->GetBreakpointsModel()->HasDerivedBP(address);
    // Address 0 is taken as a row without code, and a click on it does nothing.
    if (address == 0) return;
    // The row is announced before the action runs, as the trigger below passes no place of its
    // own.
    if (line.isText)
        emit SrcLocSelected(loc, 0);
    else
        emit InstrSelected(I64(address));
    const BP_STATES state =
        line.isText ? breakpoints->GetSrcLocBPState(loc) : breakpoints->GetAddrBPState(address);
    const int action = SourceGutter::GetClickAction(line.isText, address, state, derived, button);
    // Action 0 means that this click has nothing to do, and a disabled action is ignored.
    if (action != 0 && Action::IsEnabled(action)) Action::Trigger(action);
}

// ---- Header bar ----------------------------------------------------------------------------------

void CSourceWindow::OnComboBoxScopeIndexChanged()
{
    m_headerBar->OnScopeChanged(U32(m_currentFileNo));
}

void CSourceWindow::OnComboBoxSymbolsIndexChanged()
{
    const CSrcLoc loc = m_headerBar->OnSymbolChanged(U32(m_currentFileNo));
    if (loc.line != 0 || (loc.file != 0 && loc.file != 0xFFFFFFFF)) SelectLocation(loc, true);
}

void CSourceWindow::SetHeaderBarSelection(ELF_SYM_HANDLE symbol)
{
    m_headerBar->SetSelection(symbol);
}

void CSourceWindow::InitHeaderBar(I64 fileNo)
{
    // Only a file that has a tab fills the bar.
    if (fileNo == kNoFile || GetTabIndex(ElfWrap::GetFilePath(U32(fileNo))) < 0) return;
    m_headerBar->Init(U32(fileNo));
    // No real line has this key, 0x7FFFFFFFFFFFFFFF, so the next cursor change looks up the
    // function again.
    m_headerBarKey = ~U64(0) >> 1;
}
