// The steps of a debug session: connect, reset, download, then halt, run to the break symbol or
// run. Each step only schedules device jobs or runs a project event function; the device events
// (MainWindowEvents.cpp) carry the chain on.

#include "gui/main/MainWindow.h"
#include "gui/main/MainWindowForm.h"
#include "gui/main/SessionText.h"
#include "ui_ConnectPanel.h"
#include "ui_ResetPanel.h"

#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "device/DeviceEvents.h"
#include "device/ICACHE.h"
#include "elf/ElfWrap.h"
#include "files/FileWorker.h"
#include "gui/data/MemoryWindow.h"
#include "gui/dialogs/WarningsDialog.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/StatusBar.h"
#include "script/Action.h"
#include "script/Plugin.h"
#include "script/Project.h"
#include "script/TvScript.h"
#include "ui_WarningsDialog.h"

#include <QDebug>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>

using namespace Session;

namespace {

// The flags of a download's write job: the device brackets the writes with the probe's begin and
// end of download; with 0x10 it also halts a running core for them and resumes it afterwards.
constexpr U32 kWriteDownload = 0x20;
constexpr U32 kWriteHaltForDownload = 0x10;
// As the configured speed, this value makes GetDownloadChunkSize ignore the measured speed.
constexpr int kAdaptiveSpeed = 65535;

} // namespace

// ---- Connect and disconnect ---------------------------------------------------------------------

void CMainWindow::Connect(CONNECT_MODES mode)
{
    CDevice* device = CDevice::GetInstance();
    if (device->IsConnected()) return;
    // A refusal ends the connect here, before any script function has run.
    if (!ConfirmProbeScriptTrust()) return;
    SetStatusMessage(QStringLiteral("Connecting..."));
    UpdateTraceState();
    ExecScriptFunction(TvScript::kBeforeTargetConnect);
    // A project's own connect function replaces the device's connect job. On that path the mode
    // argument is not used; VAR_CONNECT_MODE is read after the script, so a change the script
    // makes to it counts.
    if (!TvScript::HasUserFunction(TvScript::kTargetConnect)) {
        device->ScheduleConnect(mode);
        return;
    }
    qDebug("Executing Script Function SF_TARGET_CONNECT");
    // The mute covers just the script call, and must be lifted again before the device is asked to
    // report the finished connection.
    device->SetJobEventMuted(JT_CONNECT, true);
    ExecScriptFunction(TvScript::kTargetConnect);
    device->SetJobEventMuted(JT_CONNECT, false);
    // The device finishes the connection the script made and reports it with this mode.
    device->SetPendingConnectMode(int(SysVarValue(VAR_CONNECT_MODE)));
    if (Plugin::GetApi().OnTargetConnected != nullptr) Plugin::GetApi().OnTargetConnected();
}

void CMainWindow::Disconnect()
{
    CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected()) return;
    // The script function, the plugin and the callback are all called before the disconnect job is
    // scheduled, while the device still counts as connected.
    ExecScriptFunction(TvScript::kBeforeTargetDisconnect);
    if (Plugin::GetApi().OnBeforeDisconnect != nullptr) Plugin::GetApi().OnBeforeDisconnect();
    CDeviceAboutToDisconnectCallback();
    DEVICE_JOB job{};
    job.type = JT_DISCONNECT;
    device->ScheduleJob(&job);
}

// ---- Reset and run ---------------------------------------------------------------------------------

void CMainWindow::Reset(RESET_MODES mode)
{
    CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected()) return;
    SetStatusMessage(QStringLiteral("Resetting Device..."));
    ExecScriptFunction(TvScript::kBeforeTargetReset);
    if (!TvScript::HasUserFunction(TvScript::kTargetReset)) {
        device->ScheduleReset(mode);
        return;
    }
    // Both events are muted before the halt is scheduled, so that neither this halt nor the
    // script's own reset steps are taken for the end of the reset.
    device->SetJobEventMuted(JT_RESET, true);
    device->SetJobEventMuted(JT_HALT, true);
    device->ScheduleHalt();
    ExecScriptFunction(TvScript::kTargetReset);
    // After the script, mode 3 is passed on as it is; any other mode gives way to the current
    // value of VAR_RESET_MODE.
    device->SetJobEventMuted(JT_RESET, false);
    device->SetJobEventMuted(JT_HALT, false);
    // The device finishes the script's reset and reports it with this mode.
    device->SetPendingResetMode(int(mode) == 3 ? 3 : int(SysVarValue(VAR_RESET_MODE)));
}

