// The main window following the simulated target: console lines, status texts and progress of a
// session, the halted timer with AfterTargetHalt, where the PC is shown and the trace state.
#include "MainWindowSupport.h"

#include "app/SysVar.h"
#include "device/DeviceEventWorker.h"
#include "device/DeviceEvents.h"
#include "device/SemiHost.h"
#include "elf/ElfWrap.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/Look.h"
#include "gui/framework/StatusBar.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "gui/source/DisassemblyWindow.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceWindow.h"
#include "ui_ConsoleWindow.h"

#include <QDockWidget>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTimer>

namespace {

qint64 g_now = 0;
qint64 TestClock()
{
    return g_now;
}

int g_haltCalls = 0;
int RecordHalt(const U64*, int)
{
    ++g_haltCalls;
    return 0;
}

class MainWindowEventsTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The test delivers the device events itself, one at a time.
        if (auto* worker = window->findChild<CDeviceEventWorker*>()) worker->stop();
        g_now = 1000000;
        CStatusBar::SetClock(TestClock);
        bar = window->GetStatusBar();
        bar->Timer().stop();
        console = window->GetConsoleWindow();
        console->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly)->stop();
        Tick();
    }
    void TearDown() override
    {
        CStatusBar::SetClock(nullptr);
        MainWindowTest::TearDown();
    }

    void Tick(int ms = 200)
    {
        g_now += ms;
        bar->OnTimerTimeout();
    }
    void ShowWindow()
    {
        CMainWindowTestAccess::SkipFirstShow(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    bool ProgressShown() const { return bar->frameProgressBar->isVisibleTo(bar); }

    // Delivers the events one by one, ticking the status bar after each, until the condition holds
    // (30 s at most); the status texts seen on the way, repeats left out.
    QStringList Follow(int scheduled, const std::function<bool(const QStringList&)>& done)
    {
        EXPECT_EQ(scheduled, 0);
        QStringList statuses = {bar->labelStatus->text()};
        const bool reached = QTest::qWaitFor(
            [&] {
                while (CDeviceEventProcess(1) > 0) {
                    Tick();
                    progressSeen = progressSeen || ProgressShown();
                    if (statuses.last() != bar->labelStatus->text()) statuses << bar->labelStatus->text();
                    if (done(statuses)) return true;
                }
                return done(statuses);
            },
            30000);
        EXPECT_TRUE(reached) << statuses.join(" | ").toStdString();
        return statuses;
    }
    QStringList FollowTo(int scheduled, const QString& status)
    {
        return Follow(scheduled, [status](const QStringList& seen) { return seen.contains(status); });
    }
    // Delivers what is left once the device thread has taken its jobs.
    void Settle()
    {
        WaitIdle();
        while (CDeviceEventProcess(1) > 0)
            Tick();
    }

    // The console's lines with their colours since the last call.
    std::vector<std::pair<QString, QRgb>> ConsoleLines() { return TakeConsoleLines(console); }
    bool Printed(const QString& text, QRgb colour)
    {
        for (const auto& [line, c] : ConsoleLines())
            if (line == text) return c == colour;
        return false;
    }

    CStatusBar* bar = nullptr;
    CConsoleWindow* console = nullptr;
    bool progressSeen = false;
};

const QRgb kProbeColour = 0xFF00008B;

// A session on the simulated target, step by step: the status each step reaches, and the console
// line and connection text it leaves.
TEST_F(MainWindowEventsTest, SessionReportsConnectRunHaltStepAndDisconnect)
{
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_CONNECT_MODE), CM_ATTACH_HALT, false);
    // A speed set before any connection (a project's) leaves the bar saying so.
    EXPECT_EQ(bar->labelConnectionInfo->text(), "Disconnected");
    window->OnDeviceConfigParamChanged(DCP_SPEED, 2000);
    Tick();
    EXPECT_EQ(bar->labelConnectionInfo->text(), "Disconnected");
    const auto disconnect = [&] {
        DEVICE_JOB job{};
        job.type = JT_DISCONNECT;
        return device->ScheduleJob(&job);
    };
    const struct
    {
        const char* what;
        std::function<int()> schedule;
        const char* status;
        const char* console;    // "" when none is checked
        const char* connection; // a prefix; "" when not checked
        bool connected;
    } steps[] = {
        {"connect", [&] { return device->ScheduleConnect(CM_ATTACH_HALT); }, "Connected",
         "Tarvo: connected to target device", "Connected @ ", true},
        {"run", [&] { return device->ScheduleContinue(GO_USER); }, "CPU running...", "", "", true},
        {"halt request", [&] { return device->ScheduleHalt(); }, "CPU halted", "", "", true},
        {"step", [&] { return device->ScheduleStepInst(); }, "CPU halted", "", "", true},
        {"reset and halt", [&] { return device->ScheduleReset(RM_RESET_HALT); }, "CPU halted", "", "", true},
        {"read of more than 4000 bytes",
         [&] {
             // The single transfer fails, so the range is read in chunks with the progress shown.
             ProbeCommand("Test.FailNext ReadMemEx");
             progressSeen = false;
             return device->ScheduleReadMem(0x20000000, 8001, 4000, 0, 0);
         },
         "", "", "", true},
        {"disconnect", disconnect, "Ready", "Tarvo: disconnected from target device", "Disconnected", false},
        {"failed connect",
         [&] {
             ProbeCommand("Test.FailNext Connect 2");
             return device->ScheduleConnect(CM_ATTACH_HALT);
         },
         "Tarvo: error connecting to device", "Connection failed", "Disconnected", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // A status that no step sets, so that each step shows its own.
        bar->SetStatusMessage(QStringLiteral("-"));
        Tick();
        ConsoleLines();
        if (*step.status) {
            FollowTo(step.schedule(), QLatin1String(step.status));
        } else {
            Follow(step.schedule(), [&](const QStringList&) { return progressSeen; });
            Settle();
            Tick(300);
            EXPECT_FALSE(ProgressShown());
        }
        EXPECT_EQ(device->IsConnected(), step.connected);
        if (*step.console) {
            EXPECT_TRUE(Printed(QLatin1String(step.console), kProbeColour));
        }
        if (*step.connection) {
            EXPECT_TRUE(bar->labelConnectionInfo->text().startsWith(QLatin1String(step.connection)))
                << bar->labelConnectionInfo->text().toStdString();
        }
        if (step.connected) {
            EXPECT_TRUE(window->GetToolbarUpdateTimer()->isActive());
        }
        Settle();
    }
    // A finished reset job reports the halt right after the reset to each listener, so the reset's
    // own status is only seen with the reset taken alone.
    window->OnDeviceResetDone(device->GetCurrentPC(), RM_RESET_HALT);
    Tick();
    EXPECT_EQ(bar->labelStatus->text(), "Device was reset");
}

