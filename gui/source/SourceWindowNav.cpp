// The source window's cursor and what it tells the other windows, the navigation history of
// clicked places, the header bar's visibility, the gutter's menu, the code profile's ranges and
// the device events that refresh the gutter.
#include "gui/source/SourceWindow.h"

#include "app/SysVar.h"
#include "device/CallStack.h"
#include "device/Device.h"
#include "elf/ElfWrap.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourcePcLine.h"
#include "script/Action.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolTip>

#include <algorithm>

// ---- The cursor ----------------------------------------------------------------------------------

QPoint CSourceWindow::GetCursorTextPos()
{
    return ui->textEditor->GetCursorPos();
}

// Editor and file record are set together so that they agree on the cursor.
void CSourceWindow::SetCursorTextPos(QPoint position)
{
    ui->textEditor->SetCursorPos(position);
    StoreCursor(position);
}

// Without a record for the current file, nothing is stored.
void CSourceWindow::StoreCursor(const QPoint& position)
{
    auto current = m_files.find(m_currentFileNo);
    if (current != m_files.end()) current->cursor = position;
}

// The position (-1, -1) stands for no cursor, in the editor and in the file's record alike.
void CSourceWindow::RemoveCursor()
{
    ui->textEditor->SetCursorPos(-1, -1);
    StoreCursor(QPoint(-1, -1));
}

void CSourceWindow::UnselectAll()
{
    ui->textEditor->ClearSelection();
    ui->textEditor->GetCanvas()->update();
}

void CSourceWindow::SelectAll()
{
    ui->textEditor->SelectAll();
}

void CSourceWindow::SetFocus()
{
    ui->textEditor->setFocus();
}

// Brings the record, gutter, status text, header bar and actions in line with the cursor. Other
// windows are told only while this one has the focus, so a cursor moved from elsewhere sends no
// selection signals.
void CSourceWindow::OnCursorPositionChanged()
{
    CSourceEditor* editor = ui->textEditor;
    const QPoint cursor = editor->GetCursorPos();
    // A cursor at (0, 0) is not stored, so the record keeps the place it had.
    if (cursor != QPoint(0, 0)) StoreCursor(cursor);
    UpdateSidebar();
    emit StatusTextChanged();
    const SourceLine& line = editor->GetLine(cursor.y());
    if (line.textOffset >= 0) UpdateHeaderBarFunction(line);
    if (line.textOffset >= 0 && HasFocus()) {
        // A press of the left button picks the function and its frame too.
        const bool picking = QApplication::mouseButtons().testFlag(Qt::LeftButton) && !editor->HasSelection();
        const CSrcLoc loc(U32(editor->GetDocument().GetFileIndex()), U32(line.lineNumber), U32(cursor.x()));
        // A text row's address may be unknown, while an instruction row carries its own.
        const U64 address = line.isText ? editor->GetLineAddr(cursor.y()) : U64(line.address);
        if (picking) {
            // Without an address the function is looked up by source position instead.
            const ELF_SYM_HANDLE function = address == CSourceDocument::kUnknownAddress
                                                ? ElfWrap::GetFuncAtSrcLoc(loc)
                                                : ElfWrap::GetFuncAtAddr(U32(address), false);
            if (function != 0) emit FuncSelected(function);
            const int frame = CCallStack::GetInstance()->FindFrameByFunction(function);
            if (frame >= 0) emit CallSiteSelected(frame);
        }
        // The exact place is sent after the function and the frame, so it is the last selection
        // the listeners receive.
        if (line.isText)
            emit SrcLocSelected(loc, 0);
        else
            emit InstrSelected(I64(address));
    }
    UpdateActions();
    // The focus is asked for again because slots run by the signals above may have moved it.
    if (HasFocus()) editor->setFocus();
}

void CSourceWindow::UpdateHeaderBarFunction(const SourceLine& line)
{
    // The function box names the function holding the cursor's line (the one the instruction
    // row's address lies in), by its declaration to the end of its body; none outside them.
    const I64 fileNo = ui->textEditor->GetDocument().GetFileIndex();
    const U64 key = line.isText ? (U64(U32(fileNo)) << 32) | U32(line.lineNumber) : ~U64(line.address);
    if (key == m_headerBarKey) return;
    m_headerBarKey = key;
    if (line.isText) {
        SetHeaderBarSelection(ElfWrap::GetFuncAtSrcLoc(CSrcLoc(U32(fileNo), U32(line.lineNumber), 0)));
    } else {
        SetHeaderBarSelection(ElfWrap::GetFuncAtAddr(U32(line.address), true));
    }
}

