// Which commands of the main window are available: enabled and shown from the connection and run
// state, the project, the breakpoint counts and the arguments selections have given commands.
#include "gui/main/MainWindow.h"

#include "device/Device.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "gui/main/MainWindowForm.h"
#include "gui/source/SourceWindow.h"
#include "script/Action.h"
#include "script/Project.h"

#include <QToolButton>

namespace {

// What a command's enabled or visible state follows. KEEP leaves the state as it is.
enum ACTION_RULE : U8
{
    KEEP,
    ALWAYS,
    CONNECTED,
    NOT_CONNECTED,
    CONNECTED_HALTED,
    // Reads as false when disconnected, so Halt can be visible yet greyed: with connected and
    // halted both false, NOT_HALTED shows Halt while RUNNING disables it.
    RUNNING, // connected and not halted
    // Ignores the connection. Continue and Halt use HALTED and NOT_HALTED for visibility, so
    // exactly one of the two is shown whatever the connection state.
    HALTED,
    NOT_HALTED,
    // Follows the data stored on the individual action, so two commands in the same row can end up
    // in different states.
    HAS_ARG,
    CONNECTED_HAS_ARG,
    PROJECT_OPEN,
    PROJECT_MODIFIED,
    HAS_BREAKPOINT,
    HAS_DATA_BREAKPOINT,
    CONNECTED_PC_LOCATION
};

// The inputs every rule reads.
struct ACTION_INPUTS
{
    bool connected;
    // False while a halt is still under review, even though the device reports itself halted.
    // Commands then treat the target as running.
    bool halted;
    bool projectOpen;
    bool projectModified;
    bool hasBreakpoint;
    bool hasDataBreakpoint;
    bool pcLocation;
};

// Commands first to last, both included.
struct ACTION_ROW_RULE
{
    // A range follows the numeric order of the command ids. An id inserted between first and last
    // takes on this row's rules, and reordering the ids changes which commands a row covers.
    int first;
    int last;
    ACTION_RULE enabled;
    // Judged separately from enabled, so a command can be shown but greyed, or have one state set
    // here and the other left alone by KEEP.
    ACTION_RULE visible;
};

using namespace Action;

// File and Edit, set before the panels.
constexpr ACTION_ROW_RULE kFileEditRules[] = {
    {CMD_FileNewProject, CMD_FileNewProjectWizard, ALWAYS, ALWAYS},
    {CMD_FileClose, CMD_FileFind, ALWAYS, ALWAYS},
    {CMD_FileSaveProjAs, CMD_FileSaveProjAs, PROJECT_OPEN, ALWAYS},
    {CMD_FileSaveAll, CMD_FileSaveAll, PROJECT_MODIFIED, ALWAYS},
    {CMD_FileExit, CMD_FileExit, ALWAYS, ALWAYS},
    {CMD_EditTarvoSettings, CMD_EditFind, ALWAYS, ALWAYS},
    {CMD_EditDisplayFormat, CMD_EditDisplayFormat, ALWAYS, KEEP},
};

// Debug, set after the panels: the download-and-reset mode stays selectable while connected.
constexpr ACTION_ROW_RULE kDebugRules[] = {
    {CMD_DebugStart, CMD_DebugStart, KEEP, NOT_CONNECTED},
    {CMD_DebugStop, CMD_DebugStop, CONNECTED, CONNECTED},
    {CMD_DebugContinue, CMD_DebugContinue, CONNECTED_HALTED, HALTED},
    {CMD_DebugHalt, CMD_DebugHalt, RUNNING, NOT_HALTED},
    {CMD_DebugStepInto, CMD_DebugStepOut, CONNECTED_HALTED, ALWAYS},
    {CMD_DebugSetNextPC, CMD_DebugRunTo, HAS_ARG, ALWAYS},
    {CMD_DebugSetResetMode, CMD_DebugSetSteppingMode, ALWAYS, ALWAYS},
    {CMD_DebugExec, CMD_DebugExec, ALWAYS, ALWAYS},
    {CMD_DebugConnect, CMD_DebugDownload, ALWAYS, ALWAYS},
    {CMD_DebugDownloadReset, CMD_DebugDownloadReset, ALWAYS, KEEP},
};

// Help to Target, set after the connect panel's visibility.
constexpr ACTION_ROW_RULE kOtherRules[] = {
    {CMD_HelpAbout, CMD_HelpAbout, ALWAYS, ALWAYS},
    {CMD_HelpCommands, CMD_HelpCommands, ALWAYS, ALWAYS},
    {CMD_WindowShowRegisters, CMD_WindowClear, ALWAYS, ALWAYS},
    {CMD_ToolbarShow, CMD_ToolbarShowViews, ALWAYS, ALWAYS},
    {CMD_SetDevice, CMD_SetTarvoScript, ALWAYS, ALWAYS},
    {CMD_ProjAddSvdFile, CMD_ProjAddPathSubstitute, ALWAYS, ALWAYS},
    {CMD_ProjSetBPType, CMD_ProjRelocateSymbols, ALWAYS, ALWAYS},
    {CMD_ViewData, CMD_ViewSource, HAS_ARG, ALWAYS},
    {CMD_ViewDisassembly, CMD_ViewDisassembly, CONNECTED_HAS_ARG, ALWAYS},
    {CMD_ViewCalLGraph, CMD_ViewCalLGraph, HAS_ARG, HAS_ARG},
    {CMD_ViewInstrTrace, CMD_ViewMemory, CONNECTED, CONNECTED},
    {CMD_ViewPC, CMD_ViewPC, CONNECTED, CONNECTED},
    {CMD_ViewLine, CMD_ViewLine, ALWAYS, ALWAYS},
    {CMD_ViewPCLine, CMD_ViewPCLine, CONNECTED, CONNECTED_PC_LOCATION},
    {CMD_ViewNextResult, CMD_ViewPrevResult, ALWAYS, ALWAYS},
    {CMD_SrcViewNextObsvPoint, CMD_SrcViewPrevObsvPoint, ALWAYS, ALWAYS},
    {CMD_Watch, CMD_Watch, HAS_ARG, ALWAYS},
    {CMD_BreakClearAll, CMD_BreakClearAll, HAS_BREAKPOINT, ALWAYS},
    {CMD_BreakClearAllOnData, CMD_BreakClearAllOnData, HAS_DATA_BREAKPOINT, ALWAYS},
    {CMD_BreakSetOnSrc, CMD_BreakDisable, ALWAYS, ALWAYS},
    {CMD_TargetSetReg, CMD_TargetSetAccessWidth, ALWAYS, ALWAYS},
    {CMD_ExecDownload, CMD_ExecDownload, ALWAYS, ALWAYS},
};

// Works only from its arguments, so one set of inputs gives the same answer for the whole pass. A
// rule added to the enum without a case here ends at the final false, which would disable or hide
// its commands.
bool Holds(ACTION_RULE rule, const ACTION_INPUTS& in, bool hasArg)
{
    switch (rule) {
    case ALWAYS:
        return true;
    case CONNECTED:
        return in.connected;
    case NOT_CONNECTED:
        return !in.connected;
    case CONNECTED_HALTED:
        return in.connected && in.halted;
    case RUNNING:
        return in.connected && !in.halted;
    case HALTED:
        return in.halted;
    case NOT_HALTED:
        return !in.halted;
    case HAS_ARG:
        return hasArg;
    case CONNECTED_HAS_ARG:
        return in.connected && hasArg;
    case PROJECT_OPEN:
        return in.projectOpen;
    case PROJECT_MODIFIED:
        // The modified flag counts only while a project is open, so Save All stays disabled after
        // a close even if the flag is still set.
        return in.projectOpen && in.projectModified;
    case HAS_BREAKPOINT:
        return in.hasBreakpoint;
    case HAS_DATA_BREAKPOINT:
        return in.hasDataBreakpoint;
    case CONNECTED_PC_LOCATION:
        return in.connected && in.pcLocation;
    // Apply tests for KEEP before calling, so this case only completes the switch; its false
    // result is not a state to set.
    case KEEP:
        break;
    }
    return false;
}

// The array reference lets the compiler deduce N, so rows can be added to a table without updating
// a count.
template <size_t N> void Apply(const ACTION_ROW_RULE (&rules)[N], const ACTION_INPUTS& in)
{
    for (const ACTION_ROW_RULE& rule : rules) {
        for (int id = rule.first; id <= rule.last; ++id) {
            QAction* action = GetQAction(id);
            // Ids within a range that have no action are skipped, so ranges may span gaps.
            if (!action) continue;
            // A command's argument travels as the action's data.
            const bool hasArg = action->data().isValid();
            // Validity is what counts, not the value: an argument of 0 or an empty string still
            // enables the command. The data is read on each pass, so a changed argument shows only
            // after the next one.
            if (rule.enabled != KEEP) SetEnabled(action, Holds(rule.enabled, in, hasArg));
            if (rule.visible != KEEP) action->setVisible(Holds(rule.visible, in, hasArg));
        }
    }
}

// Sets the command's enabled flag with the action's; actions of no command are skipped.
void EnableCommandAction(QAction* action, bool enable)
{
    // A negative id means the action belongs to no command.
    if (action && GetIdByQAction(action) >= 0) SetEnabled(action, enable);
}

} // namespace