TEST_F(MainWindowEventsTest, HaltedTimerByReasonRunsAfterTargetHalt)
{
    ASSERT_EQ(Action::RegisterHandler(Action::CMD_UtilLog, &RecordHalt), 0);
    ASSERT_EQ(TvScript::Parse(
                  "void OnProjectLoad (void) {}\nvoid AfterTargetHalt (void) { Util.Log(\"halt\"); }\n"),
              0);
    ConnectHalted();
    ASSERT_TRUE(device->IsProgramStarted());
    QTimer* timer = window->GetHaltedTimer();
    const U32 pc = device->GetCurrentPC();
    const struct
    {
        const char* what;
        std::function<void()> event;
        int interval; // -1: not started
    } cases[] = {
        {"plain halt", [&] { window->OnDeviceHaltDone(pc, HALT_REASON_PLAIN); }, 0},
        {"halt after SP and PC were set", [&] { window->OnDeviceHaltDone(pc, HALT_REASON_PC_SET); }, -1},
        {"breakpoint", [&] { window->OnDeviceHaltDone(pc, HALT_REASON_BREAKPOINT); }, 0},
        {"run-to", [&] { window->OnDeviceHaltDone(pc, HALT_REASON_RUN_TO); }, 100},
        {"step", [&] { window->OnDeviceStepped(pc); }, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        timer->stop();
        g_haltCalls = 0;
        c.event();
        EXPECT_EQ(timer->isActive(), c.interval >= 0);
        if (c.interval < 0) continue;
        EXPECT_EQ(timer->interval(), c.interval);
        EXPECT_TRUE(WaitUntil([&] { return g_haltCalls == 1; }));
        EXPECT_FALSE(timer->isActive());
    }
    TvScript::Close();
}

// The device thread posts a semihosting call's status before the halt that follows the call, but
// the halt may be delivered first: the posted status must not cover "CPU halted".
TEST_F(MainWindowEventsTest, SemihostingStatusDeliveredAfterTheHaltLeavesCpuHalted)
{
    ConnectHalted();
    const U32 pc = device->GetCurrentPC();
    CSemiHost* semiHost = CSemiHost::GetInstance();
    const auto postSemihostingStatus = [&] {
        QMetaObject::invokeMethod(semiHost, "HandlingInterrupt", Qt::QueuedConnection, Q_ARG(U32, pc),
                                  Q_ARG(U32, 4u));
    };
    const struct
    {
        const char* what;
        std::function<void()> stop; // null: the core goes on running
        const char* status;
    } cases[] = {
        {"still running", nullptr, "Processing Semihosting Request..."},
        {"halt", [&] { window->OnDeviceHaltDone(pc, HALT_REASON_BREAKPOINT); }, "CPU halted"},
        {"step", [&] { window->OnDeviceStepped(pc); }, "CPU halted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window->OnDeviceResumeDone(GO_USER);
        Tick(300);
        postSemihostingStatus();
        if (c.stop) c.stop();
        QCoreApplication::processEvents();
        Tick(300);
        Tick(300);
        EXPECT_EQ(bar->labelStatus->text(), QLatin1String(c.status));
    }
}

TEST_F(MainWindowEventsTest, PCIsShownWhereTheUserIsLooking)
{
    ASSERT_EQ(ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR) + "/demo_cm3.elf"), 0);
    ConnectHalted();
    ShowWindow();
    Tick();
    EXPECT_EQ(bar->labelStatus->text(), "CPU halted");
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("MainWindowFollowingHalt")).isEmpty());
    CSourceWindow* source = window->GetSourceWindow();
    auto* disassembly = window->findChild<CDisassemblyWindow*>();
    ASSERT_NE(disassembly, nullptr);
    const U32 lineAddr =
        U32(ElfWrap::GetSrcLineAddr(ElfWrap::GetFirstSrcLocAtAddr(U32(ElfWrap::GetEntryPoint()))));

    // The console keeps the focus while a command is typed.
    console->GetDock()->show();
    console->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return console->HasFocus(); }));
    window->ShowPCLocation(lineAddr);
    EXPECT_TRUE(console->HasFocus());

    // While the target waits for terminal input, the terminal's input field takes the focus.
    CSemiHostTestAccess::SetPendingInput(4);
    window->ShowPCLocation(lineAddr);
    auto* terminal = window->findChild<CTerminalWindow*>();
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == terminal->GetInputField(); }));
    CSemiHostTestAccess::SetPendingInput(0);

    // A line of source activates the source window; anything else goes to the disassembly.
    source->setFocus();
    window->ShowPCLocation(lineAddr);
    EXPECT_TRUE(source->IsActive());
    window->ShowPCLocation(0x0FFFFFF0);
    EXPECT_FALSE(disassembly->GetDock()->isHidden());
    EXPECT_TRUE(WaitUntil([&] {
        return disassembly->isAncestorOf(QApplication::focusWidget()) ||
               QApplication::focusWidget() == disassembly;
    }));
    ElfWrap::Close();
}

