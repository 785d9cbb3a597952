// The call stack and call graph windows inside the main window on the simulated target running
// the demo: the listener order that lets frame 0 follow a breakpoint hit before its condition is
// judged, and the call graph's unfolding by View.CallGraph.
#include "MainWindowSupport.h"

#include "device/CallStack.h"
#include "elf/ElfWrap.h"
#include "gui/framework/Look.h"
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
    // Runs to Leaf (from the reset the first halt may be main's).
    void RunToLeaf()
    {
        for (int run = 0; run < 2 && device->GetCurrentPC() != SymAddr("Leaf"); ++run) {
            TargetTest::Run(device->ScheduleRunTo(SymAddr("Leaf")));
            ASSERT_TRUE(WaitUntil([&] {
                Drain();
                return device->IsHalted() && !device->IsRunning();
            }));
        }
    }
    // Halted in Leaf with the whole chain unwound.
    void HaltInLeaf()
    {
        ASSERT_NO_FATAL_FAILURE(RunToLeaf());
        ASSERT_TRUE(WaitUntil([&] {
            Drain();
            return device->IsHalted() && Model()->rowCount() == 5;
        })) << Functions().join(',').toStdString();
        WaitIdle();
        Drain();
    }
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
    HaltInLeaf();
    EXPECT_EQ(Functions(), (QStringList{"Leaf", "Middle", "Top", "main", "Reset_Handler"}));
}

// Hidden at the halt, the window unwinds only the innermost frames; shown by Window.Show, it
// unwinds the whole chain.
TEST_F(CallStackMainTest, ShownWhileHaltedUnwindsTheWholeChain)
{
    auto* dock = qobject_cast<QDockWidget*>(stack->parentWidget());
    dock->hide();
    ASSERT_TRUE(WaitUntil([this] { return !stack->IsOpen(); }));
    ASSERT_NO_FATAL_FAILURE(RunToLeaf());
    WaitIdle();
    Drain();
    EXPECT_EQ(RunCommand(Action::CMD_WindowShow, {QStringLiteral("Call Stack")}), QString());
    EXPECT_TRUE(WaitUntil([&] {
        Drain();
        return Model()->rowCount() == 5;
    })) << Functions().join(',').toStdString();
}

// A click on a caller's row selects its frame through the main window: the frame is evaluated,
// the row carries the caller icon and the View commands point at Top's call of Middle.
TEST_F(CallStackMainTest, ClickOnACallerRowSelectsItsFrame)
{
    HaltInLeaf();
    ASSERT_EQ(Functions(), (QStringList{"Leaf", "Middle", "Top", "main", "Reset_Handler"}));
    QAbstractItemView* view = stack->GetView();
    ASSERT_NE(view, nullptr);
    const QModelIndex top = stack->MapFromSource(Model()->index(2, 0));
    const QRect rect = view->visualRect(top);
    ASSERT_TRUE(rect.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return CCallStack::GetInstance()->selectedFrame == 2;
    }));
    EXPECT_EQ(stack->GetCurrentIndex(0).row(), 2);
    const QIcon caller = Gui::GetIcon(QStringLiteral("arrow-pc-yellow.png"));
    EXPECT_EQ(Model()->index(2, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey(), caller.cacheKey());
    EXPECT_FALSE(Model()->index(0, 0).data(Qt::DecorationRole).isValid());
    const I64 pc = CCallStack::GetFrame(2)->regs[CCallFrame::kRegPC];
    ASSERT_GE(pc, 0);
    const CSrcLoc call = ElfWrap::GetLastSrcLocAtAddr(U32(pc));
    EXPECT_EQ(call.line, 42u);
    // The frame's PC names the call's line.
    EXPECT_EQ(Action::GetArgs(Action::CMD_ViewSource), QStringList{"0x" + QString::number(pc, 16).toUpper()});
}

// A condition on Leaf's parameter, judged with the call stack window and every other window of
// the main window hearing the hits: the halt comes the first time v is 5, with v = 5 in frame 0.
TEST_F(CallStackMainTest, ConditionOnLeafsParameterHaltsTheFirstTimeItHolds)
{
    const QString leaf = QString::number(SymAddr("Leaf"), 16);
    ASSERT_EQ(RunCommand(Action::CMD_BreakSet, {leaf}), "");
    ASSERT_EQ(RunCommand(Action::CMD_BreakEdit, {leaf, "v == 5", "0", "0", "", "", ""}), "");
    ASSERT_TRUE(device->GetBreakpoint(SymAddr("Leaf")).evaluate);
    // The loops count again from 0.
    const U32 at = SymAddr("g_counter");
    const U32 zero = 0;
    ASSERT_EQ(OnDevice([&] { return TARVOARM_WriteMem(at, 4, &zero); }), 0);
    // The target stands still while each hit is judged: only the halt's event ends the run.
    CTargetListener events;
    EXPECT_EQ(RunCommand(Action::CMD_DebugContinue), "");
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return !events.Calls("HaltDone").empty();
    }));
    ASSERT_EQ(device->GetCurrentPC(), SymAddr("Leaf"));
    WaitIdle();
    Drain();
    EXPECT_EQ(device->GetRegCache(0), 5);
    // Each loop calls Leaf with the counter and the counter plus one: the first 5 is the second call
    // of the fourth loop.
    const Bytes bytes = OnDevice([at] { return RawRead(at, 4); });
    U32 counter = 0;
    memcpy(&counter, bytes.data(), 4);
    EXPECT_EQ(counter, 4u);
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return Model()->rowCount() == 5;
    })) << Functions().join(',').toStdString();
}

} // namespace
