// The main window's View.PC, View.Disassembly and Edit.Preference, and the disassembly window's
// side bar acting on breakpoints through the breakpoints window, on the demo program.
#include "MainWindowSupport.h"

#include "gui/framework/DockWindow.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/source/DisassemblyWindow.h"
#include "gui/source/SideBar.h"

#include <QDialog>
#include <QLineEdit>

namespace {

using namespace Action;

class MainWindowViewTest : public MainWindowCommandsTest
{
protected:
    // Halted on the simulated target, the window on screen with the disassembly dock showing the
    // PC, and every window hearing the others' selections.
    void ShowHalted()
    {
        OpenDemo();
        ConnectHalted();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->ConnectSelectionSignals();
        disassembly = window->findChild<CDisassemblyWindow*>();
        ASSERT_NE(disassembly, nullptr);
        disassembly->GetDock()->show();
        const U32 pc = device->GetCurrentPC();
        ASSERT_TRUE(WaitUntil([&] {
            return disassembly->GetPendingRequests().isEmpty() && disassembly->GetLastIndex(pc) >= 0;
        }));
    }
    // Events flow until nothing is pending and the selected row is the address's instruction.
    bool WaitForSelection(U32 address)
    {
        return WaitUntil([&] {
            return disassembly->GetPendingRequests().isEmpty() &&
                   disassembly->GetLineAddress(disassembly->GetSelected()) == address;
        });
    }
    // The address's instruction row on screen.
    int RowOf(U32 address) const { return disassembly->GetLastIndex(address) - disassembly->GetTop(); }

