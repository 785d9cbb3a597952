// The source window over the -O0 fixture program without a target: what a cursor move tells the
// other windows, the navigation history of clicks, the PC line brought back into view, the header
// bar's visibility, the gutter's menu and the device events that clear the PC marks.
#include "gui/source/SourceWindow.h"

#include "GuiTest.h"
#include "MainSourceTest.h"
#include "ProgramScope.h"
#include "ScopedPreference.h"
#include "ScriptedPrompter.h"
#include "app/SysVar.h"
#include "device/DeviceTestSupport.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceEditor.h"

#include <QComboBox>
#include <QCursor>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SourceWindowNavTest : public MainSourceTest
{
protected:
    void TearDown() override
    {
        window->OnFocusChanged(Editor(), nullptr);
        MainSourceTest::TearDown();
    }
    void Focus() { window->OnFocusChanged(nullptr, Editor()); }
    // The canvas point in the middle of a row's text, which must be on screen.
    QPoint PointOfRow(int row, int column = 4)
    {
        const int index = Editor()->GetVisibleIndexOfRow(row);
        const int height = Editor()->GetLineHeight();
        return QPoint(Editor()->GetTextLeft() + column * Editor()->GetCharWidth(),
                      index * height + height / 2);
    }
    void ClickRow(int row)
    {
        QTest::mouseClick(Editor()->GetCanvas(), Qt::LeftButton, Qt::NoModifier, PointOfRow(row));
    }
    void ShowRow(int row) { window->ui->verticalScrollBar->setValue(row - 3); }
};

TEST_F(SourceWindowNavTest, CursorMovesAnnounceTheLocationOnlyWithFocus)
{
    QSignalSpy locations(window, &CWindow::SrcLocSelected);
    QSignalSpy functions(window, &CWindow::FuncSelected);
    const int row = Editor()->GetRowOfLine(35);

    window->SetCursorTextPos(QPoint(3, row));
    EXPECT_EQ(locations.count(), 0); // not focused
    EXPECT_EQ(window->GetActiveFile().cursor, QPoint(3, row));

    // Taking the focus announces the cursor's place again.
    Focus();
    ASSERT_EQ(locations.count(), 1);
    EXPECT_EQ(locations.last().at(0).value<CSrcLoc>(), CSrcLoc(fileNo, 35, 3));
    locations.clear();
    window->SetCursorTextPos(QPoint(2, row));
    ASSERT_EQ(locations.count(), 1);
    EXPECT_EQ(locations.last().at(0).value<CSrcLoc>(), CSrcLoc(fileNo, 35, 2));
    EXPECT_EQ(functions.count(), 0); // no button down

    // A click picks the function too.
    ShowRow(row);
    ClickRow(row);
    ASSERT_GE(functions.count(), 1);
    EXPECT_EQ(functions.last().at(0).value<ELF_SYM_HANDLE>(),
              ElfWrap::GetFuncAtSrcLoc(CSrcLoc(fileNo, 35, 0)));
    EXPECT_EQ(locations.last().at(0).value<CSrcLoc>().line, 35u);
    EXPECT_EQ(window->GetActiveFile().cursor.y(), row);
}

// The header bar's function box names the function whose declaration line to the end of its body
// holds the cursor's line, focused or not; none on a line between functions.
TEST_F(SourceWindowNavTest, FunctionBoxNamesTheFunctionHoldingTheCursorsLine)
{
    const QComboBox* box = window->ui->comboBoxSymbols;
    ASSERT_GT(box->count(), 2);
    const struct
    {
        int line;
        const char* function; // empty: none
    } cases[] = {
        {17, "Factorial"}, // the signature line
        {20, "Factorial"}, {21, "Factorial"}, {22, ""}, {23, ""},
        {24, "Chain"},     {11, "Add"},       {12, ""}, {1, ""},
    };
    for (const auto& c : cases) {
        window->SetCursorTextPos(QPoint(0, Editor()->GetRowOfLine(c.line)));
        EXPECT_EQ(box->currentText(), QLatin1String(c.function)) << "line " << c.line;
    }
}

TEST_F(SourceWindowNavTest, ClicksMakeAHistoryThatReturnsWithTheScroll)
{
    // The history lasts for the whole run: earlier tests' points stay before these.
    const CObsvPoints& points = window->GetObsvPoints();
    const int base = points.GetCount();
    Focus();
    const int first = Editor()->GetRowOfLine(10);
    const int second = Editor()->GetRowOfLine(50);
    ShowRow(first);
    ClickRow(first);
    ClickRow(first); // the same line again is not a new point
    const int firstScroll = window->ui->verticalScrollBar->value();
    ASSERT_EQ(points.GetCount(), base + 1);
    EXPECT_EQ(points.At(base).line, first + 1);
    EXPECT_EQ(points.At(base).file, fileNo);

    ShowRow(second);
    ClickRow(second);
    const int secondScroll = window->ui->verticalScrollBar->value();
    ASSERT_EQ(points.GetCount(), base + 2);
    ASSERT_NE(firstScroll, secondScroll);

    window->OnActionViewPrevObsvPointTriggered();
    EXPECT_EQ(window->ui->verticalScrollBar->value(), firstScroll);
    EXPECT_EQ(Editor()->GetCursorPos().y(), first);
    window->OnActionViewNextObsvPointTriggered();
    EXPECT_EQ(window->ui->verticalScrollBar->value(), secondScroll);
    EXPECT_EQ(Editor()->GetCursorPos().y(), second);
    // Past the last point to the first, and before the first to the last.
    window->SelectNextObsvPoint();
    EXPECT_EQ(points.GetIndex(), 0);
    window->SelectPrevObsvPoint();
    EXPECT_EQ(points.GetIndex(), base + 1);
    EXPECT_EQ(window->ui->verticalScrollBar->value(), secondScroll);
}

