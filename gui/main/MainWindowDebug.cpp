// The Debug commands: starting and ending sessions, run control, stepping, moving the PC and the
// session modes. Each slot checks its argument count and the target state, leaves a short error
// with its command when a check fails and otherwise hands the work to a session flow, a code
// view's step or one device job. No slot waits for the target.

#include "gui/main/MainWindow.h"
#include "gui/main/MainWindowForm.h"
#include "gui/main/SessionText.h"

#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "device/Device.h"
#include "device/SemiHost.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapMutex.h"
#include "gui/source/DisassemblyWindow.h"
#include "gui/source/SourceWindow.h"
#include "script/Action.h"
#include "script/Project.h"
#include "script/TvScript.h"

#include <QMenu>
#include <QToolButton>

using namespace Action;

namespace {

// Starting and resetting take two passes: a mode entry first stores its mode, a toolbar button
// stores none, and both then trigger the menu's own action, which alone goes on to the target.
// Commands that move the core share CheckDebugState, which also leaves a result for scripts. Steps
// go through StepBySelection, which picks source or instruction level from the active window and
// the PC. Commands that take a location resolve it under the ELF mutex and then schedule a PC
// write or a run. Starting, continuing and resetting give up a pending semihosting read before
// they proceed.
constexpr const char* kResetModeNames[3] = {"RM_RESET_HALT", "RM_BREAK_AT_SYMBOL", "RM_RESET_AND_RUN"};
// Both tables are indexed by the mode number, and the action arrays in the start and reset slots
// follow the same order. An entry moved in one place has to move in the other too.
constexpr const char* kConnectModeNames[3] = {"CM_DOWNLOAD_RESET", "CM_ATTACH", "CM_ATTACH_HALT"};

// A pending console read of the target is abandoned and a string transfer in progress ends.
void HandOffSemihosting()
{
    CSemiHost::GetInstance()->AbortInterrupt();
}

// The argument as an address (a number, a location or a symbol); negative when it names none.
I64 ResolveAddress(const QString& text)
{
    int kind = -1;
    QMutexLocker lock(&ElfWrapMutex());
    // The 64-bit result leaves room for a negative failure value beside the whole 32-bit address
    // range, so even 0xFFFFFFFF stays distinct from a failure.
    return ElfWrap::ResolveTextToAddr(text, &kind);
}

void WritePc(U32 address)
{
    CDevice* device = CDevice::GetInstance();
    // The write names the PC by the index the device reports for the probe, while reads of the
    // register cache in StepBySelection use kRegPC.
    device->ScheduleWriteReg(device->GetPCProbeIndex(), address);
}

} // namespace

// The flags choose which tests apply, and the first one that fails supplies the message. A target
// that is not connected is thus reported as such even when a halted core was asked for as well.
bool CMainWindow::CheckDebugState(int id, bool connected, bool halted, bool notStepping, bool movesCore)
{
    CDevice* device = CDevice::GetInstance();
    // The result starts at 0 for commands that move the core, and only the exited program turns it
    // into -1. Other refusals are told through the error text.
    if (movesCore) SetResult(id, 0);
    const char* refusal = nullptr;
    if (connected && !device->IsConnected()) {
        refusal = "not connected";
    } else if (movesCore && device->HasProgramEnded()) {
        // The core stays at the exit. Every run command says so in the console, the steps too,
        // and fails a script's call.
        SetResult(id, -1);
        SetError(id, QStringLiteral("The program has exited."));
        return false;
    } else if (halted && !device->IsHalted()) {
        refusal = "program is running";
    } else if (notStepping && device->IsStepInProgress()) {
        refusal = "step in progress";
    }
    if (!refusal) return true;
    // The step commands tell their callers that nothing was started.
    if (notStepping) {
        if (QAction* action = GetQAction(id)) action->setData(0);
    }
    SetError(id, QLatin1String(refusal));
    return false;
}

// ---- Sessions ---------------------------------------------------------------------------------------

