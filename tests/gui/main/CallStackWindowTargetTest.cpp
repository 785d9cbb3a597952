// The call stack and call graph windows inside the main window on the simulated target running
// the demo: the listener order that lets frame 0 follow a breakpoint hit before its condition is
// judged, and the call graph's unfolding by View.CallGraph.
#include "MainWindowSupport.h"

#include "device/CallStack.h"
#include "elf/ElfWrap.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/runcontrol/CallGraphWindow.h"
#include "gui/runcontrol/CallStackWindow.h"

#include <QDockWidget>

#include <algorithm>

namespace {

class CallStackMainTest : public MainWindowCommandsTest
{
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        OpenDemoWithSources();
        ConnectHalted();
        window->resize(1100, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        stack = window->findChild<CCallStackWindow*>();
        ASSERT_NE(stack, nullptr);
        auto* dock = qobject_cast<QDockWidget*>(stack->parentWidget());
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->objectName(), "Call Stack");
        dock->show();
        dock->raise();
        ASSERT_TRUE(WaitUntil([this] { return stack->IsOpen(); }));
    }
    CCallStackDataModel* Model() const { return stack->GetCallStackModel(); }
    QStringList Functions() const
    {
        QStringList names;
        for (int row = 0; row < Model()->rowCount(); ++row)
            names << Model()->index(row, 0).data().toString();
        return names;
    }
    CCallStackWindow* stack = nullptr;
};

TEST_F(CallStackMainTest, CallStackHearsDeviceEventsBeforeTheBreakpointWindow)
{
    const std::vector<CDeviceEventListener*> listeners = CDeviceEventListener::GetListeners();
    const auto at = [&](CDeviceEventListener* l) { return std::find(listeners.begin(), listeners.end(), l); };
    auto* breakpoints = window->findChild<CBreakpointWindow*>();
    ASSERT_NE(breakpoints, nullptr);
    ASSERT_NE(at(stack), listeners.end());
    EXPECT_LT(at(stack), at(breakpoints));
}

TEST_F(CallStackMainTest, ViewCallGraphUnfoldsThePathToTheFunction)
{
    EXPECT_EQ(RunCommand(Action::CMD_ViewCalLGraph, {QStringLiteral("Leaf")}), QString());
    auto* graph = window->findChild<CCallGraphWindow*>();
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(WaitUntil([graph] { return graph->IsOpen(); }));
    QModelIndex current = graph->MapToSource(graph->GetCurrentIndex(0));
    QStringList path;
    for (; current.isValid(); current = current.parent())
        path.prepend(current.data().toString());
    EXPECT_EQ(path, (QStringList{"Reset_Handler", "main", "Top", "Middle", "Leaf"}));
}

// Halted in Leaf, the window unwinds the whole chain as the standalone window does: the data
// provider hears the halt before the window, so the window's first read is not dropped.
TEST_F(CallStackMainTest, HaltedInLeafShowsTheChain)
{
    // From the reset the first halt may be main's.
    for (int run = 0; run < 2 && device->GetCurrentPC() != SymAddr("Leaf"); ++run) {
        TargetTest::Run(device->ScheduleRunTo(SymAddr("Leaf")));
        ASSERT_TRUE(WaitUntil([&] {
            Drain();
            return device->IsHalted() && !device->IsRunning();
        }));
    }
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return device->IsHalted() && Model()->rowCount() == 5;
    })) << Functions().join(',').toStdString();
    WaitIdle();
    Drain();
    EXPECT_EQ(Functions(), (QStringList{"Leaf", "Middle", "Top", "main", "Reset_Handler"}));
}

} // namespace
