// The instruction trace window's view: the geometry of the blocks, keys, mouse, the sticky header,
// the navigation of the code windows, breakpoint icons and rows waiting for their disassembly.
#include "gui/analysis/InstrTraceWindow.h"

#include "ScriptedPrompter.h"
#include "TraceWindowSupport.h"
#include "gui/framework/LookPrefs.h"
#include "gui/source/CommandStubs.h"

#include <QAction>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

using Index = CInstrTraceWindow::CItemIndex;

class InstrTraceViewTest : public InstrTraceFixture
{
protected:
    void SetUp() override
    {
        InstrTraceFixture::SetUp();
        CInstrTraceWindow::CCodeNavigator navigator;
        navigator.showDisassembly = [this](U32 address) { disassemblyShown.push_back(address); };
        navigator.showSource = [this](U32 address) { sourceShown.push_back(address); };
        CInstrTraceWindow::SetCodeNavigator(navigator);
    }
    void TearDown() override
    {
        CInstrTraceWindow::SetCodeNavigator({});
        CInstrTraceWindow::SetBacktrace(false);
        CDeviceTestAccess::SetListedBP(0, BP_STATES(0));
        CDeviceTestAccess::SetHiddenBP(-1);
        InstrTraceFixture::TearDown();
    }
    // Leaf:2, Middle:1, Top:1, main:1 (newest first).
    void AddSmall() { Add({At(3), At(3, 2), At(2, 4), At(1, 4), At(0, 8)}); }
    // Leaf:80, Middle:1, Top:40, main:1: more than the view holds.
    void AddTall()
    {
        std::vector<U32> pcs;
        for (int i = 0; i < 80; ++i)
            pcs.push_back(At(3, U32(i % 2) * 2));
        pcs.push_back(At(2, 4));
        for (int i = 0; i < 40; ++i)
            pcs.push_back(At(1, U32(i % 2) * 2));
        pcs.push_back(At(0, 8));
        Add(pcs);
    }
    void Paint() { window->GetCanvas()->repaint(); }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        window->OnKeyPressed(&event);
        Paint();
    }
    int Rows(int block) const { return int(window->GetItems()[block].pcs.size()); }
    int VValue() const { return window->GetVerticalScrollBar()->value(); }
    QRect UsableArea() const
    {
        QRect area = window->GetCanvasArea();
        area.setTop(area.top() + 2 * window->GetHeaderHeight());
        area.setBottom(area.bottom() - window->GetRowHeight());
        return area;
    }

    std::vector<U32> disassemblyShown;
    std::vector<U32> sourceShown;
};

