// How the main window follows the target: the device events it reports in the status bar and
// the console, the PC brought into view, the project's event functions around connects, resets
// and halts, and instruction trace switched on while a window needs it.

#include "gui/main/MainWindow.h"
#include "gui/main/MainWindowForm.h"
#include "gui/main/SessionText.h"

#include "app/ScriptConst.h"
#include "app/SysVar.h"
#include "device/Device.h"
#include "device/ICACHE.h"
#include "device/SemiHost.h"
#include "elf/ElfWrap.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "gui/analysis/TimelineWindow.h"
#include "gui/data/MemoryWindow.h"
#include "gui/data/RegisterWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/MessageBox.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/StatusBar.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/runcontrol/PluginWindow.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "gui/source/DisassemblyWindow.h"
#include "gui/source/SourceWindow.h"
#include "script/Plugin.h"
#include "script/Project.h"
#include "script/TvScript.h"

#include <QDebug>
#include <QDockWidget>
#include <QLineEdit>
#include <QTimer>

using namespace Session;

namespace {

// How long a finished progress stays on the status bar.
constexpr int kProgressHideDelayMs = 250;
// The halted timer after a step, a run-to and any halt not named below.
constexpr int kHaltedDelayMs = 100;

} // namespace

// ---- Project event functions ---------------------------------------------------------------------

int CMainWindow::ExecScriptFunction(int id)
{
    // A project error is named before a pending close when both apply. In either case the function
    // is not run, a warning is logged and -1 is returned.
    const char* refusal = nullptr;
    if (TvScript::HasError())
        refusal = ". Project file contains errors";
    else if (m_closing != 0)
        refusal = ". Project is about to close";
    if (refusal != nullptr) {
        qWarning().noquote() << QStringLiteral("Not executing script function: ") +
                                    TvScript::GetUserFunctionName(id) + QLatin1String(refusal);
        return -1;
    }
    const int result = TvScript::ExecuteUserFunction(id);
    // The call itself can raise an error in the project, so this is checked after every run and
    // not just when the file is loaded.
    ReportProjectError();
    return result;
}

// Does nothing without an error or without a console. Otherwise the console is brought to the
// front and takes the focus, which also keeps ShowPCLocation from moving the focus away while it
// stays there.
void CMainWindow::ReportProjectError()
{
    if (!TvScript::HasError() || m_consoleWindow == nullptr) return;
    if (QDockWidget* dock = m_consoleWindow->GetDock()) {
        dock->show();
        dock->raise();
    }
    m_consoleWindow->setFocus();
    PrintLine(QStringLiteral("Error in project file: ") + TvScript::GetErrorText(), DefaultColour());
}

// ---- Status bar helpers ----------------------------------------------------------------------------

void CMainWindow::SetStatusMessage(const QString& text)
{
    if (m_statusBar != nullptr) m_statusBar->SetStatusMessage(text);
}

void CMainWindow::HideProgressLater()
{
    if (m_statusBar != nullptr) m_statusBar->EndProgress();
}

void CMainWindow::UpdateConnectionStatusText()
{
    if (m_statusBar == nullptr) return;
    CDevice* device = CDevice::GetInstance();
    // A speed set while no target is connected (at start, by a project) names no connection.
    if (!device->IsConnected()) {
        m_statusBar->SetConnectionInfo(QStringLiteral("Disconnected"));
        return;
    }
    // A configured value of 65535 is shown as it stands. For any other, the speed in use is shown,
    // which need not equal the configured one.
    const int configured = device->GetTIFSpeedHz();
    const int speed = configured == 65535 ? 65535 : int(device->GetTIFSpeedInUse());
    m_statusBar->SetConnectionInfo(QStringLiteral("Connected @ ") +
                                   QString::fromLatin1(Util::SpeedToText(speed, true)));
}

// ---- Connection ------------------------------------------------------------------------------------

void CMainWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    // The core is known from the connect on: the instruction cache decodes with its Thumb kind,
    // off the GUI thread (a reader meanwhile finishes the decoding first).
    ICACHE_InitInBackground();
    // Data of an earlier session is dropped before windows and scripts react to the new one.
    ClearInstTraceData();
    ClearCodeProfileData();
    // No repaint of the whole main window: each window repaints what the connect changed in it,
    // the menus, toolbars and docks what the actions changed.
    UpdateActions();
    if (m_consoleWindow != nullptr)
        PrintLine(QStringLiteral("Tarvo: connected to target device"), ProbeColour());
    if (m_statusBar != nullptr) {
        UpdateConnectionStatusText();
        SetStatusMessage(QStringLiteral("Connected"));
    }
    UpdateActions();
    UpdateTabBars();
    UpdateWindowTitle();
    // The plugin hears of the connect before the project's function runs, and both run before the
    // steps of the connection mode below.
    if (Plugin::GetApi().OnTargetConnected != nullptr) Plugin::GetApi().OnTargetConnected();
    ExecScriptFunction(TvScript::kAfterTargetConnect);
    // Compared only after the project's function has run, since that function may change the
    // variable. The switch below goes on with the mode the connect was started with.
    if (int(SysVarValue(VAR_CONNECT_MODE)) != int(mode))
        qCritical("Changing the connection mode while the connection sequence is in progress may lead to "
                  "undefined behaviour.");
    CDevice* device = CDevice::GetInstance();
    switch (mode) {
    case CM_DOWNLOAD_RESET:
        // This start continues in OnDeviceResetDone, whose branch for mode 3 begins the download.
        Reset(RESET_MODES(3));
        break;
    case CM_ATTACH:
        // A core that is already halted gets a halt scheduled too, so the windows pass through the
        // usual halt handling; a running core is left running and only shows progress.
        if (device->IsHalted()) {
            device->ScheduleHalt();
        } else if (m_statusBar != nullptr) {
            m_statusBar->SetProgressMessage(QStringLiteral("CPU running..."));
            m_statusBar->StartProgress(0, 0);
        }
        // The cache commands are scheduled ahead of the trace start, here and in the
        // attach-and-halt case. Keep this order, as the call also clears old trace data.
        ReadIntoTraceCache();
        device->ScheduleStartSimpleInstTrace();
        break;
    case CM_ATTACH_HALT:
        device->ScheduleHalt();
        ReadIntoTraceCache();
        device->ScheduleStartSimpleInstTrace();
        break;
    default:
        break;
    }
    // Started last, for each mode; OnDeviceAboutToDisconnect stops it again.
    m_toolbarUpdateTimer->start(200);
}

void CMainWindow::OnDeviceConnectFailed(CONNECT_MODES mode)
{
    CWindow::OnDeviceConnectFailed(mode);
    SetStatusMessage(QStringLiteral("Tarvo: error connecting to device"));
    PrintLine(QStringLiteral("Connection failed"), ProbeColour());
    UpdateActions();
    UpdateWindowTitle();
}

void CMainWindow::OnDeviceConnectCanceled(CONNECT_MODES mode)
{
    CWindow::OnDeviceConnectCanceled(mode);
    SetStatusMessage(QStringLiteral("Ready"));
    PrintLine(QStringLiteral("Connection aborted"), DefaultColour());
    UpdateActions();
    UpdateWindowTitle();
}

void CMainWindow::OnDeviceDisconnectDone()
{
    CWindow::OnDeviceDisconnectDone();
    CConsoleWindow::GetInstance(this);
    PrintLine(QStringLiteral("Tarvo: disconnected from target device"), ProbeColour());
    if (m_statusBar != nullptr) {
        m_statusBar->SetConnectionInfo(QStringLiteral("Disconnected"));
        SetStatusMessage(QStringLiteral("Ready"));
        HideProgressLater();
    }
    LoadDebugPerspective();
    UpdateActions();
    UpdateWindowTitle();
    // Runs last, when the status bar, layout and actions already show the disconnected state.
    ExecScriptFunction(TvScript::kAfterTargetDisconnect);
}

void CMainWindow::OnDeviceConnectionLost()
{
    CWindow::OnDeviceConnectionLost();
    CDevice* device = CDevice::GetInstance();
    // An ended program needs no question to the user, so the session is closed without one.
    if (device->HasProgramEnded()) {
        // The program ended and the server with it: the session ends as Debug.Stop ends it.
        if (device->IsConnected()) Disconnect();
    } else {
        PrintLine(QStringLiteral("Tarvo: connection to target device lost."), ProbeColour());
        // The connection is tested first, so no message box appears when there is nothing left to
        // disconnect. Any answer other than 1 keeps the session.
        if (device->IsConnected() && MsgBox::TargetConnectionLost() == 1) Disconnect();
    }
    UpdateActions();
    UpdateWindowTitle();
}

void CMainWindow::OnDeviceAboutToDisconnect()
{
    CWindow::OnDeviceAboutToDisconnect();
    // Counterpart of the start at the end of OnDeviceConnectDone.
    m_toolbarUpdateTimer->stop();
}

