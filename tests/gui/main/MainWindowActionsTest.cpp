// Which commands the main window offers in each connection and run state, with a project, with
// breakpoints and with arguments given by selections; F5 and the console on the simulated target.
#include "MainWindowSupport.h"

#include "gui/framework/ConsoleWindow.h"
#include "ui_ConsoleWindow.h"

#include <QTextEdit>
#include <QToolButton>

namespace {

// The first four values double as column numbers into the strings of STATE_ROW, from NOT_CONNECTED
// at 0 to STEPPING at 3, so reordering them changes what every row of the table says. HOST_CALL is
// 4 and has no column; the test that walks the table maps it to RUNNING before it indexes.
enum RunState
{
    NOT_CONNECTED,
    RUNNING,
    HALTED,
    STEPPING,
    // Stopped at a host call that is served and run on from: no halt the windows show.
    HOST_CALL
};

// Runs the body with the device's flags as in the state. The device thread takes no batch
// meanwhile, so it never acts on the made-up connection; the flags are cleared afterwards.
void InState(RunState state, const std::function<void()>& body)
{
    // The lock comes before the first flag is set and is given back after the last one is cleared,
    // so no batch sees a half-made state.
    CDevice* device = CDevice::GetInstance();
    device->LockJobs();
    CDeviceTestAccess::SetConnected(state != NOT_CONNECTED);
    // HALTED and HOST_CALL both raise the halted flag; only the flag on the next line tells them
    // apart. STEPPING is connected and not halted, with the step flag on top.
    CDeviceTestAccess::SetHalted(state == HALTED || state == HOST_CALL);
    CDeviceTestAccess::SetHaltUnderReview(state == HOST_CALL);
    CDeviceTestAccess::SetStepInProgress(state == STEPPING);
    // A failed ASSERT in the body returns from the lambda only, so the resets and the unlock below
    // still run. The body has to return normally for that.
    body();
    // The flags go to false and not back to their earlier values, so a test that needs a real
    // connection makes it after its last InState call.
    CDeviceTestAccess::SetConnected(false);
    CDeviceTestAccess::SetHalted(false);
    CDeviceTestAccess::SetHaltUnderReview(false);
    CDeviceTestAccess::SetStepInProgress(false);
    device->UnlockJobs();
}

// '1' on, '0' off, '-' not looked at; one character per run state in enum order.
struct STATE_ROW
{
    const char* name;
    // Looked up at check time, because the menus' actions can only be reached through the window
    // that the fixture holds.
    std::function<QAction*(CMainWindow*)> action;
    const char* enabled;
    const char* visible;
};

std::function<QAction*(CMainWindow*)> Cmd(int id)
{
    // The id is captured by value, so the returned function stays valid after Cmd has returned.
    // The window is ignored: commands are found by id alone.
    return [id](CMainWindow*) { return Action::GetQAction(id); };
}

// The command's own flag and the QAction's state agree (Qt disables a hidden action by itself).
void ExpectEnabled(QAction* action, bool on)
{
    // For a hidden action only the command's flag below is compared. View.PCLine, for example, is
    // hidden in every column and is still expected to be enabled while connected.
    if (action->isVisible()) {
        EXPECT_EQ(action->isEnabled(), on);
    }
    // An action that belongs to no command has a negative id and is judged by its QAction alone.
    const int id = Action::GetIdByQAction(action);
    if (id >= 0) {
        EXPECT_EQ(Action::IsEnabled(id), on);
    }
}

// Each state is applied once and then compared with a whole column of the table, so a command that
// changes in the wrong state is reported with both the state and its row name.
TEST_F(MainWindowTest, UpdateActionsFollowsConnectionAndRunState)
{
    using namespace Action;
    // Debug.Halt shows how to read a row: "0101" enables it while running and stepping, and "1101"
    // keeps it visible but grey while disconnected and hides it only when halted, where
    // Debug.Continue with "0010" takes its place.
    const STATE_ROW rows[] = {
        {"Debug.Start", Cmd(CMD_DebugStart), "1000", "1000"},
        {"Debug.Stop", Cmd(CMD_DebugStop), "0111", "0111"},
        {"Debug.Continue", Cmd(CMD_DebugContinue), "0010", "0010"},
        {"Debug.Halt", Cmd(CMD_DebugHalt), "0101", "1101"},
        {"Debug.Reset", Cmd(CMD_DebugReset), "0111", "----"},
        {"Debug.StepInto", Cmd(CMD_DebugStepInto), "0010", "1111"},
        {"Debug.StepOver", Cmd(CMD_DebugStepOver), "0010", "1111"},
        {"Debug.StepOut", Cmd(CMD_DebugStepOut), "0010", "1111"},
        {"download and reset", Cmd(CMD_DebugDownloadReset), "1111", "----"},
        {"attach", Cmd(CMD_DebugAttach), "1000", "----"},
        {"attach and halt", Cmd(CMD_DebugAttachHalt), "1000", "----"},
        {"reset and halt", Cmd(CMD_DebugResetHalt), "0111", "----"},
        {"reset and break at symbol", Cmd(CMD_DebugResetBreakAtSymbol), "0111", "----"},
        {"reset and run", Cmd(CMD_DebugResetRun), "0111", "----"},
        {"Debug.Connect", Cmd(CMD_DebugConnect), "1111", "1111"},
        {"Exec.Command", Cmd(CMD_DebugExec), "1111", "1111"},
        {"View.InstrTrace", Cmd(CMD_ViewInstrTrace), "0111", "0111"},
        {"View.PC", Cmd(CMD_ViewPC), "0111", "0111"},
        {"View.PCLine", Cmd(CMD_ViewPCLine), "0111", "0000"},
        {"View.Line", Cmd(CMD_ViewLine), "1111", "1111"},
        {"File.NewProject", Cmd(CMD_FileNewProject), "1111", "1111"},
        {"Edit.Preferences", Cmd(CMD_EditPreferences), "1111", "1111"},
        {"Window.Clear", Cmd(CMD_WindowClear), "1111", "1111"},
        {"Break.SetOnSrc", Cmd(CMD_BreakSetOnSrc), "1111", "1111"},
        {"Exec.Download", Cmd(CMD_ExecDownload), "1111", "1111"},
        {"connect menu", [](CMainWindow* w) { return w->ui->menuConnect->menuAction(); }, "1000", "1000"},
        {"reset menu", [](CMainWindow* w) { return w->ui->menuReset->menuAction(); }, "0111", "----"},
    };
    for (RunState state : {NOT_CONNECTED, RUNNING, HALTED, STEPPING, HOST_CALL}) {
        SCOPED_TRACE(testing::Message() << "run state " << state);
        // The flags are already cleared again when the checks below run. They read what
        // UpdateActions left on the actions, so nothing in between may update them.
        InState(state, [&] { window->UpdateActions(); });
        // A host call's stop leaves the commands as they are while the target runs.
        const int column = state == HOST_CALL ? RUNNING : state;
        for (const STATE_ROW& row : rows) {
            SCOPED_TRACE(row.name);
            QAction* action = row.action(window);
            // Stops the test here, as the checks below use the pointer.
            ASSERT_NE(action, nullptr);
            if (row.enabled[column] != '-') {
                ExpectEnabled(action, row.enabled[column] == '1');
            }
            if (row.visible[column] != '-') {
                EXPECT_EQ(action->isVisible(), row.visible[column] == '1');
            }
        }
        // Taken from the state and not from the column. It comes out the same, since a host call
        // counts as connected just as RUNNING does.
        const bool connected = state != NOT_CONNECTED;
        // isHidden reads the widget's own flag, so these checks do not need the window to be on
        // screen, as isVisible would.
        EXPECT_EQ(window->connectPanelUi->buttonConnect->isHidden(), connected);
        EXPECT_EQ(window->connectPanelUi->buttonConnectMenu->isHidden(), connected);
        EXPECT_EQ(window->connectPanelUi->buttonConnect->isEnabled(), !connected);
        EXPECT_FALSE(window->connectPanelUi->buttonConnect->isDown());
        EXPECT_EQ(window->resetPanelUi->buttonReset->isEnabled(), connected);
        EXPECT_EQ(window->resetPanelUi->buttonResetMenu->isEnabled(), connected);
    }
}

// Everything up to the argument table runs without a connection: the project and the breakpoint
// lists alone must switch these commands.
TEST_F(MainWindowTest, UpdateActionsFollowsProjectBreakpointsAndArguments)
{
    using namespace Action;
    CProject* project = CProject::Instance();
    // A new project has no script yet, so there is a name to save under but nothing for Save All
    // to write. CreateScript below turns that one command on.
    project->New();
    window->UpdateActions();
    ExpectEnabled(Command(CMD_FileSaveProjAs), true);
    ExpectEnabled(Command(CMD_FileSaveAll), false);
    project->CreateScript({});
    ExpectEnabled(Command(CMD_FileSaveAll), true);
    project->New();

    // Both lists must be empty at this point, otherwise the change after the insertions would
    // prove nothing.
    ExpectEnabled(Command(CMD_BreakClearAll), false);
    ExpectEnabled(Command(CMD_BreakClearAllOnData), false);
    WP data;
    data.address = 0x20000004;
    data.state = BP_STATE_ON;
    data.size = 4;
    // Both entries go in with one job on the device. The sum only gives the lambda a value to
    // return; the result is not checked.
    OnDevice(
        [&] { return device->BpListInsert(0x80, BP_STATE_ON, BP_TYPE_ANY) + device->WpListInsert(data); });
    window->UpdateActions();
    ExpectEnabled(Command(CMD_BreakClearAll), true);
    ExpectEnabled(Command(CMD_BreakClearAllOnData), true);
    // The entries are looked up again by address and by record, because the removal takes what the
    // find calls return.
    OnDevice([&] {
        return device->BpListRemove(device->BpListFind(0x80)) +
               device->WpListRemove(device->WpListFind(data));
    });
    window->UpdateActions();
    ExpectEnabled(Command(CMD_BreakClearAll), false);
    ExpectEnabled(Command(CMD_BreakClearAllOnData), false);

    // Commands that need an argument: '1' enabled with it; without it all are off.
    const struct
    {
        // CMD_ViewDisassembly is the one row whose argument is not enough: it needs a connection
        // as well.
        int id;
        bool disconnected;
        bool connected;
    } arguments[] = {
        {CMD_ViewData, true, true},      {CMD_ViewSource, true, true},     {CMD_Watch, true, true},
        {CMD_DebugRunTo, true, true},    {CMD_DebugSetNextPC, true, true}, {CMD_ViewDisassembly, false, true},
        {CMD_ViewCalLGraph, true, true},
    };
    for (bool connected : {false, true}) {
        for (const auto& a : arguments) {
            SCOPED_TRACE(GetCommandName(a.id).toStdString() + (connected ? " connected" : " disconnected"));
            SetArgs(a.id, QStringLiteral("counter"));
            // HALTED stands for connected here, so that commands which need a stopped target are
            // not held back by a running one.
            InState(connected ? HALTED : NOT_CONNECTED, [&] { window->UpdateActions(); });
            ExpectEnabled(Command(a.id), connected ? a.connected : a.disconnected);
            EXPECT_TRUE(Command(a.id)->isVisible());
            // Cleared within the same pass, so the argument cannot reach a later row or another
            // test.
            ClearArgs(a.id);
            InState(connected ? HALTED : NOT_CONNECTED, [&] { window->UpdateActions(); });
            ExpectEnabled(Command(a.id), false);
            // Without an argument CMD_ViewCalLGraph disappears, while the other commands stay
            // visible and grey.
            EXPECT_EQ(Command(a.id)->isVisible(), a.id != CMD_ViewCalLGraph);
        }
    }
}

// While the target runs the toolbar tick keeps Halt offered and Continue hidden.
TEST_F(MainWindowTest, ToolbarTickShowsHaltWhileRunning)
{
    // Starts from the halted pair, with Continue showing, so that the tick has something to
    // change.
    InState(HALTED, [&] { window->UpdateActions(); });
    ASSERT_TRUE(Command(Action::CMD_DebugContinue)->isVisible());
    InState(RUNNING, [&] { window->OnToolbarUpdateTimerTimeout(); });
    EXPECT_FALSE(Command(Action::CMD_DebugContinue)->isVisible());
    ExpectEnabled(Command(Action::CMD_DebugContinue), false);
    EXPECT_TRUE(Command(Action::CMD_DebugHalt)->isVisible());
    ExpectEnabled(Command(Action::CMD_DebugHalt), true);
    // Halted again: the tick leaves the pair to the halt's own update.
    InState(HALTED, [&] { window->OnToolbarUpdateTimerTimeout(); });
    // Still the running pair, although the halted flag was set during the tick: only UpdateActions
    // would bring Continue back, and it has not run since.
    EXPECT_TRUE(Command(Action::CMD_DebugHalt)->isVisible());
    EXPECT_FALSE(Command(Action::CMD_DebugContinue)->isVisible());
}

// Both commands answer to the same key. Qt fires no shortcut of a hidden or disabled action, and
// would trigger neither of two live ones, so the test depends on exactly one of them being offered
// at a time.
TEST_F(MainWindowTest, F5StartsWhenDisconnectedAndContinuesWhenHalted)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Key shortcuts are matched against the active window, so the test goes no further until the
    // window really has the focus.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QSignalSpy start(Command(Action::CMD_DebugStart), &QAction::triggered);
    QSignalSpy resume(Command(Action::CMD_DebugContinue), &QAction::triggered);

