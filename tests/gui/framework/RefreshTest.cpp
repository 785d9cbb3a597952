// Refresh passes, change highlighting, refresh rates and item display formats of the model-view
// windows, with a register-like demo window fed by halt, step, resume and write events that go
// through the device's event dispatch.
#include "GuiTest.h"
#include "ModelViewDemo.h"
#include "WindowSupport.h"

#include "gui/framework/Colors.h"
#include "gui/framework/Look.h"
#include "gui/framework/TreeView.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

constexpr U32 kPC = 0x1000;

class RefreshTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        target.assign(8, 0);
        QStringList names;
        for (int row = 0; row < 8; ++row)
            names.append(QStringLiteral("R%1").arg(row));
        window =
            new CDemoValueWindow(host.get(), QStringLiteral("Registers"), names, [this](int row, U32* value) {
                *value = target[size_t(row)];
                return 0;
            });
        host->AddWindowInFrontOfWatched(window);
        QCoreApplication::processEvents();
        // A halted target the device thread leaves alone: a halt sequence counts as under way.
        CDeviceTestAccess::SetTraceState(CDeviceTestAccess::TRACE_STATE{});
        CDeviceTestAccess::SetProgramStarted(true);
        SetTarget(true, true, kPC);
        // Showing the window may have run a pass of its own: start from nothing read.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window->GetUpdateTimer()->isActive(); }, 10000));
        window->values->ForgetValues();
        window->Reset();
    }

    // Delivers what the device posted, then lets the window's refresh pass run, if one comes.
    void Deliver()
    {
        Drain();
        if (window->GetUpdateTimer()->isActive()) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return !window->GetUpdateTimer()->isActive(); }, 10000));
        }
        QCoreApplication::processEvents();
    }
    static void Halted()
    {
        SetTarget(true, true, kPC);
        CDeviceTestAccess::SetHaltConfirmed(true);
    }
    void Halt()
    {
        Halted();
        device->PostInternalJob(JT_HALT, JOB_STATUS_DONE, 0, kPC, HALT_REASON_PLAIN);
        Deliver();
    }
    void Step()
    {
        Halted();
        device->PostInternalJob(JT_STEP_INST, JOB_STATUS_DONE, 0, kPC, 0);
        Deliver();
    }
    void Resume(RESUME_MODES mode)
    {
        device->PostInternalJob(JT_CONTINUE, JOB_STATUS_DONE, mode, 0, 0);
        Deliver();
    }
    void WriteRegister()
    {
        device->PostInternalJob(JT_WRITE_REG, JOB_STATUS_DONE, 1, 5, 0);
        Deliver();
    }

    QModelIndex Item(int row, int column = 0) const { return window->values->index(row, column); }
    int Level(int row) const { return window->GetItemChangeLevel(Item(row)); }
    QRgb TextColor(int row) const { return window->GetItemTextColor(Item(row, 1)); }

    std::vector<U32> target;
    CDemoValueWindow* window = nullptr;
};

TEST_F(RefreshTest, ChangedValuesFadeOverThreeSteps)
{
    struct Case
    {
        bool halt;
        U32 r0;
        U32 r1;
        int level0;
        int level1;
    };
    // R0 changes once, R1 at every step; levels 1 to 3 coloured, 4 and above plain.
    const Case cases[] = {
        {true, 5, 9, 4, 4},   {false, 6, 10, 1, 1}, {false, 6, 11, 2, 1},
        {false, 6, 12, 3, 1}, {false, 6, 12, 4, 2}, {false, 6, 12, 5, 3},
    };
    const QRgb levelColors[] = {Gui::GetColor(Gui::COLOR_CHANGE_LEVEL_1_FG).rgba(),
                                Gui::GetColor(Gui::COLOR_CHANGE_LEVEL_2_FG).rgba(),
                                Gui::GetColor(Gui::COLOR_CHANGE_LEVEL_3_FG).rgba()};
    const QRgb plain = Gui::GetTextColor().rgba();
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(step++);
        target[0] = c.r0;
        target[1] = c.r1;
        if (c.halt)
            Halt();
        else
            Step();
        EXPECT_EQ(Level(0), c.level0);
        EXPECT_EQ(Level(1), c.level1);
        EXPECT_EQ(TextColor(0), c.level0 <= 3 ? levelColors[c.level0 - 1] : plain);
        EXPECT_EQ(TextColor(1), c.level1 <= 3 ? levelColors[c.level1 - 1] : plain);
        // Rows never read have no level; columns without highlighting keep the text colour.
        EXPECT_EQ(window->GetItemTextColor(Item(1, 0)), plain);
    }
    EXPECT_EQ(window->values->ValueText(1), QStringLiteral("0x0000000c"));
}