void CMainWindow::Resume()
{
    CDevice* device = CDevice::GetInstance();
    // Only a halted core is resumed; on a running one the script function is not called either.
    if (!device->IsConnected() || !device->IsHalted()) return;
    ExecScriptFunction(TvScript::kBeforeTargetResume);
    device->ScheduleContinue(GO_USER);
}

// Returns -1 when nothing was scheduled, because there is no connection or no break address.
// FinishDownload then halts the core instead. 0 means the run was scheduled, not that the symbol
// was reached.
int CMainWindow::RunToBreakSymbol()
{
    CDevice* device = CDevice::GetInstance();
    // The parameter is stored as an int, so a stored -1 reads here as 0xFFFFFFFF, which means no
    // address.
    const U32 address = U32(device->GetConfigParam(DCP_BREAK_AT_SYMBOL_ADDR));
    if (!device->IsConnected() || address == 0xFFFFFFFF) return -1;
    if (device->IsRunning()) device->ScheduleHalt();
    // As a breakpoint on the symbol's function: the stop shows that function.
    U64 named = 0;
    {
        // The lock covers the lookup only and is released before the run is scheduled.
        QMutexLocker lock(&ElfWrapMutex());
        named = ElfWrap::GetFuncAtAddr(address, true);
    }
    device->ScheduleRunTo(1, &address, named != 0 ? &named : nullptr);
    return 0;
}

// The symbol goes through three stages: its own address, then the address where a breakpoint on it
// would stop, or the program's entry point if no such symbol exists. The result is stored for
// RunToBreakSymbol to read later.
void CMainWindow::SetBreakSymbolAddress(const QString& symbol)
{
    I64 address = -1;
    {
        QMutexLocker lock(&ElfWrapMutex());
        const ELF_SYM_HANDLE handle = ElfWrap::FindSymbolByName(symbol, true, true, true, true);
        if (handle != 0) address = ElfWrap::GetSymAddress(handle);
        // A function stops where a breakpoint on it would (past an unoptimised prologue).
        if (address >= 0) address = ElfWrap::GetFuncBreakAddr(U32(address));
        // The fallback depends on the handle, not the address: a symbol that exists but has no
        // address keeps -1, which is stored as 0xFFFFFFFF and makes RunToBreakSymbol return -1.
        if (handle == 0) address = ElfWrap::GetEntryPoint();
    }
    CDevice::GetInstance()->ScheduleSetConfigParam(DCP_BREAK_AT_SYMBOL_ADDR, int(U32(address)));
}

// ---- Download ---------------------------------------------------------------------------------------

void CMainWindow::Download(const QString& path, int kind, I64 address)
{
    // Kinds 1 and 2 need a file. Kind 0 may come without one and then goes straight to the steps
    // that follow a download.
    if ((kind == 1 || kind == 2) && path.isEmpty()) return;
    CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected()) return;
    // Has to be set before loading starts, since OnDownloadDone chooses the next step by it when
    // the device reports the end.
    m_downloadKind = kind;
    SetStatusMessage(QStringLiteral("Writing Memory..."));
    TvFile::CFileWorker* loader = TvFile::CFileWorker::GetInstance();
    // The loader's FileLoaded reaches OnDataFileLoaded before LoadFile returns.
    if (kind == 2) {
        // Kind 2 is loaded without the script function that runs before the other downloads.
        loader->LoadFile(path, address, true);
        return;
    }
    ExecScriptFunction(TvScript::kBeforeTargetDownload);
    // Only kind 0 can be replaced by the project's download function. Its result is read directly
    // after the call, as the end event is muted: a negative value is a failure, anything else
    // continues the session.
    if (kind == 0 && TvScript::HasUserFunction(TvScript::kTargetDownload)) {
        device->SetJobEventMuted(JT_END_DOWNLOAD, true);
        ExecScriptFunction(TvScript::kTargetDownload);
        device->SetJobEventMuted(JT_END_DOWNLOAD, false);
        const int result = device->GetDownloadResult();
        if (result < 0)
            OnDownloadFailed(result);
        else
            FinishDownload();
        return;
    }
    if (kind == 0 && path.isEmpty()) {
        ICACHE_Init();
        FinishDownload();
        return;
    }
    loader->LoadFile(path, address, true);
}

