// The call stack and call graph windows inside the main window on the simulated target running
// the demo: the listener order that lets frame 0 follow a breakpoint hit before its condition is
// judged, and the call graph's unfolding by View.CallGraph.
#include "MainWindowSupport.h"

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

} // namespace
