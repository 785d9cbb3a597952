// The main window's system-variable changes, its Break commands on the demo program and the data
// breakpoint record they resolve, and the two warning reports.
#include "MainWindowSupport.h"

#include "app/ScriptConst.h"
#include "app/SysVar.h"
#include "app/Watchpoint.h"
#include "device/RunHaltSupport.h"
#include "elf/ElfWrap.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/dialogs/WarningsDialog.h"
#include "gui/framework/Colors.h"
#include "gui/framework/MessageBox.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "gui/runcontrol/WatchpointWindow.h"
#include "ui_ConnectPanel.h"
#include "ui_ResetPanel.h"
#include "ui_WarningsDialog.h"

#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

namespace {

using namespace Action;

// ---- The data breakpoint record ----------------------------------------------------------------------

TEST_F(MainWindowCommandsTest, WatchpointResolvesArgumentsAndWritesThemBack)
{
    // The symbol rows need a loaded program. An address of 0 means that the symbol was not found,
    // and the test stops before it builds its table on it.
    OpenDemo();
    const U32 global = SymAddr("g_counter");
    ASSERT_NE(global, 0u);
    const struct
    {
        QStringList args;
        // A negative result gives the place of the argument that did not resolve: "zz" is the
        // second and gives -2, "many" is the fifth and gives -5. The row located by a symbol gives
        // 1, the rows with plain addresses give 0.
        int result;
        // Compared only in rows that resolve; the zeros of the failing rows are filler. Addresses
        // are read as hexadecimal with or without a prefix, so "100" and "0x100" both mean 0x100.
        // AW_WORD becomes size 4, AW_HALF_WORD becomes 2, and a width that is not given stays 0.
        U32 address, mask, access, size, value, valueMask;
    } cases[] = {
        {{"0x100"}, 0, 0x100, 0, 1, 0, 0, 0xFFFFFFFF},
        {{"100", "zz"}, -2, 0, 0, 0, 0, 0, 0},
        {{"100", "0", "Somewhere"}, -3, 0, 0, 0, 0, 0, 0},
        {{"100", "0", "AT_READ_ONLY", "AW_BYTE", "many"}, -5, 0, 0, 0, 0, 0, 0},
        {{"g_counter", "Read/Write", "AW_WORD", "5", "0"}, 1, global, 0, 2, 4, 5, 0},
        {{"no_such_thing_here"}, -1, 0, 0, 0, 0, 0, 0},
        {{"100", "0x10", "AT_READ_WRITE", "AW_HALF_WORD", "7", "0xFF"}, 0, 0x100, 0x10, 2, 2, 7, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(',').toStdString());
        CWatchpoint wp = CWatchpoint::Defaults();
        // A value that no row resolves to, so a failing Resolve that had already written the
        // address would show up.
        wp.address = 0xDEAD;
        const CWatchpoint before = wp;
        EXPECT_EQ(wp.Resolve(c.args), c.result);
        // A failure leaves the whole record as it was. With {"100", "zz"} the good address in
        // front of the bad mask must not be taken over.
        if (c.result < 0) {
            EXPECT_EQ(wp, before);
            continue;
        }
        EXPECT_EQ(wp.address, c.address);
        EXPECT_EQ(wp.addrMask, c.mask);
        EXPECT_EQ(wp.access, c.access);
        EXPECT_EQ(wp.size, c.size);
        EXPECT_EQ(wp.value, c.value);
        EXPECT_EQ(wp.valueMask, c.valueMask);
        // A fresh record carries no error, has its in-use word set to 1, and has no known state
        // until a device has taken it.
        EXPECT_EQ(wp.error, 0u);
        EXPECT_EQ(wp.reserved, 1u);
        EXPECT_EQ(wp.state, U32(BP_STATE_UNKNOWN));
        // Written back as arguments, it resolves to the same data breakpoint.
        CWatchpoint again;
        // The result is 0 even for the row that was found through g_counter, because the address
        // is written back as a number and not as the symbol's name.
        EXPECT_EQ(again.Resolve(wp.ToArgList()), 0);
        EXPECT_TRUE(again.IsSameAs(wp));
    }
    // These are the values an argument list falls back on when it ends early: the first row gives
    // only an address and ends with access 1, size 0, value 0 and mask 0xFFFFFFFF.
    EXPECT_EQ(CWatchpoint::Defaults().ToArgList(),
              (QStringList{"00000000", "0x00000000", "AT_WRITE_ONLY", "AW_AUTO", "0", "0xFFFFFFFF"}));
    CWatchpoint located = CWatchpoint::Defaults();
    located.address = global;
    EXPECT_EQ(located.GetSymbolName(), "g_counter");
    // No symbol lies at this address, which gives an empty name and not the nearest one.
    located.address = 0xFFFFFFF0;
    EXPECT_EQ(located.GetSymbolName(), "");
    // Error, in-use word and state do not tell data breakpoints apart.
    CWatchpoint other = located;
    // IsSameAs compares what the breakpoint watches. The full comparison with == used above is the
    // stricter one.
    other.state = BP_STATE_ON;
    other.error = 0x80000000;
    EXPECT_TRUE(other.IsSameAs(located));
}

// ---- Break commands --------------------------------------------------------------------------------------

TEST_F(MainWindowCommandsTest, CodeBreakpointCommandsByAddressAndLocation)
{
    // Walks one breakpoint at main through its whole life, first named by address and then by
    // source line. Both ways must end at the same entry of the device's list.
    OpenDemo();
    ConnectHalted();
    // Commands that give no type take it from this variable, so it is fixed first for the table to
    // expect BP_TYPE_ANY.
    SetSysVar(VAR_BREAKPOINT_TYPE, BP_TYPE_ANY);
    const U32 mainAddr = SymAddr("main");
    // Plain hexadecimal digits without a prefix, the form in which the commands read addresses.
    const QString mainText = QString::asprintf("%X", mainAddr);
    CSrcLoc mainLine;
    CSrcLoc emptyLine;
    {
        // The program data is read under its lock. The block ends the lock before any command
        // runs.
        QMutexLocker lock(&ElfWrapMutex());
        mainLine = ElfWrap::GetFirstSrcLocAtAddr(mainAddr);
        // A line above main's first line with code has none (the function's opening lines).
        emptyLine = CSrcLoc(mainLine.file, mainLine.line - 1);
        // If the line above has code of its own it cannot serve as an empty line. The null
        // location makes the check after the table skip itself.
        if (ElfWrap::HasLineCode(emptyLine)) emptyLine = CSrcLoc();
    }
    // Without a location for main the text built next would name no line, and every row by line
    // would fail for the wrong reason.
    ASSERT_FALSE(mainLine.IsNull());
    const QString lineText = QString("%1:%2").arg(mainLine.file).arg(mainLine.line);
    // Reads the entry anew at each call, so a check sees the list after its own command and not as
    // it was when the table was built.
    const auto state = [&](U32 address) { return device->GetBreakpoint(address); };
    // The rows are a sequence and cannot be moved on their own. "disable" leaves the entry in the
    // list as disabled, so a second disable is refused and an enable would work; "clear" takes the
    // entry out, which is what lets "set on a line" start afresh.
    const struct
    {
        const char* what;
        int id;
        QStringList args;
        // The whole error text, with empty for success. Refused rows with a check also show that
        // the earlier entry was kept: after "-1" as type the breakpoint is still hard.
        QString error;
        std::function<bool()> check;
    } steps[] = {
        {"set by address",
         CMD_BreakSet,
         {mainText},
         "",
         [&] { return state(mainAddr).state == BP_STATE_ON && state(mainAddr).type == BP_TYPE_ANY; }},
        {"set again", CMD_BreakSet, {mainText}, "Breakpoint already set", nullptr},
        {"enable an enabled one", CMD_BreakEnable, {mainText}, "Breakpoint not disabled", nullptr},
        {"disable",
         CMD_BreakDisable,
         {mainText},
         "",
         [&] { return state(mainAddr).state == BP_STATE_DISABLED; }},
        {"disable again", CMD_BreakDisable, {mainText}, "Breakpoint not set", nullptr},
        {"set with a type",
         CMD_BreakSetEx,
         {mainText, "BP_TYPE_SOFT"},
         "",
         [&] { return state(mainAddr).state == BP_STATE_ON && state(mainAddr).type == BP_TYPE_SOFT; }},
        {"set with type 3", CMD_BreakSetEx, {mainText, "3"}, "invalid parameter: 3", nullptr},
        {"set with a text type",
         CMD_BreakSetEx,
         {mainText, "soft please"},
         "invalid parameter: soft please",
         nullptr},
        {"clear", CMD_BreakClear, {mainText}, "", [&] { return !state(mainAddr).occupied; }},
        {"clear again", CMD_BreakClear, {mainText}, "Breakpoint not set", nullptr},
        {"unknown text", CMD_BreakSet, {"no_such_function_x"}, "invalid parameter", nullptr},
        {"221 is an address", CMD_BreakSet, {"221"}, "", [&] { return state(0x221).occupied; }},
        {"set on a line",
         CMD_BreakSetOnSrc,
         {lineText},
         "",
         [&] { return state(mainAddr).state == BP_STATE_ON; }},
        {"set on the line again", CMD_BreakSetOnSrc, {lineText}, "Breakpoint already set", nullptr},
        {"disable the line",
         CMD_BreakDisableOnSrc,
         {lineText},
         "",
         [&] { return state(mainAddr).state == BP_STATE_DISABLED; }},
        {"disable the line again", CMD_BreakDisableOnSrc, {lineText}, "Breakpoint not set", nullptr},
        {"enable the line",
         CMD_BreakEnableOnSrc,
         {lineText},
         "",
         [&] { return state(mainAddr).state == BP_STATE_ON; }},
        {"enable the line again", CMD_BreakEnableOnSrc, {lineText}, "Breakpoint not disabled", nullptr},
        {"edit an unknown location",
         CMD_BreakEdit,
         {"FFFFFFF0", "", "yes", "0", "", "", ""},
         "invalid parameter: FFFFFFF0",
         nullptr},
        {"edit the line",
         CMD_BreakEdit,
         {lineText, "x > 1", "yes", "2", "", "hit", ""},
         "",
         [&] {
             // Condition, change trigger, skip count and texts are asked of the breakpoint window.
             // The arguments after the location are, in order, condition, on change, skip count,
             // task filter, console text and message text, so "2" ends up as the skip count.
             const CBreakpoint bp = window->findChild<CBreakpointWindow*>()->GetBreakpoint(mainAddr);
             return bp.condition == "x > 1" && bp.triggerOnChange && bp.skipCount == 2 &&
                    bp.consoleText == "hit";
         }},
        {"type 256",
         CMD_BreakSetType,
         {lineText, "256"},
         "invalid parameter: 256",
         [&] { return state(mainAddr).type == BP_TYPE_ANY; }},
        {"type of an unknown location",
         CMD_BreakSetType,
         {"FFFFFFF0", "1"},
         "invalid parameter: FFFFFFF0",
         nullptr},
        {"type hard",
         CMD_BreakSetType,
         {lineText, "BP_TYPE_HARD"},
         "",
         [&] { return state(mainAddr).type == BP_TYPE_HARD && state(mainAddr).state == BP_STATE_ON; }},
        {"set the line with its own type",
         CMD_BreakSetOnSrcEx,
         {lineText, "BP_TYPE_HARD"},
         "Breakpoint already set",
         nullptr},
        {"set the line with a negative type",
         CMD_BreakSetOnSrcEx,
         {lineText, "-1"},
         "invalid parameter: -1",
         [&] { return state(mainAddr).type == BP_TYPE_HARD; }},
        {"set the line with another type",
         CMD_BreakSetOnSrcEx,
         {lineText, "BP_TYPE_SOFT"},
         "",
         [&] { return state(mainAddr).type == BP_TYPE_SOFT && state(mainAddr).state == BP_STATE_ON; }},
        {"clear the line", CMD_BreakClearOnSrc, {lineText}, "", [&] { return !state(mainAddr).occupied; }},
        {"clear the line again", CMD_BreakClearOnSrc, {lineText}, "Breakpoint not set", nullptr},
        {"wrong count", CMD_BreakSetOnSrc, {}, "wrong parameter count", nullptr},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Run hands back the command's error text, which must match completely, so "invalid
        // parameter" without a value does not pass for "invalid parameter: 3".
        EXPECT_EQ(Run(s.id, s.args), s.error);
        // An empty std::function throws when it is called, and many rows leave the check out.
        if (s.check) {
            EXPECT_TRUE(s.check());
        }
    }
    // A line without code takes the next one with code.
    if (!emptyLine.IsNull()) {
        // The table ended with the line cleared, so this sets a new breakpoint. Given the line
        // before main's first code, it must land on main's address.
        EXPECT_EQ(Run(CMD_BreakSetOnSrc, {QString("%1:%2").arg(emptyLine.file).arg(emptyLine.line)}), "");
        EXPECT_EQ(state(mainAddr).state, BP_STATE_ON);
    }
    // The same line with another default type changes the type instead of refusing.
    SetSysVar(VAR_BREAKPOINT_TYPE, BP_TYPE_SOFT);
    // The entry has type ANY from the step before. With the default now SOFT the two differ, so
    // the command changes the type. Had they been equal, the answer would be "Breakpoint already
    // set".
    EXPECT_EQ(Run(CMD_BreakSetOnSrc, {lineText}), "");
    EXPECT_EQ(state(mainAddr).type, BP_TYPE_SOFT);
    SetSysVar(VAR_BREAKPOINT_TYPE, BP_TYPE_ANY);
    // Typed in the console, Break.ClearAll clears at once.
    EXPECT_EQ(Run(CMD_BreakClearAll, {}), "");
    // This also takes away the breakpoint at 0x221, which the table set and left standing.
    EXPECT_EQ(device->GetBreakpointCount(), 0);
}

// Data breakpoints are matched by as many arguments as are given, so one address can hold several.
// The counts in the table show how many entries each command reached.
TEST_F(MainWindowCommandsTest, DataBreakpointCommands)
{
    OpenDemo();
    ConnectHalted();
    const QString global = QStringLiteral("g_counter");
    // A function and not a stored list, since every step changes the list.
    const auto listed = [&] { return ListedWatchpoints(device); };
    const struct
    {
        const char* what;
        int id;
        QStringList args;
        QString error;
        // The rows build on each other. The two at 20000100 plus the symbol's make 3; clearing by
        // address alone removes both and leaves 1. Later the edit at 20000300 finds 2 and leaves 1
        // in their place.
        int count; // data breakpoints listed afterwards
    } steps[] = {
        {"no arguments", CMD_BreakSetOnData, {}, "wrong parameter count", 0},
        {"bad mask", CMD_BreakSetOnData, {"20000100", "zz"}, "invalid parameter: zz", 0},
        {"set", CMD_BreakSetOnData, {"20000100", "0", "AT_READ_WRITE"}, "", 1},
        {"set another at the address",
         CMD_BreakSetOnData,
         {"20000100", "0", "AT_WRITE_ONLY", "AW_WORD"},
         "",
         2},
        {"set on a symbol", CMD_BreakSetOnSymbol, {global, "AT_READ_ONLY"}, "", 3},
        {"disable by address", CMD_BreakDisableOnData, {"20000100", "0", "AT_READ_WRITE"}, "", 3},
        {"clear a missing one",
         CMD_BreakClearOnData,
         {"20000200"},
         "No breakpoint matches the given parameters.",
         3},
        {"clear by address only", CMD_BreakClearOnData, {"20000100"}, "", 1},
        {"edit the symbol's", CMD_BreakEditOnSymbol, {global, "AT_WRITE_ONLY"}, "", 1},
        {"clear the symbol's", CMD_BreakClearOnSymbol, {global}, "", 0},
        {"edit where none matches sets", CMD_BreakEditOnData, {"20000300", "0", "AT_WRITE_ONLY"}, "", 1},
        {"set a second at the address", CMD_BreakSetOnData, {"20000300", "0", "AT_READ_WRITE"}, "", 2},
        {"edit replaces both", CMD_BreakEditOnData, {"20000300", "0", "AT_READ_ONLY"}, "", 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(Run(s.id, s.args), s.error);
        EXPECT_EQ(int(listed().size()), s.count);
        // Compared as std::string, since == on the two character pointers would compare addresses.
        // The texts tie these extra checks to their rows: renaming a row drops its check without a
        // failure.
        if (std::string(s.what) == "disable by address") {
            int disabled = 0;
            for (const WP& wp : listed())
                disabled += wp.state == BP_STATE_DISABLED;
            // Two entries share the address, but the given access type fits only one of them, so
            // the other stays enabled.
            EXPECT_EQ(disabled, 1);
        }
        if (std::string(s.what) == "edit the symbol's") {
            // One entry is left at this step, so index 0 is the symbol's, now with the edited
            // access type.
            EXPECT_EQ(listed()[0].access, U32(AT_WRITE_ONLY));
        }
        if (std::string(s.what) == "edit replaces both") {
            EXPECT_EQ(listed()[0].access, U32(AT_READ_ONLY));
        }
    }
    // Adds a second entry to the one left by the table, so that the command has more than one to
    // clear.
    EXPECT_EQ(Run(CMD_BreakSetOnData, {"20000100"}), "");
    EXPECT_EQ(Run(CMD_BreakClearAllOnData, {}), "");
    EXPECT_TRUE(listed().empty());
}

// The same commands behave differently by origin: from a toolbar button they ask or open a dialog,
// typed in the console they act at once or refuse.
TEST_F(MainWindowCommandsTest, ToolbarButtonsAskFirst)
{
    OpenDemo();
    ConnectHalted();
    window->show();
    // The Breakpoints toolbar is hidden in the default layout: its buttons come with its first
    // show, and from then on a press marks the command as the toolbar's.
    QToolBar* bar = window->GetToolbar(3);
    ASSERT_TRUE(bar->isHidden());
    // The toolbar has no widget for the action yet, so a click could not be made before the
    // toolbar is shown.
    EXPECT_EQ(bar->widgetForAction(window->ui->actionBreakClearAll), nullptr);
    window->ui->actionToolbarShowBreakpoints->trigger();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_EQ(Run(CMD_BreakSet, {"221"}), "");
    // One breakpoint has to exist, since the declined and the accepted question are told apart by
    // this count.
    ASSERT_EQ(device->GetBreakpointCount(), 1);
    const auto click = [&](QAction* action) {
        // The button is looked up for each click and not kept, so the lambda does not depend on
        // the toolbar keeping the same widgets.
        auto* button = qobject_cast<QToolButton*>(window->GetToolbar(3)->widgetForAction(action));
        // Returns from the lambda only; the checks after the click then fail by their counts.
        ASSERT_NE(button, nullptr);
        button->click();
        // The counts and lists are read straight after a click, so these two waits belong to it
        // and come before it returns.
        WaitIdle();
        Drain();
    };
    // Break.ClearAll from the toolbar: declined keeps, accepted clears.
    Script().ExpectDialog(MsgBox::GetClearText(Command(CMD_BreakClearAll)),
                          {Answer::Press(QDialogButtonBox::No)});
    // The answer is scripted before the click, because the question opens inside the click and has
    // to be answered for the click to return.
    click(window->ui->actionBreakClearAll);
    EXPECT_EQ(device->GetBreakpointCount(), 1);
    Script().ExpectDialog(MsgBox::GetClearText(Command(CMD_BreakClearAll)),
                          {Answer::Press(QDialogButtonBox::Yes)});
    click(window->ui->actionBreakClearAll);
    EXPECT_EQ(device->GetBreakpointCount(), 0);
    // Shows that both questions really came up. A command that cleared without asking would leave
    // the same count of 0 but also an unused answer.
    EXPECT_EQ(Script().PendingCount(), 0);
    // Break.SetOnSrc from the toolbar opens the Set/Clear Breakpoint dialog; a typed address sets.
    Script().ExpectDialog(QStringLiteral("Set/Clear Breakpoint"),
                          {Answer::Type("221"), Answer::Press(QDialogButtonBox::Ok)});
    click(window->ui->actionBreakSetOnSrc);
    EXPECT_EQ(Script().PendingCount(), 0);
    // The typed "221" is taken as hexadecimal here too, as in the console.
    EXPECT_TRUE(device->GetBreakpoint(0x221).occupied);
    // The same command typed without arguments does not see the marker of an earlier press.
    EXPECT_EQ(Run(CMD_BreakSetOnSrc, {}), "wrong parameter count");

    // The data forms: Break.ClearAllOnData asks as well; Break.SetOnData leaves the setting to the
    // data breakpoints' dialog.
    ASSERT_EQ(Run(CMD_BreakSetOnData, {"20000100"}), "");
    // No comes first: it must leave the entry for the second pass, where Yes removes it. The sizes
    // expected are therefore 1 and then 0.
    for (const bool yes : {false, true}) {
        Script().ExpectDialog(MsgBox::GetClearText(Command(CMD_BreakClearAllOnData)),
                              {Answer::Press(yes ? QDialogButtonBox::Yes : QDialogButtonBox::No)});
        click(window->ui->actionBreakClearAllOnData);
        EXPECT_EQ(ListedWatchpoints(device).size(), yes ? 0u : 1u);
    }
    // Cancelled, the dialog sets nothing.
    Script().ExpectDialog(QStringLiteral("Set Data Beakpoint"), {Answer::Press(QDialogButtonBox::Cancel)});
    click(window->ui->actionBreakSetOnData);
    EXPECT_TRUE(ListedWatchpoints(device).empty());
    // A cancelled dialog leaves neither arguments nor an error behind on the command.
    EXPECT_TRUE(GetArgs(CMD_BreakSetOnData).isEmpty());
    EXPECT_EQ(GetError(CMD_BreakSetOnData), "");
    EXPECT_EQ(Script().PendingCount(), 0);
}

// ---- System variables --------------------------------------------------------------------------------

TEST_F(MainWindowCommandsTest, SystemVariableChanges)
{
    // Each row puts a value into a system variable, calls the window's change handler by hand, and
    // looks for the effect where it belongs: on a button, in the terminal, on the device or in the
    // variable itself.
    OpenDemo();
    ConnectHalted();
    auto* terminal = window->findChild<CTerminalWindow*>();
    ASSERT_NE(terminal, nullptr);
    // The handler returns no message to the test; what it refuses is found as the error of
    // CMD_EditSysVar.
    const auto error = [] { return GetError(CMD_EditSysVar); };
    const struct
    {
        const char* what;
        int id;
        U32 value;
        // Runs before the value is stored, for rows that need another library version, a symbol
        // text or a breakpoint first.
        std::function<void()> prepare;
        QString error;
        std::function<bool()> check;
    } cases[] = {
        {"reset mode", VAR_RESET_MODE, RM_RESET_HALT, nullptr, "",
         [&] {
             // The reset button speaks for the chosen mode by borrowing the texts of that mode's
             // action. The tool tip is compared by its beginning, so more text may follow.
             return window->resetPanelUi->buttonReset->statusTip() ==
                        window->ui->actionDebugResetHalt->statusTip() &&
                    window->resetPanelUi->buttonReset->toolTip().startsWith(
                        window->ui->actionDebugResetHalt->toolTip());
         }},
        {"connect mode", VAR_CONNECT_MODE, CM_ATTACH, nullptr, "",
         [&] {
             return window->connectPanelUi->buttonConnect->statusTip() ==
                    window->ui->actionDebugAttach->statusTip();
         }},
        {"semihosting", VAR_SEMIHOSTING_ENABLED, 1, nullptr, "",
         [&] { return terminal->IsSemihostingEnabled(); }},
        {"interface speed", VAR_TIF_SPEED, 2000000, nullptr, "",
         [&] { return device->GetTIFSpeedHz() == 2000000; }},
        {"break symbol unknown", VAR_BREAK_AT_THIS_SYMBOL, 0,
         [] { SYSVAR_SetText(SYSVAR_GetInfo(VAR_BREAK_AT_THIS_SYMBOL), "no_such_symbol_x", 0); },
         "unknown symbol", nullptr},
        {"break symbol known", VAR_BREAK_AT_THIS_SYMBOL, 0,
         [] { SYSVAR_SetText(SYSVAR_GetInfo(VAR_BREAK_AT_THIS_SYMBOL), "main", 0); }, "",
         [&] { return U32(device->GetConfigParam(DCP_BREAK_AT_SYMBOL_ADDR)) == SymAddr("main"); }},
        {"trace port width kept", VAR_TRACE_PORT_WIDTH, 2, [] { CDeviceTestAccess::SetDLLVersion(70000); },
         "",
         [] {
             // Read back from the variable, because the handler may overwrite the value it was
             // told about: with version 70000 the width of 2 stays.
             U32 v = 0;
             SYSVAR_GetValue(SYSVAR_GetInfo(VAR_TRACE_PORT_WIDTH), &v);
             return v == 2;
         }},
        {"trace port width refused", VAR_TRACE_PORT_WIDTH, 2, [] { CDeviceTestAccess::SetDLLVersion(61401); },
         "",
         [] {
             // With version 61401 the requested 2 ends as 4, and no error is set. The change shows
             // only here.
             U32 v = 0;
             SYSVAR_GetValue(SYSVAR_GetInfo(VAR_TRACE_PORT_WIDTH), &v);
             return v == 4;
         }},
        {"breakpoint type re-applied", VAR_BREAKPOINT_TYPE, BP_TYPE_SOFT, [&] { Run(CMD_BreakSet, {"221"}); },
         "", [&] { return device->GetBreakpoint(0x221).type == BP_TYPE_SOFT; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each row with a clean command, so that "unknown symbol" from one row cannot be
        // taken for an error of the next.
        ClearArgs(CMD_EditSysVar);
        if (c.prepare) c.prepare();
        // The break symbol is a text, already stored by the row's prepare step, so no number is
        // written over it.
        if (c.id != VAR_BREAK_AT_THIS_SYMBOL) SYSVAR_SetValue(SYSVAR_GetInfo(c.id), c.value, false);
        // The variable is set before the call, so the handler finds the same value in it as in its
        // argument.
        window->OnSysVarChanged(c.id, int(c.value));
        WaitIdle();
        Drain();
        EXPECT_EQ(error(), c.error);
        if (c.check) {
            EXPECT_TRUE(c.check());
        }
    }
    // Puts the library's own version back after the two trace rows replaced it; later code would
    // otherwise go on deciding by 61401.
    CDeviceTestAccess::SetDLLVersion(TARVOARM_GetDLLVersion());
    // The KVT control block: the demo has none, so switching KVT on is refused with the text.
    ClearArgs(CMD_EditSysVar);
    // Asked of the program itself, so the expectation below follows the demo: there is an error
    // exactly when the symbol is absent.
    bool hasKvt = false;
    {
        QMutexLocker lock(&ElfWrapMutex());
        hasKvt = ElfWrap::FindSymbolByName("_HALVIK_KVT", true, false, false, true) != 0;
    }
    window->OnSysVarChanged(VAR_KVT_ENABLED, 1);
    EXPECT_EQ(error().isEmpty(), hasKvt);
    if (!hasKvt) {
        EXPECT_EQ(error(),
                  "Failed to activate Kivet Transfer. Please verify that the target application uses "
                  "Halvik's KVT library.");
    }
    // Without a program there is no control block to find.
    ElfWrap::Close();
    // The program is closed from here on, so checks that need symbols have to stand above this
    // point.
    ClearArgs(CMD_EditSysVar);
    window->OnSysVarChanged(VAR_KVT_ENABLED, 1);
    EXPECT_EQ(error(), "Failed to activate Kivet Transfer. Please verify that the target application uses "
                       "Halvik's KVT library.");
    // Switching SWO off never reports.
    ClearArgs(CMD_EditSysVar);
    // The command was cleared just before, so the empty error belongs to this call and not to the
    // refused KVT change.
    window->OnSysVarChanged(VAR_SWO_ENABLED, 0);
    EXPECT_EQ(error(), "");
    // Mode setters refuse other modes.
    EXPECT_EQ(window->SetResetMode(3), 0);
    // The setters return 0 for a value outside their modes and 1 for one they take, as in the two
    // lines below.
    EXPECT_EQ(window->SetConnectMode(-1), 0);
    EXPECT_EQ(window->SetResetMode(RM_BREAK_AT_SYMBOL), 1);
    EXPECT_EQ(window->SetConnectMode(CM_DOWNLOAD_RESET), 1);
}

// The terminal's SWO capture restarted by a speed change: only while it captures.
TEST_F(MainWindowCommandsTest, SwoSpeedChangesRestartACapture)
{
    // Overrides the two capture methods so that they only write down their order. No real capture
    // is touched.
    class CRecordingTerminal : public CTerminalWindow
    {
    public:
        void StartSWO() override { calls << "start"; }
        void StopSWO() override { calls << "stop"; }
        QStringList calls;
    };
    CRecordingTerminal terminal;
    // A reference to the window's own pointer: assigning to it swaps the terminal that the window
    // works with. The old pointer is kept so that it can be put back.
    CTerminalWindow*& installed = CMainWindowTestAccess::TerminalWindow(window);
    CTerminalWindow* const own = installed;
    installed = &terminal;
    const struct
    {
        const char* what;
        // A restart needs all three: a capable probe and an action both checked and enabled. Each
        // of the last three rows takes away one of them and expects no call at all.
        bool capable;
        bool checked;
        bool enabled;
        QStringList calls;
    } cases[] = {
        {"capturing", true, true, true, {"stop", "start"}},
        {"capture off", true, false, true, {}},
        {"capture unavailable", true, true, false, {}},
        {"probe without SWO", false, true, true, {}},
    };
    // Both speeds must behave alike, so the whole table runs once for each variable.
    for (const int id : {int(VAR_SWO_SPEED), int(VAR_SWO_CPU_SPEED)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            CDeviceTestAccess::SetSWOCapable(c.capable);
            terminal.actionTerminalEnableSWO->setChecked(c.checked);
            terminal.actionTerminalEnableSWO->setEnabled(c.enabled);
            // Cleared after the action is set up, so whatever setting it may have logged does not
            // count as part of the speed change.
            terminal.calls.clear();
            window->OnSysVarChanged(id, 2000000);
            // Compares the order as well: the capture is stopped before it is started again, and
            // nothing is called twice.
            EXPECT_EQ(terminal.calls, c.calls);
        }
    }
    // The last row left the probe without SWO.
    CDeviceTestAccess::SetSWOCapable(true);
    // The recording terminal lives on the stack of this test, so the window must have its own
    // pointer back before the test returns. For the same reason the lines since the swap use
    // EXPECT and not ASSERT, which would leave early.
    installed = own;
}

// ---- Hits of breakpoints with properties -------------------------------------------------------------

TEST_F(MainWindowCommandsTest, ConditionJudgesTheLowWordAndItsChanges)
{
    // One record over successive hits, each with the condition's value at that hit.
    const struct
    {
        const char* what;
        bool onChange;
        QStringList values;
        // One answer for each value. 0x100000000 does not halt because its low 32 bits are 0. With
        // the change trigger, 5, 5, 7, 7, 3 halts only at the first 7 and at the 3: the first 5
        // has nothing before it to differ from. An empty condition or one that does not compile
        // halts, so a typing mistake stops the target and is not passed over silently.
        QList<bool> halts;
    } cases[] = {
        {"plain", false, {"5", "0", "0x100000000", "1 == 1"}, {true, false, false, true}},
        {"on change", true, {"5", "5", "7", "7", "3"}, {false, false, true, false, true}},
        {"empty halts", true, {"", ""}, {true, true}},
        {"not compiled halts", false, {"(1"}, {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBreakpoint bp;
        // All bits set is the mark of a record that has not judged a hit yet.
        EXPECT_EQ(bp.lastConditionValue, ~U64(0));
        bp.triggerOnChange = c.onChange;
        QList<bool> halts;
        for (const QString& value : c.values) {
            bp.condition = value;
            // Each call also leaves its value in the record, which the next round of the loop
            // compares with. That is why the record is made outside this loop.
            halts << bp.EvalCondition();
        }
        EXPECT_EQ(halts, c.halts);
    }
}

// Writes the hit questions down and leaves the answers to the breakpoint window.
class CHitListener : public CTargetListener
{
public:
    // The address goes through Hex, so an expected text has to be built with Hex too.
    void OnDeviceEvalBPCondition(U32 address) override { Add("EvalBPCondition(" + Hex(address) + ")"); }
    // Compares whole entries, so a text that is only part of a recorded call is not counted.
    int Count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
    bool Has(const std::string& call) const { return Count(call) > 0; }
};

// Runs the demo three times against one breakpoint with different properties: a skip count, a
// condition and a task filter. The recorded events tell hits that were asked about from hits that
// halted.
TEST_F(MainWindowCommandsTest, BreakpointPropertiesDecideTheHitAndItsExtraActions)
{
    OpenDemo();
    ConnectHalted();
    auto* breakpoints = window->findChild<CBreakpointWindow*>();
    ASSERT_NE(breakpoints, nullptr);
    // Base 16 without a prefix, since the Break commands read it so.
    const QString store = QString::number(kDemoCounterStore, 16);
    ASSERT_EQ(Run(CMD_BreakSet, {store}), "");
    // The memory is read in a job on the device, as a test must not reach the target from its own
    // thread while the device works.
    const auto counter = [&] { return OnDevice([] { return RawRead(kDemoCounter, 4); }); };
    const auto runToHalt = [&](CHitListener& events) {
        device->ScheduleContinue(GO_USER);
        // Waits for the reported halt and not for IsHalted, since a skipped hit also stops the
        // target for a moment. The listener must be new for each run: a HaltDone from an earlier
        // run would end the wait at once.
        return WaitUntil(
            [&] { return events.Has("HaltDone(" + CHitListener::Hex(kDemoCounterStore) + ",2)"); });
    };
    // Skip count 2: the third hit halts, and its console line and message box follow.
    ASSERT_EQ(Run(CMD_BreakEdit, {store, "", "0", "2", "", "store reached", "Stopped at the store"}), "");
    // Properties that need judging set this flag; without it the device would halt at the first
    // hit and ask nobody.
    ASSERT_TRUE(device->GetBreakpoint(kDemoCounterStore).evaluate);
    Script().ExpectDialog(QStringLiteral("Breakpoint Triggered"), {Answer::Press(QDialogButtonBox::Ok)});
    // Taken and thrown away, so that the line found later was written by this run.
    TakeConsoleLines(window->GetConsoleWindow());
    {
        CHitListener events;
        ASSERT_TRUE(runToHalt(events)) << testing::PrintToString(events.calls);
        // The message box and the console line follow the halt, so they are looked for only after
        // these waits.
        WaitIdle();
        Drain();
        // A skip count of 2 lets hits 1 and 2 pass and halts at hit 3. The question is asked at
        // all three, so the next check expects 3 calls for the one halt.
        EXPECT_EQ(device->GetBreakpoint(kDemoCounterStore).hitCount, 3u);
        EXPECT_EQ(events.Count("EvalBPCondition(" + CHitListener::Hex(kDemoCounterStore) + ")"), 3);
        EXPECT_EQ(Script().PendingCount(), 0);
        const auto lines = TakeConsoleLines(window->GetConsoleWindow());
        // Other lines may stand around it, so the list is searched for the text in the colour of
        // script output.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
            return l.first == "store reached" && QColor(l.second) == Gui::GetColor(Gui::COLOR_LOGGING_SCRIPT);
        })) << lines.size();
    }
    // A condition on the program's counter: the halt comes with the counter at that value, and a
    // task filter that names no running task never halts (tried on a second breakpoint first).
    const Bytes before = counter();
    U32 value = 0;
    memcpy(&value, before.data(), 4);
    // Two ahead of the present value, so the condition is false where the target stands and it has
    // to run on. If the counter is 10 now, the halt must come at 12.
    const QString condition = QString("g_counter == %1").arg(value + 2);
    // An edit replaces all properties. The skip count goes back to 0 and the message to empty, so
    // neither delays this halt nor opens a dialog nobody has scripted.
    ASSERT_EQ(Run(CMD_BreakEdit, {store, condition, "0", "0", "", "", ""}), "");
    {
        CHitListener events;
        ASSERT_TRUE(runToHalt(events)) << testing::PrintToString(events.calls);
        const Bytes now = counter();
        U32 reached = 0;
        memcpy(&reached, now.data(), 4);
        // Read while the target is still halted, so the value is the one the condition was judged
        // with.
        EXPECT_EQ(reached, value + 2);
    }
    // The fifth argument is the task filter; the condition is emptied again, so only the filter
    // can hold back the halt.
    ASSERT_EQ(Run(CMD_BreakEdit, {store, "", "0", "0", "7", "", ""}), "");
    {
        CHitListener events;
        device->ScheduleContinue(GO_USER);
        // Three questions without a halt show that the target was sent on each time. Waiting for a
        // missing halt alone would also pass on a target that never ran.
        ASSERT_TRUE(WaitUntil([&] {
            return events.Count("EvalBPCondition(" + CHitListener::Hex(kDemoCounterStore) + ")") >= 3;
        }));
        EXPECT_FALSE(events.Has("HaltDone(" + CHitListener::Hex(kDemoCounterStore) + ",2)"));
        // No hit will stop this run, so the test halts it itself and leaves a quiet target behind.
        device->ScheduleHalt();
        ASSERT_TRUE(WaitUntil([&] { return device->IsHalted(); }));
        WaitIdle();
        Drain();
    }
    EXPECT_EQ(Script().PendingCount(), 0);
}

// ---- Warning reports
// ---------------------------------------------------------------------------------------

TEST_F(MainWindowCommandsTest, WarningsDialogsListTheirLinesAndOpenTheProject)
{
    // The opener replaces the desktop for the whole dialog class, so no real program starts and
    // the requests can be counted. It holds this counter by reference.
    int opened = 0;
    CWarningsDialog::SetDesktopOpener([&](const QUrl&) {
        ++opened;
        return true;
    });
    // Names a program file that does not exist, which gives the report something to list. It is
    // set back to empty near the end.
    CProject::Instance()->SetProgramFileTime(QStringLiteral("/nowhere/missing.elf"));
    QStringList shots;
    const auto look = [&](const QString& name) {
        // Only builds the step; it runs later, when the dialog is open. The name is therefore
        // captured by value, while the list of pictures is shared.
        return Answer::Inspect([&, name](QDialog* dialog) {
            auto* warnings = qobject_cast<CWarningsDialog*>(dialog);
            // Guards the accesses to the form below, should another kind of dialog carry the
            // expected title.
            ASSERT_NE(warnings, nullptr);
            // Lines cannot be selected; the buttons share one width.
            for (int i = 0; i < warnings->ui->listBox->count(); ++i)
                EXPECT_EQ(warnings->ui->listBox->item(i)->flags(), Qt::ItemIsEnabled);
            // -1 stands for no button seen yet. Each button is then compared with the one before
            // it, which makes them all equal.
            int width = -1;
            for (QAbstractButton* button : warnings->ui->buttonBox->buttons()) {
                if (width >= 0) {
                    EXPECT_EQ(button->minimumWidth(), width);
                }
                width = button->minimumWidth();
            }
            shots << SaveWidgetPng(dialog, name);
        });
    };
    // Edit opens the project file and leaves the dialog open, twice; Ignore goes on.
    Script().ExpectDialog(QStringLiteral("Project File Errors"),
                          {look("WarningsDialogProjectErrors"), Answer::Press(QDialogButtonBox::Open),
                           Answer::Press(QDialogButtonBox::Open), Answer::Press(QDialogButtonBox::Ignore)});
    // The result tells the caller how the dialog was left: 1 for Ignore here, and further down 0
    // for Cancel and 2 for Escape.
    EXPECT_EQ(window->ShowProjectFileErrors(), 1);
    // Two requests from one dialog prove that Edit did not close it.
    EXPECT_EQ(opened, 2);
    // Where the desktop has no program for the file, Edit says so in the list.
    CWarningsDialog::SetDesktopOpener([&](const QUrl&) { return false; });
    // Both start at -1, so inspections that never ran would fail the comparison below: -1 is not
    // -1 + 1.
    int linesBefore = -1;
    int linesAfter = -1;
    Script().ExpectDialog(QStringLiteral("Project File Errors"),
                          {Answer::Inspect([&](QDialog* dialog) {
                               linesBefore = qobject_cast<CWarningsDialog*>(dialog)->ui->listBox->count();
                           }),
                           Answer::Press(QDialogButtonBox::Open), Answer::Inspect([&](QDialog* dialog) {
                               auto* list = qobject_cast<CWarningsDialog*>(dialog)->ui->listBox;
                               // Counted after Edit was pressed and before Cancel, as the list is
                               // gone once the dialog has closed.
                               linesAfter = list->count();
                               EXPECT_TRUE(list->item(list->count() - 1)->text().startsWith("No program"));
                           }),
                           Answer::Press(QDialogButtonBox::Cancel)});
    EXPECT_EQ(window->ShowProjectFileErrors(), 0);
    // The notice is added to the listed errors and replaces none of them.
    EXPECT_EQ(linesAfter, linesBefore + 1);
    Script().ExpectDialog(QStringLiteral("Project File Errors"), {Answer::Escape()});
    EXPECT_EQ(window->ShowProjectFileErrors(), 2);
    Script().ExpectDialog(QStringLiteral("Unsuccessfull Data Download"),
                          {look("WarningsDialogDownloadError"), Answer::Press(QDialogButtonBox::Ok)});
    // This report offers no choice to go back, and OK gives 1.
    EXPECT_EQ(window->ShowDownloadError(-3), 1);
    // One picture from each of the two kinds of report; the runs without the look step add none.
    EXPECT_EQ(shots.size(), 2);
    for (const QString& shot : shots)
        EXPECT_FALSE(shot.isEmpty());
    CProject::Instance()->SetProgramFileTime(QString());

    // The form on its own: placeholders gone, Open reads "Edit", centred on the cursor without an
    // active window.
    CWarningsDialog dialog;
    // Text from the form's design must not appear in a dialog to which no line was added.
    EXPECT_EQ(dialog.ui->listBox->count(), 0);
    EXPECT_EQ(dialog.ui->buttonBox->button(QDialogButtonBox::Open)->text(), "Edit");
    // With an active window the dialog is placed by that window, so the cursor rule is checked
    // only when there is none.
    if (QApplication::activeWindow() == nullptr) {
        const QPoint at = dialog.GetCenteredPos();
        const int title = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
        // The title bar is taken off as well, so that the frame counts as part of the height. With
        // the cursor at (1000, 600), a dialog of 400 by 300 and a title bar of 30, the position is
        // (800, 420).
        EXPECT_EQ(at, QPoint(QCursor::pos().x() - dialog.width() / 2,
                             QCursor::pos().y() - dialog.height() / 2 - title));
    }
}

} // namespace
