// The gutter states of demo.c while the demo runs on the simulated target: halted in Leaf, the PC
// row and the call sites in Middle and Top; running, none of the halted marks. Breakpoints come
// from the device's list at each line's code addresses.
#include "device/CallStackSupport.h"
#include "device/StepSupport.h"

#include "CallStackReset.h"
#include "GuiTest.h"
#include "files/FileFinder.h"
#include "gui/framework/Look.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceDocument.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceGutter.h"
#include "gui/source/SourceWindow.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <QSet>

namespace {

// Answers breakpoint states from the device's list, as the breakpoint window does for lines
// whose addresses all carry one state.
class DeviceListBreakpoints : public CBreakpointWindow
{
public:
    BP_STATES GetAddrBPState(U32 address) override
    {
        return CDevice::GetInstance()->GetBreakpoint(address).state;
    }
    BP_STATES GetSrcLocBPState(const CSrcLoc& location) override
    {
        const QList<U32> addresses = ElfWrap::GetSrcLineAddrs(location);
        return addresses.isEmpty() ? BP_STATE_OFF : GetAddrBPState(addresses.first());
    }
};

class SourceGutterTarget : public StepTest
{
protected:
    void TearDown() override
    {
        CCallStackTestAccess::Clear();
        ElfWrap::Close();
        TvFile::ClearFileFinder();
        StepTest::TearDown();
    }

    // The example stopped at main with the repository's sources; *write is KVT_Write's address.
    void StartDemoAtMain(CStepListener& listener, U32* write)
    {
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        StartAtMain(listener);
        OpenProgram("demo_cm3.elf");
        *write = U32(ElfWrap::GetSymAddress(
            ElfWrap::FindSymbolByName(QStringLiteral("KVT_Write"), true, false, false, true)));
        ASSERT_NE(*write, 0u);
    }

    // demo.c from the repository, halted or running as the device says.
    SourceGutter::Lists Compute()
    {
        SourceGutter::Inputs inputs;
        inputs.halted = device->IsHalted();
        inputs.fileNo = document.GetFileIndex();
        inputs.pcAddress = inputs.halted ? Reg(15) : 0;
        inputs.pcLoc = inputs.halted ? ElfWrap::GetLastSrcLocAtAddr(inputs.pcAddress) : CSrcLoc();
        inputs.breakpoints = &breakpoints;
        return SourceGutter::Compute(document, 0, document.GetRowCount(), inputs);
    }
    int State(const SourceGutter::Lists& lists, int line)
    {
        return lists.states.value(document.GetRowOfLine(line), -1);
    }

    // The gutter as the source window shows it from the first row on.
    void SaveGutterPng(const SourceGutter::Lists& lists, int first,
                       const QString& name = QStringLiteral("SourceGutterHaltedInLeaf"), int rows = 20)
    {
        CSideBar bar;
        bar.SetFontSize(18);
        bar.SetBreakpoints(lists.stateRows.mid(0, rows), lists.states.mid(first, rows));
        bar.SetLineMarkers(lists.rangeRows.mid(0, rows), lists.starts.mid(first, rows),
                           lists.ends.mid(first, rows));
        bar.resize(bar.GetWidth(), rows * 18);
        bar.show();
        EXPECT_FALSE(SaveWidgetPng(&bar, name).isEmpty());
    }

