// Clicks on the source window's gutter set and clear breakpoints through the breakpoint commands,
// with the demo program on the simulated target; the gutter shows the device's list at once.
#include "MainWindowSupport.h"

#include "device/CallStackSupport.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"

#include <QScrollBar>

namespace {

using namespace Action;

// The breakpoints the clicks set are cleared after each test, as the device keeps them for the
// next session.
class SourceWindowGutterClickTest : public MainWindowCommandsTest
{
protected:
    using TargetTest::Run; // the device's, beside the window command's
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenDemoWithSources());
        window->ConnectSelectionSignals();
        ConnectHalted();
        window->resize(1100, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        source = window->GetSourceWindow();
        demo = ElfWrap::GetFileIndexByName(QStringLiteral("demo.c"));
        source->Open(ElfWrap::GetFilePath(demo));
        ASSERT_EQ(I64(demo), source->GetCurrentFileNo());
        source->ui->verticalScrollBar->setValue(30);
        ASSERT_LT(Row(57), source->GetTextEditor()->GetVisibleRowCount());
    }
    void TearDown() override
    {
        TvFile::ClearFileFinder();
        MainWindowCommandsTest::TearDown();
    }

    // The gutter row of a source line, which is on screen.
    int Row(int line)
    {
        CSourceEditor* editor = source->GetTextEditor();
        return editor->GetVisibleIndexOfRow(editor->GetRowOfLine(line));
    }
    int State(int line) { return source->GetSideBar()->GetLineState(Row(line)); }
    void Click(int line, int button)
    {
        source->OnSidebarClicked(Row(line), button);
        WaitIdle();
        Drain();
    }
    BP_STATES DeviceState(int line)
    {
        const QList<U32> addrs = ElfWrap::GetSrcLineAddrs(CSrcLoc(demo, U32(line), 0));
        return addrs.isEmpty() ? BP_STATE_OFF : device->GetBreakpoint(addrs.first()).state;
    }
    QString LineText(int line) const { return CSrcLoc(demo, U32(line), 0).ToString(); }

    CSourceWindow* source = nullptr;
    U32 demo = 0;
};

TEST_F(SourceWindowGutterClickTest, ClicksAndCommandsShowInTheGutter)
{
    // Line 42 holds Top, line 47 a store in main; lines 41 and 43 are blank.
    EXPECT_EQ(State(42), CSideBar::STATE_CODE);
    EXPECT_EQ(State(41), CSideBar::STATE_NONE);
    EXPECT_EQ(State(43), CSideBar::STATE_NONE);

    // A left click sets, a second one clears.
    Click(42, Qt::LeftButton);
    EXPECT_EQ(DeviceState(42), BP_STATE_ON);
    EXPECT_EQ(State(42), CSideBar::STATE_BP);
    Click(42, Qt::LeftButton);
    EXPECT_EQ(device->GetBreakpointCount(), 0);
    EXPECT_EQ(State(42), CSideBar::STATE_CODE);

    // A right click selects the row and changes nothing.
    QSignalSpy selected(source, &CWindow::SrcLocSelected);
    Click(47, Qt::RightButton);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.last().at(0).value<CSrcLoc>(), CSrcLoc(demo, 47, 0));
    EXPECT_EQ(device->GetBreakpointCount(), 0);
    EXPECT_EQ(State(47), CSideBar::STATE_CODE);

    // Commands typed in the console show at once.
    Click(42, Qt::LeftButton);
    Execute(CMD_BreakDisableOnSrc, LineText(42));
    WaitIdle();
    Drain();
    EXPECT_EQ(DeviceState(42), BP_STATE_DISABLED);
    EXPECT_EQ(State(42), CSideBar::STATE_BP_DISABLED);
    Execute(CMD_BreakSetOnSrc, LineText(38));
    WaitIdle();
    Drain();
    EXPECT_EQ(State(38), CSideBar::STATE_BP);

    // A resume runs into Leaf's breakpoint: the PC arrow moves there.
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return device->IsHalted() && source->GetPcLoc().line == 38;
    }));
    EXPECT_EQ(State(38), CSideBar::STATE_BP_PC);
    // The call site follows from the unwound stack, as the call-stack window unwinds it.
    UnwindFromDevice([&](auto done) {
        return WaitUntil([&] {
            Drain();
            return done();
        });
    });
    // The call stack window unwinds at the same halt; whichever unwind lands last, the gutter
    // shows the call site once the stack is whole.
    EXPECT_TRUE(WaitUntil([&] {
        Drain();
        source->UpdateSidebar();
        return State(42) == CSideBar::STATE_BP_DISABLED_CALL_SITE;
    })) << "state " << int(State(42));
    EXPECT_FALSE(SaveWidgetPng(source, QStringLiteral("SourceWindowBreakpointsHaltedInLeaf")).isEmpty());
}

} // namespace