// The limits are inclusive: a measured 50000 gives 8000, 50001 gives 16000 and 500000 gives 32000.
// Above that the chunk is the largest U32 value, which sets no practical limit.
U32 CMainWindow::GetDownloadChunkSize(int configuredSpeed, int measuredSpeed)
{
    if (configuredSpeed == kAdaptiveSpeed) return 16000;
    if (measuredSpeed <= 50000) return 8000;
    if (measuredSpeed <= 100000) return 16000;
    if (measuredSpeed <= 500000) return 32000;
    return 0xFFFFFFFF;
}

void CMainWindow::OnDataFileLoaded(QString path, I64 address, QList<CMemBlock> blocks)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("bin"), Qt::CaseInsensitive) == 0) {
        // Must come before the calls to first() below, which need a list that is not empty.
        if (blocks.isEmpty()) return;
        // A raw binary needs a place to go: the program file's is the project's load address.
        if (path == CProject::Instance()->GetProgramFile())
            address = CProject::Instance()->GetBinLoadAddress();
        // A raw binary that still has no address is dropped here, with nothing written and no end
        // job scheduled.
        if (address < 0) return;
        // Both addresses of the block are set, and only on the first block.
        blocks.first().address = U32(address);
        blocks.first().virtAddress = U32(address);
    }
    CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected()) return;
    const U32 chunk = GetDownloadChunkSize(device->GetTIFSpeedHz(), int(device->GetTIFSpeedInUse()));
    m_dataFileBlocks.clear();
    // The flags are 0x20 if memory can be accessed while the core runs, else 0x30, which adds the
    // halt.
    const U32 flags =
        device->CanAccessMemWhileRunning() ? kWriteDownload : kWriteDownload | kWriteHaltForDownload;
    const QByteArray text = path.toLocal8Bit();
    CMemoryWindow* memory = m_memoryWindows[0];
    // The first memory window does the writing for every kind of download; if it is missing, that
    // counts as a failed write. An empty block list is no failure and still gets its end job.
    const bool written = memory != nullptr && memory->WriteMemBlocks(blocks, chunk, flags) == 0;
    // A write or end job the full ring refused leaves no end event to wait for.
    if (!written && !blocks.isEmpty()) {
        OnDownloadFailed(-1);
        return;
    }
    // Scheduled after the writes, so that its event, which carries the chain on, marks the end of
    // them all.
    if (device->ScheduleEndDownload(text.constData()) != 0) {
        OnDownloadFailed(-1);
        return;
    }
    // The ranges just written are requested through the data provider, in chunks of the same size,
    // only once the end job has been accepted.
    CDeviceDataProvider* cache = CDeviceDataProvider::GetInstance();
    for (const CMemBlock& block : blocks)
        cache->ReadMemEx(this, block.address, block.size, chunk, 0, 0);
}

void CMainWindow::OnDeviceEndDownloadDone(const char* path)
{
    // A null path becomes an empty text, which OnDownloadDone(QString) ignores, so such an event
    // does not move the session on.
    OnDownloadDone(QString::fromLocal8Bit(path != nullptr ? path : ""));
}

void CMainWindow::OnDeviceEndDownloadFailed(const char*, int error)
{
    OnDownloadFailed(error);
}

