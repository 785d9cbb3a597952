// The task window's selection on the simulated target with the demo halted at main: the registers
// the test RTOS plugin saved for a task become the execution state, those it does not know arrive
// as -1, and without the plugin's register function every register does.
#include "TaskWindowSupport.h"

#include "device/RunHaltSupport.h"
#include "gui/runcontrol/TaskWindow.h"
#include "script/Plugin.h"
#include "script/plugin/PluginTree.h"

#include <QMainWindow>

#include <memory>

namespace {

// The test plugin's task ids (TestPlugin.c), as decimal texts in the rows.
constexpr U32 kTestMainTask = 0x20000100;
constexpr U32 kTestTimerTask = 0x20000300;

class TaskWindowOnTarget : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        StartAtMain(listener);
        host = std::make_unique<QMainWindow>();
        tasks = new CTaskWindow(host.get());
        host->setCentralWidget(tasks);
        host->resize(400, 200);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    void TearDown() override
    {
        host.reset();
        tree.reset();
        RunHaltTest::TearDown();
    }
    // The rows a plugin gives: the running task first, marked.
    void FillTasks()
    {
        tasks->Invoke("AddColumn", "Id");
        tasks->Invoke("AddColumn", "Name");
        const std::pair<U32, const char*> rows[] = {
            {kTestMainTask, "Main"}, {0x20000200, "Idle"}, {kTestTimerTask, "Timer"}};
        for (int row = 0; row < 3; ++row) {
            tasks->Invoke("AddRow");
            tasks->Invoke("SetValue", row, 0, QString::number(rows[row].first));
            tasks->Invoke("SetValue", row, 1, rows[row].second);
        }
        tasks->Invoke("SetIcon", 0, 0, "arrow-pc.png");
    }
    void Click(int row) { ClickPluginRow(tasks, row); }
    // The execution state the selection scheduled, once the device took it.
    std::vector<I64> NextState()
    {
        const size_t before = states.states.size();
        WaitIdle();
        EXPECT_TRUE(WaitFor([&] { return states.states.size() > before; }));
        return states.states.empty() ? std::vector<I64>() : states.states.back();
    }

    CRunListener listener;
    CExecStateRecorder states;
    std::unique_ptr<CPluginTree> tree;
    std::unique_ptr<QMainWindow> host;
    CTaskWindow* tasks = nullptr;
};

TEST_F(TaskWindowOnTarget, WithoutTheRegisterFunctionEveryRegisterIsUnknown)
{
    ASSERT_EQ(Plugin::GetApi().GetTaskRegisters, nullptr);
    FillTasks();
    Click(2);
    EXPECT_EQ(NextState(), std::vector<I64>(17, -1));
    // The running task's row gives the CPU's registers back.
    Click(0);
    EXPECT_EQ(NextState(), std::vector<I64>());
    EXPECT_EQ(states.states.size(), 2u);
}

TEST_F(TaskWindowOnTarget, PluginRegistersOfTheTaskBecomeTheExecutionState)
{
    tree = std::make_unique<CPluginTree>();
    const QString path = tree->Copy("complete");
    ASSERT_TRUE(Plugin::Load(path)) << Plugin::GetLastError().toStdString();
    TEST_PLUGIN_STATE* state = CPluginTree::StateOf(path);
    ASSERT_NE(state, nullptr);
    state->useTaskRegisters = 1;
    // The timer task (index 2): every register written, R3, R12 and PC known.
    std::vector<I64> expected(17, -1);
    for (int i = 0; i < 17; ++i)
        state->taskRegisters[2][i] = 0x1000u + U32(i);
    for (int i : {3, 12, 15}) {
        state->taskRegisterKnown[2][i] = 1;
        expected[size_t(i)] = 0x1000 + i;
    }

    FillTasks();
    Click(2);
    EXPECT_EQ(NextState(), expected);
    EXPECT_EQ(state->registerCalls, 1);
    EXPECT_EQ(U32(state->registerTaskId), kTestTimerTask);
    EXPECT_STREQ(state->registerCore, "Cortex-M3");
    // The names arrived writable and whole.
    EXPECT_EQ(state->registerNameCount, 17);
    EXPECT_EQ(state->registerCount, 17);
    EXPECT_EQ(device->GetRegCache(CDevice::kRegPC), 0x100E);

    // A first cell that is no decimal number asks for task 0; a task the plugin does not know
    // leaves every flag set.
    tasks->Invoke("SetValue", 1, 0, "0x20000200");
    Click(1);
    EXPECT_EQ(NextState(), std::vector<I64>(17, -1));
    EXPECT_EQ(state->registerTaskId, 0);

    Click(0);
    EXPECT_EQ(NextState(), std::vector<I64>());
    EXPECT_EQ(state->registerCalls, 2);
}

} // namespace