void CMainWindow::OnActionDebugStartTriggered()
{
    if (!CheckParamCount(CMD_DebugStart, -1)) return;
    if (CDevice::GetInstance()->IsConnected()) {
        SetError(CMD_DebugStart, QStringLiteral("already connected"));
        return;
    }
    QObject* from = sender();
    QAction* menuAction = ui->menuConnect->menuAction();
    // The button only passes the click on. The menu's action then enters this slot as the sender
    // and takes the path further down.
    if (qobject_cast<QToolButton*>(from)) {
        SetArgList(CMD_DebugStart, {});
        menuAction->trigger();
        return;
    }
    const QAction* modes[3] = {ui->actionDebugDownloadReset, ui->actionDebugAttach,
                               ui->actionDebugAttachHalt};
    // The position in the array is the mode number. The attach action is index 1, so CM_ATTACH is
    // stored through the mode command before the menu's action is triggered, and the second pass
    // reads it back from the session variable.
    for (int mode = 0; mode < 3; ++mode) {
        if (from != modes[mode]) continue;
        Execute(CMD_DebugSetConnectMode, QString::fromLatin1(kConnectModeNames[mode]));
        Trigger(GetIdByQAction(menuAction));
        return;
    }
    if (from != menuAction) return;
    const auto connectMode = CONNECT_MODES(Session::SysVarValue(VAR_CONNECT_MODE));
    // The order of the tests matters: the user is asked only when there is no script error and the
    // project does report file errors. An answer other than 1 ends the start in the same way as a
    // cancelled connection.
    if (!TvScript::HasError() && !CProject::Instance()->GetFileErrors().isEmpty() &&
        ShowProjectFileErrors() != 1) {
        UpdateActions();
        OnDeviceConnectCanceled(connectMode);
        ui->actionDebugDownloadReset->setData(0);
        return;
    }
    HandOffSemihosting();
    // A script's own start function replaces the built-in connection entirely, so connecting is
    // then up to the script.
    if (TvScript::HasUserFunction(TvScript::kDebugStart))
        ExecScriptFunction(TvScript::kDebugStart);
    else
        Connect(connectMode);
}

void CMainWindow::OnActionDebugStopTriggered()
{
    if (!CheckParamCount(CMD_DebugStop, -1) || !CheckDebugState(CMD_DebugStop, true, false, false)) return;
    Disconnect();
}

void CMainWindow::OnActionDebugConnectTriggered()
{
    if (!CheckParamCount(CMD_DebugConnect, -1)) return;
    if (CDevice::GetInstance()->IsConnected()) {
        SetError(CMD_DebugConnect, QStringLiteral("already connected"));
        return;
    }
    // Connects without looking for a start function in the script, so such a function can issue
    // this command without being entered again.
    Connect(CONNECT_MODES(Session::SysVarValue(VAR_CONNECT_MODE)));
}

void CMainWindow::OnActionDebugDisconnectTriggered()
{
    if (!CheckParamCount(CMD_DebugDisconnect, -1) ||
        !CheckDebugState(CMD_DebugDisconnect, true, false, false))
        return;
    Disconnect();
}

void CMainWindow::OnActionDebugDownloadTriggered()
{
    // A download needs a connection but makes no demand on whether the core is halted.
    if (!CheckParamCount(CMD_DebugDownload, -1) || !CheckDebugState(CMD_DebugDownload, true, false, false))
        return;
    Download(CProject::Instance()->GetProgramFile(), 0);
}

// ---- Run control ------------------------------------------------------------------------------------

void CMainWindow::OnActionDebugContinueTriggered()
{
    if (!CheckParamCount(CMD_DebugContinue, -1) ||
        !CheckDebugState(CMD_DebugContinue, true, true, false, true))
        return;
    // This comes after the checks, so a refused continue leaves a pending console read alone.
    HandOffSemihosting();
    Resume();
}

void CMainWindow::OnActionDebugHaltTriggered()
{
    // Halting is asked for without an argument or state check. The braces zero the job's other
    // fields, so only the type carries meaning.
    DEVICE_JOB job{};
    job.type = JT_HALT;
    CDevice::GetInstance()->ScheduleJob(&job);
}