void CMainWindow::UpdateActions()
{
    // Events may reach the window before its form exists.
    if (!connectPanelUi->buttonConnect) return;
    const CDevice* device = CDevice::GetInstance();
    const CProject* project = CProject::Instance();
    // Filled by position, so this list must keep the field order of ACTION_INPUTS; swapping two
    // bools would still compile.
    const ACTION_INPUTS in = {device->IsConnected(),
                              device->IsHalted() && !device->IsHaltUnderReview(),
                              project->IsOpened(),
                              project->IsModified(),
                              device->GetBreakpointCount() > 0,
                              device->GetWatchpointCount() > 0,
                              HasSourcePCLocation()};

    ui->menuFileRecentProjects->menuAction()->setEnabled(!m_recentProjects.isEmpty());
    Apply(kFileEditRules, in);
    // Must run before the Debug rules. When connected, this disables the download-and-reset action
    // and the ALWAYS rule in kDebugRules enables it again; in the opposite order it would stay
    // greyed.
    EnableConnectPanel(!in.connected);
    EnableResetPanel(in.connected);
    Apply(kDebugRules, in);

    connectPanelUi->buttonConnect->setVisible(!in.connected);
    connectPanelUi->buttonConnectMenu->setVisible(!in.connected);
    connectPanelUi->buttonConnect->setDown(false);
    if (m_connectPanelAction) m_connectPanelAction->setVisible(!in.connected);
    ui->menuConnect->menuAction()->setVisible(!in.connected);

    Apply(kOtherRules, in);
}