void CMainWindow::OnDeviceConfigParamChanged(int id, int value)
{
    CWindow::OnDeviceConfigParamChanged(id, value);
    if (id == DCP_DEVICE_INDEX) {
        // While a project is loading, its own list of SVD files must not be replaced by one
        // derived from the device.
        if (m_projectLoading != 0 || m_registerWindow == nullptr) return;
        QStringList files;
        // The project's list is emptied and refilled only when the register window reports a
        // change; otherwise it stays as it is.
        if (m_registerWindow->UpdateCpuSvdFile(files)) {
            CProject* project = CProject::Instance();
            project->ClearSvdFiles();
            for (const QString& file : files)
                project->AddSvdFile(file);
        }
    } else if (id == DCP_SPEED) {
        UpdateConnectionStatusText();
    }
}

void CMainWindow::OnDeviceEndianessChanged(int dataEndian, int instEndian)
{
    CWindow::OnDeviceEndianessChanged(dataEndian, instEndian);
    // Decoded instructions depend on the byte order, so the cache is set up again as after a
    // connect.
    ICACHE_InitInBackground();
}

// ---- Run control -----------------------------------------------------------------------------------

void CMainWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    CWindow::OnDeviceResumeDone(mode);
    // Set again by a halt or a step.
    m_haltShown = false;
    SetStatusMessage(QStringLiteral("CPU running..."));
    if (SysVarValue(PREF_SHOW_PROGBAR_WHILE_RUNNING) == 1 && m_statusBar != nullptr) {
        m_statusBar->SetProgressMessage(QStringLiteral("CPU running..."));
        m_statusBar->StartProgress(0, 0);
    }
    UpdateActions();
}

void CMainWindow::OnDeviceHaltDone(U32 pc, HALT_REASONS reason)
{
    CWindow::OnDeviceHaltDone(pc, reason);
    // The PC is brought into view first; the status text, the actions and the extra actions of a
    // breakpoint follow, so the latter run with the halt already shown.
    ShowPCLocation(pc);
    m_haltShown = true;
    SetStatusMessage(QStringLiteral("CPU halted"));
    HideProgressLater();
    UpdateActions();
    if (m_breakpointWindow != nullptr) m_breakpointWindow->ExecBPExtraActions(pc);
    // Setting the PC arrives here as a halt, though the core did not stop anew. The views follow
    // it, but the halted timer is not started.
    if (reason == HALT_REASON_PC_SET) return;
    const bool atOnce = reason == HALT_REASON_PLAIN || reason == HALT_REASON_BREAKPOINT;
    // Even with a delay of 0 the timer fires only when control is back in the event loop, so this
    // method finishes first.
    m_haltedTimer->start(atOnce ? 0 : kHaltedDelayMs);
}

void CMainWindow::OnDeviceStepped(U32 pc)
{
    CWindow::OnDeviceStepped(pc);
    m_haltShown = true;
    SetStatusMessage(QStringLiteral("CPU halted"));
    HideProgressLater();
    // Starting a running timer restarts it: with steps at 0 ms and 60 ms it fires once, at 160 ms.
    // Quick stepping therefore does not trigger the halt work for each step.
    m_haltedTimer->start(kHaltedDelayMs);
    ShowPCLocation(pc);
    UpdateActions();
}

// Three paths: mode 3 leads on to the download, mode 5 only resets the data windows, and the rest
// also drop trace data, call the project's function and carry out what the mode asks for.
void CMainWindow::OnDeviceResetDone(U32 pc, RESET_MODES mode)
{
    CWindow::OnDeviceResetDone(pc, mode);
    if (int(mode) == 3) {
        // The reset before the download of a download-and-reset start; the download follows it.
        if (SysVarValue(VAR_CONNECT_MODE) == U32(CM_DOWNLOAD_RESET)) {
            // The project's function comes before the download, so what it sets up on the target
            // is in place when the download begins.
            ExecScriptFunction(TvScript::kAfterTargetReset);
            Download(CProject::Instance()->GetProgramFile(), 0, -1);
        }
        // Returns even if the connect mode has changed meanwhile; then no download follows, and
        // the data windows are not reset either.
        return;
    }
    ResetDataWindows();
    if (int(mode) == 5) return;
    ClearInstTraceData();
    ClearCodeProfileData();
    // Called before the core is resumed or run to the break symbol, so the project can still
    // prepare the target while it stands at the reset.
    ExecScriptFunction(TvScript::kAfterTargetReset);
    switch (mode) {
    case RM_RESET_HALT:
        SetStatusMessage(QStringLiteral("Device was reset"));
        break;
    case RM_RESET_AND_RUN:
        Resume();
        break;
    case RM_BREAK_AT_SYMBOL:
        RunToBreakSymbol();
        break;
    default:
        break;
    }
    ShowPCLocation(pc);
    UpdateActions();
}