void CMainWindow::OnActionDebugResetTriggered()
{
    if (!CheckParamCount(CMD_DebugReset, -1) || !CheckDebugState(CMD_DebugReset, true, false, false)) return;
    // For a toolbar button or a mode entry this runs on both passes, here and again when the
    // menu's action comes back.
    HandOffSemihosting();
    QObject* from = sender();
    QAction* menuAction = ui->menuReset->menuAction();
    if (qobject_cast<QToolButton*>(from)) {
        Trigger(GetIdByQAction(menuAction));
        return;
    }
    const QAction* modes[3] = {ui->actionDebugResetHalt, ui->actionDebugResetBreakAtSymbol,
                               ui->actionDebugResetRun};
    // For the run entry the index is 2, so RM_RESET_AND_RUN is stored first and the triggered menu
    // action then resets with the mode it reads back.
    for (int mode = 0; mode < 3; ++mode) {
        if (from != modes[mode]) continue;
        Execute(CMD_DebugSetResetMode, QString::fromLatin1(kResetModeNames[mode]));
        Trigger(GetIdByQAction(menuAction));
        return;
    }
    if (from == menuAction) Reset(RESET_MODES(Session::SysVarValue(VAR_RESET_MODE)));
}

// ---- Stepping ---------------------------------------------------------------------------------------

void CMainWindow::StepBySelection(int id)
{
    CDevice* device = CDevice::GetInstance();
    // A negative value from the register cache is raised to 0 before narrowing, as -1 would
    // otherwise become address 0xFFFFFFFF.
    const U32 pc = U32(std::max<I64>(device->GetRegCache(CDevice::kRegPC), 0));
    CSourceWindow* source = m_sourceWindow;
    // Having the source window active is not enough: where the PC has no source location, the step
    // is done on instructions instead. The window is tested for null first, which the later calls
    // depend on.
    const bool sourceLevel = source && source->IsActive() && ElfWrap::HasSrcLocAtAddr(pc);
    if (sourceLevel) {
        if (id == CMD_DebugStepInto)
            source->StepIntoAsync();
        else if (id == CMD_DebugStepOver)
            source->StepOverAsync();
        else
            source->StepOutAsync();
        return;
    }
    // An id other than into or over counts as a step out, here and in the source branch above.
    if (id == CMD_DebugStepInto)
        CDisassemblyWindow::GetInstance()->StepIntoInstAsync();
    else if (id == CMD_DebugStepOver)
        CDisassemblyWindow::GetInstance()->StepOverInstAsync();
    else
        device->ScheduleStepOut();
}

void CMainWindow::OnActionDebugStepIntoTriggered()
{
    if (!CheckParamCount(CMD_DebugStepInto, -1) ||
        !CheckDebugState(CMD_DebugStepInto, true, true, true, true))
        return;
    StepBySelection(CMD_DebugStepInto);
}

void CMainWindow::OnActionDebugStepOverTriggered()
{
    if (!CheckParamCount(CMD_DebugStepOver, -1) ||
        !CheckDebugState(CMD_DebugStepOver, true, true, true, true))
        return;
    StepBySelection(CMD_DebugStepOver);
}

void CMainWindow::OnActionDebugStepOutTriggered()
{
    // Step out does not ask for an idle stepper, so unlike into and over it is not refused because
    // of a step in progress.
    if (!CheckParamCount(CMD_DebugStepOut, -1) || !CheckDebugState(CMD_DebugStepOut, true, true, false, true))
        return;
    StepBySelection(CMD_DebugStepOut);
}

// ---- The PC -----------------------------------------------------------------------------------------

void CMainWindow::OnActionDebugSetNextPCTriggered()
{
    if (!CheckParamCount(CMD_DebugSetNextPC, -1) ||
        !CheckDebugState(CMD_DebugSetNextPC, true, false, false, true))
        return;
    bool ok = false;
    // The text is read in base 16, so 8000 means 0x8000. Symbols and source locations are left to
    // CMD_DebugSetNextStmnt.
    const U32 address = Util::TextToInteger<U32>(GetSingleArg(CMD_DebugSetNextPC), &ok, 16);
    if (!ok) {
        SetError(CMD_DebugSetNextPC, QStringLiteral("invalid parameter"));
        return;
    }
    WritePc(address);
}

