// The source window's actions, text-area and header-bar menus and the commands they run, on main.c
// of the -O0 fixture program with the device's state set by hand.
#include "gui/source/SourceWindow.h"

#include "CommandStubs.h"
#include "ExpandedRows.h"
#include "MainSourceTest.h"
#include "ProgramScope.h"
#include "ScopedPreference.h"
#include "ScriptedPrompter.h"
#include "app/ExprScan.h"
#include "device/DeviceTestSupport.h"
#include "expr/QtPrint.h"
#include "gui/framework/PopupMenu.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceEditor.h"

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Action;

namespace {

// Commands run by the window end in CCommandStubs, which records the name and argument of what ran
// in `ran`, so a test reads back text instead of seeing a real effect. Menus and dialogs are
// answered by CScriptedPrompter, whose answer must be queued before the call that opens them.
// SetUp picks the code line that the tests work on.
class SourceWindowCommandsTest : public MainSourceTest
{
protected:
    SourceWindowCommandsTest() : MainSourceTest(QSize(800, 500)) {}
    void SetUp() override
    {
        MainSourceTest::SetUp();
        stubs = std::make_unique<CCommandStubs>(
            std::initializer_list<std::pair<int, const char*>>{
                {CMD_BpSet, "Bp.Set"},
                {CMD_BpClear, "Bp.Clear"},
                {CMD_BpEditDialog, "Bp.Edit"},
                {CMD_ViewSource, "View.Source"},
                {CMD_ViewDisassembly, "View.Disassembly"},
                {CMD_ViewData, "View.Data"},
                {CMD_ViewCalLGraph, "View.CallGraph"},
                {CMD_Watch, "Watch.Add"},
                {CMD_ViewLine, "View.Line"},
                {CMD_ViewPCLine, "View.PCLine"},
                {CMD_EditFind, "Edit.Find"},
                {CMD_EditPreference, "Edit.Preference"},
                {CMD_DebugSetNextStmnt, "Debug.SetNextStatement"},
                {CMD_DebugSetNextPC, "Debug.SetNextPC"},
                {CMD_DebugRunTo, "Debug.RunTo"},
                {CMD_FileClose, "File.Close"},
                {CMD_FileCloseAllButThis, "File.CloseAllButThis"},
            },
            window);
        // The counters' actions are offered.
        CDeviceTestAccess::TRACE_STATE trace;
        // traceCapable is left at its default here, while TearDown sets it to false, so the
        // counter entries expected in the menus depend on that default.
        trace.connected = false;
        trace.halted = false;
        CDeviceTestAccess::SetTraceState(trace);
        // The first line of main's body with code whose instructions can be shown inline; a blank line.
        for (int line = 49; line < 66 && codeLine == 0; ++line)
            if (ElfWrap::HasLineCode(fileNo, U32(line)) &&
                ElfWrap::IsExpandableLine(CSrcLoc(fileNo, U32(line), 0)))
                codeLine = line;
        // codeLine still being 0 means that no line from 49 to 65 qualified. A fatal failure in
        // SetUp makes gtest skip the test body, though TearDown still runs.
        ASSERT_GT(codeLine, 0);
        ASSERT_FALSE(ElfWrap::HasLineCode(fileNo, kBlankLine));
    }
    void TearDown() override
    {
        // The stubs were built on the window, so they go before the base class gets to take its
        // own things down.
        stubs.reset();
        // The device state is set through static calls and outlives the fixture, so the trace and
        // memory access settings are put to plain values for whichever test runs next.
        CDeviceTestAccess::TRACE_STATE trace;
        trace.connected = false;
        trace.halted = false;
        trace.traceCapable = false;
        CDeviceTestAccess::SetTraceState(trace);
        CDeviceTestAccess::SetCanAccessMemWhileRunning(false);
        MainSourceTest::TearDown();
    }