// ---- Navigation history --------------------------------------------------------------------------

void CSourceWindow::OnEditorDoubleClicked(QPoint point, int button)
{
    Q_UNUSED(button);
    CSourceEditor* editor = ui->textEditor;
    const int width = editor->GetCharWidth();
    const int row = editor->GetRowAtY(point.y());
    // Half a width is added to round to the nearest character edge: at width 8, an offset of 27
    // gives 31 / 8 = 3 and one of 29 gives 33 / 8 = 4. A width of 0 yields -1 rather than a
    // division by zero.
    const int column = width == 0 ? -1
                                  : (point.x() + ui->horizontalScrollBar->value() - editor->GetTextLeft() +
                                     CSourceEditor::kMargin + width / 2) /
                                        width;
    AddObsvPoint(QPoint(column, row));
}

// The row is stored plus one, so row 11 becomes 12, and a column below 1 becomes 0. Both scroll
// values are kept so that GotoObsvPoint can bring back the same view.
void CSourceWindow::AddObsvPoint(const QPoint& textPos)
{
    CObsvPoints::Point point;
    point.file = U32(m_currentFileNo);
    point.line = textPos.y() + 1;
    point.column = textPos.x() < 1 ? 0 : textPos.x();
    point.hScroll = ui->horizontalScrollBar->value();
    point.vScroll = ui->verticalScrollBar->value();
    m_obsvPoints.Add(point);
}

void CSourceWindow::GotoObsvPoint(const CObsvPoints::Point* point)
{
    if (point == nullptr) return;
    // Selecting comes first because it opens the file and scrolls by itself; the stored scroll
    // values would be lost if they were set before it.
    SelectLocation(CSrcLoc(point->file, U32(point->line), U32(point->column)), true);
    ui->horizontalScrollBar->setValue(point->hScroll);
    ui->verticalScrollBar->setValue(point->vScroll);
}

void CSourceWindow::SelectNextObsvPoint()
{
    GotoObsvPoint(m_obsvPoints.Next());
}

void CSourceWindow::SelectPrevObsvPoint()
{
    GotoObsvPoint(m_obsvPoints.Previous());
}

void CSourceWindow::OnActionViewNextObsvPointTriggered()
{
    SelectNextObsvPoint();
}

void CSourceWindow::OnActionViewPrevObsvPointTriggered()
{
    SelectPrevObsvPoint();
}

// ---- Header bar visibility -----------------------------------------------------------------------

void CSourceWindow::SetHeaderBarVisible(bool visible)
{
    ui->frameHeaderBar->setVisible(visible);
}

// A locked bar is shown for good and needs no timer. An unlocked one is hidden at once, and the
// timer then decides when it shows.
void CSourceWindow::SetHeaderBarLocked(bool locked)
{
    if (locked) {
        m_headerBarTimer->stop();
        SetHeaderBarVisible(true);
    } else {
        SetHeaderBarVisible(false);
        m_headerBarTimer->start();
    }
    AdjustHeaderBarLeftMargin();
}

// The area that brings up an unlocked bar, in global coordinates because it is tested against the
// mouse position. With a window width of 800, a tab widget 28 high and a bar 24 high, the lower
// right corner is (751, 52) in the central widget.
QRect CSourceWindow::GetHeaderBarHotRect() const
{
    QWidget* central = ui->centralwidget;
    const QPoint tabs = ui->tabWidget->mapTo(central, QPoint(0, 0));
    const QPoint topLeft = central->mapToGlobal(tabs + QPoint(-2, 2));
    const QPoint bottomRight =
        central->mapToGlobal(QPoint(width() - 49, ui->tabWidget->height() + ui->frameHeaderBar->height()));
    return QRect(topLeft, bottomRight);
}

void CSourceWindow::OnHeaderBarUpdateTimerTimeout()
{
    // Without the focus the bar stays as it is, shown or hidden.
    if (!HasFocus()) return;
    const bool locked = CSourceDocument::GetPreference(PREF_LOCK_HEADER_BAR, 1) != 0;
    // An open drop-down list holds the bar in place, as the pointer may leave the hot area while
    // choosing from it.
    const bool listOpen = ui->comboBoxScope->view()->isVisible() || ui->comboBoxSymbols->view()->isVisible();
    const bool show = locked || listOpen || GetHeaderBarHotRect().contains(QCursor::pos());
    // The two are equal just when the wanted state differs from the present one, so the bar is
    // touched only on a change.
    if (show == ui->frameHeaderBar->isHidden()) SetHeaderBarVisible(show);
}