void CMainWindow::OnActionDebugSetNextStmntTriggered()
{
    if (!CheckParamCount(CMD_DebugSetNextStmnt, -1) ||
        !CheckDebugState(CMD_DebugSetNextStmnt, true, false, false, true))
        return;
    const I64 address = ResolveAddress(GetSingleArg(CMD_DebugSetNextStmnt));
    // The sign is tested while the value is still 64 bits wide; after the cast a failure would
    // look like an ordinary address.
    if (address < 0) {
        SetError(CMD_DebugSetNextStmnt, QStringLiteral("invalid parameter"));
        return;
    }
    WritePc(U32(address));
}

void CMainWindow::OnActionDebugRunToTriggered()
{
    if (!CheckParamCount(CMD_DebugRunTo, -1) || !CheckDebugState(CMD_DebugRunTo, true, false, false, true))
        return;
    // A run to a function stops where a breakpoint on it would first halt: at whichever of its
    // copies and inlined calls the program reaches first.
    // On a source line it stops where a breakpoint on the line would, at any of its places.
    QList<U32> addresses;
    QSymHandles functions;
    {
        // The lock ends with this block, before the run is scheduled.
        QMutexLocker lock(&ElfWrapMutex());
        addresses = ElfWrap::ResolveTextToBreakAddrs(GetSingleArg(CMD_DebugRunTo), &functions);
    }
    if (addresses.isEmpty()) {
        SetError(CMD_DebugRunTo, QStringLiteral("invalid parameter"));
        return;
    }
    if (addresses.size() > CDevice::kMaxBreakpoints) addresses.resize(CDevice::kMaxBreakpoints);
    // Both lists go to the device with one count, so they are cut to the same length and each
    // address keeps its function.
    functions.resize(addresses.size());
    CDevice::GetInstance()->ScheduleRunTo(U32(addresses.size()), addresses.constData(),
                                          functions.constData());
}

// ---- Modes ------------------------------------------------------------------------------------------

void CMainWindow::ChangeMode(int id, const char* const names[3], int (CMainWindow::*apply)(int))
{
    if (!CheckParamCount(id, -1)) return;
    const int mode = Script::ConstToInt(GetSingleArg(id));
    // Only -1 is refused at this point; another value goes on to the apply method.
    if (mode == -1) {
        SetError(id, QStringLiteral("invalid parameter"));
        return;
    }
    (this->*apply)(mode);
    // The stored argument is rewritten as the constant's name, so a connect mode that evaluates to
    // 1 is kept as CM_ATTACH. The range test guards the three-entry table, and a mode outside it
    // leaves an empty text.
    SetArgs(id, mode >= 0 && mode <= 2 ? QString::fromLatin1(names[mode]) : QString());
}

void CMainWindow::OnActionDebugSetResetModeTriggered()
{
    ChangeMode(CMD_DebugSetResetMode, kResetModeNames, &CMainWindow::SetResetMode);
}

void CMainWindow::OnActionDebugSetConnectModeTriggered()
{
    ChangeMode(CMD_DebugSetConnectMode, kConnectModeNames, &CMainWindow::SetConnectMode);
}

void CMainWindow::OnActionDebugSetSteppingModeTriggered()
{
    if (!CheckParamCount(CMD_DebugSetSteppingMode, -1)) return;
    bool ok = false;
    // Unlike the other two modes this one takes a plain number and no constant's name. Base 0 lets
    // the prefix decide, so 0x10 and 16 are the same value.
    const int mode = Util::TextToInteger<int>(GetSingleArg(CMD_DebugSetSteppingMode), &ok, 0);
    if (!ok) {
        SetError(CMD_DebugSetSteppingMode, QStringLiteral("invalid parameter"));
        return;
    }
    CDevice::GetInstance()->ScheduleSetConfigParam(DCP_RESERVED_13, mode);
}