    CDisassemblyWindow* disassembly = nullptr;
};

TEST_F(MainWindowCommandsTest, EditPreferenceChecksTheRowAndReachesEveryWindow)
{
    const SYSVAR_INFO* tab = SYSVAR_GetInfo(PREF_TAB_SPACING);
    U32 before = 0;
    ASSERT_EQ(SYSVAR_GetValue(tab, &before), 0);
    const auto tabValue = [&] {
        U32 value = 0;
        SYSVAR_GetValue(tab, &value);
        return value;
    };
    const struct
    {
        QStringList args;
        const char* error;
    } refused[] = {
        {{"3", "1"}, "unknown preference: 3"}, // a system variable's row
        {{"VAR_HSS_SPEED", "1"}, "unknown preference: VAR_HSS_SPEED"},
        {{"41", "1"}, "unknown preference: 41"},
        {{"no such row", "1"}, "unknown preference: \"no such row\""},
        {{"PREF_TAB_SPACING", "many"}, "invalid parameter: many"},
        {{"PREF_TAB_SPACING"}, "wrong parameter count"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(Run(CMD_EditPreference, r.args), r.error) << r.args.join(',').toStdString();
        EXPECT_EQ(tabValue(), before);
    }
    // By number: the arguments are stored back by name.
    EXPECT_EQ(Run(CMD_EditPreference, {QString::number(PREF_TAB_SPACING), "4"}), "");
    EXPECT_EQ(tabValue(), 4u);
    EXPECT_EQ(GetArgs(CMD_EditPreference), (QStringList{"PREF_TAB_SPACING", "4"}));

    // Run as the menus, the console and scripts run it; the disassembly window hears the toggle.
    CDisassemblyWindow* disassembly = window->findChild<CDisassemblyWindow*>();
    ASSERT_NE(disassembly, nullptr);
    Execute(CMD_EditPreference, QStringLiteral("pref_asm_show_source"), QStringLiteral("0"));
    EXPECT_FALSE(disassembly->actionAsmShowSource->isChecked());
    Execute(CMD_EditPreference, QStringLiteral("PREF_ASM_SHOW_SOURCE"), QStringLiteral("1"));
    EXPECT_TRUE(disassembly->actionAsmShowSource->isChecked());
    SYSVAR_SetValue(tab, before, false);
}

TEST_F(MainWindowViewTest, ViewPCAndViewDisassemblyShowCode)
{
    ShowHalted();
    const U32 pc = device->GetCurrentPC();
    // From a hidden dock: shown, and the rows around the PC fetched.
    disassembly->GetDock()->hide();
    ASSERT_EQ(Trigger(CMD_ViewPC), 0);
    EXPECT_FALSE(disassembly->GetDock()->isHidden());
    ASSERT_TRUE(WaitUntil([&] { return disassembly->GetLastIndex(pc) >= 0; }));
    EXPECT_TRUE(WaitUntil([&] { return disassembly->isAncestorOf(QApplication::focusWidget()); }));

    // Scrolled away, the PC comes back a margin below the top, selected.
    disassembly->ScrollTo(disassembly->GetTop() + 60, false);
    ASSERT_EQ(Trigger(CMD_ViewPC), 0);
    ASSERT_TRUE(WaitForSelection(pc));
    EXPECT_EQ(disassembly->GetTop(),
              std::max(0, disassembly->GetFirstIndex(pc) - disassembly->GetScrollMargin()));

    const U32 leaf = SymAddr("Leaf");
    ASSERT_EQ(Execute(CMD_ViewDisassembly, QStringLiteral("Leaf")), 0);
    EXPECT_TRUE(WaitForSelection(leaf));
    EXPECT_EQ(Run(CMD_ViewDisassembly, {"no_such_function_x"}), "invalid parameter");
    EXPECT_EQ(disassembly->GetLineAddress(disassembly->GetSelected()), leaf);

    // The window's Goto Address runs the command.
    const U32 main = SymAddr("main");
    CScriptedPrompter::Get().ExpectDialog("Goto Address",
                                          {Answer::Type("main"), Answer::Press(QDialogButtonBox::Ok)});
    disassembly->actionAsmViewAddress->trigger();
    EXPECT_TRUE(WaitForSelection(main));
    EXPECT_EQ(disassembly->GetLastInputText(), "main");
}

TEST_F(MainWindowViewTest, SideBarTogglesALineBreakpointAndSetsAndClearsOthers)
{
    ShowHalted();
    const U32 main = SymAddr("main");
    CSrcLoc line;
    {
        QMutexLocker lock(&ElfWrapMutex());
        line = ElfWrap::GetFirstSrcLocAtAddr(main);
    }
    ASSERT_EQ(Run(CMD_BreakSetOnSrc, {QString("%1:%2").arg(line.file).arg(line.line)}), "");
    ASSERT_EQ(device->GetBreakpoint(main).state, BP_STATE_ON);
    disassembly->GotoAddress(main, true, false);
    ASSERT_TRUE(WaitUntil([&] { return disassembly->GetPendingRequests().isEmpty() && RowOf(main) >= 0; }));
    disassembly->GotoAddress(main, true, false);

    // The first instruction row below main's that the line's breakpoint does not cover.
    const QList<U32> derived = CBreakpointWindow::GetDerivedAddrs(line);
    U32 other = 0;
    for (int i = disassembly->GetLastIndex(main) + 1; i < disassembly->GetRange().lines.size() && !other;
         ++i) {
        const U32 address = U32(disassembly->GetLineAddress(i));
        if (!disassembly->IsHeaderLine(i) && !derived.contains(address)) other = address;
    }
    ASSERT_NE(other, 0u);
    ASSERT_LT(RowOf(other), disassembly->GetVisibleRows() - 1);

    // Side-bar markers: a line breakpoint's address on and disabled, a plain one on, none.
    const int lineOn = CSideBar::STATE_INST_BP;
    const int lineOff = CSideBar::STATE_INST_BP_DISABLED;
    const int plainOn = CSideBar::STATE_BP;
    const int none = CSideBar::STATE_NONE;
    const struct
    {
        U32 address;
        Qt::MouseButton button;
        BP_STATES main;
        BP_STATES other;
        int mainMarker;
        int otherMarker;
    } clicks[] = {
        {main, Qt::LeftButton, BP_STATE_DISABLED, BP_STATE_OFF, lineOff, none},
        {main, Qt::RightButton, BP_STATE_DISABLED, BP_STATE_OFF, lineOff, none},
        {main, Qt::LeftButton, BP_STATE_ON, BP_STATE_OFF, lineOn, none},
        {other, Qt::LeftButton, BP_STATE_ON, BP_STATE_ON, lineOn, plainOn},
        {other, Qt::RightButton, BP_STATE_ON, BP_STATE_ON, lineOn, plainOn},
        {other, Qt::LeftButton, BP_STATE_ON, BP_STATE_OFF, lineOn, none},
    };
    const int lineHeight = disassembly->GetLineHeight();
    CSideBar* sideBar = disassembly->GetSideBar();
    for (const auto& c : clicks) {
        SCOPED_TRACE(QString::asprintf("0x%X button %d", c.address, int(c.button)).toStdString());
        const QPoint point(5, RowOf(c.address) * lineHeight + lineHeight / 2);
        QTest::mouseClick(sideBar, c.button, {}, point);
        WaitIdle();
        Drain();
        EXPECT_EQ(device->GetBreakpoint(main).state, c.main);
        EXPECT_EQ(device->GetBreakpoint(other).state, c.other);
        EXPECT_EQ(sideBar->GetLineState(RowOf(main)), c.mainMarker);
        EXPECT_EQ(sideBar->GetLineState(RowOf(other)), c.otherMarker);
    }
}

} // namespace