    CSourceDocument document;
    DeviceListBreakpoints breakpoints;
};

TEST_F(SourceGutterTarget, HaltedInLeafMarksThePcAndTheCallSites)
{
    // The program's source paths resolve through the file finder when the program is opened.
    TvFile::ClearFileFinder();
    TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
    CStepListener listener;
    StartDemoAt(listener, kDemoLeaf);
    const QString path = ElfWrap::GetFilePath(ElfWrap::GetFileIndexByName(QStringLiteral("demo.c")));
    ASSERT_FALSE(document.OpenFile(path).isEmpty());
    ASSERT_EQ(document.GetFileIndex(), ElfWrap::GetFileIndexByName(QStringLiteral("demo.c")))
        << path.toStdString() << " " << document.GetPath().toStdString();
    ASSERT_GT(document.GetRowCount(), 44);
    UnwindFromDevice([this](auto done) { return WaitFor(done); });

    // Leaf, Middle and Top sit on lines 38, 40 and 42 of demo.c; main opens on line 45.
    SourceGutter::Lists lists = Compute();
    EXPECT_EQ(State(lists, 38), CSideBar::STATE_PC);
    // Middle's line ends on the address where Top's line starts (0x6C), so the debug information
    // counts it as a line that cannot be expanded, and such a line gets no marker.
    const bool middleHasCode = ElfWrap::IsExpandableLine(CSrcLoc(document.GetFileIndex(), 40));
    EXPECT_EQ(State(lists, 40), middleHasCode ? CSideBar::STATE_CALL_SITE : CSideBar::STATE_NONE);
    EXPECT_EQ(State(lists, 42), CSideBar::STATE_CALL_SITE);
    EXPECT_EQ(State(lists, 1), CSideBar::STATE_NONE);

    // A breakpoint in the device's list on the opening line of main, which never runs again.
    const QList<U32> mainLine = ElfWrap::GetSrcLineAddrs(CSrcLoc(document.GetFileIndex(), 45));
    ASSERT_FALSE(mainLine.isEmpty());
    Run(device->ScheduleSetBreakpoint(mainLine.first(), BP_STATE_ON, BP_TYPE_ANY));
    WaitIdle();
    Drain();
    EXPECT_EQ(State(Compute(), 45), CSideBar::STATE_BP);
    Run(device->ScheduleSetBreakpoint(mainLine.first(), BP_STATE_DISABLED, BP_TYPE_ANY));
    WaitIdle();
    Drain();
    EXPECT_EQ(State(Compute(), 45), CSideBar::STATE_BP_DISABLED);
    Run(device->ScheduleSetBreakpoint(mainLine.first(), BP_STATE_ON, BP_TYPE_ANY));
    WaitIdle();
    Drain();
    SaveGutterPng(Compute(), 30);

    // Running: no PC and no call-site marks, whatever the PC.
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !device->IsHalted(); }));
    lists = Compute();
    const QSet<int> halted = {2, 3, 5, 6, 11, 12};
    for (int state : lists.states)
        EXPECT_FALSE(halted.contains(state)) << state;
    EXPECT_EQ(State(lists, 38), CSideBar::STATE_CODE);
    EXPECT_EQ(State(lists, 42), CSideBar::STATE_CODE);
    EXPECT_EQ(State(lists, 45), CSideBar::STATE_BP);
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return device->IsHalted(); }));
}

// Halted in KVT_Write, main's call (0xD6) is marked on its one line, 52: the rows at 0xD2 also hold
// a zero-length row of line 31 (ItmWrite, inlined above), which is no caller's line.
TEST_F(SourceGutterTarget, HaltedInKvtWriteMarksTheCallersLineOnly)
{
    CStepListener listener;
    U32 write = 0;
    ASSERT_NO_FATAL_FAILURE(StartDemoAtMain(listener, &write));
    RunToAddr(listener, write & ~1u);
    const QString path = ElfWrap::GetFilePath(ElfWrap::GetFileIndexByName(QStringLiteral("demo.c")));
    ASSERT_FALSE(document.OpenFile(path).isEmpty());
    UnwindFromDevice([this](auto done) { return WaitFor(done); });

    const SourceGutter::Lists lists = Compute();
    EXPECT_EQ(State(lists, 52), CSideBar::STATE_CALL_SITE);
    EXPECT_EQ(State(lists, 31), CSideBar::STATE_CODE);
    SaveGutterPng(lists, document.GetRowOfLine(28), QStringLiteral("SourceGutterHaltedInKvtWrite"), 28);
}

