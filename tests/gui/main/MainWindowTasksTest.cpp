// The Tasks window inside the main window on the simulated target running the demo, with the test
// RTOS plugin loaded by Project.SetOSPlugin: the plugin fills it when it is shown and after each
// halt, and selecting a task that is not running shows that task's registers and call stack.
#include "MainWindowSupport.h"

#include "../../script/plugin/PluginTree.h"
#include "../runcontrol/TaskWindowSupport.h"
#include "device/CallStack.h"
#include "elf/ElfWrap.h"
#include "gui/data/RegisterWindow.h"
#include "gui/framework/DockWindow.h"
#include "gui/runcontrol/CallStackWindow.h"
#include "gui/runcontrol/TaskWindow.h"
#include "script/Plugin.h"

#include <QDockWidget>

namespace {

// The test plugin's tasks (TestPlugin.c): Main runs, Timer is the one selected here.
constexpr U32 kTimerTask = 0x20000300;
constexpr int kTimerRow = 2;
constexpr int kRegisterCount = 17;

class TasksMainTest : public MainWindowCommandsTest
{
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        tree = std::make_unique<CPluginTree>();
        OpenDemoWithSources();
        ConnectHalted();
        window->resize(1100, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        stack = window->findChild<CCallStackWindow*>();
        ASSERT_NE(stack, nullptr);
        ShowDock(stack);

        const QString path = tree->Copy("complete");
        Action::ClearArgs(Action::CMD_ProjSetOSPlugin);
        Action::SetArgList(Action::CMD_ProjSetOSPlugin, {"rtos_complete"});
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "OnActionProjectSetOSPluginTriggered"));
        ASSERT_EQ(Action::GetError(Action::CMD_ProjSetOSPlugin), "");
        state = CPluginTree::StateOf(path);
        ASSERT_NE(state, nullptr);
        tasks = qobject_cast<CTaskWindow*>(window->FindWindow("Tasks"));
        ASSERT_NE(tasks, nullptr);
        // A real plugin's table: every task with its decimal id, the running one marked.
        state->taskTable = 1;
        state->clearFirst = 1;
        qstrcpy(state->runningIcon, "arrow-pc.png");
    }
    void TearDown() override
    {
        MainWindowCommandsTest::TearDown();
        tree.reset();
    }
    void ShowDock(CWindow* shown)
    {
        auto* dock = qobject_cast<QDockWidget*>(shown->parentWidget());
        ASSERT_NE(dock, nullptr);
        dock->show();
        dock->raise();
        ASSERT_TRUE(WaitUntil([&] { return shown->IsOpen(); }));
    }
    // Runs to the address and waits until the halt there has reached the windows.
    void RunToAndSettle(U32 address)
    {
        TargetTest::Run(device->ScheduleRunTo(address));
        ASSERT_TRUE(WaitUntil([&] {
            Drain();
            return device->IsHalted() && !device->IsRunning() && device->GetCurrentPC() == address;
        }));
        WaitIdle();
        Drain();
    }
    QStringList Functions() const
    {
        QStringList names;
        CCallStackDataModel* model = stack->GetCallStackModel();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        return names;
    }
    // Waits until the unwinding after the last event has settled on the functions' start.
    bool StackStartsWith(const QStringList& functions)
    {
        return WaitUntil([&] {
            Drain();
            return Functions().mid(0, functions.size()) == functions;
        });
    }
    void Click(int row) { ClickPluginRow(tasks, row); }
    std::vector<I64> CachedRegisters() const
    {
        std::vector<I64> values;
        for (int i = 0; i < kRegisterCount; ++i)
            values.push_back(device->GetRegCache(i));
        return values;
    }

    std::unique_ptr<CPluginTree> tree;
    TEST_PLUGIN_STATE* state = nullptr;
    CCallStackWindow* stack = nullptr;
    CTaskWindow* tasks = nullptr;
};