TEST_F(InstrTraceViewTest, FindItemSearchesByOffsetAndByTraceIndex)
{
    EXPECT_EQ(window->FindItem(0, true), -1);
    AddSmall();
    const CInstrTraceWindow::CItems& items = window->GetItems();
    const I64 y1 = items[1].yOffset;
    const I64 y3 = items[3].yOffset;
    const struct
    {
        I64 value;
        bool byOffset;
        int block;
    } cases[] = {
        {-5, true, 0}, {0, true, 0},      {y1 - 1, true, 0}, {y1, true, 1}, {y1 + 1, true, 1},
        {y3, true, 3}, {y3 * 9, true, 3}, {-1, false, 0},    {1, false, 0}, {2, false, 1},
        {3, false, 2}, {4, false, 3},     {400, false, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window->FindItem(c.value, c.byOffset), c.block)
            << c.value << (c.byOffset ? " offset" : " index");
}

// ItemAt turns every item's own rectangle back into the item; points above and below all content
// and in a collapsed block give the nearest header or row.
TEST_F(InstrTraceViewTest, ItemAtAndItemRectsAgree)
{
    AddSmall();
    Paint();
    EXPECT_FALSE(window->GetVerticalScrollBar()->isVisible());
    const QRect canvas = window->GetCanvas()->rect();
    // Fewer blocks than the view holds sit at the bottom.
    EXPECT_EQ(window->GetItemRect({0, 0}).bottom(), canvas.height() - 5 - 2);
    for (Index item :
         {Index{0, 0}, Index{0, 1}, Index{0, -1}, Index{1, 0}, Index{1, -1}, Index{3, 0}, Index{3, -1}})
        EXPECT_EQ(window->ItemAt(window->GetItemRect(item).center()), item) << item.block << "," << item.row;
    EXPECT_EQ(window->ItemAt(QPoint(50, 0)), (Index{3, -1}));
    EXPECT_EQ(window->ItemAt(QPoint(50, canvas.height() - 1)), (Index{0, 0}));
    const QPoint inBlock0 = window->GetItemRect({0, 0}).center();
    window->CollapseItem(0);
    EXPECT_EQ(window->ItemAt(inBlock0), (Index{0, -1}));
    EXPECT_EQ(window->ItemAt(QPoint(50, canvas.height() - 1)), (Index{0, -1}));
}

TEST_F(InstrTraceViewTest, OffsetsShiftByADeltaAndRecomputeWithout)
{
    AddSmall();
    QList<I64> before;
    for (const CInstrTraceWindow::CItem& item : window->GetItems())
        before << item.yOffset;
    window->UpdateItemOffsets(1, 4, 10);
    EXPECT_EQ(window->GetItems()[0].yOffset, before[0]);
    for (int b = 1; b < 4; ++b)
        EXPECT_EQ(window->GetItems()[b].yOffset, before[b] + 10);
    window->UpdateItemOffsets(0, 4, 0);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(window->GetItems()[b].yOffset, before[b]);
    // Collapsing a block moves the blocks above it by its change of height.
    window->CollapseItem(1);
    EXPECT_EQ(window->GetItems()[2].yOffset, before[2] - 2 - window->GetRowHeight());
}

// Rows and headers scrolled to from above and from below end up inside the usable area, at the
// margin from its bottom edge when they came from below.
TEST_F(InstrTraceViewTest, ScrollToItemBringsRowsAndHeadersIn)
{
    AddTall();
    Paint();
    ASSERT_TRUE(window->GetVerticalScrollBar()->isVisible());
    const int rh = window->GetRowHeight();
    for (Index item : {Index{0, 79}, Index{0, -1}, Index{2, 39}, Index{2, -1}, Index{2, 20}}) {
        window->ScrollTo(0, 0);
        window->ScrollToItem(item);
        const QRect rect = window->GetItemRect(item);
        EXPECT_TRUE(UsableArea().contains(rect))
            << item.block << "," << item.row << " " << rect.top() << ".." << rect.bottom() << " in "
            << UsableArea().top() << ".." << UsableArea().bottom();
    }
    for (int margin : {0, 2}) {
        window->ScrollTo(0, window->GetVerticalScrollBar()->maximum());
        window->ScrollToItem({0, 20}, margin);
        EXPECT_EQ(window->GetItemRect({0, 20}).bottom(), UsableArea().bottom() - margin * rh);
    }
}

TEST_F(InstrTraceViewTest, ArrowKeysWalkThroughTimeAcrossBlocks)
{
    AddTall();
    Paint();
    // Down on the newest row keeps it.
    window->SelectItem({0, 0});
    Key(Qt::Key_Down);
    EXPECT_EQ(window->GetSelection(), (Index{0, 0}));
    // Up from a block's last row skips the next header and expands the block.
    window->CollapseItem(1);
    window->SelectItem({0, Rows(0) - 1});
    Key(Qt::Key_Up);
    EXPECT_EQ(window->GetSelection(), (Index{1, 0}));
    EXPECT_TRUE(window->GetItems()[1].expanded);
    // Down again to the newer block's last row.
    Key(Qt::Key_Down);
    EXPECT_EQ(window->GetSelection(), (Index{0, Rows(0) - 1}));
    // Up on the oldest row only scrolls.
    window->SelectItem({3, 0});
    window->ScrollTo(0, 0);
    const int before = VValue();
    Key(Qt::Key_Up);
    EXPECT_EQ(window->GetSelection(), (Index{3, 0}));
    EXPECT_EQ(VValue(), before + window->GetRowHeight());
}

TEST_F(InstrTraceViewTest, BlockStartAndEndStepIntoTheNeighbours)
{
    AddTall();
    window->SelectItem({0, 5});
    window->actionITraceGotoLastInstr->trigger();
    EXPECT_EQ(window->GetSelection(), (Index{0, Rows(0) - 1}));
    window->actionITraceGotoLastInstr->trigger();
    EXPECT_EQ(window->GetSelection(), (Index{1, 0}));
    window->SelectItem({2, 5});
    window->actionITraceGotoFirstInstr->trigger();
    EXPECT_EQ(window->GetSelection(), (Index{2, 0}));
    window->actionITraceGotoFirstInstr->trigger();
    EXPECT_EQ(window->GetSelection(), (Index{1, Rows(1) - 1}));
    // The pending scroll is made at the next paint.
    Paint();
    EXPECT_TRUE(window->GetCanvasArea().contains(window->GetItemRect(window->GetSelection())));
}

TEST_F(InstrTraceViewTest, HomeEndAndPageKeys)
{
    AddTall();
    window->CollapseItem(3);
    window->SelectItem({0, 0});
    Key(Qt::Key_Home);
    EXPECT_EQ(window->GetSelection(), (Index{3, Rows(3) - 1}));
    EXPECT_TRUE(window->GetItems()[3].expanded);
    EXPECT_TRUE(window->GetCanvasArea().contains(window->GetItemRect(window->GetSelection())));
    Key(Qt::Key_End);
    EXPECT_EQ(window->GetSelection(), (Index{0, 0}));
    EXPECT_TRUE(window->GetCanvasArea().contains(window->GetItemRect(window->GetSelection())));
    // A page up moves about one view's height of rows back in time, a page down returns.
    const int page = window->GetVerticalScrollBar()->pageStep() / window->GetRowHeight();
    Key(Qt::Key_PageUp);
    const Index up = window->GetSelection();
    EXPECT_EQ(up.block, 0);
    EXPECT_GE(up.row, page);
    EXPECT_LE(up.row, page + 2);
    EXPECT_TRUE(window->GetCanvasArea().contains(window->GetItemRect(up)));
    Key(Qt::Key_PageDown);
    EXPECT_LT(window->GetSelection().row, up.row);
    // '-' collapses the selected block onto its header, '+' opens it again at a row.
    Key(Qt::Key_Minus);
    EXPECT_EQ(window->GetSelection(), (Index{0, -1}));
    EXPECT_FALSE(window->GetItems()[0].expanded);
    Key(Qt::Key_Plus);
    EXPECT_TRUE(window->GetItems()[0].expanded);
    EXPECT_GE(window->GetSelection().row, 0);
}

// Keys reach the window from its focused canvas.
TEST_F(InstrTraceViewTest, KeysOfTheCanvasReachTheWindow)
{
    AddSmall();
    window->SelectItem({0, 0});
    QTest::keyClick(window->GetCanvas(), Qt::Key_Up);
    EXPECT_EQ(window->GetSelection(), (Index{0, 1}));
}

TEST_F(InstrTraceViewTest, HeaderClicksSelectAndDoubleClicksToggle)
{
    AddSmall();
    Paint();
    QWidget* canvas = window->GetCanvas();
    const QRect header = window->GetItemRect({0, -1});
    const QPoint text(header.center().x(), header.center().y());
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, text);
    EXPECT_EQ(window->GetSelection(), (Index{0, -1}));
    EXPECT_TRUE(window->GetItems()[0].expanded);
    QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier, text);
    EXPECT_FALSE(window->GetItems()[0].expanded);
    // A click into the expand box toggles at once.
    const QRect collapsed = window->GetItemRect({0, -1});
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier,
                      QPoint(collapsed.left() + collapsed.height() / 2, collapsed.center().y()));
    EXPECT_TRUE(window->GetItems()[0].expanded);
    // A click on a row selects it.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, window->GetItemRect({0, 1}).center());
    EXPECT_EQ(window->GetSelection(), (Index{0, 1}));
}