    CScriptedPrompter& Script() { return CScriptedPrompter::Get(); }
    // Changes the device's state without telling the window. The tests follow it with Open,
    // Update, a focus change or a cursor move, after which the actions are checked.
    void SetTarget(bool connected, bool halted)
    {
        CDeviceTestAccess::SetConnected(connected);
        CDeviceTestAccess::SetHalted(halted);
    }
    // The cursor on a row that is on screen; the actions follow it.
    void PutCursor(int column, int row)
    {
        // Leaves three rows above the target where there are that many: row 40 scrolls to 37, row
        // 1 stays at 0. Without the scroll, the row could have no place on screen for a menu to be
        // requested at.
        window->ui->verticalScrollBar->setValue(std::max(0, row - 3));
        window->SetCursorTextPos(QPoint(column, row));
    }
    QPoint EditorPointOfRow(int row)
    {
        // The point lies two characters into the text and halfway down the row: at visible index 3
        // with rows 16 pixels high, y is 3 * 16 + 8 = 56. It is computed on the canvas and then
        // mapped, because the menu request is given in the editor's coordinates.
        const int height = Editor()->GetLineHeight();
        const QPoint canvas(Editor()->GetTextLeft() + 2 * Editor()->GetCharWidth(),
                            Editor()->GetVisibleIndexOfRow(row) * height + height / 2);
        return Editor()->GetCanvas()->mapTo(Editor(), canvas);
    }
    // The entries of the text area's menu at the cursor row, as the menu shows them: hidden entries
    // left out and runs of separators as one.
    QStringList TextAreaMenu(const QString& choose = QString())
    {
        // Queued first because the menu opens and is answered inside OnContextMenuRequested, so
        // lastMenuEntries is already filled when the call returns. An empty `choose` picks no
        // entry.
        Script().ExpectMenu(choose);
        window->OnContextMenuRequested(EditorPointOfRow(Editor()->GetCursorPos().y()));
        return Shown(Script().lastMenuEntries);
    }
    // Drops a separator that would come first, follow another or come last: "-", "A", "-", "-",
    // "B", "-" becomes "A", "-", "B". This lets the expected lists ignore separators left around
    // entries that are not shown.
    static QStringList Shown(const QStringList& entries)
    {
        QStringList shown;
        for (const QString& entry : entries)
            if (entry != QLatin1String("-") || (!shown.isEmpty() && shown.last() != QLatin1String("-")))
                shown << entry;
        if (!shown.isEmpty() && shown.last() == QLatin1String("-")) shown.removeLast();
        return shown;
    }
    // Puts the instruction rows into the document directly, with no expansion request to the
    // window. The first instruction lands on the row below the source line, and later source lines
    // move down, so rows looked up earlier for those lines no longer match.
    void ExpandByHand(int line)
    {
        const int row = Editor()->GetRowOfLine(line);
        ExpandWithInstructionRows(Editor()->GetDocument(), row, line,
                                  ElfWrap::GetSrcLineInstrAddrs(CSrcLoc(fileNo, U32(line), 0)));
    }

