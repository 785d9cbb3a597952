// The View, Window, Toolbar and Util commands of the main window, on the demo program halted in
// Leaf on the simulated target.
#include "MainWindowSupport.h"

#include "device/CallStackSupport.h"
#include "files/FileFinder.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/data/MemoryWindow.h"
#include "gui/data/RegisterWindow.h"
#include "gui/data/WatchWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/InputDialog.h"
#include "gui/source/SourceWindow.h"
#include "ui_InputDialog.h"

#include <QLineEdit>
#include <QToolBar>

#include <vector>

namespace {

using namespace Action;

// Fixture for the command tests. SetUp opens the demo program and shows the window without
// connecting. A test that needs a halted target calls HaltInLeaf itself, and the others run on the
// program file alone.
class MainWindowViewCommandsTest : public MainWindowCommandsTest
{
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        // Comes before the lookup of demo.c below, which needs the program's file table loaded.
        OpenDemoWithSources();
        window->ConnectSelectionSignals();
        window->resize(1100, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        source = window->GetSourceWindow();
        demo = ElfWrap::GetFileIndexByName(QStringLiteral("demo.c"));
    }
    void TearDown() override
    {
        // The finder is reached without any object, so whatever a test leaves in it would carry
        // over to the next one.
        TvFile::ClearFileFinder();
        MainWindowCommandsTest::TearDown();
    }
    // Connected and halted at Leaf's first line with the stack unwound.
    void HaltInLeaf()
    {
        ConnectHalted();
        EXPECT_EQ(Run(CMD_BreakSetOnSrc, {CSrcLoc(demo, 38, 0).ToString()}), "");
        WaitIdle();
        Drain();
        // Qualified because this class's own Run hides the inherited one, which takes a scheduled
        // job and not a command.
        TargetTest::Run(device->ScheduleContinue(GO_USER));
        ASSERT_TRUE(WaitUntil([&] {
            Drain();
            return device->IsHalted() && source->GetPcLoc().line == 38;
        }));
        // The helper supplies its own end condition as done. This lambda only decides how to wait
        // for it: by draining events between polls.
        UnwindFromDevice([&](auto done) {
            return WaitUntil([&] {
                Drain();
                return done();
            });
        });
    }
    // The commands whose slot is not named after their action run through their own slot.
    QString Run(int id, const QStringList& args)
    {
        const char* slot = id == CMD_WinSetDisplayFormat ? "OnActionWindowSetDisplayFormatTriggered"
                           : id == CMD_TraceAdd          ? "OnActionTraceTriggered"
                                                         : nullptr;
        if (slot == nullptr) return RunCommand(id, args);
        // This path bypasses RunCommand, so the arguments are cleared and set here before the slot
        // reads them.
        ClearArgs(id);
        SetArgList(id, args);
        // invokeMethod returns false when no slot has that name. Without this check a renamed slot
        // would never run, and an empty error would look like success.
        EXPECT_TRUE(QMetaObject::invokeMethod(window, slot));
        return GetError(id);
    }
    template <class T> T* Find() const { return window->findChild<T*>(); }
    // A window without a dock counts as not shown. isHidden looks at the dock's own state, so the
    // answer does not depend on whether the main window is visible.
    bool DockShown(CWindow* w) const { return w->GetDock() && !w->GetDock()->isHidden(); }
    void HideAllDocks()
    {
        for (QDockWidget* dock : window->GetDockList())
            dock->hide();
    }