// An expanded block whose top has scrolled away keeps its header at the top of the view until
// fewer than two of its rows remain below it.
TEST_F(InstrTraceViewTest, HeaderStaysPinnedWhileRowsRemain)
{
    AddTall();
    window->ScrollTo(0, 0);
    Paint();
    EXPECT_EQ(window->GetStickyItem(), 0);
    const QRect area = window->GetCanvasArea();
    const int rh = window->GetRowHeight();
    const int hh = window->GetHeaderHeight();
    // Scroll until block 2's bottom lies just enough, then just too little, below the top.
    const int bottomAt0 = window->GetItemRect({2, 0}).bottom() + 1 - window->GetVerticalScrollBar()->value();
    const int enough = area.top() + hh + 2 + 2 * rh - bottomAt0;
    window->ScrollTo(0, enough);
    Paint();
    EXPECT_EQ(window->GetStickyItem(), 2);
    window->ScrollTo(0, enough - 1);
    Paint();
    EXPECT_NE(window->GetStickyItem(), 2);
    // The pinned header is clicked at the top of the view.
    window->ScrollTo(0, 0);
    Paint();
    QTest::mouseClick(window->GetCanvas(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(area.center().x(), area.top() + hh / 2));
    EXPECT_EQ(window->GetSelection(), (Index{0, -1}));
}

TEST_F(InstrTraceViewTest, SelectionShowsTheRowInTheCodeWindows)
{
    AddSmall();
    QSignalSpy selected(window.get(), &CWindow::InstrSelected);
    window->SelectItem({0, 1});
    EXPECT_EQ(disassemblyShown, (std::vector<U32>{At(3, 2)}));
    EXPECT_EQ(sourceShown, (std::vector<U32>{At(3, 2)}));
    EXPECT_TRUE(CInstrTraceWindow::IsBacktrace());
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.takeFirst().at(0).toLongLong(), I64(At(3, 2)));
    window->OnFocusChanged(false);
    EXPECT_FALSE(CInstrTraceWindow::IsBacktrace());
    // A header names its function's start and moves nothing.
    window->SelectItem({1, -1});
    EXPECT_EQ(disassemblyShown.size(), 1u);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.takeFirst().at(0).toLongLong(), I64(At(2)));
    // The current PC: the newest row, the code windows at the PC.
    CDeviceTestAccess::SetPC(At(3, 4));
    window->SelectInst(-1);
    EXPECT_EQ(window->GetSelection(), (Index{0, 0}));
    EXPECT_EQ(disassemblyShown.back(), At(3, 4));
    EXPECT_TRUE(CInstrTraceWindow::IsBacktrace());
    // A trace index: its row, expanded.
    window->CollapseAll();
    window->SelectInst(3);
    EXPECT_EQ(window->GetSelection(), (Index{2, 0}));
    EXPECT_TRUE(window->GetItems()[2].expanded);
    EXPECT_EQ(disassemblyShown.back(), At(1, 4));
    window->UnselectAll();
    EXPECT_FALSE(CInstrTraceWindow::IsBacktrace());
    EXPECT_EQ(selected.last().at(0).toLongLong(), -1);
}

