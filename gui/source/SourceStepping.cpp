// Stepping from the source window: a source-level job when the PC is shown on a source row, an
// instruction step when it is shown on an instruction row; and the cursor commands, handed to the
// command table with a location or address text.
#include "gui/source/SourceWindow.h"

#include "device/Device.h"
#include "device/DeviceEvents.h"
#include "gui/source/DisassemblyWindow.h"
#include "gui/source/SourceEditor.h"
#include "script/Action.h"

#include <algorithm>

namespace {

// Source-level steps into and over share this path: the callback announces the step before the job
// is scheduled. The job is zero-initialised, so every field but the type stays zero.
int ScheduleSourceStep(U32 type)
{
    CDeviceAboutToStepCallback();
    DEVICE_JOB job{};
    job.type = type;
    return CDevice::GetInstance()->ScheduleJob(&job);
}

QString AddressText(U64 address)
{
    // Only the digits are made upper case, the prefix is not: 8010 becomes "0x1F4A".
    return QStringLiteral("0x") + QString::number(address, 16).toUpper();
}

} // namespace

// The PC's address is tried first and its source location second. If both give (0, 0), row 0
// decides. A row at or past the end, as in an empty document, counts as no instruction row, so the
// callers take a source step.
bool CSourceWindow::IsPcOnInstructionRow()
{
    CSourceEditor* editor = ui->textEditor;
    QPoint position = editor->GetTextPosOfAddr(m_pcAddr);
    if (position == QPoint(0, 0)) position = editor->GetTextPosOfLoc(m_pcLoc);
    return position.y() < editor->GetRowCount() && !editor->GetLine(position.y()).isText;
}

int CSourceWindow::StepIntoAsync()
{
    if (IsPcOnInstructionRow()) return CDevice::GetInstance()->ScheduleStepInst();
    return ScheduleSourceStep(JT_STEP_INTO);
}

int CSourceWindow::StepOverAsync()
{
    if (IsPcOnInstructionRow()) return CDisassemblyWindow::GetInstance()->StepOverInstAsync();
    return ScheduleSourceStep(JT_STEP_OVER);
}

int CSourceWindow::StepOutAsync()
{
    // Unlike the other two steps, this one does not depend on the kind of row the PC is on.
    return CDevice::GetInstance()->ScheduleStepOut();
}

void CSourceWindow::OnActionSetNextStmntTriggered()
{
    CSourceEditor* editor = ui->textEditor;
    const I64 fileNo = m_currentFileNo;
    const QPoint cursor = editor->GetCursorPos();
    const int line = editor->GetLine(cursor.y()).lineNumber;
    if (fileNo == kNoFile || (fileNo == 0 && line == 0)) return;
    // A negative column would wrap to a huge number in U32, so it is raised to 0 first.
    const CSrcLoc loc(U32(fileNo), U32(line), U32(std::max(cursor.x(), 0)));
    Action::Execute(Action::CMD_DebugSetNextStmnt, loc.ToString());
}

void CSourceWindow::OnActionSetNextPCTriggered()
{
    if (ui->textEditor->GetCursorPos().y() < 0) return;
    const SourceLine& line = ui->textEditor->GetLine(ui->textEditor->GetCursorPos().y());
    // Only an instruction row stands for one exact address; on a text row the command does
    // nothing.
    if (line.isText) return;
    // An address of 0 is handed on as an empty argument, not as "0x0".
    const QString text = line.address != 0 ? AddressText(line.address) : QString();
    Action::Execute(Action::CMD_DebugSetNextPC, text);
}

void CSourceWindow::OnActionRunToCursorTriggered()
{
    if (ui->textEditor->GetCursorPos().y() < 0) return;
    const SourceLine& line = ui->textEditor->GetLine(ui->textEditor->GetCursorPos().y());
    // A source row is sent as a location with column 0, an instruction row as its address, both to
    // the same command.
    if (line.isText) {
        const CSrcLoc loc(U32(m_currentFileNo), U32(line.lineNumber), 0);
        Action::Execute(Action::CMD_DebugRunTo, loc.ToString());
    } else {
        Action::Execute(Action::CMD_DebugRunTo, AddressText(line.address));
    }
}