    static constexpr U32 kBlankLine = 16;
    // 0 means none found yet, which also keeps the search loop in SetUp going; line numbers start
    // at 1, so it cannot be mistaken for a real line.
    int codeLine = 0;
    std::unique_ptr<CCommandStubs> stubs;
};

// Every case opens the file afresh, brings the target and cursor into place, and compares the
// whole menu. The enabled state is checked separately, since an entry can be listed while it is
// disabled: Set Next Statement stays in the menu of the running case.
TEST_F(SourceWindowCommandsTest, TextAreaMenuByRowKindHaltedAndRunning)
{
    CDeviceTestAccess::SetCanAccessMemWhileRunning(false);
    // The shared pieces bring their own separators: head and symbols end with one and tail begins
    // with one. What a case puts just before tail must therefore end in an entry, or the expected
    // list would hold two separators in a row.
    const QStringList head = {"Bp.Set", "Bp.Clear", "Bp.Edit", "-"};
    const QStringList symbols = {
        "View.Source", "View.Disassembly", "View.Data", "View.CallGraph", "-", "Show Execution Counters",
        "-",           "Watch.Add",        "-"};
    const QStringList tail = {"-", "Select All", "Find...", "Numbering"};
    const struct
    {
        const char* what;
        bool halted;
        int line;         // 0: the code line
        bool instruction; // the first instruction row of the expanded code line
        int selectFrom;   // a selection of the code line from this column, 0 for none
        QStringList entries;
    } cases[] = {
        {"code line, halted", true, 0, false, 0,
         head + QStringList{"Set Next Statement", "Run To Cursor", "-"} + symbols +
             QStringList{"Goto PC", "Goto Line...", "-", "Expand Line", "Expand All"} + tail},
        {"line without code, halted", true, kBlankLine, false, 0,
         head + QStringList{"Show Execution Counters", "-", "Goto PC", "Goto Line...", "-", "Expand All"} +
             tail},
        {"instruction row, halted", true, 0, true, 0,
         head +
             QStringList{"Set Next PC", "Run To Cursor", "-", "View.Disassembly", "-",
                         "Show Execution Counters", "-", "Goto PC", "Goto Line...", "-", "Collapse Line",
                         "Expand All", "Collapse All"} +
             tail},
        {"code line, running", false, 0, false, 0,
         head + QStringList{"Set Next Statement", "Run To Cursor", "-"} + symbols +
             QStringList{"Goto Line..."} + tail},
        {"two words selected, halted", true, 0, false, 4,
         QStringList{"Copy", "-"} + head + QStringList{"Set Next Statement", "Run To Cursor", "-"} + symbols +
             QStringList{"Goto PC", "Goto Line...", "-", "Expand Line", "Expand All"} + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Closing the file drops the rows that an earlier case expanded. The running case comes
        // after the instruction row case and expects no Collapse entries, so it depends on this.
        window->CloseAll();
        SetTarget(true, c.halted);
        window->Open(CProgramScope::PathOf("main.c"));
        const int line = c.line == 0 ? codeLine : c.line;
        // A PC on the code line, so the PC is valid while halted.
        const U32 pc = ElfWrap::GetSrcLineAddrs(CSrcLoc(fileNo, U32(codeLine), 0)).value(0);
        window->Update(c.halted ? pc : 0);
        // Looked up before the line is expanded; the first instruction row is then simply the next
        // one, hence the increment below.
        int row = Editor()->GetRowOfLine(line);
        if (c.instruction) {
            ExpandByHand(line);
            ++row;
        }
        // The cursor on the line's first word.
        const int column = c.instruction ? 0 : std::max(0, Editor()->GetIndent(row));
        PutCursor(column, row);
        // The second argument is a length: the one selecting case takes 4 + 5 = 9 characters from
        // the cursor's column, enough to reach over a blank, as the check on the selected text
        // confirms.
        if (c.selectFrom > 0) Editor()->SelectText(QPoint(column, row), c.selectFrom + 5);

        EXPECT_EQ(TextAreaMenu(), c.entries);
        const bool code = c.line == 0;
        // The two Set Next actions divide the rows between them, so the one belonging to this row
        // kind is checked. On the blank line both it and Run To Cursor must be disabled even
        // though the target is halted.
        QAction* setNext = c.instruction ? window->actionSrcSetNextPC : window->actionSrcSetNextStmnt;
        EXPECT_EQ(setNext->isEnabled(), code && c.halted);
        EXPECT_EQ(window->actionSrcRunToCursor->isEnabled(), code && c.halted);
        // The open flag must be cleared again once the menu has been dismissed.
        EXPECT_FALSE(window->IsContextMenuOpen());
        // The blank line has no word and no code address, so the argument checks that follow do
        // not apply to it.
        if (!code) continue;
        // The symbol commands take the word at the cursor, also when a selection holds a blank.
        if (!c.instruction) {
            // GetIdentifierAt needs these two to report where the word lies; the test uses just
            // the word it returns.
            int start = 0;
            int length = 0;
            const QString word = Util::GetIdentifierAt(Editor()->GetLineText(row),
                                                       Editor()->GetCursorPos().x(), start, length);
            ASSERT_FALSE(word.isEmpty());
            EXPECT_EQ(GetArgs(CMD_Watch), QStringList{word});
            if (c.selectFrom > 0) {
                // Proves that the selection really spans a blank; otherwise the Watch check above
                // could pass on a selection of a single word.
                EXPECT_TRUE(Editor()->GetSelectedText().contains(u' '));
            }
        }
        // An instruction row carries its own address, while a source row is asked for the address
        // of its line. The command takes it as eight uppercase digits, so 0x178 would appear as
        // 0x00000178.
        const U64 address = c.instruction ? Editor()->GetLine(row).address : Editor()->GetLineAddr(row);
        EXPECT_EQ(GetArgs(CMD_ViewDisassembly), QStringList{QString::asprintf("0x%.8X", U32(address))});
    }
}

// ShowContextMenu gets a point in window coordinates and chooses the menu from what lies there, so
// every place is mapped to the window first. The header bar has to be visible at the start, or its
// point could not be hit.
TEST_F(SourceWindowCommandsTest, HeaderBarMenuLocksAndRoutingByPlace)
{
    SetTarget(true, true);
    // The header bar's one entry, chosen, runs the preference command with the new state.
    ScopedPreference locked(PREF_LOCK_HEADER_BAR, 1);
    window->SetPreference(PREF_LOCK_HEADER_BAR, 1);
    ASSERT_TRUE(window->ui->frameHeaderBar->isVisible());
    const QPoint header = window->ui->frameHeaderBar->mapTo(window, QPoint(20, 5));
    Script().ExpectMenu(QStringLiteral("Lock Header Bar"));
    window->ShowContextMenu(header);
    EXPECT_EQ(Script().lastMenuEntries, QStringList{"Lock Header Bar"});
    EXPECT_EQ(stubs->ran, QStringList{"Edit.Preference PREF_LOCK_HEADER_BAR,0"});
    EXPECT_FALSE(window->ui->frameHeaderBar->isVisible());
    EXPECT_FALSE(window->actionSrcLockHeaderBar->isChecked());
    // Starts at 1 so that a read which leaves the variable untouched cannot pass for the expected
    // 0.
    U32 value = 1;
    SYSVAR_GetValue(SYSVAR_GetInfo(PREF_LOCK_HEADER_BAR), &value);
    EXPECT_EQ(value, 0u);
    // The second toggle runs the other way, from 0 to 1, and brings the bar back before the points
    // on the tabs and the gutter are worked out.
    window->actionSrcLockHeaderBar->trigger();
    EXPECT_TRUE(window->ui->frameHeaderBar->isVisible());

    // The tab bar's menu and the gutter's, each at its own place.
    QTabBar* tabs = window->GetTabWidget()->tabBar();
    Script().ExpectMenu(QString());
    window->ShowContextMenu(tabs->mapTo(window, tabs->tabRect(0).center()));
    EXPECT_EQ(Script().lastMenuEntries, QStringList({"File.Close", "File.CloseAllButThis"}));
    const int row = Editor()->GetRowOfLine(codeLine);
    PutCursor(0, row);
    // The gutter is addressed by visible row, so it is refreshed after the scroll in PutCursor and
    // before its line ranges are read.
    window->UpdateSidebar();
    CSideBar* bar = window->GetSideBar();
    const int index = Editor()->GetVisibleIndexOfRow(row);
    ASSERT_TRUE(bar->HasLineRange(index));
    Script().ExpectMenu(QString());
    // Two pixels below the top edge of the row: at index 3 with rows 16 pixels high, y is 50. The
    // assertion before it makes sure that the gutter has a line range there.
    window->ShowContextMenu(bar->mapTo(window, QPoint(4, index * bar->GetLineHeight() + 2)));
    EXPECT_EQ(Script().lastMenuEntries.mid(0, 3), QStringList({"Bp.Set", "Bp.Clear", "Bp.Edit"}));
    // Nothing left pending means that each of the scripted menus was really opened.
    EXPECT_EQ(Script().PendingCount(), 0);
}

TEST_F(SourceWindowCommandsTest, KeysFollowTheRowKind)
{
    SetTarget(true, true);
    CDeviceTestAccess::SetCanAccessMemWhileRunning(true);
    // Qt matches shortcuts against the active window and its focus widget, so both are set before
    // any key is sent. The window's focus handler is called directly as well, so the test does not
    // wait for a focus event.
    QApplication::setActiveWindow(window);
    QWidget* canvas = Editor()->GetCanvas();
    canvas->setFocus();
    window->OnFocusChanged(nullptr, canvas);
    const int row = Editor()->GetRowOfLine(codeLine);
    const QList<U32> addresses = ElfWrap::GetSrcLineInstrAddrs(CSrcLoc(fileNo, U32(codeLine), 0));
    ASSERT_FALSE(addresses.isEmpty());

    // A source row: Shift+F10 sets the next statement at the cursor; Ctrl++ asks for the line's
    // instructions and Ctrl+- has no key.
    PutCursor(4, row);
    EXPECT_EQ(window->actionSrcExpandLine->shortcut(), QKeySequence(QStringLiteral("Ctrl++")));
    EXPECT_TRUE(window->actionSrcCollapseLine->shortcut().isEmpty());
    QTest::keyClick(canvas, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(stubs->ran,
              QStringList{"Debug.SetNextStatement " + CSrcLoc(fileNo, U32(codeLine), 4).ToString()});
    // The spy just counts the request, and the addresses stay pending. They are cleared below
    // before ExpandByHand supplies the rows itself.
    QSignalSpy requested(Editor(), &CSourceEditor::LineExpansionRequested);
    QTest::keyClick(canvas, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(requested.count(), 1);
    EXPECT_FALSE(Editor()->GetPendingExpansionAddrs().isEmpty());
    Editor()->ClearPendingExpansions();

    // Expanded: Ctrl+- collapses and Ctrl++ has no key. An instruction row: Shift+F10 belongs to
    // Set Next PC, which the command table gives no key, so the key does nothing there.
    ExpandByHand(codeLine);
    PutCursor(0, row + 1);
    EXPECT_TRUE(window->actionSrcExpandLine->shortcut().isEmpty());
    EXPECT_EQ(window->actionSrcCollapseLine->shortcut(), QKeySequence(QStringLiteral("Ctrl+-")));
    EXPECT_TRUE(window->actionSrcSetNextStmnt->shortcut().isEmpty());
    EXPECT_TRUE(window->actionSrcSetNextPC->shortcut().isEmpty());
    // The earlier Shift+F10 left its command in the list, which would hide whether this press ran
    // anything.
    stubs->ran.clear();
    QTest::keyClick(canvas, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(stubs->ran.isEmpty());
    window->actionSrcSetNextPC->trigger();
    // Here the address has no leading zeros, unlike the View.Disassembly argument: 0x178 stays
    // 0x178. toUpper applies to the digits alone, so the prefix keeps its small x.
    EXPECT_EQ(stubs->ran, QStringList{"Debug.SetNextPC 0x" + QString::number(addresses[0], 16).toUpper()});
    QTest::keyClick(canvas, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_FALSE(Editor()->GetLine(row).isExpanded);
    // With the instruction rows gone, the row below the source line holds the next source line
    // again.
    EXPECT_EQ(Editor()->GetLine(row + 1).lineNumber, codeLine + 1);
    EXPECT_EQ(window->actionSrcExpandLine->shortcut(), QKeySequence(QStringLiteral("Ctrl++")));
}

TEST_F(SourceWindowCommandsTest, FindGotoLineAndNumbering)
{
    // Find takes the word at the cursor, and Find Next searches it from the word after the cursor.
    const int row = Editor()->GetRowOfLine(52); // total += Apply(g_op, i, g_counter);
    // Two characters into the word, so the search text must be widened to the whole identifier and
    // not start at the cursor.
    PutCursor(Editor()->GetLineText(row).indexOf(QLatin1String("g_counter")) + 2, row);
    window->OnActionFindTriggered();
    EXPECT_EQ(stubs->ran, QStringList{"Edit.Find g_counter"});
    EXPECT_EQ(window->GetLastSearchText(), QStringLiteral("g_counter"));
    window->UnselectAll();
    PutCursor(0, Editor()->GetRowOfLine(1));
    window->OnActionFindNextTriggered();
    EXPECT_EQ(Editor()->GetCursorPos().y(), Editor()->GetRowOfLine(6)); // int g_counter = 5;
    EXPECT_EQ(Editor()->GetSelectedText(), QStringLiteral("g_counter"));
    window->OnActionFindNextTriggered();
    EXPECT_EQ(Editor()->GetCursorPos().y(), row);
    EXPECT_EQ(window->GetActiveFile().cursor.y(), row);
    // Under the cursor: the word there, the last search text untouched.
    window->UnselectAll();
    PutCursor(Editor()->GetLineText(row).indexOf(QLatin1String("Apply")), row);
    window->OnActionFindNextUnderCursorTriggered();
    EXPECT_EQ(Editor()->GetSelectedText(), QStringLiteral("Apply"));
    EXPECT_EQ(Editor()->GetCursorPos().y(), Editor()->GetRowOfLine(53));
    EXPECT_EQ(window->GetLastSearchText(), QStringLiteral("g_counter"));

    // Go to line: the typed line runs View.Line; a cancelled dialog runs nothing.
    stubs->ran.clear();
    // Both the typing and the button press are queued before the trigger, because the dialog is
    // answered while the action runs.
    Script().ExpectDialog(QStringLiteral("Goto Line"),
                          {Answer::Type(QStringLiteral("42")), Answer::Press(QDialogButtonBox::Ok)});
    window->actionSrcViewLine->trigger();
    Script().ExpectDialog(QStringLiteral("Goto Line"), {Answer::Escape()});
    window->actionSrcViewLine->trigger();
    EXPECT_EQ(stubs->ran, QStringList{"View.Line 42"});

    // Numbering: "Off" hides the line numbers through the preference command, "All Lines" shows
    // them again.
    ScopedPreference frequency(PREF_LINE_NUMBER_FREQ, 2);
    ScopedPreference numbers(PREF_SHOW_LINE_NUMBERS, 1);
    window->SetPreference(PREF_SHOW_LINE_NUMBERS, 1);
    for (const auto& [entry, shown] : {std::pair{"Off", false}, std::pair{"All Lines", true}}) {
        SCOPED_TRACE(entry);
        // Built without a parent, so the unique_ptr is its one owner. A new menu is made on each
        // pass, and the chosen entry is triggered directly without the menu being opened.
        std::unique_ptr<QMenu> menu(window->CreateNumberingMenu(nullptr));
        QStringList texts;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            texts << action->text();
            if (action->text() == QLatin1String(entry)) chosen = action;
        }
        EXPECT_EQ(texts,
                  QStringList({"Off", "Current Line", "All Lines", "Every 5 Lines", "Every 10 Lines"}));
        ASSERT_NE(chosen, nullptr);
        chosen->trigger();
        EXPECT_EQ(Editor()->IsShowingLineNumbers(), shown);
    }
    EXPECT_EQ(stubs->ran.mid(1), QStringList({"Edit.Preference PREF_LINE_NUMBER_FREQ,Off",
                                              "Edit.Preference PREF_SHOW_LINE_NUMBERS,0",
                                              "Edit.Preference PREF_LINE_NUMBER_FREQ,All Lines",
                                              "Edit.Preference PREF_SHOW_LINE_NUMBERS,1"}));
    std::unique_ptr<QMenu> menu(window->CreateNumberingMenu(nullptr));
    // Index 2 is "All Lines", the last choice made; a menu built afterwards must show it checked.
    EXPECT_TRUE(menu->actions().at(2)->isChecked());
}

} // namespace