TEST_F(RefreshTest, StepWhileHiddenForgetsLevelsButKeepsValueKeys)
{
    target[0] = 1;
    Halt();
    target[0] = 2;
    Step();
    ASSERT_EQ(Level(0), 1);

    host->watched->GetDock()->raise();
    QCoreApplication::processEvents();
    ASSERT_FALSE(window->IsVisible());
    Step();
    EXPECT_EQ(Level(0), 0);

    // Back in sight: the first value is drawn plain, the key stays that of before the hidden step.
    window->GetDock()->raise();
    QCoreApplication::processEvents();
    target[0] = 3;
    Halt();
    EXPECT_EQ(Level(0), 4);
    target[0] = 2;
    Step();
    EXPECT_EQ(Level(0), 5) << "2 equals the key kept: no change";
    target[0] = 7;
    Step();
    EXPECT_EQ(Level(0), 1);
}

TEST_F(RefreshTest, UserResumeClearsColoursRunToKeepsThem)
{
    struct Case
    {
        RESUME_MODES mode;
        int level;
    };
    for (const Case& c : {Case{GO_USER, 4}, Case{GO_RUN_TO, 1}}) {
        SCOPED_TRACE(c.mode);
        target[0] += 1;
        Halt();
        target[0] += 1;
        Step();
        ASSERT_EQ(Level(0), 1);
        Resume(c.mode);
        EXPECT_EQ(Level(0), c.level);
        EXPECT_EQ(window->GetItemState(Item(0)), c.mode == GO_USER ? 0 : 1);
    }
    // At the next halt a value that changed while running is a change again.
    target[0] += 1;
    Halt();
    EXPECT_EQ(Level(0), 1);
}

TEST_F(RefreshTest, SameValueKeyAndWritesAndMultiRowChanges)
{
    target = {1, 2, 3, 4, 5, 6, 7, 8};
    Halt();
    target[2] = 30;
    Step();
    ASSERT_EQ(Level(2), 1);
    // The row reported again with the same value keeps its level.
    window->values->UpdateData(Item(2), Item(2));
    EXPECT_EQ(Level(2), 1);
    window->Repaint();
    EXPECT_EQ(Level(2), 1);

    // A write forgets what was read and refreshes.
    const int passes = window->updatePasses;
    target[3] = 40;
    WriteRegister();
    EXPECT_GT(window->updatePasses, passes);
    EXPECT_EQ(Level(3), 1);
    EXPECT_EQ(window->GetItemState(Item(3)), 1);

    // A change of many rows compares the read items inside the range only.
    window->values->ForgetValues();
    target[5] = 60;
    target[6] = 70;
    window->SetItemState(Item(5), 0, false);
    window->values->UpdateItem(Item(5));
    window->values->UpdateItem(Item(6));
    window->values->UpdateData(Item(0, 0), Item(5, 2));
    EXPECT_EQ(Level(5), 1);
    EXPECT_EQ(Level(6), 5) << "outside the range";
    EXPECT_EQ(Level(4), 5) << "no value now";
    window->values->UpdateData(QModelIndex(), QModelIndex());
    EXPECT_EQ(Level(6), 1);
}