// UpdateActions passes the opposite flag to EnableResetPanel, so connecting disables this group
// and enables the reset group in the same pass.
void CMainWindow::EnableConnectPanel(bool enable)
{
    connectPanelUi->buttonConnect->setEnabled(enable);
    connectPanelUi->buttonConnectMenu->setEnabled(enable);
    // Clears the pressed look without emitting a click.
    connectPanelUi->buttonConnect->setDown(false);
    for (QAction* action : {ui->menuConnect->menuAction(), ui->actionDebugDownloadReset,
                            ui->actionDebugAttach, ui->actionDebugAttachHalt})
        EnableCommandAction(action, enable);
}

void CMainWindow::EnableResetPanel(bool enable)
{
    resetPanelUi->buttonReset->setEnabled(enable);
    resetPanelUi->buttonResetMenu->setEnabled(enable);
    for (QAction* action : {ui->menuReset->menuAction(), ui->actionDebugResetHalt,
                            ui->actionDebugResetBreakAtSymbol, ui->actionDebugResetRun})
        EnableCommandAction(action, enable);
}

// Sets the pair to what kDebugRules gives for a target that is not halted: Continue hidden and
// disabled, Halt shown and enabled only when connected.
void CMainWindow::UpdateHaltResumeButtons()
{
    // A halt under review passes this check, matching the halted input in UpdateActions. If the
    // two tests differed, the timer and UpdateActions would switch the buttons back and forth.
    const CDevice* device = CDevice::GetInstance();
    // A halt runs UpdateActions itself; this only keeps the pair right while the target runs.
    if (!device->IsDeviceThreadRunning() || (device->IsHalted() && !device->IsHaltUnderReview())) return;
    QAction* resume = Action::GetQAction(Action::CMD_DebugContinue);
    QAction* halt = Action::GetQAction(Action::CMD_DebugHalt);
    if (resume) {
        resume->setVisible(false);
        Action::SetEnabled(resume, false);
    }
    if (halt) {
        halt->setVisible(true);
        Action::SetEnabled(halt, device->IsConnected());
    }
}

void CMainWindow::OnToolbarUpdateTimerTimeout()
{
    UpdateHaltResumeButtons();
    // The code windows show or drop the traced position when the trace selection changes.
    const bool backtrace = CInstrTraceWindow::IsBacktrace();
    // The timer fires repeatedly, so the windows are refreshed only when the value flips, not on
    // each tick.
    if (backtrace == m_lastBacktrace) return;
    // Stored before the refresh, so a nested call during it would see no change and return.
    m_lastBacktrace = backtrace;
    RefreshAllWindows();
}

bool CMainWindow::HasSourcePCLocation() const
{
    // Without a source window there is no location, so the command to view the PC line is hidden
    // even when connected.
    return m_sourceWindow != nullptr && !m_sourceWindow->GetPcLoc().IsNull();
}
