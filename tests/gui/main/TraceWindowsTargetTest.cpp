// The code profile and instruction trace windows inside the main window on the simulated target
// running the demo to Leaf: the statistics fill Leaf's row, the trace window's blocks follow the
// trace read after the halt.
#include "MainWindowSupport.h"

#include "device/InstTraceBuffer.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "gui/analysis/Profile.h"
#include "gui/source/DisassemblyWindow.h"
#include "gui/source/SourceWindow.h"

#include <QDockWidget>
#include <QTimer>

namespace {

class TraceWindowsMainTest : public MainWindowCommandsTest
{
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        OpenDemoWithSources();
        ConnectHalted();
        window->resize(1300, 850);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        profile = window->findChild<CCodeProfileWindow*>();
        trace = window->findChild<CInstrTraceWindow*>();
        ASSERT_NE(profile, nullptr);
        ASSERT_NE(trace, nullptr);
        for (CWindow* w : {static_cast<CWindow*>(profile), static_cast<CWindow*>(trace)}) {
            auto* dock = qobject_cast<QDockWidget*>(w->parentWidget());
            ASSERT_NE(dock, nullptr);
            dock->setFloating(true);
            dock->resize(700, 300);
            dock->show();
            ASSERT_TRUE(WaitUntil([w] { return w->IsOpen(); }));
        }
        EXPECT_EQ(qobject_cast<QDockWidget*>(profile->parentWidget())->objectName(), "Code Profile");
        EXPECT_EQ(qobject_cast<QDockWidget*>(trace->parentWidget())->objectName(), "Instruction Trace");
        window->UpdateTraceState();
        WaitIdle();
        Drain();
    }
    void TearDown() override
    {
        MainWindowCommandsTest::TearDown();
        // The counters and the buffer are the process's: later tests start without them.
        Profile::ResetCounts();
        CInstTraceBuffer::GetInstance()->Clear();
    }
    void RunToLeaf()
    {
        const U32 leaf = SymAddr("Leaf");
        for (int run = 0; run < 2 && device->GetCurrentPC() != leaf; ++run) {
            TargetTest::Run(device->ScheduleRunTo(leaf));
            ASSERT_TRUE(WaitUntil([&] {
                Drain();
                return device->IsHalted() && !device->IsRunning();
            }));
        }
        ASSERT_EQ(device->GetCurrentPC(), leaf);
    }
    void WaitForBlocks()
    {
        ASSERT_TRUE(WaitUntil([&] {
            Drain();
            return trace->GetItems().size() >= 3 && !trace->GetReadTimer()->isActive() &&
                   !trace->GetWorkTimer()->isActive();
        }));
    }
    QString BlockName(int block) const
    {
        const ELF_SYM_HANDLE h = trace->GetItems()[block].hFunc;
        return h ? ElfWrap::GetSymQualifiedName(h, false) : QString();
    }

    CCodeProfileWindow* profile = nullptr;
    CInstrTraceWindow* trace = nullptr;
};

TEST_F(TraceWindowsMainTest, HaltInLeafFillsTheProfileAndTheTraceBlocks)
{
    ASSERT_TRUE(device->IsSimpleTraceEnabled());
    RunToLeaf();
    // The statistics of the simulated target: reads until the totals no longer change.
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return Profile::GetTotalCount() > 0 && !profile->GetReadTimer()->isActive();
    }));
    const ELF_SYM_HANDLE middle =
        ElfWrap::FindSymbolByName(QStringLiteral("Middle"), true, false, false, true);
    const CAddrRange range = ElfWrap::GetSymAddrRange(middle);
    const U64 fetched = Profile::GetRangeFetchCount(range.start, range.GetEnd());
    EXPECT_GT(fetched, 0u);
    CCodeProfileDataModel* model = profile->GetProfileModel();
    model->Recompute();
    QModelIndex row;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, CCodeProfileDataModel::kColumnName).data().toString() == "Middle")
            row = model->index(r, CCodeProfileDataModel::kColumnFetchCount);
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.data().toString().remove(QChar(0x2008)), QString::number(fetched));

    // The trace read after the halt, newest first: the call into Leaf was made from Middle.
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return trace->GetItems().size() >= 3 && !trace->GetReadTimer()->isActive() &&
               !trace->GetWorkTimer()->isActive();
    }));
    EXPECT_EQ(BlockName(0), "Middle");
    EXPECT_EQ(BlockName(1), "Top");
    EXPECT_EQ(BlockName(2), "main");
    EXPECT_EQ(trace->GetConsumedCount(), CInstTraceBuffer::GetInstance()->count);
    EXPECT_EQ(trace->GetEmptyWindowText(CWindow::STATE_HALTED), QStringLiteral("No data"));
}

// A selected trace row moves the disassembly window to its address and the source window to its
// line in the trace colour; losing the focus ends the trace colour.
TEST_F(TraceWindowsMainTest, SelectedRowsMoveTheCodeWindows)
{
    auto* disassembly = window->findChild<CDisassemblyWindow*>();
    auto* source = window->findChild<CSourceWindow*>();
    ASSERT_NE(disassembly, nullptr);
    ASSERT_NE(source, nullptr);
    disassembly->GetDock()->show();
    RunToLeaf();
    WaitForBlocks();
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return disassembly->GetPendingRequests().isEmpty() &&
               disassembly->GetLastIndex(device->GetCurrentPC()) >= 0;
    }));
    ASSERT_EQ(BlockName(1), "Top");
    const CInstrTraceWindow::CItem& top = trace->GetItems()[1];
    const int row = int(top.pcs.size()) - 1;
    const U32 pc = top.pcs[row];
    trace->SelectItem({1, row});
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return disassembly->GetPendingRequests().isEmpty() &&
               disassembly->GetLineAddress(disassembly->GetSelected()) == I64(pc);
    }));
    EXPECT_TRUE(CInstrTraceWindow::IsBacktrace());
    const CSrcLoc loc = ElfWrap::GetLastSrcLocAtAddr(pc);
    ASSERT_FALSE(loc.IsNull());
    EXPECT_EQ(source->GetCurrentFileNo(), I64(loc.file));
    EXPECT_EQ(source->GetCursorTextPos().y() + 1, int(loc.line));
    trace->OnFocusChanged(false);
    EXPECT_FALSE(CInstrTraceWindow::IsBacktrace());
}

// A painted row whose instruction the cache has no text for yet asks the device for it; the text
// arrives with the job's result.
TEST_F(TraceWindowsMainTest, UncachedRowsFillInAfterTheirDisassembly)
{
    RunToLeaf();
    WaitForBlocks();
    // The oldest entry: startup code that no code window has shown and the view has not painted.
    const U32 pc = trace->GetItems().last().pcs.last();
    ASSERT_TRUE(ICACHE_GetInstText(pc).isEmpty());
    EXPECT_TRUE(trace->GetInstText(pc).isEmpty());
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return !trace->GetInstText(pc).isEmpty();
    }));
}

} // namespace