void CMainWindow::OnDeviceRunToSymbolDone(U32 pc)
{
    CWindow::OnDeviceRunToSymbolDone(pc);
    ResetDataWindows();
    // Focus goes to the source window even if the disassembly had it.
    if (m_sourceWindow != nullptr) m_sourceWindow->setFocus();
}

void CMainWindow::OnTargetHaltedAndTOElapsed()
{
    // Halts before the program has started are not passed on to the project or the plugin.
    if (!CDevice::GetInstance()->IsProgramStarted()) return;
    ExecScriptFunction(TvScript::kAfterTargetHalt);
    for (CWindow* window : m_windows) {
        auto* plugin = qobject_cast<CPluginWindow*>(window);
        // One visible window with plugin id 0 is enough to ask for an update; the loop ends there,
        // so the request is made at most once for a halt.
        if (plugin != nullptr && plugin->GetPluginWindowId() == 0 && plugin->IsVisible()) {
            Plugin::RequestWindowUpdate(0);
            break;
        }
    }
}

// ---- Status messages and progress -------------------------------------------------------------------

void CMainWindow::OnDeviceSetStatusMsg(const char* text)
{
    SetStatusMessage(QString::fromLatin1(text));
}

void CMainWindow::OnDeviceSetProgressMsg(const char* text)
{
    if (m_statusBar != nullptr) m_statusBar->SetProgressMessage(QString::fromLatin1(text));
}

void CMainWindow::OnDeviceStartProgress(int minimum, int maximum)
{
    if (m_statusBar != nullptr) m_statusBar->StartProgress(minimum, maximum);
}

void CMainWindow::OnDeviceEndProgress()
{
    HideProgressLater();
}

void CMainWindow::OnDeviceSetProgressValue(int value)
{
    if (m_statusBar != nullptr) m_statusBar->SetProgressValue(value);
}

void CMainWindow::OnDeviceWPStateChanged()
{
    UpdateActions();
}

void CMainWindow::OnDeviceBPStateChanged()
{
    UpdateActions();
}

// ---- The PC in view -----------------------------------------------------------------------------------

void CMainWindow::ShowPCLocation(U32 pc)
{
    // Decides which view takes the focus, in this order: a terminal waiting for semihosting input,
    // a console in use, the source window, the disassembly. Pending input comes first because the
    // program waits for it.
    if (CSemiHost::GetInstance()->IsInputInProgress()) {
        ui->actionWindowShowTerminal->trigger();
        if (m_terminalWindow != nullptr) m_terminalWindow->SetInputBoxFocus();
        return;
    }
    // Someone typing in the console keeps the focus, and no view is raised.
    if (m_consoleWindow != nullptr && m_consoleWindow->HasFocus()) return;
    // A focused disassembly is kept even where source exists, so stepping by instruction does not
    // jump to the source window.
    const bool disassemblyFocused = m_disassemblyWindow != nullptr && m_disassemblyWindow->HasFocus();
    if (!disassemblyFocused && ElfWrap::HasSrcLocAtAddr(pc) && m_sourceWindow != nullptr) {
        m_sourceWindow->setFocus();
        SetActiveCodeView(m_sourceWindow);
        return;
    }
    // Reached when the disassembly has the focus, the address has no source location or there is
    // no source window.
    ShowDisassemblyWindow(pc);
}

void CMainWindow::ShowDisassemblyWindow(U32 pc)
{
    if (m_disassemblyWindow == nullptr) return;
    QDockWidget* dock = m_disassemblyWindow->GetDock();
    // Only a hidden dock is shown and moved to the PC here; a visible one is just raised and
    // repainted.
    if (dock != nullptr && dock->isHidden()) {
        dock->show();
        dock->raise();
        m_disassemblyWindow->Update(pc);
    }
    if (dock != nullptr) dock->raise();
    // The focus goes to the inner view when there is one, so that keys reach the code and not the
    // window around it.
    QWidget* view = m_disassemblyWindow->centralWidget();
    (view != nullptr ? view : m_disassemblyWindow)->setFocus();
    m_disassemblyWindow->Repaint();
}