TEST_F(InstrTraceViewTest, BreakpointIconsFollowTheDeviceList)
{
    AddSmall();
    const struct
    {
        BP_STATES state;
        bool hidden;
        bool icon;
        bool clear;
    } cases[] = {
        {BP_STATE_ON, false, true, false},
        {BP_STATE_DISABLED, false, true, true},
        {BP_STATES(0), true, false, false},
    };
    for (const auto& c : cases) {
        CDeviceTestAccess::SetListedBP(0, BP_STATES(0));
        CDeviceTestAccess::SetHiddenBP(c.hidden ? I64(At(3)) : -1);
        if (int(c.state) != 0) CDeviceTestAccess::SetListedBP(At(3), c.state);
        const QPixmap* pixmap = window->GetBreakpointPixmap(At(3));
        EXPECT_EQ(pixmap != nullptr, c.icon) << int(c.state);
        if (pixmap) {
            EXPECT_EQ(pixmap == window->GetBreakpointPixmap(At(3)), true);
        }
        if (pixmap) {
            CDeviceTestAccess::SetListedBP(At(2, 4), BP_STATE_ON);
            EXPECT_EQ(pixmap != window->GetBreakpointPixmap(At(2, 4)), c.clear);
        }
    }
}

// A row without cached text asks the device for its one address once and repaints after the
// result has come.
TEST_F(InstrTraceViewTest, UncachedRowsAskForTheirDisassembly)
{
    AddSmall();
    const U32 pc = At(3, 2);
    ASSERT_TRUE(ICACHE_GetInstText(pc).isEmpty());
    device->LockJobs();
    EXPECT_TRUE(window->GetInstText(pc).isEmpty());
    EXPECT_TRUE(window->GetInstText(pc).isEmpty());
    int asked = 0;
    for (const DEVICE_JOB& job : CDeviceTestAccess::QueuedJobs(JT_DISASS_INST))
        if (job.buffer0 && job.size0 >= 4 && *reinterpret_cast<const U32*>(job.buffer0) == pc) ++asked;
    device->UnlockJobs();
    EXPECT_EQ(asked, 1);
    Settle();
    // The job's result fills the cache (the device disassembles from the program image when the
    // target cannot be read); its event arms the repaint.
    ICACHE_SetInstText(pc, "MOVS R0, #1");
    window->HasViewChanged();
    EXPECT_FALSE(window->HasViewChanged());
    window->OnDeviceDisassInstDone(pc, nullptr);
    EXPECT_TRUE(window->GetRepaintTimer()->isActive());
    EXPECT_TRUE(window->HasViewChanged());
    EXPECT_FALSE(window->HasViewChanged());
    EXPECT_FALSE(window->GetInstText(pc).isEmpty()) << window->GetInstText(pc).toStdString();
    EXPECT_EQ(window->GetInstText(pc), window->GetInstText(pc).trimmed());
}