// ---- Gutter menu and code profile ----------------------------------------------------------------

void CSourceWindow::ClearSidebar()
{
    ui->sideBar->Clear();
}

void CSourceWindow::OnSideBarContextMenuRequested(QPoint point)
{
    CSideBar* bar = ui->sideBar;
    m_contextMenuOpen = true;
    // The tooltip is stopped and hidden first so that it does not cover the menu.
    bar->StopToolTipTimer();
    QToolTip::hideText();
    // The row the right-button press selected.
    const int lineHeight = bar->GetLineHeight();
    // At a line height of 16, y = 35 is row 2. A negative y or a height of 0 gives -1.
    const int row = lineHeight > 0 && point.y() >= 0 ? point.y() / lineHeight : -1;
    const QPoint at = QCursor::pos();
    CPopupMenu menu(at);
    // Breakpoint entries appear only on rows that carry a line range.
    if (bar->HasLineRange(row)) {
        for (int id : {Action::CMD_BpSet, Action::CMD_BpClear, Action::CMD_BpEditDialog})
            if (QAction* action = Action::GetQAction(id)) menu.addAction(action);
        menu.addSeparator();
    }
    for (QAction* action : {actionSrcShowCodeProfile, actionSrcResetCodeProfile})
        if (action != nullptr) menu.addAction(action);
    const QList<QAction*> actions = menu.actions();
    // A menu whose actions are all hidden is not opened.
    if (std::any_of(actions.begin(), actions.end(), [](QAction* action) { return action->isVisible(); }))
        Prompt::ExecMenu(&menu, at);
    m_contextMenuOpen = false;
}

void CSourceWindow::UpdateCodeProfile()
{
    if (m_currentFileNo == kNoFile) return;
    CCodeProfileWindow* profile = CCodeProfileWindow::GetInstance();
    CCodeProfileDataModel* model = profile->GetProfileModel();
    // The ranges are renewed before the read timer starts, so that reading begins with the current
    // ones.
    model->UpdateCodeRanges();
    profile->StartReadTimer();
    profile->Repaint();
}

// ---- Device events -------------------------------------------------------------------------------

void CSourceWindow::OnDeviceBPStateChanged()
{
    UpdateSidebar();
}

void CSourceWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    CSourceEditor* editor = ui->textEditor;
    editor->ClearSelection();
    ClearHighlights();
    // The location is cleared directly, not through SetPcLoc, which would also call
    // EnsurePcVisible and could move the view on each resume.
    m_pcLoc = CSrcLoc();
    editor->SetPcLoc(m_pcLoc);
    UpdateSidebar();
    CWindow::OnDeviceResumeDone(mode);
}

void CSourceWindow::OnDeviceHaltDone(U32 pc, HALT_REASONS reason)
{
    // The base class handles a halt at an address with source. At any other address the old PC
    // mark and highlights must go, as no line can be shown for it.
    if (ElfWrap::HasSrcLocAtAddr(pc)) {
        CWindow::OnDeviceHaltDone(pc, reason);
        return;
    }
    m_pcLoc = CSrcLoc();
    ui->textEditor->SetPcLoc(m_pcLoc);
    ClearHighlights();
    UpdateSidebar();
}

void CSourceWindow::OnDeviceResetDone(U32 pc, RESET_MODES mode)
{
    ui->sideBar->update();
    CWindow::OnDeviceResetDone(pc, mode);
}

void CSourceWindow::OnDeviceDisconnectDone()
{
    // The files stay open; only the marks of the target go.
    SetPcLoc(CSrcLoc());
    ClearHighlights();
    UpdateSidebar();
    UpdateActions();
}

void CSourceWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    // Expansion is restored before the base class handles the connection.
    ui->textEditor->RestoreLineExpansionState();
    CWindow::OnDeviceConnectDone(mode);
}

void CSourceWindow::OnDeviceAboutToDisconnect()
{
    // The lines are collapsed while the target is still connected; OnDeviceConnectDone asks for
    // the expansion again.
    ui->textEditor->CollapseAll(false);
}