    CSourceWindow* source = nullptr;
    U32 demo = 0;
};

// Each row runs one command from a state with all docks hidden, then checks the error, the dock
// that opened and the argument left behind.
TEST_F(MainWindowViewCommandsTest, ViewCommandsShowTheirWindowAndKeepTheArgument)
{
    HaltInLeaf();
    auto* registers = Find<CRegisterWindow>();
    auto* memory1 = window->GetMemoryWindow(0);
    CWindow* callGraph = window->FindWindow("Call Graph");
    CWindow* disassembly = window->FindWindow("Disassembly");
    const U32 counter = SymAddr("g_counter");
    // Four bytes past main's start, so the call graph case has to find the function that contains
    // the address, not one that begins there. The argument kept is then the name main.
    const QString mainHex = "0x" + QString::number(SymAddr("main") + 4, 16);

    const struct
    {
        int id;
        QString arg;
        const char* error;
        CWindow* shown;      // the window whose dock is shown afterwards
        const char* stored;  // the argument kept afterwards; null: the given one
    } cases[] = {
        {CMD_ViewSource, "demo.c:54", "", nullptr, nullptr},
        {CMD_ViewSource, "no_such_name", "no source info", nullptr, nullptr},
        {CMD_ViewDisassembly, "main", "", disassembly, nullptr},
        {CMD_ViewDisassembly, QString::number(SymAddr("Middle"), 16), "", disassembly, nullptr},
        {CMD_ViewCalLGraph, "Leaf", "", callGraph, "Leaf"},
        {CMD_ViewCalLGraph, "demo.c:40", "", callGraph, "Middle"},
        {CMD_ViewCalLGraph, mainHex, "", callGraph, "main"},
        {CMD_ViewCalLGraph, "no_such_name", "invalid parameter", nullptr, nullptr},
        {CMD_ViewData, "g_counter", "", memory1, nullptr},
        {CMD_ViewData, "v", "", registers, nullptr},
        {CMD_ViewData, "R0", "", registers, nullptr},
        {CMD_ViewData, "no_such_name", "unknown symbol", nullptr, nullptr},
        {CMD_ViewMemory, "100", "", memory1, nullptr},
        {CMD_ViewMemory, "0x100", "", memory1, nullptr},
        {CMD_ViewMemory, "xyz", "invalid parameter", nullptr, nullptr},
        {CMD_ViewLine, "not a number", "not a number", nullptr, nullptr},
        {CMD_ViewInstrTrace, "1x", "not a number", nullptr, nullptr},
        {CMD_UtilSleep, "soon", "not a number", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((GetCommandName(c.id) + " " + c.arg).toStdString());
        // Starts every case from the same state, so a dock found open was opened by this case's
        // command.
        HideAllDocks();
        EXPECT_EQ(Run(c.id, {c.arg}), c.error);
        if (c.shown) {
            EXPECT_TRUE(DockShown(c.shown));
        }
        // True when an error is expected, that is, when the text is not empty. A refused command
        // must not open these docks, and its stored argument is not checked.
        if (*c.error) {
            for (CWindow* w : {static_cast<CWindow*>(memory1), static_cast<CWindow*>(registers), callGraph})
                EXPECT_FALSE(DockShown(w));
            continue;
        }
        // Most commands keep the text they were given. The call graph replaces a location by the
        // function found there: demo.c:40 becomes Middle.
        EXPECT_EQ(GetArgs(c.id), QStringList(c.stored ? QString(c.stored) : c.arg));
        // Without a register description there is no row to select.
        if (c.id == CMD_ViewData && c.shown == registers) {
            EXPECT_FALSE(registers->GetView()->currentIndex().isValid());
        }
        if (c.id == CMD_ViewData && c.shown == memory1) {
            EXPECT_EQ(memory1->selectedAddress, counter);
            // The view starts on a 16-byte boundary: an address ending in 0x14 would put the row
            // ending in 0x10 at the top.
            EXPECT_EQ(memory1->GetViewStart(), counter & ~0xFu);
            // View.Data on a variable in memory also leaves its address as View.Memory's argument,
            // with upper-case digits after a lower-case 0x.
            EXPECT_EQ(GetArgs(CMD_ViewMemory), QStringList("0x" + QString::number(counter, 16).toUpper()));
        }
        if (c.id == CMD_ViewMemory) {
            // 100 and 0x100 both arrive here, so a number without a prefix is read as hexadecimal.
            EXPECT_EQ(memory1->selectedAddress, 0x100u);
            EXPECT_EQ(memory1->GetViewStart(), 0x100u);
        }
        if (c.id == CMD_ViewSource) {
            EXPECT_EQ(source->GetCurrentFileNo(), I64(demo));
            // The cursor's y counts from 0 and source lines from 1.
            EXPECT_EQ(source->GetCursorTextPos().y() + 1, 54);
        }
    }
}

TEST_F(MainWindowViewCommandsTest, ViewLineAndPcLineMoveTheSourceCursor)
{
    HaltInLeaf();
    source->Open(ElfWrap::GetFilePath(demo));
    const int count = int(source->GetActiveFile().lineCount);
    // Keeps rows 20 and 38 well inside the file, so that 100000 is the only case to meet the upper
    // limit.
    ASSERT_GT(count, 50);
    // Numbers follow the C prefixes: 20, 0x14 and 024 (octal, 2 * 8 + 4) all mean row 20. 0 is
    // raised to row 1, and 100000 is cut to row count - 1, where y is count - 2.
    const struct
    {
        const char* arg;
        int row; // the cursor's row afterwards
    } cases[] = {{"0", 1}, {"20", 20}, {"0x14", 20}, {"024", 20}, {"100000", count - 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(Run(CMD_ViewLine, {c.arg}), "") << c.arg;
        EXPECT_EQ(source->GetCursorTextPos().y(), c.row - 1) << c.arg;
    }
    EXPECT_EQ(Run(CMD_ViewPCLine, {}), "");
    EXPECT_EQ(source->GetCursorTextPos().y() + 1, 38);
    EXPECT_EQ(Run(CMD_ViewPC, {}), "");
    EXPECT_TRUE(DockShown(window->FindWindow("Disassembly")));
}

// Hears the progress values the device side reports.
class CProgressListener : public CDeviceEventListener
{
public:
    void OnDeviceSetProgressValue(int value) override { values.append(value); }
    QList<int> values;
};

// The toolbars that come with the windows' forms answer the toolbar commands whether or not their
// window was shown: a window that put its form off builds it for the command, and no other does.
// The windows are looked at in the order they were made: once a found toolbar is renamed, the
// next command of that title finds the next window's.
TEST_F(MainWindowViewCommandsTest, ToolbarCommandsReachTheToolbarsOfWindowsNotYetShown)
{
    HideAllDocks();
    const struct
    {
        const char* name;
        CWindow* owner;
    } cases[] = {
        {"toolBar", window->GetMemoryWindow(0)},     {"toolBar", window->GetMemoryWindow(1)},
        {"toolBar", window->GetMemoryWindow(2)},     {"toolBar", window->GetMemoryWindow(3)},
        {"toolBar", window->FindWindow("Timeline")}, {"\"\"", window->FindWindow("Data Graph")},
    };
    // Taken before any command runs. The later checks compare with this record, so the memory
    // windows may start built or not.
    std::vector<bool> builtAtStart;
    for (const auto& c : cases)
        builtAtStart.push_back(c.owner->IsFormBuilt());
    // Timeline and Data Graph must start unbuilt, or the loop would not exercise building a form
    // on demand.
    EXPECT_FALSE(builtAtStart[4]);
    EXPECT_FALSE(builtAtStart[5]);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.owner->objectName().toStdString() + " " + std::to_string(i));
        EXPECT_EQ(Run(CMD_ToolbarShow, {c.name}), "");
        ASSERT_TRUE(c.owner->IsFormBuilt());
        auto* bar = c.owner->findChild<QToolBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_FALSE(bar->isHidden());
        // The search has to stop at the first match. Building the forms of windows further down
        // the list would show up here as a changed state.
        for (size_t later = i + 1; later < std::size(cases); ++later)
            EXPECT_EQ(cases[later].owner->IsFormBuilt(), builtAtStart[later]) << later;
        // A built window's toolbar is found too.
        const QString renamed = "bar " + QString::number(i);
        bar->setWindowTitle(renamed);
        EXPECT_EQ(Run(CMD_ToolbarClose, {renamed}), "");
        EXPECT_TRUE(bar->isHidden());
    }
    // All five bars of this title were renamed in the loop and every form is built, so no window
    // is left to supply another.
    EXPECT_EQ(Run(CMD_ToolbarShow, {"toolBar"}), "unknown toolbar");
}

// Refused names come first, while all docks are hidden, and then the accepted spellings. The later
// steps build on the watch list and docks the earlier ones leave.
TEST_F(MainWindowViewCommandsTest, WindowAndToolbarCommandsCheckTheirNames)
{
    auto* watch = Find<CWatchWindow>();
    CWindow* registers = window->FindWindow("Registers");
    HideAllDocks();
    const struct
    {
        int id;
        QStringList args;
        const char* error;
    } cases[] = {
        {CMD_WindowShow, {"nowhere"}, "unknown window"},
        {CMD_WindowShow, {"no such window"}, "unknown window"},
        {CMD_WindowClose, {"nowhere"}, "unknown window"},
        {CMD_WindowClear, {"nowhere"}, "unknown window"},
        {CMD_WindowClear, {"Registers"}, "invalid parameter"},
        {CMD_WindowExpandAll, {"nowhere"}, "unknown window"},
        {CMD_WinSetDisplayFormat, {"Watched Data", "3"}, "invalid parameter: 3"},
        {CMD_WinSetDisplayFormat, {"nowhere", "16"}, "unknown window: nowhere"},
        {CMD_WindowAdd, {"Registers", "g_counter"}, "invalid parameter: Registers"},
        {CMD_WindowAdd, {"Watched Data", ""}, "unknown symbol"},
        {CMD_WindowRemove, {"nowhere", "x"}, "unknown window: nowhere"},
        {CMD_ToolbarShow, {"debug"}, "unknown toolbar"},
        {CMD_ToolbarClose, {"Views"}, "unknown toolbar"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.id, c.args), c.error) << (GetCommandName(c.id) + " " + c.args.join(',')).toStdString();
    // None of the refused commands may have opened a window before it failed.
    for (QDockWidget* dock : window->GetDockList())
        EXPECT_TRUE(dock->isHidden()) << dock->objectName().toStdString();

    // A display format by its constant's name or its number.
    for (const char* format : {"DISPLAY_FORMAT_HEX", "10", "0x2"}) {
        EXPECT_EQ(Run(CMD_WinSetDisplayFormat, {"Watched Data", format}), "") << format;
    }
    // Only the last format, 0x2, is read back. The two before it are just checked for being
    // accepted.
    EXPECT_EQ(watch->GetDisplayFormat(), 2);

    // Adding to the closed watch window lists the expression and opens the window.
    EXPECT_EQ(Run(CMD_WindowAdd, {"Watched Data", "g_counter + 1"}), "");
    EXPECT_EQ(watch->GetSymbolNames(), QStringList("g_counter + 1"));
    EXPECT_TRUE(DockShown(watch));
    EXPECT_EQ(Run(CMD_Watch, {"g_ticks"}), "");
    // The window's name is matched without its quotes and regardless of case. The expression goes
    // by its text, and g_ticks stays.
    EXPECT_EQ(Run(CMD_WindowRemove, {"\"watched data\"", "g_counter + 1"}), "");
    EXPECT_EQ(watch->GetSymbolNames(), QStringList("g_ticks"));
    EXPECT_EQ(Run(CMD_TraceAdd, {"g_result"}), "");
    EXPECT_TRUE(DockShown(window->FindWindow("Data Graph")));

    // Window.Close without an argument closes the focused dock, and does nothing without one.
    window->activateWindow();
    // Keyboard focus is given only within an active window, so the focus checks below depend on
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(Run(CMD_WindowShow, {"registers"}), "");
    // Focus changes arrive through the event loop and not at once, so closing right away could
    // miss the dock.
    ASSERT_TRUE(WaitUntil([&] { return window->GetFocusedDockWindow() == registers; }));
    EXPECT_EQ(Run(CMD_WindowClose, {}), "");
    // The closed window's name is written back as the argument, so the command reads as if it had
    // been typed in full.
    EXPECT_EQ(GetArgs(CMD_WindowClose), QStringList("Registers"));
    EXPECT_FALSE(DockShown(registers));
    // The source window sits in no dock, so giving it the focus leaves no focused dock.
    source->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return window->GetFocusedDockWindow() == nullptr; }));
    EXPECT_EQ(Run(CMD_WindowClose, {}), "");
    EXPECT_TRUE(GetArgs(CMD_WindowClose).isEmpty());
    EXPECT_TRUE(DockShown(watch));

    // Console toolbar commands leave the Toolbars menu's check marks alone; the toggles run them.
    QToolBar* debug = window->GetToolbar(2);
    QAction* toggle = window->ui->actionToolbarShowDebug;
    const bool checked = toggle->isChecked();
    EXPECT_EQ(Run(CMD_ToolbarClose, {"Debug"}), "");
    EXPECT_TRUE(debug->isHidden());
    EXPECT_EQ(Run(CMD_ToolbarShow, {"\"Debug\""}), "");
    EXPECT_FALSE(debug->isHidden());
    // The bar was closed and shown again from the console, yet the check mark has not moved.
    EXPECT_EQ(toggle->isChecked(), checked);
    toggle->trigger();
    EXPECT_EQ(toggle->isChecked(), !checked);
    // Written against the starting state, so it holds either way. If the toggle began checked, the
    // first trigger unchecks it and hides the bar, and the second restores both.
    EXPECT_EQ(debug->isHidden(), checked);
    toggle->trigger();
    EXPECT_EQ(debug->isHidden(), !checked);
}