    // Offers Start for the disconnected state before the key is pressed.
    window->UpdateActions();
    // The start shows the project's file errors first; cancelled there, it connects nothing.
    if (!CProject::Instance()->GetFileErrors().isEmpty())
        Script().ExpectDialog(QStringLiteral("Project File Errors"),
                              {Answer::Press(QDialogButtonBox::Cancel)});
    QTest::keyClick(window, Qt::Key_F5);
    EXPECT_EQ(start.size(), 1);
    EXPECT_EQ(resume.size(), 0);

    ConnectHalted();
    ASSERT_TRUE(device->IsHalted());
    QTest::keyClick(window, Qt::Key_F5);
    // The spies count from their creation: start staying at 1 means that the second press did not
    // start again.
    EXPECT_EQ(start.size(), 1);
    EXPECT_EQ(resume.size(), 1);
    EXPECT_TRUE(Command(Action::CMD_DebugContinue)->isVisible());
    EXPECT_FALSE(Command(Action::CMD_DebugHalt)->isVisible());
    EXPECT_FALSE(window->connectPanelUi->buttonConnect->isVisible());
    // The toolbars lay their buttons out again on posted events.
    QCoreApplication::processEvents();
    // An empty name means that no picture was written.
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("MainWindowHalted")).isEmpty());
}

TEST_F(MainWindowTest, DisabledCommandTypedInTheConsoleSaysSo)
{
    // Without a connection Debug.Stop is off. The assertion after it holds that precondition,
    // since an enabled command would really run.
    window->UpdateActions();
    ASSERT_FALSE(Action::IsEnabled(Action::CMD_DebugStop));
    CConsoleWindow* console = window->GetConsoleWindow();
    QSignalSpy stop(Command(Action::CMD_DebugStop), &QAction::triggered);
    // A refused command returns 2, and the spy shows that its action was not triggered on the way.
    EXPECT_EQ(console->ExecuteCommand(QStringLiteral("Debug.Stop")), 2);
    EXPECT_EQ(stop.size(), 0);
    // Polled and not read at once, so the check holds whether the text is written during the call
    // or afterwards.
    EXPECT_TRUE(WaitUntil([&] {
        return console->ui->textEditor->toPlainText().contains(
            QStringLiteral("Debug.Stop: Command disabled"));
    }));
}

} // namespace
