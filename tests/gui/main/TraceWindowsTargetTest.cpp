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
#include "gui/analysis/TimelineWindow.h"
#include "gui/source/DisassemblyWindow.h"
#include "gui/source/SourceWindow.h"
#include "probe/TarvoApi.h"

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
        trace = qobject_cast<CInstrTraceWindow*>(window->FindWindow(QStringLiteral("Instruction Trace")));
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
    // Runs to Leaf; a core already standing there (left by an earlier test of the process) runs to
    // Middle first, so the halt in Leaf always follows a run that traced something.
    void RunToLeaf()
    {
        const U32 leaf = SymAddr("Leaf");
        if (device->GetCurrentPC() == leaf) {
            TargetTest::Run(device->ScheduleRunTo(SymAddr("Middle")));
            ASSERT_TRUE(WaitUntil([&] {
                Drain();
                return device->IsHalted() && !device->IsRunning();
            }));
        }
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

    // The timeline docked under the main window; true once it shows.
    bool ShowTimeline()
    {
        timeline = qobject_cast<CTimelineWindow*>(window->FindWindow(QStringLiteral("Timeline")));
        auto* dock = timeline ? qobject_cast<QDockWidget*>(timeline->parentWidget()) : nullptr;
        if (!dock) return false;
        dock->show();
        dock->raise();
        // The fixture opens the program itself: the function table as the main window builds it
        // after an open.
        timeline->Init();
        return WaitUntil([this] { return timeline->IsVisible(); });
    }
    // Until the trace read after the halt is in the buffer and the timeline has fed all of it.
    bool WaitTimelineLoaded()
    {
        return WaitUntil([&] {
            Drain();
            const CInstTraceBuffer* buffer = CInstTraceBuffer::GetInstance();
            return buffer->count > 0 && timeline->GetReadPosition() == buffer->count &&
                   !timeline->GetWorkTimer()->isActive() && !trace->GetReadTimer()->isActive();
        });
    }
    QString FrameNameAt(U32 k, double x)
    {
        TL_FRAME_INFO f;
        return timeline->GetFrameAt(k, x, &f) == 0 ? timeline->GetFuncName(f.function) : QString();
    }

    CCodeProfileWindow* profile = nullptr;
    CInstrTraceWindow* trace = nullptr;
    CTimelineWindow* timeline = nullptr;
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
    CCodeProfileDataModel* model = profile->GetProfileModel();
    model->Recompute();
    for (const char* name : {"Middle", "Leaf"}) {
        const ELF_SYM_HANDLE function =
            ElfWrap::FindSymbolByName(QLatin1String(name), true, false, false, true);
        const CAddrRange range = ElfWrap::GetSymAddrRange(function);
        ASSERT_GT(range.size, 0u) << name;
        // The simulator's own fetch counters over the function, asked of the probe directly.
        const U32 halfwords = U32(range.size / 2);
        std::vector<U64> work(2 * (halfwords + 1));
        ASSERT_EQ(TARVO_STRACE_GetInstStats(work.data(), range.start, U32(work.size()),
                                            TARVO_STRACE_STAT_EXEC, TARVO_STRACE_STAT_NOT_EXEC),
                  int(work.size()));
        U64 executed = 0;
        for (U32 i = 0; i < halfwords; ++i)
            executed += work[i];
        // Middle ran up to its call; the halt came before Leaf's first instruction ran.
        if (QLatin1String(name) == QLatin1String("Middle")) {
            EXPECT_GT(executed, 0u);
        }
        EXPECT_EQ(Profile::GetRangeFetchCount(range.start, range.GetEnd()), executed) << name;
        QModelIndex row;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, CCodeProfileDataModel::kColumnName).data().toString() == QLatin1String(name))
                row = model->index(r, CCodeProfileDataModel::kColumnFetchCount);
        ASSERT_TRUE(row.isValid()) << name;
        EXPECT_EQ(row.data().toString().remove(QChar(0x2008)), QString::number(executed)) << name;
    }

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