QStringList g_warnings;
void KeepWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg && text.startsWith("Not executing")) g_warnings << text;
}

TEST_F(MainWindowEventsTest, EventFunctionsRefusedWhileTheScriptHasErrorsOrTheWindowCloses)
{
    ASSERT_EQ(Action::RegisterHandler(Action::CMD_UtilLog, &RecordHalt), 0);
    ASSERT_EQ(TvScript::Parse(
                  "void OnProjectLoad (void) {}\nvoid AfterTargetHalt (void) { Util.Log(\"halt\"); }\n"),
              0);
    g_haltCalls = 0;
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(KeepWarning);
    EXPECT_GE(window->ExecScriptFunction(TvScript::kAfterTargetHalt), 0);
    EXPECT_EQ(g_haltCalls, 1);
    EXPECT_EQ(window->ExecScriptFunction(TvScript::kAfterTargetConnect), -2);

    CMainWindowTestAccess::SetClosing(window, true);
    EXPECT_EQ(window->ExecScriptFunction(TvScript::kAfterTargetHalt), -1);
    CMainWindowTestAccess::SetClosing(window, false);

    TvScript::Parse("void OnProjectLoad (void) { }}} int 5 = ;\n");
    ASSERT_TRUE(TvScript::HasError());
    EXPECT_EQ(window->ExecScriptFunction(TvScript::kAfterTargetHalt), -1);
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_haltCalls, 1);
    EXPECT_EQ(g_warnings,
              (QStringList{"Not executing script function: AfterTargetHalt. Project is about to close",
                           "Not executing script function: AfterTargetHalt. Project file contains errors"}));

    // The error is shown in the console, which comes into view.
    ConsoleLines();
    window->ReportProjectError();
    const auto lines = ConsoleLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "Error in project file: " + TvScript::GetErrorText());
    EXPECT_FALSE(console->GetDock()->isHidden());
    TvScript::Close();
}