TEST_F(MainWindowViewCommandsTest, UtilLogPrintsInTheScriptColour)
{
    CConsoleWindow* console = window->GetConsoleWindow();
    // Discards what was printed earlier, so the count of one below covers this command alone.
    TakeConsoleLines(console);
    EXPECT_EQ(Run(CMD_UtilLog, {"step two done"}), "");
    // The text is used up by printing and is not kept as an argument.
    EXPECT_TRUE(GetArgs(CMD_UtilLog).isEmpty());
    const auto lines = TakeConsoleLines(console);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "step two done");
    EXPECT_EQ(lines[0].second, Gui::GetColor(Gui::COLOR_LOGGING_SCRIPT).rgba());
}

TEST_F(MainWindowViewCommandsTest, UtilSleepKeepsEventsFlowing)
{
    // Sleep times are capped at 360000 ms, six minutes: 1000000 gives 360000. Values with the top
    // bit set, negative as signed numbers, give 0 and not the cap.
    const struct
    {
        U32 value;
        int ms;
    } times[] = {{0, 0}, {1, 1}, {50, 50}, {360000, 360000}, {1000000, 360000}, {0x7FFFFFFF, 360000},
                 {0x80000000u, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& t : times)
        EXPECT_EQ(CMainWindow::GetSleepTime(t.value), t.ms) << t.value;

    // A timer and a device event run during a 50 ms sleep.
    CProgressListener listener;
    bool timerRan = false;
    // A zero timer fires only once events are processed. It and the device event are both queued
    // before the command, so only a sleep that keeps processing events can deliver them.
    QTimer::singleShot(0, [&] { timerRan = true; });
    ASSERT_EQ(CDeviceEventQueuePush(TE_PROGRESS_VALUE, 7, 0), 0);
    EXPECT_EQ(Run(CMD_UtilSleep, {"50"}), "");
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(listener.values, QList<int>({7}));
}

TEST_F(MainWindowTest, UtilSleepEndsWhenTheWindowCloses)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Closing the window during a six-minute sleep ends it.
    QElapsedTimer elapsed;
    elapsed.start();
    // Queued first because the slot called below does not return until the sleep is over. The
    // close then runs from inside the sleep.
    QTimer::singleShot(0, [&] { window->close(); });
    Action::SetArgList(Action::CMD_UtilSleep, {"1000000"});
    window->OnActionUtilSleepTriggered();
    // A sleep cut short by closing is not reported as an error.
    EXPECT_EQ(Action::GetError(Action::CMD_UtilSleep), "");
    EXPECT_TRUE(window->IsClosing());
    // The request is capped at 360000 ms, so a sleep that ran its full length would exceed this
    // limit, while a slow machine still has ample room.
    EXPECT_LT(elapsed.elapsed(), 300000);
}

} // namespace