TEST_F(SourceWindowNavTest, PcLineComesBackIntoViewAndTheMarksGoOnResume)
{
    CDeviceTestAccess::SetConnected(true);
    CDeviceTestAccess::SetHalted(true);
    Focus();
    window->Update(0x178); // main.c line 35
    const int pcRow = Editor()->GetRowOfLine(35);
    EXPECT_EQ(window->GetPcLoc(), CSrcLoc(fileNo, 35, 0));
    EXPECT_EQ(Editor()->GetCursorPos().y(), pcRow);

    const struct
    {
        const char* what;
        void (CSourceWindow::*bring)();
    } ways[] = {{"SelectPcLine", &CSourceWindow::SelectPcLine}, {"ViewPC", &CSourceWindow::ViewPC}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        window->SetCursorTextPos(QPoint(0, 1));
        window->ui->verticalScrollBar->setValue(0);
        (window->*way.bring)();
        EXPECT_EQ(Editor()->GetCursorPos().y(), pcRow);
        const int index = Editor()->GetVisibleIndexOfRow(pcRow);
        EXPECT_GT(index, 0);
        EXPECT_LT(index, Editor()->GetVisibleRowCount());
    }

    // A resume leaves the address and forgets the line; the gutter has no PC mark.
    window->OnDeviceResumeDone(GO_USER);
    EXPECT_TRUE(window->GetPcLoc().IsNull());
    EXPECT_EQ(window->GetPcAddr(), 0x178u);
    // A halt without a source line marks nothing either.
    window->OnDeviceHaltDone(0x0FFFFFF0, HALT_REASON_PLAIN);
    EXPECT_TRUE(window->GetPcLoc().IsNull());
    // Disconnecting keeps the files open.
    CDeviceTestAccess::SetConnected(false);
    window->OnDeviceDisconnectDone();
    EXPECT_EQ(window->GetTabWidget()->count(), 1);
    EXPECT_TRUE(window->GetPcLoc().IsNull());
    EXPECT_EQ(window->GetSideBar()->GetLineState(pcRow - Editor()->GetRowAtVisibleIndex(0)),
              CSideBar::STATE_CODE);
}

TEST_F(SourceWindowNavTest, UnlockedHeaderBarShowsWhileThePointerIsOverTheTabs)
{
    ScopedPreference unlocked(PREF_LOCK_HEADER_BAR, 0);
    QWidget* bar = window->ui->frameHeaderBar;
    window->SetHeaderBarLocked(false);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_GT(window->ui->spacerWidget->width(), 1);
    const QPoint overTabs = window->GetTabWidget()->mapToGlobal(QPoint(10, 5));
    const QPoint overText = Editor()->GetCanvas()->mapToGlobal(QPoint(100, 200));

    // Without focus the timer changes nothing.
    QCursor::setPos(overTabs);
    window->OnHeaderBarUpdateTimerTimeout();
    EXPECT_TRUE(bar->isHidden());

    Focus();
    const struct
    {
        QPoint pointer;
        bool shown;
    } steps[] = {{overTabs, true}, {overText, false}, {overTabs, true}};
    for (const auto& step : steps) {
        QCursor::setPos(step.pointer);
        window->OnHeaderBarUpdateTimerTimeout();
        EXPECT_EQ(!bar->isHidden(), step.shown);
    }

    // Locked: shown, and the pointer no longer matters.
    ScopedPreference locked(PREF_LOCK_HEADER_BAR, 1);
    window->SetHeaderBarLocked(true);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(window->ui->spacerWidget->width(), 0);
    QCursor::setPos(overText);
    window->OnHeaderBarUpdateTimerTimeout();
    EXPECT_FALSE(bar->isHidden());
}

TEST_F(SourceWindowNavTest, GutterMenuOffersBreakpointsOnlyOnRowsWithCode)
{
    CBreakpointWindow::GetInstance();
    CScriptedPrompter& script = CScriptedPrompter::Get();
    window->ui->verticalScrollBar->setValue(0);
    window->UpdateSidebar();
    const int height = window->GetSideBar()->GetLineHeight();
    const int codeRow = Editor()->GetVisibleIndexOfRow(Editor()->GetRowOfLine(11));
    script.ExpectMenu(QString());
    window->OnSideBarContextMenuRequested(QPoint(3, codeRow * height + height / 2));
    EXPECT_EQ(script.PendingCount(), 0);
    EXPECT_EQ(script.lastMenuEntries.mid(0, 4),
              QStringList({"Set Breakpoint", "Clear Breakpoint", "Edit Breakpoint...", "-"}));
    EXPECT_FALSE(window->IsContextMenuOpen());
    // Line 1 has no code: only the execution counters, and only on a target that counts.
    for (bool counters : {true, false}) {
        CDeviceTestAccess::TRACE_STATE trace;
        trace.connected = false;
        trace.halted = false;
        trace.traceCapable = counters;
        CDeviceTestAccess::SetTraceState(trace);
        window->UpdateActions();
        script.lastMenuEntries.clear();
        if (counters) script.ExpectMenu(QString());
        window->OnSideBarContextMenuRequested(QPoint(3, height / 2));
        EXPECT_EQ(script.PendingCount(), 0);
        EXPECT_EQ(script.lastMenuEntries,
                  counters ? QStringList({"Show Execution Counters", "Reset Execution Counters"})
                           : QStringList());
    }
}

} // namespace