// ---- Instruction trace ---------------------------------------------------------------------------------

bool CMainWindow::IsTraceWindowOpen()
{
    // The casts give the three pointers one common type, which the list needs. Null entries are
    // allowed and skipped.
    for (CWindow* window :
         {static_cast<CWindow*>(m_instrTraceWindow), static_cast<CWindow*>(m_codeProfileWindow),
          static_cast<CWindow*>(m_timelineWindow)})
        if (window != nullptr && window->IsOpen()) return true;
    return false;
}

bool CMainWindow::IsCodeProfileInUse()
{
    // Either side bar's execution-count column or the open profile window uses the counts.
    if (m_codeProfileWindow != nullptr) return m_codeProfileWindow->IsActive();
    // Decides only when the profile window does not exist. Otherwise its own answer is final.
    return SYSVAR_IsOn(PREF_SHOW_SRC_CODE_PROFILE) || SYSVAR_IsOn(PREF_SHOW_ASM_CODE_PROFILE);
}

// Brings the device's trace in line with what is open: off when nobody uses it, otherwise on, with
// SWO given up first.
void CMainWindow::UpdateTraceState()
{
    CDevice* device = CDevice::GetInstance();
    DEVICE_JOB job{};
    // With no user left, the collected data goes as well, so a window opened later starts empty.
    if (!IsTraceWindowOpen() && !IsCodeProfileInUse()) {
        ClearInstTraceData();
        ClearCodeProfileData();
        job.type = JT_DISABLE_SIMPLE_TRACE;
        device->ScheduleJob(&job);
        return;
    }
    // SWO gives way to instruction trace, and the user is told in both the console and the
    // terminal.
    if (SysVarValue(VAR_SWO_ENABLED) == 1 && m_terminalWindow != nullptr) {
        const QString text = QStringLiteral("Deactivating SWO trace in favour of instruction trace.");
        PrintLine(text, DefaultColour());
        m_terminalWindow->AddText(QStringLiteral(">> ") + text + QLatin1Char('\n'));
        // Keeps in the terminal window that SWO was on, as the variable itself is cleared next.
        if (!m_terminalWindow->IsRememberedSWO()) m_terminalWindow->SetRememberedSWO(true);
        SYSVAR_SetValue(SYSVAR_GetInfo(VAR_SWO_ENABLED), 0, false);
        // Connected, the stop goes through the device. Otherwise its done handler is called
        // directly, so the terminal reaches its stopped state either way.
        if (device->IsConnected())
            m_terminalWindow->StopSWO();
        else
            m_terminalWindow->OnDeviceStopSWOTraceDone(0xFFFFFFFFu);
        m_terminalWindow->UpdateActions();
    }
    // Also reached when SWO was off from the start.
    job.type = JT_ENABLE_SIMPLE_TRACE;
    device->ScheduleJob(&job);
}

// Schedules one command for each program segment. The old trace data is cleared in any case, even
// when the variable below turns the reading off.
void CMainWindow::ReadIntoTraceCache()
{
    ClearInstTraceData();
    ClearCodeProfileData();
    if (SysVarValue(VAR_TRACE_INIT_ON_ATTACH) != 1) return;
    QMemBlocks segments;
    {
        // The segments are copied out under the lock, which is released before the device is
        // involved, so the ELF data is not held while commands are scheduled.
        QMutexLocker lock(&ElfWrapMutex());
        segments = ElfWrap::GetProgramSegments();
    }
    CDevice* device = CDevice::GetInstance();
    for (const CMemBlock& segment : segments) {
        // A segment at 0x8000000 of size 0x400 gives "ReadIntoTraceCache 0x8000000 0x400". With
        // 32-bit values the text has at most 40 characters, so the cut at 63 removes nothing.
        const QByteArray command =
            QString::asprintf("%s 0x%X 0x%X", "ReadIntoTraceCache", segment.address, segment.size)
                .toLatin1()
                .left(63);
        device->ScheduleExecTarvoCmd(command.constData());
    }
}

// ---- Data windows ----------------------------------------------------------------------------------------

void CMainWindow::ResetDataWindows()
{
    // Tables are reset outright, while memory windows only lose their change marks and are
    // repainted. Windows of other kinds are left alone.
    for (CWindow* window : m_windows) {
        if (auto* table = qobject_cast<CModelViewWindow*>(window)) {
            table->Reset();
        } else if (auto* memory = qobject_cast<CMemoryWindow*>(window)) {
            memory->ClearChangeMarks();
            memory->Repaint();
        }
    }
}