// The source window follows a breakpoint halt in Leaf: demo.c opens in a tab with the PC row,
// which was off screen, in the middle of the view; the gutter marks the breakpoint at the PC and
// the call sites; the row has the PC colour and the cursor sits on it, announced as the selected
// location. A click on the row picks Leaf as the selected function.
TEST_F(SourceGutterTarget, SourceWindowFollowsABreakpointHaltInLeaf)
{
    TvFile::ClearFileFinder();
    TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
    CStepListener listener;
    StartDemoAt(listener, kDemoLeaf);
    const U32 demo = ElfWrap::GetFileIndexByName(QStringLiteral("demo.c"));

    CSourceWindow* window = CSourceWindow::GetInstance();
    window->CloseAll();
    window->resize(720, 400);
    window->show();
    QCoreApplication::processEvents();
    CSourceEditor* editor = window->GetTextEditor();
    window->OnFocusChanged(nullptr, editor);
    QSignalSpy locations(window, &CWindow::SrcLocSelected);
    QSignalSpy functions(window, &CWindow::FuncSelected);

    // A breakpoint on Leaf's line; the next call of Leaf halts on it, and the window hears the halt.
    CBreakpointWindow::GetInstance()->SetSrcLocBP(CSrcLoc(demo, 38, 0), BP_STATE_ON, BP_TYPE_ANY);
    WaitIdle();
    Drain();
    listener.Clear();
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    WaitIdle();
    Drain();
    EXPECT_EQ(ElfWrap::GetLastSrcLocAtAddr(Reg(15)).line, 38u);
    ASSERT_EQ(window->GetTabWidget()->count(), 1);
    EXPECT_EQ(window->GetTabWidget()->tabText(0), QStringLiteral("demo.c"));
    // The call sites come with the unwound stack, which the main window asks for after a halt.
    UnwindFromDevice([this](auto done) { return WaitFor(done); });
    window->Update(Reg(15));

    const int pcRow = editor->GetRowOfLine(38);
    const int top = editor->GetRowAtVisibleIndex(0);
    const int visible = editor->GetVisibleRowCount();
    EXPECT_GT(top, 0);
    EXPECT_NEAR(pcRow - top, visible / 2, 1) << visible;
    EXPECT_EQ(editor->GetCursorPos().y(), pcRow);
    EXPECT_EQ(window->GetPcLoc(), CSrcLoc(demo, 38, 0));
    ASSERT_FALSE(locations.isEmpty());
    EXPECT_EQ(locations.last().at(0).value<CSrcLoc>().line, 38u);

    CSideBar* bar = window->GetSideBar();
    EXPECT_EQ(bar->GetLineState(pcRow - top), CSideBar::STATE_BP_PC);
    EXPECT_EQ(bar->GetLineState(editor->GetRowOfLine(42) - top), CSideBar::STATE_CALL_SITE);

    // The PC row is painted in the PC colour.
    const QImage image = editor->GetCanvas()->grab().toImage();
    const int y = (pcRow - top) * editor->GetLineHeight() + editor->GetLineHeight() / 2;
    EXPECT_EQ(QColor(image.pixel(image.width() - 5, y)), Gui::GetPCRowColor(window->IsActive()));
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("SourceWindowHaltedInLeaf")).isEmpty());

    const QPoint onPcRow(editor->GetTextLeft() + 4 * editor->GetCharWidth(),
                         (pcRow - top) * editor->GetLineHeight() + editor->GetLineHeight() / 2);
    QTest::mouseClick(editor->GetCanvas(), Qt::LeftButton, Qt::NoModifier, onPcRow);
    ASSERT_FALSE(functions.isEmpty());
    EXPECT_EQ(ElfWrap::GetSymQualifiedName(functions.last().at(0).value<ELF_SYM_HANDLE>(), false),
              QStringLiteral("Leaf"));

    // Running: the marks of a halt are gone.
    CBreakpointWindow::GetInstance()->ClearSrcLocBP(CSrcLoc(demo, 38, 0));
    WaitIdle();
    Drain();
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !device->IsHalted(); }));
    Drain();
    EXPECT_TRUE(window->GetPcLoc().IsNull());
    for (int i = 0; i < visible; ++i) {
        const int state = bar->GetLineState(i);
        EXPECT_TRUE(state != 2 && state != 3 && state != 5 && state != 6 && state != 11 && state != 12) << i;
    }
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return device->IsHalted(); }));
    window->OnFocusChanged(editor, nullptr);
    window->CloseAll();
}

// A halt in another file opens it in a new tab with the PC row in the middle.
TEST_F(SourceGutterTarget, HaltInKvtWriteOpensKvtInANewTab)
{
    CStepListener listener;
    U32 write = 0;
    ASSERT_NO_FATAL_FAILURE(StartDemoAtMain(listener, &write));

    CSourceWindow* window = CSourceWindow::GetInstance();
    window->CloseAll();
    window->resize(720, 400);
    window->show();
    window->Update(Reg(15)); // main in demo.c
    ASSERT_EQ(window->GetTabWidget()->count(), 1);

    RunToAddr(listener, write & ~1u);
    window->Update(Reg(15));
    ASSERT_EQ(window->GetTabWidget()->count(), 2);
    EXPECT_EQ(window->GetTabWidget()->tabText(window->GetTabWidget()->currentIndex()),
              QStringLiteral("kvt.c"));
    CSourceEditor* editor = window->GetTextEditor();
    const CSrcLoc pc = window->GetPcLoc();
    EXPECT_EQ(I64(pc.file), window->GetCurrentFileNo());
    const int pcRow = editor->GetRowOfLine(int(pc.line));
    EXPECT_GT(pc.line, 1u);
    EXPECT_EQ(editor->GetCursorPos().y(), pcRow);
    const int top = editor->GetRowAtVisibleIndex(0);
    if (pcRow > editor->GetVisibleRowCount() / 2)
        EXPECT_NEAR(pcRow - top, editor->GetVisibleRowCount() / 2, 1);
    else
        EXPECT_EQ(top, 0);
    window->CloseAll();
}

} // namespace