// The timeline loads the trace read after the halt, zoomed to fit, with the call chain from the
// reset at its newest end; the keys move its cursor, Ctrl+Left being the Goto start shortcut.
TEST_F(TraceWindowsMainTest, HaltInLeafLoadsTheTimelineAndTheKeysMoveItsCursor)
{
    ASSERT_TRUE(ShowTimeline());
    EXPECT_EQ(timeline->GetName(), "Timeline");
    EXPECT_FALSE(timeline->IsEmpty());
    RunToLeaf();
    ASSERT_TRUE(WaitTimelineLoaded());
    // The trace window's blocks too: it selects the cursor's instruction only among them.
    ASSERT_NO_FATAL_FAILURE(WaitForBlocks());
    const double end = timeline->GetDataRect().right();
    EXPECT_EQ(U64(end), CInstTraceBuffer::GetInstance()->count + 1);
    EXPECT_LE(timeline->GetDataRect().width(), timeline->GetViewRect().width());
    // Traced since the reset: the start-up code is the outermost frame.
    const QStringList chain{"Reset_Handler", "main", "Top", "Middle", "Leaf"};
    for (U32 k = 0; k < 5; ++k)
        EXPECT_EQ(FrameNameAt(k, end - 0.5), chain[int(k)]) << k;

    QWidget* canvas = timeline->GetCanvas();
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_End);
    EXPECT_EQ(timeline->GetCursorDistance(), 0.5);
    EXPECT_EQ(timeline->GetFuncName(timeline->GetSelectedFrame().function), "Leaf");
    // The newest traced instruction is Middle's call of Leaf: Middle is the deepest frame there.
    QTest::keyClick(canvas, Qt::Key_Left);
    EXPECT_EQ(timeline->GetCursorDistance(), 1.5);
    EXPECT_EQ(timeline->GetSyncedInst(), 0);
    // The trace window selects the same instruction.
    const CInstrTraceWindow::CItemIndex selected = trace->GetSelection();
    ASSERT_GE(selected.block, 0);
    ASSERT_LT(selected.block, trace->GetItems().size());
    EXPECT_EQ(trace->GetItems()[selected.block].firstInst + U64(selected.row), 0u);
    EXPECT_EQ(timeline->GetFuncName(timeline->GetSelectedFrame().function), "Middle");
    QTest::keyClick(canvas, Qt::Key_Down);
    const TL_FRAME_INFO top = timeline->GetSelectedFrame();
    EXPECT_EQ(timeline->GetFuncName(top.function), "Top");
    QTest::keyClick(canvas, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(timeline->GetCursorX(), double(top.firstTime) + 0.5);
}

// A selected trace row moves the disassembly window to its address and the source window to its
// line in the trace colour; losing the focus ends the trace colour.
// A right click on each trace window, docked and floating, shows its own menu once; after the
// profile's Export dialog closes no second menu follows.
TEST_F(TraceWindowsMainTest, EachTraceWindowShowsItsMenuOncePerClick)
{
    ASSERT_TRUE(ShowTimeline());
    ASSERT_NO_FATAL_FAILURE(RunToLeaf());
    ASSERT_TRUE(WaitTimelineLoaded());
    ASSERT_NO_FATAL_FAILURE(WaitForBlocks());
    ASSERT_TRUE(WaitUntil([&] { return !profile->IsEmpty() && !trace->IsEmpty() && !timeline->IsEmpty(); }));
    const struct
    {
        CWindow* window;
        const char* entry; // in the menu
    } cases[] = {{profile, "Export..."}, {trace, "Export..."}, {timeline, "Block End"}};
    for (bool floating : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.window->GetName().toStdString() + (floating ? ", floating" : ", docked"));
            // The timeline floats where the offscreen screen finds the console first.
            if (floating && c.window == timeline) continue;
            auto* dock = qobject_cast<QDockWidget*>(c.window->parentWidget());
            ASSERT_NE(dock, nullptr);
            dock->setFloating(floating);
            dock->show();
            dock->raise();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dock->window()));
            QCoreApplication::processEvents();
            QWidget* widget = c.window;
            const QPoint point = widget->rect().center();
            for (const QStringList& entries : RightClickTwice(widget, point))
                EXPECT_TRUE(entries.contains(QLatin1String(c.entry))) << entries.join('|').toStdString();
        }
    }
    // The profile's Export opens its dialog from the menu; cancelled, nothing more opens.
    auto* dock = qobject_cast<QDockWidget*>(profile->parentWidget());
    dock->setFloating(false);
    QCoreApplication::processEvents();
    Script().ExpectMenu(QStringLiteral("Export..."));
    Script().ExpectDialog(QStringLiteral("Create Code Profile Report"),
                          {Answer::Press(QDialogButtonBox::Cancel)});
    QWidget* top = profile->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {},
                      profile->mapTo(top, profile->rect().center()));
    QCoreApplication::processEvents();
    EXPECT_EQ(Script().PendingCount(), 0);
}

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
