// The source window's side of inline disassembly: it decodes what the editor asks for on the device
// and hands the result back.
#include "gui/source/SourceWindow.h"

#include "device/Device.h"
#include "gui/source/SourceEditor.h"

#include <QScrollBar>

// Expansion runs in two halves. OnLineExpansionRequested hands the editor's pending addresses to
// the device and returns; when the device reports back, the editor opens the waiting lines and its
// pending list is emptied. The other methods forward to the editor or refresh the window after a
// toggle.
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
    // With -1 no single line is meant, so the cursor's row is kept in view, or the PC if there is
    // no cursor row.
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

void CSourceWindow::OnDeviceDisassInstDone(U32, U8*)
{
    ui->textEditor->PerformPendingExpansions();
    ui->textEditor->ClearPendingExpansions();
}

void CSourceWindow::OnDeviceDisassInstFailed(U32, U8*)
{
    // A failure is handled like success, so no request stays pending. Performing comes first
    // because clearing discards the list.
    ui->textEditor->PerformPendingExpansions();
    ui->textEditor->ClearPendingExpansions();
}