void CMainWindow::OnDownloadDone(QString path)
{
    if (path.isEmpty()) return;
    SetStatusMessage(QStringLiteral("Download Complete."));
    OnDownloadDone();
}

// Kind 0 goes on with the session, kind 1 only runs the project's function for after a download,
// and kind 2 has no further step.
void CMainWindow::OnDownloadDone()
{
    switch (m_downloadKind) {
    case 0:
        FinishDownload();
        break;
    case 1:
        if (TvScript::HasUserFunction(TvScript::kAfterTargetDownload))
            ExecScriptFunction(TvScript::kAfterTargetDownload);
        break;
    default:
        break;
    }
}

// Codes outside -1 to -4 give an empty text.
QString CMainWindow::GetDownloadErrorText(int code)
{
    switch (code) {
    case -1:
        return QStringLiteral("Tarvo reports an unspecified error");
    case -2:
        return QStringLiteral("error during compare phase");
    case -3:
        return QStringLiteral("error during program/erase phase");
    case -4:
        return QStringLiteral("error during verification phase");
    default:
        return QString();
    }
}

void CMainWindow::OnDownloadFailed(int error)
{
    // The variable decides only whether the failure is shown. The chain goes on in both cases, so
    // a failed kind 0 download still reaches FinishDownload, after the dialog if there was one.
    if (SysVarValue(VAR_VERIFY_DOWNLOAD) != 0) {
        SetStatusMessage(QStringLiteral("Download Failed."));
        PrintLine(GetDownloadErrorText(error), DefaultColour());
        ShowDownloadError(error);
    }
    OnDownloadDone();
}

void CMainWindow::FinishDownload()
{
    CDevice* device = CDevice::GetInstance();
    // A project function that runs after the download takes over setting SP and PC, so the device
    // is then not asked to do it.
    const bool setsPC = !TvScript::HasUserFunction(TvScript::kAfterTargetDownload);
    if (!setsPC) {
        ExecScriptFunction(TvScript::kAfterTargetDownload);
    } else {
        // The device sets SP and PC, on the stopped core, before it takes any job scheduled after
        // this request.
        device->RequestInitSPandPC();
    }
    // Old trace and profile data is cleared before the job that starts the trace is scheduled.
    ClearInstTraceData();
    ClearCodeProfileData();
    DEVICE_JOB job{};
    job.type = JT_START_SIMPLE_TRACE;
    device->ScheduleJob(&job);
    // Only a session that downloads and resets decides here how the core goes on; in the other
    // connect modes it is left as it is.
    if (SysVarValue(VAR_CONNECT_MODE) == U32(CM_DOWNLOAD_RESET)) {
        switch (SysVarValue(VAR_RESET_MODE)) {
        case RM_BREAK_AT_SYMBOL: {
            const int result = RunToBreakSymbol();
            device->SetProgramStarted(true);
            // Without a break address to run to, the core is halted instead.
            if (result == -1) device->ScheduleHalt();
            break;
        }
        case RM_RESET_AND_RUN:
            device->SetProgramStarted(true);
            // A core that still runs now stops for its new SP and PC, so it is resumed in any case
            // (a continue of a running core changes nothing).
            if (setsPC) {
                // Resume() would not do here: it returns at once if the core is still running,
                // although the pending SP and PC request is going to stop it.
                ExecScriptFunction(TvScript::kBeforeTargetResume);
                device->ScheduleContinue(GO_USER);
            } else {
                // The script may have left the core running, and Resume() then does nothing.
                Resume();
            }
            break;
        case RM_RESET_HALT:
            device->SetProgramStarted(true);
            device->ScheduleHalt();
            break;
        default:
            break;
        }
    }
    // Runs for every connect and reset mode, after the jobs above have been scheduled.
    ResetDataWindows();
}

// ---- Warning reports -----------------------------------------------------------------------------------

