// F9 acts in the window that has the focus: in the Breakpoints window on its current row, in the
// source window on its selected line, each through the main window's breakpoint commands on the
// simulated target.
#include "MainWindowSupport.h"

#include "elf/ElfWrap.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/runcontrol/BreakpointsDataModel.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"

#include <QDockWidget>

namespace {

class BreakpointKeysTest : public MainWindowCommandsTest
{
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        OpenDemo();
        ConnectHalted();
        window->resize(1100, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // Raises the window's dock; false when it does not show.
    static bool Raise(CWindow* shown)
    {
        if (auto* dock = qobject_cast<QDockWidget*>(shown->parentWidget())) {
            dock->show();
            dock->raise();
        }
        return WaitUntil([shown] { return shown->IsVisible(); });
    }
    // F9 on the target with the focus in it; select runs once the focus is there (taking the
    // focus may select something of its own).
    void PressF9On(QWidget* target, CWindow* owner, const std::function<void()>& select)
    {
        QApplication::setActiveWindow(window);
        target->setFocus();
        ASSERT_TRUE(WaitUntil([owner] { return owner->HasFocus(); }));
        select();
        QTest::keyClick(target, Qt::Key_F9);
        WaitIdle();
        Drain();
    }
};

TEST_F(BreakpointKeysTest, F9ActsInTheFocusedWindow)
{
    const U32 leaf = SymAddr("Leaf");
    device->ScheduleSetBreakpoint(leaf, BP_STATE_ON, BP_TYPE_ANY);
    WaitIdle();
    Drain();
    auto* breakpoints = window->findChild<CBreakpointWindow*>();
    ASSERT_NE(breakpoints, nullptr);
    ASSERT_TRUE(Raise(breakpoints));
    CBreakpointsDataModel* model = breakpoints->GetBreakpointsModel();
    ASSERT_EQ(model->GetRows().size(), 1);
    const QModelIndex row = model->index(0, CBreakpointsDataModel::COL_LOCATION);
    CTriggerRecorder clears(Action::CMD_BreakClear);
    PressF9On(breakpoints->GetView(), breakpoints, [&] {
        breakpoints->SetCurrentIndex(breakpoints->MapFromSource(row));
        breakpoints->OnItemClicked(row);
    });
    EXPECT_EQ(clears.args, QList<QStringList>{{QString::asprintf("0x%.8X", leaf)}});
    ASSERT_TRUE(WaitUntil([&] { return device->GetBreakpointCount() == 0; }));

    // A line selected in the source window becomes the current row; F9 there sets on it.
    auto* source = window->findChild<CSourceWindow*>();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(Raise(source));
    CSrcLoc line;
    {
        QMutexLocker lock(&ElfWrapMutex());
        line = CSrcLoc(ElfWrap::GetFileIndexByName(QStringLiteral("demo.c")), 54);
    }
    CTriggerRecorder sets(Action::CMD_BreakSetOnSrc);
    PressF9On(source->GetTextEditor(), source, [&] { breakpoints->OnSrcLocSelected(line); });
    EXPECT_EQ(sets.args, QList<QStringList>{{line.ToString()}});
    EXPECT_TRUE(WaitUntil([&] { return breakpoints->GetSrcLocBPState(line) == BP_STATE_ON; }));
}

} // namespace