TEST_F(TasksMainTest, SelectingATaskShowsItsRegistersAndStackAndTheRunningOneGivesTheCpuBack)
{
    // The timer task's saved state: the CPU's own registers at Leaf's start, called from Middle.
    RunToAndSettle(SymAddr("Leaf"));
    const std::vector<I64> saved = CachedRegisters();
    ASSERT_EQ(U32(saved[CDevice::kRegPC]), SymAddr("Leaf"));
    ASSERT_TRUE(StackStartsWith({"Leaf", "Middle"})) << Functions().join(',').toStdString();
    // R12 stays flagged: the plugin writes it, but does not vouch for it.
    std::vector<I64> expected = saved;
    expected[12] = -1;
    for (int i = 0; i < kRegisterCount; ++i) {
        state->taskRegisters[kTimerRow][i] = U32(saved[size_t(i)]) + (i == 12 ? 0x55u : 0u);
        state->taskRegisterKnown[kTimerRow][i] = i != 12;
    }
    state->useTaskRegisters = 1;

    // The CPU moves on: the running task stands at Top, called from main.
    RunToAndSettle(SymAddr("Top"));
    ASSERT_TRUE(StackStartsWith({"Top", "main"})) << Functions().join(',').toStdString();
    const QStringList cpuFrames = Functions();
    const std::vector<I64> cpu = CachedRegisters();

    // Shown, the window asks the plugin for its tasks.
    const int hiddenUpdates = state->updateCalls;
    ShowDock(tasks);
    ASSERT_TRUE(WaitUntil([&] { return tasks->GetRowCount() == 3; }));
    EXPECT_GT(state->updateCalls, hiddenUpdates);
    EXPECT_EQ(tasks->GetActiveTaskRow(), 0);
    EXPECT_FALSE(tasks->GetIcon(0, 0).isNull());
    EXPECT_EQ(tasks->GetValue(kTimerRow, 0), QString::number(kTimerTask));
    EXPECT_EQ(tasks->GetValue(kTimerRow, 1), "Timer");

    // A halt with the window shown refills it.
    const int updates = state->updateCalls;
    RunToAndSettle(SymAddr("Top"));
    ASSERT_TRUE(WaitUntil([&] { return state->updateCalls > updates; }));
    EXPECT_EQ(tasks->GetRowCount(), 3);
    EXPECT_EQ(tasks->GetColumnCount(), 2);
    ASSERT_TRUE(StackStartsWith(cpuFrames));

    // The plugin made row 1 current on every update; that scheduled nothing.
    CExecStateRecorder recorder;
    EXPECT_EQ(tasks->GetSelectedRow(), -1);
    // The register window shows the core's own registers only while no other task is selected.
    auto* registers = window->findChild<CRegisterWindow*>();
    ASSERT_NE(registers, nullptr);
    EXPECT_TRUE(registers->IsCurrentTaskSelected());
    Click(kTimerRow);
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return !recorder.states.empty();
    }));
    EXPECT_EQ(tasks->GetSelectedRow(), kTimerRow);
    EXPECT_FALSE(registers->IsCurrentTaskSelected());
    EXPECT_FALSE(registers->IsCurrentFrameSelected());
    EXPECT_EQ(U32(state->registerTaskId), kTimerTask);
    EXPECT_STREQ(state->registerCore, "Cortex-M3");
    EXPECT_EQ(recorder.states[0], expected);
    ASSERT_TRUE(StackStartsWith({"Leaf", "Middle"})) << Functions().join(',').toStdString();
    EXPECT_EQ(device->GetRegCache(CDevice::kRegPC), saved[CDevice::kRegPC]);
    EXPECT_EQ(device->GetRegCache(CDevice::kRegSP), saved[CDevice::kRegSP]);
    EXPECT_EQ(device->GetRegCache(14), saved[14]);
    // One job only: the colours the selection wrote did not select again.
    WaitIdle();
    Drain();
    EXPECT_EQ(recorder.states.size(), 1u);

    // The running task's row: the CPU's registers and frames again.
    Click(0);
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return recorder.states.size() == 2;
    }));
    EXPECT_TRUE(recorder.states[1].empty());
    EXPECT_TRUE(registers->IsCurrentTaskSelected());
    ASSERT_TRUE(StackStartsWith(cpuFrames)) << Functions().join(',').toStdString();
    EXPECT_EQ(Functions(), cpuFrames);
    EXPECT_EQ(CachedRegisters()[CDevice::kRegPC], cpu[CDevice::kRegPC]);
    EXPECT_EQ(CachedRegisters()[CDevice::kRegSP], cpu[CDevice::kRegSP]);
    EXPECT_EQ(state->registerCalls, 1);
}

} // namespace