TEST_F(RefreshTest, ResetsForgetWhatTheySay)
{
    enum What
    {
        Clear,
        Reset,
        ResetLevels
    };
    struct Case
    {
        What what;
        U8 state;
        U8 level;
    };
    // Forgetting the levels and keys of read items takes their values anew, as first values.
    const Case cases[] = {{Clear, 0, 1}, {Reset, 0, 0}, {ResetLevels, 1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target[0] += 1;
        Halt();
        target[0] += 1;
        Step();
        ASSERT_EQ(Level(0), 1);
        window->SetItemRefreshRate(Item(0), 2);
        if (c.what == Clear) window->Clear();
        if (c.what == Reset) window->Reset();
        if (c.what == ResetLevels) window->ResetChangeLevels();
        EXPECT_EQ(window->GetItemState(Item(0)), c.state);
        EXPECT_EQ(Level(0), c.level);
        EXPECT_EQ(window->GetItemRefreshRate(Item(0)), 2);
    }
}

TEST_F(RefreshTest, PassesReadWhatTheUpdateFlagsSay)
{
    Halt();
    struct Case
    {
        U32 flags;
        U8 state; // of row 0
        bool rowZero;
        int reads; // UpdateItem calls of one pass over 8 rows, all on screen
    };
    const Case cases[] = {
        {1, 0, true, 8}, {1, 1, false, 7}, {2, 2, false, 7}, {4, 1, true, 8}, {0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        window->SetUpdateFlags(c.flags);
        for (int row = 0; row < 8; ++row)
            window->SetItemState(Item(row), 0, false);
        window->SetItemState(Item(0), c.state, false);
        EXPECT_EQ(window->ShouldUpdateItem(Item(0)), c.rowZero);
        window->values->updateItemCalls = 0;
        window->UpdateItems();
        EXPECT_EQ(window->values->updateItemCalls, c.reads);
    }
    EXPECT_FALSE(window->ShouldUpdateItem(QModelIndex()));

    // A read under way is asked for again after the watch timer's tick.
    window->SetUpdateFlags(1);
    window->SetItemState(Item(0), 2, false);
    EXPECT_FALSE(window->ShouldUpdateItem(Item(0)));
    window->OnWatchTimerTimeout();
    EXPECT_TRUE(window->ShouldUpdateItem(Item(0)));

    // No pass while a step is queued: the device thread is held between its batches meanwhile.
    device->LockJobs();
    ASSERT_EQ(Schedule(JT_STEP_OVER), 0);
    window->values->updateItemCalls = 0;
    window->UpdateItems();
    EXPECT_EQ(window->values->updateItemCalls, 0);
    device->CancelJobs(JT_ANY, 4);
    device->UnlockJobs();
    WaitIdle();
    window->UpdateItems();
    EXPECT_GT(window->values->updateItemCalls, 0);
}

TEST_F(RefreshTest, LiveDisplayGreysItemsWithoutRateWhileRunning)
{
    target[0] = 1;
    Halt();
    target[0] = 2;
    Step();
    window->SetItemRefreshRate(Item(1), 1);
    const QRgb grey = Gui::GetColor(Gui::COLOR_TABLE_ITEM_INACTIVE).rgba();
    const QRgb level1 = Gui::GetColor(Gui::COLOR_CHANGE_LEVEL_1_FG).rgba();
    const QRgb plain = Gui::GetTextColor().rgba();
    struct Case
    {
        U32 flags;
        bool connected;
        bool halted;
        QRgb row0; // level 1, no rate
        QRgb row1; // no level, rate 1
    };
    const Case cases[] = {
        {1 | 8, true, false, grey, plain},   {1 | 8, true, true, level1, plain},
        {1, true, false, plain, plain},      {1, true, true, level1, plain},
        {1 | 8, false, false, plain, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " connected " << c.connected << " halted " << c.halted);
        window->SetUpdateFlags(c.flags);
        SetTarget(c.connected, c.halted, kPC);
        EXPECT_EQ(TextColor(0), c.row0);
        EXPECT_EQ(TextColor(1), c.row1);
    }
}

// The window as a user sees it after three steps: values of levels 1 to 3, the current row, the
// grid lines and a syntax-coloured instruction column.
TEST_F(RefreshTest, RendersLevelsAfterThreeSteps)
{
    host->resize(640, 360);
    window->values->SetInstructions({"LDR R3, [R4, #4]", "ADDS R3, R3, #1", "STR R3, [R4, #4]",
                                     "LDR R0, [R4, #4]", "BL 0x6C <Top>", "PUSH {R4, LR}", "MOVS R1, #3",
                                     "BX LR"});
    window->SetSyntaxColoring(true);
    window->SetColumnSyntaxMode(2, 4);
    QHeaderView* header = window->GetHeaderView();
    header->resizeSection(0, 70);
    header->resizeSection(1, 110);
    target = {0x20000000, 0x1F, 3, 0x80, 0, 0xE000E000, 7, 0xFFFFFFF9};
    Halt();
    const std::vector<std::vector<std::pair<int, U32>>> steps = {
        {{1, 0x20}, {4, 1}}, {{2, 4}}, {{3, 0xDC}, {5, 0xE000ED00}}};
    for (const auto& changes : steps) {
        for (const auto& [row, value] : changes)
            target[size_t(row)] = value;
        Step();
    }
    const int expected[] = {7, 3, 2, 1, 3, 1, 7, 7};
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(Level(row), expected[row]) << row;
    window->SetCurrentIndex(window->MapFromSource(Item(6)));
    window->SetFocusLook(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(SaveWidgetPng(host.get(), QStringLiteral("RegisterChangeLevels")).isEmpty());
}

// Items of the globals-like tree: rates, states and display formats down expanded members.
class TreeStateTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window = new CDemoModelViewWindow(host.get(), QStringLiteral("Globals"), false);
        host->AddWindow(window, Qt::LeftDockWidgetArea);
        window->tree->SetVariables(MakeDemoVariables(12));
        tree = qobject_cast<QTreeView*>(window->GetView());
        QCoreApplication::processEvents();
        // Variable 0 has three members, member 0 two elements; variable 9's member 0 also two.
        top = window->tree->index(0, 0);
        member = window->tree->index(0, 0, top);
        element = window->tree->index(0, 0, member);
        other = window->tree->index(2, 0, top);
        ASSERT_TRUE(element.isValid());
    }
    void Expand(const QModelIndex& index) { tree->expand(window->MapFromSource(index)); }

    CDemoModelViewWindow* window = nullptr;
    QTreeView* tree = nullptr;
    QModelIndex top, member, element, other;
};

TEST_F(TreeStateTest, RefreshRatesAreStoredInStepsAndInherited)
{
    const std::pair<int, int> steps[] = {{3, 2}, {0, 0}, {-1, 0}, {100, 5}, {1, 1}, {2, 2}, {4, 2}, {5, 5}};
    for (const auto& [rate, stored] : steps) {
        SCOPED_TRACE(rate);
        window->SetItemRefreshRate(top, rate);
        EXPECT_EQ(window->GetItemRefreshRate(top), stored);
        EXPECT_EQ(window->GetItemRefreshRate(element), stored) << "from the nearest ancestor";
        EXPECT_EQ(window->HasLiveItems(), stored >= 1);
    }
    window->SetItemRefreshRate(member, 1);
    EXPECT_EQ(window->GetItemRefreshRate(element), 1);
    EXPECT_EQ(window->GetItemRefreshRate(window->tree->index(1, 0)), -1);
    window->SetItemRefreshRate(QModelIndex(), 5);
    EXPECT_EQ(window->GetItemRefreshRate(QModelIndex()), -1);
}

TEST_F(TreeStateTest, StatesAndFormatsGoDownExpandedItemsOnly)
{
    window->SetDisplayFormat(10);
    struct Case
    {
        bool expandTop;
        bool expandMember;
        int memberFormat;
        int elementFormat;
    };
    const Case cases[] = {{false, false, 10, 10}, {true, false, 2, 10}, {true, true, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.expandTop << c.expandMember);
        window->SetDisplayFormat(10);
        tree->collapseAll();
        if (c.expandTop) Expand(top);
        if (c.expandMember) Expand(member);
        window->SetItemDisplayFormat(top, 2, true);
        EXPECT_EQ(window->GetItemDisplayFormat(top), 2);
        EXPECT_EQ(window->GetItemDisplayFormat(member), c.memberFormat);
        EXPECT_EQ(window->GetItemDisplayFormat(element), c.elementFormat);
        window->SetItemState(top, 1, true);
        EXPECT_EQ(window->GetItemState(element), c.elementFormat == 2 ? 1 : 0);
        window->ForgetItem(top, true);
        EXPECT_EQ(window->GetItemState(top), 0);
        EXPECT_EQ(window->GetItemState(element), 0);
    }
    // Parents do not pass their formats on.
    window->SetItemDisplayFormat(other, 16, false);
    EXPECT_EQ(window->GetItemDisplayFormat(other), 16);
    window->SetDisplayFormat(8);
    EXPECT_EQ(window->GetItemDisplayFormat(other), 8) << "a window format forgets the items'";

    // Expanding reads the newly shown children, not the item itself again.
    tree->collapseAll();
    window->SetItemState(member, 1, false);
    window->SetItemState(element, 2, false);
    window->SetItemState(top, 1, false);
    Expand(top);
    EXPECT_EQ(window->GetItemState(top), 1);
    EXPECT_EQ(window->GetItemState(member), 0);
    EXPECT_EQ(window->GetItemState(element), 2) << "below a collapsed member";
    Expand(member);
    EXPECT_EQ(window->GetItemState(element), 0);
}

// A row whose parent is collapsed is not laid out: a change of the whole table passes it by.
TEST_F(TreeStateTest, ChangesOfTheWholeTablePassRowsNotLaidOut)
{
    Expand(top);
    Expand(member);
    tree->collapse(window->MapFromSource(top));
    window->SetItemState(element, 1, false);
    window->SetItemState(other, 1, false);
    window->tree->UpdateData(QModelIndex(), QModelIndex());
    EXPECT_EQ(window->GetItemChangeLevel(element), 0);
    EXPECT_EQ(window->GetItemChangeLevel(other), 0);
    EXPECT_EQ(window->GetItemState(other), 1);
    Expand(top);
    // Expanding gives the shown rows state 0, so that they are read again.
    EXPECT_EQ(window->GetItemState(element), 0);
    window->SetItemState(element, 1, false);
    window->SetItemState(other, 1, false);
    window->tree->UpdateData(QModelIndex(), QModelIndex());
    EXPECT_EQ(window->GetItemChangeLevel(element), 4);
    EXPECT_EQ(window->GetItemChangeLevel(other), 4);
}

TEST_F(TreeStateTest, DisplayFormatActionsOnMembersAndTopLevelItems)
{
    Expand(top);
    window->SetCurrentIndex(window->MapFromSource(other));
    window->actionDisplayAsBinary->trigger();
    EXPECT_EQ(window->GetItemDisplayFormat(other), 2);
    EXPECT_TRUE(window->actionDisplayAsBinary->isChecked());
    EXPECT_FALSE(window->actionDisplayAsHex->isChecked());
    EXPECT_TRUE(host->displayFormatArgs.isEmpty());

    const QModelIndex second = window->tree->index(1, 0);
    window->SetCurrentIndex(window->MapFromSource(second));
    window->actionDisplayAsBinary->trigger();
    EXPECT_EQ(host->displayFormatArgs,
              QStringList({second.data().toString(), QStringLiteral("DISPLAY_FORMAT_BINARY")}));
    EXPECT_EQ(window->GetItemDisplayFormat(second), window->GetDisplayFormat())
        << "the command's slot decides";
    window->actionDisplayAsHex->trigger();
    EXPECT_EQ(host->displayFormatArgs.value(1), QStringLiteral("DISPLAY_FORMAT_HEX"));

    QMenu menu;
    window->CreateDisplayFormatMenu(&menu);
    ASSERT_GE(menu.actions().size(), 2);
    QMenu* sub = menu.actions().front()->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->title(), QStringLiteral("Displa&y As"));
    EXPECT_EQ(sub->actions(), QList<QAction*>({window->actionDisplayAsHex, window->actionDisplayAsDec,
                                               window->actionDisplayAsBinary, window->actionDisplayAsChar}));
}

} // namespace