// Counts the trace switches the device was asked for.
class CTraceJobs : public CDeviceEventListener
{
public:
    void OnDeviceEnableSimpleTraceDone() override { ++enabled; }
    void OnDeviceEnableSimpleTraceFailed() override { ++enabled; }
    void OnDeviceDisableSimpleTraceDone() override { ++disabled; }
    void OnDeviceDisableSimpleTraceFailed() override { ++disabled; }
    int enabled = 0;
    int disabled = 0;
};

TEST_F(MainWindowEventsTest, TraceFollowsTheWindowsThatNeedIt)
{
    ASSERT_EQ(ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR) + "/demo_cm3.elf"), 0);
    ShowWindow();
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_TRACE_INIT_ON_ATTACH), 1, false);
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_CONNECT_MODE), CM_ATTACH_HALT, false);
    CTargetListener commands;
    FollowTo(device->ScheduleConnect(CM_ATTACH_HALT), "Connected");
    Settle();
    QStringList expected;
    for (const CMemBlock& segment : ElfWrap::GetProgramSegments())
        expected << QString::asprintf("ReadIntoTraceCache 0x%X 0x%X", segment.address, segment.size);
    ASSERT_FALSE(expected.isEmpty());
    QStringList sent;
    for (const std::string& call : commands.calls) {
        const QString text = QString::fromStdString(call);
        if (text.contains("ReadIntoTraceCache"))
            sent << text.section('(', 1).section(QRegularExpression("[,)]"), 0, 0);
    }
    EXPECT_EQ(sent, expected);

    // No trace window open: one disable job and the data cleared.
    CTraceJobs jobs;
    window->UpdateTraceState();
    Settle();
    EXPECT_EQ(jobs.disabled, 1);
    EXPECT_EQ(jobs.enabled, 0);

    // A state change in either code view's side bar runs the same update (the wiring is made at the
    // first show, which this fixture skips; the disassembly's side bar comes with its form).
    window->ConnectSelectionSignals();
    window->findChild<CDisassemblyWindow*>()->EnsureForm();
    for (CSideBar* bar :
         {window->GetSourceWindow()->GetSideBar(), window->findChild<CDisassemblyWindow*>()->GetSideBar()}) {
        ASSERT_NE(bar, nullptr);
        emit bar->StateChanged();
    }
    Settle();
    EXPECT_EQ(jobs.disabled, 3);

    // Opening one while SWO is on switches SWO off in favour of instruction trace.
    auto* terminal = window->findChild<CTerminalWindow*>();
    ASSERT_NE(terminal, nullptr);
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_SWO_ENABLED), 1, false);
    window->FindWindow(QStringLiteral("Instruction Trace"))->GetDock()->show();
    ConsoleLines();
    window->UpdateTraceState();
    Settle();
    EXPECT_EQ(jobs.enabled, 1);
    U32 swo = 1;
    EXPECT_EQ(SYSVAR_GetValue(SYSVAR_GetInfo(VAR_SWO_ENABLED), &swo), 0);
    EXPECT_EQ(swo, 0u);
    EXPECT_TRUE(terminal->IsRememberedSWO());
    EXPECT_FALSE(terminal->IsCapturingSWO());
    EXPECT_TRUE(terminal->GetText().contains(">> Deactivating SWO trace in favour of instruction trace."));
    EXPECT_TRUE(
        Printed("Deactivating SWO trace in favour of instruction trace.", Gui::GetTextColor().rgba()));
    ElfWrap::Close();
}

} // namespace