TEST_F(InstrTraceViewTest, ActionsCarryTheirTableTexts)
{
    const struct
    {
        QAction* action;
        const char* text;
        const char* statusTip;
    } cases[] = {
        {window->actionITraceGotoLastInstr, "Block &Start",
         "Scrolls to the first instruction of the function"},
        {window->actionITraceGotoFirstInstr, "Block &End", "Scrolls to the last instruction of the function"},
        {window->actionITraceExport, "E&xport...", "Export instruction trace data"},
        {window->actionITraceCollapseAll, "&Collapse All", "Collapse all functions"},
        {window->actionITraceExpandAll, "&Expand All", "Expand all functions"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.action->text(), QLatin1String(c.text));
        EXPECT_EQ(c.action->statusTip(), QLatin1String(c.statusTip));
        EXPECT_EQ(c.action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
        EXPECT_TRUE(window->actions().contains(c.action));
    }
    EXPECT_EQ(window->actionITraceGotoLastInstr->shortcut(), QKeySequence(QStringLiteral("Shift+Up")));
}

// The context menu and the export dialog go through the prompter.
TEST_F(InstrTraceViewTest, ContextMenuAndExportGoThroughThePrompter)
{
    AddSmall();
    CScriptedPrompter::Get().ExpectMenu(QString());
    window->OnContextMenuRequested(QPoint(10, 10));
    const QStringList entries = CScriptedPrompter::Get().lastMenuEntries;
    ASSERT_GE(entries.size(), 7);
    EXPECT_EQ(entries.mid(entries.size() - 7),
              (QStringList{"Block Start", "Block End", "-", "Expand All", "Collapse All", "-", "Export..."}));
    CScriptedPrompter::Get().ExpectDialog(QStringLiteral("Export Instruction Trace Data"),
                                          {Answer::Press(QDialogButtonBox::Cancel)});
    window->actionITraceExport->trigger();
    EXPECT_EQ(CScriptedPrompter::Get().PendingCount(), 0);
}

// With the main window's breakpoint and view commands present, the menu offers them first, in
// their groups, and an entry chosen runs its command.
TEST_F(InstrTraceViewTest, ContextMenuOffersTheBreakpointAndViewCommands)
{
    AddSmall();
    CCommandStubs stubs({{Action::CMD_BpSet, "Set breakpoint"},
                         {Action::CMD_BpClear, "Clear breakpoint"},
                         {Action::CMD_BpEditDialog, "Edit breakpoint"},
                         {Action::CMD_ViewSource, "View source"},
                         {Action::CMD_ViewDisassembly, "View disassembly"}});
    CScriptedPrompter::Get().ExpectMenu(QStringLiteral("Edit breakpoint"));
    window->OnContextMenuRequested(QPoint(10, 10));
    EXPECT_EQ(CScriptedPrompter::Get().lastMenuEntries,
              (QStringList{"Set breakpoint", "Clear breakpoint", "Edit breakpoint", "-", "View source",
                           "View disassembly", "-", "Block Start", "Block End", "-", "Expand All",
                           "Collapse All", "-", "Export..."}));
    EXPECT_EQ(stubs.ran, QStringList{"Edit breakpoint "});
    EXPECT_EQ(CScriptedPrompter::Get().PendingCount(), 0);
}

} // namespace