int CMainWindow::RunWarningsDialog(CWarningsDialog* dialog)
{
    dialog->move(dialog->GetCenteredPos());
    // The dialog runs to its end here, so the callers can keep it on their stack and return the
    // result.
    Prompt::ExecDialog(dialog);
    return dialog->GetResult();
}

int CMainWindow::ShowProjectFileErrors()
{
    CWarningsDialog dialog(this);
    for (const QString& error : CProject::Instance()->GetFileErrors())
        dialog.AddWarning(error);
    dialog.ui->buttonBox->setStandardButtons(QDialogButtonBox::Open | QDialogButtonBox::Ignore |
                                             QDialogButtonBox::Cancel);
    // Ignore is the default, so pressing Enter carries on despite the errors.
    dialog.ui->buttonBox->button(QDialogButtonBox::Ignore)->setDefault(true);
    dialog.UpdateButtons();
    dialog.ui->labelAbove->setText(QStringLiteral("The project file contains errors:"));
    dialog.ui->labelBelow->setText(QStringLiteral("Some debugging features might be disabled."));
    dialog.setWindowTitle(QStringLiteral("Project File Errors"));
    return RunWarningsDialog(&dialog);
}

int CMainWindow::ShowDownloadError(int code)
{
    CWarningsDialog dialog(this);
    dialog.AddWarning(GetDownloadErrorText(code));
    dialog.ui->buttonBox->setStandardButtons(QDialogButtonBox::Ok);
    dialog.UpdateButtons();
    dialog.ui->labelAbove->setText(QStringLiteral("The data file was not downloaded correctly."));
    dialog.ui->labelBelow->setText(QStringLiteral("It is recommended to restart the debug session or to "
                                                  "download\nthe program file manually using command "
                                                  "File.Download"));
    dialog.setWindowTitle(QStringLiteral("Unsuccessfull Data Download"));
    return RunWarningsDialog(&dialog);
}

// ---- Modes -----------------------------------------------------------------------------------------------

namespace {

// The panel's big button takes the mode action's look, with the command's shortcut.
void ShowModeOnButton(QToolButton* button, const QAction* mode, int command)
{
    // A command with a shortcut has it added in brackets: the tool tip "Reset" with the shortcut
    // F4 would read "Reset (F4)".
    const QString shortcut = Action::GetShortcut(command);
    // A mode action the form gives no icon leaves the button's own.
    if (!mode->icon().isNull()) button->setIcon(mode->icon());
    button->setToolTip(shortcut.isEmpty()
                           ? mode->toolTip()
                           : mode->toolTip() + QStringLiteral(" (") + shortcut + QLatin1Char(')'));
    button->setStatusTip(mode->statusTip());
}

} // namespace

int CMainWindow::SetResetMode(int mode)
{
    // The mode is used as an index into the three actions below, so anything outside 0 to 2 is
    // refused with 0 and changes nothing. Mode 3, which Reset() accepts, cannot be stored here.
    if (mode < 0 || mode > 2) return 0;
    // The order is the meaning of the mode number: 0 halts, 1 breaks at the symbol, 2 runs.
    const QAction* actions[] = {ui->actionDebugResetHalt, ui->actionDebugResetBreakAtSymbol,
                                ui->actionDebugResetRun};
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_RESET_MODE), U32(mode), false);
    ShowModeOnButton(resetPanelUi->buttonReset, actions[mode], Action::CMD_DebugReset);
    return 1;
}

// Works like SetResetMode, for the connect button: 0 is download and reset, 1 attach, 2 attach and
// halt. Returns 1 if the mode was taken and 0 if it was out of range.
int CMainWindow::SetConnectMode(int mode)
{
    if (mode < 0 || mode > 2) return 0;
    const QAction* actions[] = {ui->actionDebugDownloadReset, ui->actionDebugAttach,
                                ui->actionDebugAttachHalt};
    // FinishDownload reads this variable again after a download, so a change made during a session
    // affects how that session goes on.
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_CONNECT_MODE), U32(mode), false);
    ShowModeOnButton(connectPanelUi->buttonConnect, actions[mode], Action::CMD_DebugStart);
    return 1;
}
