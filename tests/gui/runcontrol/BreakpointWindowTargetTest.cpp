// The breakpoint window on the simulated target running the demo: the jobs its operations
// schedule, the rows it builds from the device's table, its model's lookups and check boxes, and
// the hit decision with its extra actions.
#include "BreakpointWindowSupport.h"
#include "ScriptedPrompter.h"
#include "app/ConsoleLines.h"
#include "expr/Expression.h"
#include "gui/framework/ModelCheck.h"
#include "gui/runcontrol/CallStackWindow.h"
#include "script/plugin/PluginTree.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QTest>

namespace {

// The window has two set paths: a line with several derived addresses goes out as one JT_SET_BPS
// job, a line with a single address as one JT_SET_BP. Each half checks that the other job type
// stays at zero, so a set split into one job per address would fail here.
TEST_F(BreakpointWindowTest, SourceLineSetsItsAddressesInOneJobAndShowsThemAsChildren)
{
    CJobRecorder jobs;
    const CSrcLoc line = DemoLine(54);
    // The override covers this line alone. The single-address line set further down therefore
    // still gets its addresses from the line table.
    const QList<U32> derived = UseEveryRow(line);
    ASSERT_EQ(derived.size(), 2);
    window->SetSrcLocBP(line, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    EXPECT_EQ(jobs.JobCount(JT_SET_BPS), 1);
    EXPECT_EQ(jobs.JobCount(JT_SET_BP), 0);
    ASSERT_EQ(Model()->GetRows().size(), 1);
    const CBreakpointItem& row = *Model()->GetRows().first();
    EXPECT_TRUE(row.isSrcRow);
    EXPECT_EQ(row.address, I64(derived.first()));
    EXPECT_EQ(row.state, U32(BP_STATE_ON));
    ASSERT_EQ(row.children.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(row.children[i]->address, I64(derived[i]));
        EXPECT_EQ(row.children[i]->parent, &row);
        EXPECT_EQ(row.children[i]->indexInParent, i);
        // The two counters start differently: indexInParent from 0, sequence from 1. The children
        // at 0xDA and 0xDC thus have indexes 0 and 1 but sequences 1 and 2.
        EXPECT_EQ(row.children[i]->sequence, U32(i + 1));
    }
    EXPECT_EQ(window->GetSrcLocBPState(line), BP_STATE_ON);
    EXPECT_FALSE(window->IsFlat());

    const CSrcLoc single = OneAddressLine();
    ASSERT_FALSE(single.IsNull());
    // The first set has settled by now, so none of its job events can arrive after this and the
    // counts below belong to the second set.
    jobs.jobTypes.clear();
    window->SetSrcLocBP(single, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    EXPECT_EQ(jobs.JobCount(JT_SET_BP), 1);
    EXPECT_EQ(jobs.JobCount(JT_SET_BPS), 0);
    EXPECT_EQ(Model()->GetRows().size(), 2);
}

TEST_F(BreakpointWindowTest, AtMost256DerivedAddressesAreSetInOneJob)
{
    const CSrcLoc line = DemoLine(54);
    // The refused count runs first. It must leave no job and no source location behind, so the 256
    // breakpoints found on the device at the end come from the second round alone.
    for (int count : {257, 256}) {
        SCOPED_TRACE(count);
        CJobRecorder jobs;
        QList<U32> addrs;
        for (int i = 0; i < count; ++i)
            addrs.append(U32(0x20001000 + 2 * i));
        // derivedLine stays unset in this test, so the list answers for whichever line is asked.
        // With 256 entries two bytes apart it runs from 0x20001000 to 0x200011FE.
        window->derived = addrs;
        window->SetSrcLocBP(line, BP_STATE_DISABLED, BP_TYPE_ANY);
        Settle();
        EXPECT_EQ(jobs.JobCount(JT_SET_BPS), count == 256 ? 1 : 0);
        EXPECT_EQ(window->GetSrcLocs().size(), count == 256 ? 1 : 0);
    }
    EXPECT_EQ(device->GetBreakpointCount(), 256);
}

// BP_STATE_UNKNOWN works in both directions here. Read from a line, it says that the children
// disagree; passed to SetSrcLocBP, it leaves each child's state as it is while the type changes.
TEST_F(BreakpointWindowTest, MixedStatesCombineAndATypeChangeKeepsEachState)
{
    const CSrcLoc line = DemoLine(54);
    const QList<U32> derived = UseEveryRow(line);
    ASSERT_EQ(derived.size(), 2);
    window->SetSrcLocBP(line, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    // The address already belongs to the source row, so setting it by address changes that row's
    // second child and adds no row of its own.
    window->SetAddrBP(derived[1], BP_STATE_DISABLED, BP_TYPE_ANY);
    Settle();
    EXPECT_EQ(window->GetSrcLocBPState(line), BP_STATE_UNKNOWN);
    const QModelIndex source = Model()->index(0, 0);
    EXPECT_EQ(source.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    EXPECT_EQ(Model()->index(1, 0, source).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // Both addresses become hard breakpoints, yet the first stays on and the second stays
    // disabled. Passing BP_STATE_ON here would have switched the second one back on.
    window->SetSrcLocBP(line, BP_STATE_UNKNOWN, BP_TYPE_HARD);
    Settle();
    EXPECT_EQ(device->GetBreakpoint(derived[0]).state, BP_STATE_ON);
    EXPECT_EQ(device->GetBreakpoint(derived[1]).state, BP_STATE_DISABLED);
    EXPECT_EQ(window->GetSrcLocBPType(line), BP_TYPE_HARD);

    window->SetSrcLocBP(line, BP_STATE_DISABLED, BP_TYPE_HARD);
    Settle();
    EXPECT_EQ(window->GetSrcLocBPState(line), BP_STATE_DISABLED);

    // Every row set again with a new type keeps its state.
    window->SetAddrBP(kDemoLeaf, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    // The change has to reach the children of a source row as well as a plain address row. The
    // line is disabled and the leaf is on beforehand, so one common state written to them all
    // would show up below.
    window->SetAllBPsType(BP_TYPE_SOFT);
    Settle();
    for (U32 address : {derived[0], derived[1], kDemoLeaf})
        EXPECT_EQ(device->GetBreakpoint(address).type, BP_TYPE_SOFT) << address;
    EXPECT_EQ(window->GetSrcLocBPState(line), BP_STATE_DISABLED);
    EXPECT_EQ(device->GetBreakpoint(kDemoLeaf).state, BP_STATE_ON);
}

TEST_F(BreakpointWindowTest, ModelFindsRowsAndItsCheckBoxesRunTheBreakCommands)
{
    CModelCheck check(Model());
    const CSrcLoc line = DemoLine(54);
    const QList<U32> derived = UseEveryRow(line);
    ASSERT_EQ(derived.size(), 2);
    window->SetSrcLocBP(line, BP_STATE_ON, BP_TYPE_ANY);
    // With the source row these make four top-level rows. The line's two addresses are children
    // and do not count.
    for (U32 address : {kDemoLeaf, kDemoMain, 0x100u})
        window->SetAddrBP(address, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    ASSERT_EQ(Model()->GetRows().size(), 4);

    // Address texts are read as hexadecimal with or without the prefix: "100" means 0x100, not
    // decimal 100.
    CBreakpointItem* address = Model()->FindItem(QStringLiteral("100"));
    ASSERT_NE(address, nullptr);
    EXPECT_FALSE(address->isSrcRow);
    EXPECT_EQ(address->address, 0x100);
    EXPECT_EQ(Model()->FindItem(QStringLiteral("0x100")), address);
    // Here the search has to go below the top level, because this address exists only as a child
    // of the source row.
    CBreakpointItem* child = Model()->FindItem(QString::number(derived[1], 16));
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->parent, nullptr);
    EXPECT_EQ(child->address, I64(derived[1]));
    // The third argument, 9, is not among those the breakpoint's line was built with, and the text
    // still has to lead to that line's row.
    CBreakpointItem* source = Model()->FindItem(CSrcLoc(line.file, line.line, 9).ToString());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source, child->parent);
    // A location without a breakpoint, a text that is neither a location nor an address, and an
    // address without a row all give null.
    EXPECT_EQ(Model()->FindItem(CSrcLoc(0, 0, 4).ToString()), nullptr);
    EXPECT_EQ(Model()->FindItem(QStringLiteral("no location")), nullptr);
    EXPECT_EQ(Model()->FindItem(QStringLiteral("104")), nullptr);
    // Only addresses held as children of a source row count as derived. The leaf has a breakpoint
    // too, but in a top-level row, so the answer is false.
    EXPECT_TRUE(Model()->HasDerivedBP(derived[0]));
    EXPECT_FALSE(Model()->HasDerivedBP(kDemoLeaf));
    EXPECT_FALSE(Model()->HasDerivedBP(-1));

    // A click on a check box runs the command; the row changes when the device reports it.
    CBreakCommandRecorder recorder({Action::CMD_BreakEnable, Action::CMD_BreakEnableOnSrc,
                                    Action::CMD_BreakDisable, Action::CMD_BreakDisableOnSrc});
    // For a top-level item, indexInParent is also its row in the model, which is how the item
    // found by text becomes an index.
    const QModelIndex sourceIndex = Model()->index(source->indexInParent, 0);
    EXPECT_TRUE(Model()->setData(sourceIndex, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(Model()->setData(Model()->index(1, 0, sourceIndex), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(Model()->setData(Model()->index(1, 0, sourceIndex), Qt::Checked, Qt::CheckStateRole));
    // Column 3 accepts the call and returns true but runs nothing, so the list below has three
    // commands for four accepted calls. An invalid index is refused.
    EXPECT_TRUE(Model()->setData(sourceIndex.siblingAtColumn(3), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(Model()->setData(QModelIndex(), Qt::Checked, Qt::CheckStateRole));
    // A source row passes its location text, a child its address as eight upper-case hex digits:
    // 0xDC gives "Break.Disable 000000DC".
    EXPECT_EQ(recorder.ran, QStringList({"Break.DisableOnSrc " + line.ToString(),
                                         QString::asprintf("Break.Disable %.8X", derived[1]),
                                         QString::asprintf("Break.Enable %.8X", derived[1])}));
    EXPECT_EQ(device->GetBreakpoint(derived[1]).state, BP_STATE_ON);

    // The third of four rows goes with its children; the rows behind it move up.
    CBreakpointsDataModel::Rows before = Model()->GetRows();
    // Plain pointers are enough for the rows that stay, since the model goes on owning them. The
    // removed row is watched through a weak pointer, which does not keep it alive.
    const QList<CBreakpointItem*> kept{before[0].get(), before[1].get(), before[3].get()};
    std::weak_ptr<CBreakpointItem> removed = before[2];
    // This copy of the list shares ownership of the rows. Were it kept, the removed row would live
    // on and expired() would be false even though the model had let go of it.
    before.clear();
    EXPECT_TRUE(Model()->removeRows(2, 1));
    EXPECT_TRUE(removed.expired());
    ASSERT_EQ(Model()->GetRows().size(), 3);
    // The last row moves from index 3 to 2, and its stored indexInParent has to follow, because
    // index lookups such as the one for the source row above rely on it.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Model()->GetRows()[i].get(), kept[i]);
        EXPECT_EQ(Model()->GetRows()[i]->indexInParent, i);
    }
    EXPECT_FALSE(Model()->removeRows(-1, 1));
    EXPECT_FALSE(Model()->removeRows(0, 0));
    // The rebuild on the next change lists them all again.
    window->OnDeviceBPStateChanged();
    // removeRows touched only the model. The device still has its breakpoints, so a rebuild from
    // its table brings the removed row back.
    EXPECT_EQ(Model()->GetRows().size(), 4);
}

TEST_F(BreakpointWindowTest, PropertiesOfALostDerivedAddressArePruned)
{
    const CSrcLoc line = DemoLine(54);
    const QList<U32> derived = UseEveryRow(line);
    ASSERT_EQ(derived.size(), 2);
    window->SetSrcLocBP(line, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    CBreakpoint properties;
    properties.condition = QStringLiteral("g_counter > 2");
    window->SetSrcLocBPProperties(line, properties);
    // Properties are stored per address, not per line: setting them on the line writes one entry
    // for each of its two derived addresses.
    EXPECT_EQ(Model()->properties.size(), 2);
    EXPECT_EQ(Model()->GetRows().first()->children[1]->condition, properties.condition);

    // The line keeps only its first address; the other one leaves the device.
    window->derived = QList<U32>{derived[0]};
    // This clear goes to the device directly and not through the window, which learns of it from
    // the events that Settle delivers. The derived list is shortened beforehand, so the rebuild
    // finds the address neither on the device nor under the line.
    device->ScheduleClearBreakpoint(derived[1]);
    Settle();
    EXPECT_EQ(Model()->properties.keys(), QList<U32>{derived[0]});
    EXPECT_EQ(Model()->GetRows().first()->children.size(), 1);
}

TEST_F(BreakpointWindowTest, ClearEmptiesTheDeviceListThenTheTable)
{
    window->SetSrcLocBP(DemoLine(54), BP_STATE_ON, BP_TYPE_ANY);
    window->SetAddrBP(kDemoLeaf, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    ASSERT_EQ(Model()->GetRows().size(), 2);
    EXPECT_FALSE(window->IsEmpty());
    window->Clear();
    // Clear only schedules the work. The rows stay until the device has dropped its breakpoints
    // and reported it, so both are still listed before Settle.
    EXPECT_EQ(Model()->GetRows().size(), 2);
    Settle();
    EXPECT_EQ(device->GetBreakpointCount(), 0);
    EXPECT_TRUE(Model()->GetRows().isEmpty());
    EXPECT_TRUE(window->GetSrcLocs().isEmpty());
    EXPECT_EQ(window->GetEmptyWindowText(CWindow::STATE_NOT_CONNECTED), "No breakpoints set");
    EXPECT_EQ(window->actionWinClear->shortcut(), QKeySequence(QStringLiteral("r")));
}

// ---- The hit decision ----------------------------------------------------------------------------

class BreakpointHitTest : public BreakpointWindowTest
{
protected:
    // The breakpoint is in place and settled before a test body runs. The console lines collected
    // so far are taken and dropped, so that ConsoleTexts does not return them to the test.
    void SetUp() override
    {
        BreakpointWindowTest::SetUp();
        window->SetAddrBP(kDemoCounterStore, BP_STATE_ON, BP_TYPE_ANY);
        Settle();
        CConsoleLines::Take();
    }
    // Runs until the next halt at the counter's store and plays the main window's part after it.
    bool RunToHalt(CJobRecorder& events)
    {
        // Has searches all recorded calls. Without this, the HaltDone of an earlier run at the
        // same address would end the wait at once.
        events.calls.clear();
        device->ScheduleContinue(GO_USER);
        if (!WaitFor([&] { return events.Has("HaltDone(" + CJobRecorder::Hex(kDemoCounterStore) + ",2)"); }))
            return false;
        // The halt's remaining jobs and events are worked off first. The console text and message
        // box come from the explicit call after it, not from the halt event.
        Settle();
        window->ExecBPExtraActions(kDemoCounterStore);
        return true;
    }
    U64 Hits() const { return device->GetBreakpoint(kDemoCounterStore).hitCount; }
    static QStringList ConsoleTexts()
    {
        QStringList texts;
        for (const CConsoleLines::Line& line : CConsoleLines::Take())
            texts.append(line.text);
        return texts;
    }
};

// With a skip count of 2, hits 1 and 2 run on and hit 3 halts; the count then starts over, so hits
// 4 and 5 run on and hit 6 halts. The device's hitCount includes the skipped hits.
TEST_F(BreakpointHitTest, SkipCountHaltsOnEveryThirdHitWithItsConsoleText)
{
    CJobRecorder events;
    CBreakpoint properties;
    properties.skipCount = 2;
    properties.consoleText = QStringLiteral("store reached");
    window->SetAddrBPProperties(kDemoCounterStore, properties);
    // Skipping is decided in the window, so the device has to ask at each hit, even with no
    // condition set.
    ASSERT_TRUE(device->GetBreakpoint(kDemoCounterStore).evaluate);
    ASSERT_TRUE(RunToHalt(events)) << events.Dump();
    EXPECT_EQ(Hits(), 3u);
    EXPECT_TRUE(ConsoleTexts().contains("store reached"));
    ASSERT_TRUE(RunToHalt(events)) << events.Dump();
    EXPECT_EQ(Hits(), 6u);
    // RunToHalt clears the recorded calls but not this counter, so it covers both runs: three
    // questions each.
    EXPECT_EQ(events.evaluations, 6);
}

TEST_F(BreakpointHitTest, TaskFilterLetsOnlyTheCurrentTaskReachTheCondition)
{
    CPluginTree tree;
    ASSERT_TRUE(Plugin::Load(tree.Copy("complete"))) << Plugin::GetLastError().toStdString();
    CJobRecorder events;
    CBreakpoint properties;
    properties.taskFilter = QStringLiteral("Main");
    // This condition holds at every hit, which leaves the task filter as the only thing that can
    // keep the target running.
    properties.condition = QStringLiteral("1");
    window->SetAddrBPProperties(kDemoCounterStore, properties);
    ASSERT_TRUE(RunToHalt(events)) << events.Dump();
    EXPECT_EQ(Hits(), 1u);
    EXPECT_EQ(window->GetBreakpoint(kDemoCounterStore).lastConditionValue, 1u);

    properties.taskFilter = QStringLiteral("Idle");
    window->SetAddrBPProperties(kDemoCounterStore, properties);
    events.calls.clear();
    events.evaluations = 0;
    device->ScheduleContinue(GO_USER);
    // No halt is expected with this filter, so progress is measured by the questions asked. Three
    // more hits on top of the one from the first half give the minimum of 4 checked below.
    ASSERT_TRUE(WaitFor([&] { return events.evaluations >= 3; })) << events.Dump();
    device->ScheduleHalt();
    ASSERT_TRUE(WaitFor([&] { return !events.Calls("HaltDone").empty(); })) << events.Dump();
    Settle();
    // Every hit ran on without evaluating the condition. (The requested halt may meet the target
    // at the store, so where it stops says nothing.)
    EXPECT_GE(Hits(), 4u);
    // The value of 1 from the first half is gone as well: all bits set stands for a condition that
    // has not been evaluated.
    EXPECT_EQ(window->GetBreakpoint(kDemoCounterStore).lastConditionValue, ~U64(0));
}

TEST_F(BreakpointHitTest, ExtraActionsAloneNeedNoEvaluationAndAConditionSurvivesTypeChanges)
{
    CJobRecorder events;
    CBreakpoint properties;
    properties.consoleText = QStringLiteral("only a text");
    window->SetAddrBPProperties(kDemoCounterStore, properties);
    // A console text does not influence whether to halt, so the device stops without asking and
    // the text is written afterwards by ExecBPExtraActions.
    EXPECT_FALSE(device->GetBreakpoint(kDemoCounterStore).evaluate);
    ASSERT_TRUE(RunToHalt(events)) << events.Dump();
    EXPECT_EQ(events.evaluations, 0);
    EXPECT_TRUE(ConsoleTexts().contains("only a text"));

    // A conditional breakpoint disabled, enabled again and given a new type still evaluates.
    properties.consoleText.clear();
    properties.messageBoxText = QStringLiteral("Stopped at the store");
    properties.condition = QStringLiteral("g_counter != 0");
    window->SetAddrBPProperties(kDemoCounterStore, properties);
    // SetAddrBP passes a state and a type but no condition. The condition has to survive each of
    // the three calls, and the device's evaluate flag with it.
    for (auto [state, type] : {std::pair{BP_STATE_DISABLED, BP_TYPE_ANY}, std::pair{BP_STATE_ON, BP_TYPE_ANY},
                               std::pair{BP_STATE_ON, BP_TYPE_HARD}}) {
        window->SetAddrBP(kDemoCounterStore, state, type);
        Settle();
    }
    EXPECT_EQ(device->GetBreakpoint(kDemoCounterStore).type, BP_TYPE_HARD);
    EXPECT_TRUE(device->GetBreakpoint(kDemoCounterStore).evaluate);
    // The answer must be queued before the run, since the message box opens inside RunToHalt. A
    // pending count of zero at the end shows that it did appear.
    ScriptedPrompts().ExpectDialog(QStringLiteral("Breakpoint Triggered"),
                                   {Answer::Press(QDialogButtonBox::Ok)});
    events.evaluations = 0;
    ASSERT_TRUE(RunToHalt(events)) << events.Dump();
    EXPECT_EQ(events.evaluations, 1);
    EXPECT_EQ(ScriptedPrompts().PendingCount(), 0);
}

// A condition on Leaf's parameter, which the demo passes in r0 and Leaf overwrites: the hit is
// judged on the value at the breakpoint, so the halt comes the first time v is 5 (from main the
// loops call Leaf with 1, 2, then 2, 3, then 3, 4, then 4, 5), and never earlier. With and without
// a call stack window hearing the hit first, as in the main window, and holding the frames of the
// halt at main.
TEST_F(BreakpointWindowTest, ConditionOnAParameterHaltsTheFirstTimeItHolds)
{
    for (bool withCallStack : {false, true}) {
        SCOPED_TRACE(withCallStack);
        if (withCallStack) {
            // The second round rebuilds the whole fixture, so the demo is back at main and the hit
            // count starts from zero; the count of 8 below depends on that.
            TearDown();
            SetUp();
        }
        std::unique_ptr<QMainWindow> host;
        if (withCallStack) {
            // The breakpoint window is destroyed and created again after the call stack window,
            // which puts the call stack window ahead of it in hearing the hit.
            window.reset();
            host = std::make_unique<QMainWindow>();
            // The dock belongs to the host and the stack window to the dock, so resetting the host
            // deletes both.
            auto* dock = new QDockWidget(QStringLiteral("Call Stack"), host.get());
            auto* stack = new CCallStackWindow(dock);
            dock->setWidget(stack);
            host->addDockWidget(Qt::LeftDockWidgetArea, dock);
            host->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
            window = std::make_unique<CSeamedBreakpointWindow>();
            stack->Update(device->GetCurrentPC());
            // Two rows are the frames of the halt at main. Waiting for them makes sure the stack
            // window holds old frames when the condition is judged at Leaf.
            ASSERT_TRUE(WaitFor([&] {
                Drain();
                return stack->GetCallStackModel()->rowCount() == 2;
            }));
        }
        window->SetAddrBP(kDemoLeaf, BP_STATE_ON, BP_TYPE_ANY);
        Settle();
        CBreakpoint properties;
        properties.condition = QStringLiteral("v == 5");
        window->SetAddrBPProperties(kDemoLeaf, properties);
        ASSERT_TRUE(device->GetBreakpoint(kDemoLeaf).evaluate);
        CJobRecorder events;
        device->ScheduleContinue(GO_USER);
        ASSERT_TRUE(WaitFor([&] { return events.Has("HaltDone(" + CJobRecorder::Hex(kDemoLeaf) + ",2)"); }))
            << events.Dump();
        Settle();
        EXPECT_EQ(device->GetRegCache(0), 5);
        EXPECT_EQ(window->GetBreakpoint(kDemoLeaf).lastConditionValue, 1u);
        // The calls pass 1, 2, 2, 3, 3, 4, 4, 5, so v is 5 for the first time at the eighth hit.
        EXPECT_EQ(device->GetBreakpoint(kDemoLeaf).hitCount, 8u);
        CExpression v;
        ASSERT_EQ(v.Compile(QStringLiteral("v")), 0);
        ASSERT_GT(v.Evaluate(), 0) << v.GetErrorText().toStdString();
        bool ok = false;
        EXPECT_EQ(v.GetResultSymbol().GetValueAsI64(&ok), 5);
        // The window is a fixture member and would outlive this round, so it is released
        // explicitly, before the host and its call stack window go.
        window.reset();
        host.reset();
    }
}

} // namespace

// ---- Over the GDB backend ------------------------------------------------------------------------

class BreakpointWindowGdbTest : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        std::string why;
        m_server = SelectQemu(device, &why);
        // Skipping here leaves the test body out, but TearDown still runs; its resets do nothing
        // on the pointers that are still empty.
        if (!m_server) GTEST_SKIP() << why;
        Drain();
        device->LockJobs();
        // The result is kept and checked only after UnlockJobs. An ASSERT between the two calls
        // would return with the jobs still locked.
        const int opened = ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR) + "/demo_cm3.elf");
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
    }
    // The window goes before the base class takes the device down, and the server stays until that
    // is finished.
    void TearDown() override
    {
        window.reset();
        RunHaltTest::TearDown();
        m_server.reset();
    }

    std::unique_ptr<CGdbTestServer> m_server;
    std::unique_ptr<CBreakpointWindow> window;
};

TEST_F(BreakpointWindowGdbTest, SkipCountHaltsOnTheThirdHit)
{
    {
        // The scope ends this listener before the window and the recorder are created.
        CRunListener start;
        ConnectAndStartAtMain(start);
    }
    ASSERT_TRUE(device->IsConnected());
    window = std::make_unique<CBreakpointWindow>();
    CJobRecorder events;
    window->SetAddrBP(kDemoCounterStore, BP_STATE_ON, BP_TYPE_ANY);
    WaitIdle();
    Drain();
    CBreakpoint properties;
    properties.skipCount = 2;
    window->SetAddrBPProperties(kDemoCounterStore, properties);
    device->ScheduleContinue(GO_USER);
    ASSERT_TRUE(WaitFor([&] {
        return events.Has("HaltDone(" + CJobRecorder::Hex(kDemoCounterStore) + ",2)");
    })) << events.Dump();
    EXPECT_EQ(device->GetBreakpoint(kDemoCounterStore).hitCount, 3u);
    // Both skipped hits and the halting one were put to the window, so the skip count behaves here
    // as it does on the simulated target.
    EXPECT_EQ(events.evaluations, 3);
}
