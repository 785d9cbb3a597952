// The instruction trace window's data side: blocks built from the trace buffer, the reading after
// halts, restarts, the work timer's rebuilding and the status text.
#include "gui/analysis/InstrTraceWindow.h"

#include "TraceWindowSupport.h"
#include "gui/framework/LookPrefs.h"

#include <QScrollBar>
#include <QTimer>

#include <vector>

namespace {

class InstrTraceWindowTest : public InstrTraceFixture
{
protected:
    // Function names of the blocks with their row counts, newest first.
    QStringList Blocks() const
    {
        QStringList out;
        for (const CInstrTraceWindow::CItem& item : window->GetItems())
            out << (item.hFunc ? ElfWrap::GetSymQualifiedName(item.hFunc, false) : QStringLiteral("?")) +
                       QLatin1Char(':') + QString::number(item.pcs.size());
        return out;
    }
    // Runs the work timer's steps until it stops.
    void Work()
    {
        for (int i = 0; i < 1000 && window->GetWorkTimer()->isActive(); ++i) {
            window->GetWorkTimer()->stop();
            window->OnWorkTimerTimeout();
        }
    }
};

// Runs of one function make a block, newest first; a function entered again after another one
// starts a new block; a chunk boundary inside a function continues its block.
TEST_F(InstrTraceWindowTest, BlocksFollowTheRunsOfFunctions)
{
    Add({At(3), At(3, 2), At(2, 4), At(1, 4), At(0, 8)});
    EXPECT_EQ(Blocks(), (QStringList{"Leaf:2", "Middle:1", "Top:1", "main:1"}));
    window->Clear();
    Add({At(3), At(2), At(3, 2)});
    EXPECT_EQ(Blocks(), (QStringList{"Leaf:1", "Middle:1", "Leaf:1"}));
    window->Clear();
    Add({At(2), At(3)});
    Add({At(3, 2), At(3, 4), At(1)});
    EXPECT_EQ(Blocks(), (QStringList{"Middle:1", "Leaf:3", "Top:1"}));
    const CInstrTraceWindow::CItems& items = window->GetItems();
    EXPECT_EQ(items[1].firstInst, 1u);
    EXPECT_EQ(items[2].firstInst, 4u);
    EXPECT_EQ(window->GetConsumedCount(), 5u);
    // Offsets: each block lies above the heights of the blocks before it.
    const I64 hh = window->GetHeaderHeight();
    const I64 rh = window->GetRowHeight();
    EXPECT_EQ(items[0].yOffset, 0);
    EXPECT_EQ(items[1].yOffset, hh + 2 + rh);
    EXPECT_EQ(items[2].yOffset, 2 * (hh + 2) + 4 * rh);
    EXPECT_EQ(window->GetContentRect().height(), 3 * (hh + 2) + 5 * rh + 6);
    window->CollapseAll();
    EXPECT_EQ(window->GetItems()[2].yOffset, 2 * hh);
}

// An address in no function joins the block before it, and opens a block without a function only
// when there is none.
TEST_F(InstrTraceWindowTest, AddressesOutsideFunctionsJoinTheBlockBefore)
{
    Add({0x1, At(3), 0x1});
    EXPECT_EQ(Blocks(), (QStringList{"?:1", "Leaf:2"}));
}

// At a chunk boundary the next chunk's first run continues the newest block only when it lies in
// the same function (an address in no function counts as that one); otherwise it opens a block.
TEST_F(InstrTraceWindowTest, ChunkBoundariesContinueOrOpenBlocks)
{
    Add({At(3)});
    Add({0x1, At(3, 2)});
    EXPECT_EQ(Blocks(), (QStringList{"Leaf:3"}));
    Add({At(2), 0x1});
    Add({At(2, 4)});
    Add({At(1), At(1, 4)});
    Add({At(3)});
    EXPECT_EQ(Blocks(), (QStringList{"Leaf:3", "Middle:3", "Top:2", "Leaf:1"}));
    const CInstrTraceWindow::CItems& items = window->GetItems();
    EXPECT_EQ(items[1].firstInst, 3u);
    EXPECT_EQ(items[3].firstInst, 8u);
    EXPECT_EQ(items[1].pcs.last(), At(2, 4));
}

TEST_F(InstrTraceWindowTest, StatusTextCountsTheConsumedEntries)
{
    Add(std::vector<U32>(999, At(0)));
    EXPECT_EQ(window->GetStatusText(), QStringLiteral("Instruction trace: 999 instructions"));
    Add(std::vector<U32>(501, At(0)));
    EXPECT_EQ(window->GetStatusText(), QStringLiteral("Instruction trace: 1.5k instructions"));
}

// A read stores its PCs and the work timer turns them into blocks; a restart empties the buffer
// first and rebuilds from index 0; a read without PCs schedules nothing.
TEST_F(InstrTraceWindowTest, ReadsFillTheBufferAndRestartsRebuild)
{
    CInstTraceBuffer* buffer = CInstTraceBuffer::GetInstance();
    std::vector<U32> first{At(3), At(3, 2), At(2), At(1), At(0)};
    window->OnDeviceReadSimpleTraceDone(100000, U32(first.size()), 1, 0, first.data());
    EXPECT_EQ(buffer->count, 5u);
    EXPECT_TRUE(window->GetWorkTimer()->isActive());
    Work();
    EXPECT_EQ(Blocks(), (QStringList{"Leaf:2", "Middle:1", "Top:1", "main:1"}));
    Settle(); // the read for more that the oldest end in view asked for

    std::vector<U32> again{At(2), At(2, 2)};
    window->OnDeviceReadSimpleTraceDone(100000, U32(again.size()), 1, 1, again.data());
    EXPECT_EQ(buffer->count, 2u);
    Work();
    EXPECT_EQ(Blocks(), (QStringList{"Middle:2"}));
    EXPECT_EQ(window->GetItems()[0].firstInst, 0u);
    Settle();

    CFakeTraceProbe::calls.clear();
    window->OnDeviceReadSimpleTraceDone(100000, 0, 1, 0, again.data());
    EXPECT_FALSE(window->GetWorkTimer()->isActive());
    Settle();
    EXPECT_EQ(Reads(), 0u);
}

// A halt reads the trace through the device after the read delay; the work step asks for more
// while the oldest end is in view, and the scripted probe's PCs become the blocks.
TEST_F(InstrTraceWindowTest, HaltReadsThroughTheDeviceUntilAnEmptyRead)
{
    CFakeTraceProbe::pcs = {At(3), At(2), At(1), At(0)};
    window->OnDeviceHaltDone(At(3), HALT_REASONS(0));
    EXPECT_TRUE(window->GetReadTimer()->isActive());
    window->GetReadTimer()->stop();
    window->OnReadTimerTimeout();
    Settle();
    CFakeTraceProbe::pcs.clear();
    Work();
    Settle();
    Work();
    EXPECT_EQ(Blocks(), (QStringList{"Leaf:1", "Middle:1", "Top:1", "main:1"}));
    EXPECT_EQ(Reads(), 2u);
}

// Hiding and showing the window rebuilds the same blocks from the buffer.
TEST_F(InstrTraceWindowTest, ShowingAgainRebuildsTheSameBlocks)
{
    std::vector<U32> pcs;
    for (int i = 0; i < 250000; ++i)
        pcs.push_back(At(i / 1000 % 4, U32(i % 3) * 2));
    CInstTraceBuffer::GetInstance()->AddData(U32(pcs.size()), pcs.data());
    window->OnVisibilityChanged(true);
    Work();
    const QStringList before = Blocks();
    EXPECT_EQ(before.size(), 250);
    EXPECT_EQ(window->GetConsumedCount(), 250000u);
    window->OnVisibilityChanged(false);
    EXPECT_TRUE(window->GetItems().isEmpty());
    window->OnVisibilityChanged(true);
    Work();
    EXPECT_EQ(Blocks(), before);
}

// A start or stop of the trace frees the buffer under the blocks: the consumed counter then lies
// past the buffer's end and a work step takes nothing.
TEST_F(InstrTraceWindowTest, FreedBufferKeepsTheBlocksAndTakesNothing)
{
    std::vector<U32> pcs{At(3), At(2), At(1)};
    window->OnDeviceReadSimpleTraceDone(100000, 3, 1, 0, pcs.data());
    Work();
    window->OnDeviceStartSimpleTraceDone();
    EXPECT_EQ(CInstTraceBuffer::GetInstance()->count, 0u);
    EXPECT_EQ(Blocks(), (QStringList{"Leaf:1", "Middle:1", "Top:1"}));
    std::vector<U32> one{At(0)};
    CInstTraceBuffer::GetInstance()->AddData(1, one.data());
    window->OnWorkTimerTimeout();
    EXPECT_EQ(window->GetConsumedCount(), 3u);
    EXPECT_EQ(Blocks().size(), 3);
}

// With the buffer at its 10,000,000 PCs no further read is asked for.
TEST_F(InstrTraceWindowTest, FullBufferAsksForNoMore)
{
    EXPECT_TRUE(window->ShouldReadMore());
    std::vector<U32> chunk(1000000, At(3));
    for (int i = 0; i < 10; ++i)
        CInstTraceBuffer::GetInstance()->AddData(U32(chunk.size()), chunk.data());
    EXPECT_EQ(CInstTraceBuffer::GetInstance()->count, CInstTraceBuffer::kMaxPCs);
    EXPECT_FALSE(window->ShouldReadMore());
}

// The backtrace flag is the one the code windows read; no trace position without a selection.
TEST_F(InstrTraceWindowTest, BacktraceFlagIsTheCodeWindowsFlag)
{
    CInstrTraceWindow::SetBacktrace(true);
    EXPECT_TRUE(PCBacktraceHighlight);
    window->UnselectAll();
    EXPECT_FALSE(CInstrTraceWindow::IsBacktrace());
    EXPECT_EQ(window->GetBacktraceHighlightInst(), -1);
}

// Without hardware support for the trace the halted window says so.
TEST_F(InstrTraceWindowTest, EmptyTextTellsWhetherTheTraceIsSupported)
{
    window->UpdateEmptyWindowText();
    EXPECT_EQ(window->GetEmptyWindowText(CWindow::STATE_HALTED), QStringLiteral("No data"));
    STATE s;
    s.traceCapable = false;
    CDeviceTestAccess::SetTraceState(s);
    window->UpdateEmptyWindowText();
    EXPECT_EQ(window->GetEmptyWindowText(CWindow::STATE_HALTED), QStringLiteral("Not supported"));
    EXPECT_TRUE(window->IsEmpty());
}

} // namespace
