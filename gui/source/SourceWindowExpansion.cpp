// The source window's side of inline disassembly: it decodes what the editor asks for on the device,
// hands the result back, and keeps the expansions across connections.
#include "gui/source/SourceWindow.h"

#include "device/Device.h"
#include "gui/source/SourceEditor.h"

#include <QScrollBar>

void CSourceWindow::ExpandAll()
{
    ui->textEditor->ExpandAll();
}

void CSourceWindow::CollapseAll()
{
    CollapseAll(true);
}

void CSourceWindow::CollapseAll(bool forget)
{
    ui->textEditor->CollapseAll(forget);
}

void CSourceWindow::ClearLineExpansionHistory()
{
    ui->textEditor->ClearLineExpansionHistory();
}

void CSourceWindow::RestoreLineExpansionState()
{
    ui->textEditor->RestoreLineExpansionState();
}

void CSourceWindow::OnLineExpansionRequested()
{
    CSourceEditor* editor = ui->textEditor;
    if (!editor || !CDevice::GetInstance()->IsConnected()) return;
    const QList<U32> addresses = editor->GetPendingExpansionAddrs();
    if (addresses.isEmpty()) return;
    CDevice::GetInstance()->ScheduleDisassInst(U32(addresses.size()), addresses.constData());
}

void CSourceWindow::OnLineExpansionStateToggled(int line)
{
    if (line == -1) {
        const int row = ui->textEditor->GetCursorPos().y();
        if (row >= 0)
            EnsureTextLineVisible(row, true);
        else
            EnsurePcVisible(true);
    }
    UpdateSidebar();
    UpdateActions();
}

void CSourceWindow::ExpandPcLine()
{
    CSourceEditor* editor = ui->textEditor;
    if (m_pcLoc.IsNull() || I64(m_pcLoc.file) != m_currentFileNo) return;
    const int row = editor->GetRowOfLine(int(m_pcLoc.line));
    if (row < editor->GetRowCount() && editor->GetLine(row).isExpanded) return;
    editor->RequestLineExpansion(CSrcLoc(m_pcLoc.file, m_pcLoc.line, 0));
}

void CSourceWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    CWindow::OnDeviceConnectDone(mode);
    ui->textEditor->RestoreLineExpansionState();
}

void CSourceWindow::OnDeviceAboutToDisconnect()
{
    ui->textEditor->CollapseAll(false);
}

void CSourceWindow::OnDeviceDisassInstDone(U32, U8*)
{
    ui->textEditor->PerformPendingExpansions();
    ui->textEditor->ClearPendingExpansions();
}

void CSourceWindow::OnDeviceDisassInstFailed(U32, U8*)
{
    ui->textEditor->PerformPendingExpansions();
    ui->textEditor->ClearPendingExpansions();
}
