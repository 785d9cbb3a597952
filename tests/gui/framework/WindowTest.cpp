// The debug window base: device events and the gated refresh, the empty-window text, the
// standard actions through the command registry, focus tracking and the finders.
#include "WindowSupport.h"

#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "device/CallStack.h"
#include "gui/framework/MessageBox.h"
#include "script/Action.h"

#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>

#include <set>

namespace {

// Kept at file scope because a Qt message handler is a plain function pointer and cannot capture a
// test's locals. It is emptied just before each event, so it holds the lines of that event alone.
QStringList g_debugLines;

// Replaces the handler for the whole process while installed. Text of other severities is dropped,
// so a warning raised during that time shows up neither here nor in the usual output.
void CaptureDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg) g_debugLines.append(text);
}

// Writes down the list forms of the breakpoint results.
class CBPWindow : public CWindow
{
public:
    // Built without a parent and never added to a host. The tests rely on device and call stack
    // results reaching it all the same.
    CBPWindow() : CWindow(nullptr, QStringLiteral("Breakpoints")) {}
    // These overrides take the list forms. A test that posts a result for one address therefore
    // shows that it was turned into a list of one.
    void OnDeviceSetBPsDone(U32 count, U32* addresses) override { Add("SetBPsDone", count, addresses); }
    void OnDeviceSetBPsFailed(U32 count, U32* addresses) override { Add("SetBPsFailed", count, addresses); }
    void OnDeviceClearBPsDone(U32 count, U32* addresses) override { Add("ClearBPsDone", count, addresses); }
    void OnDeviceClearBPsFailed(U32 count, U32* addresses) override
    {
        Add("ClearBPsFailed", count, addresses);
    }
    // Finished and failed evaluations are both expected here, so the entry holds the frame index
    // and nothing about success.
    void OnCallFrameEvaluated(int index) override
    {
        calls.append(QStringLiteral("FrameEvaluated(%1)").arg(index));
    }
    void OnCallStackUnwinded() override { calls.append(QStringLiteral("Unwinded")); }
    QStringList calls;

private:
    // Reads the first address without looking at the count, so a call needs at least one address.
    // Count 1 with address 0x80 becomes "SetBPsDone(1,0x80)"; further addresses would show only in
    // the count.
    void Add(const char* name, U32 count, const U32* addresses)
    {
        calls.append(
            QStringLiteral("%1(%2,0x%3)").arg(QLatin1String(name)).arg(count).arg(addresses[0], 0, 16));
    }
};

// The receiving end of a connection made through CWindow::Connect.
class CReceiver : public QObject
{
    Q_OBJECT
public:
    // Borrowed from the test, which must set it before the slot first runs, because it is used
    // without a null test. Sharing one list with the hook lambdas is what makes the relative order
    // visible.
    QStringList* order = nullptr;
public slots:
    void Handle() { order->append(QStringLiteral("slot")); }
};

using Window = WindowTest;

// Selects which of the window's three handlers a table row calls.
enum class Event
{
    Halt,
    Reset,
    Step
};
// Tabbed and hidden are kept apart because the update modes treat them differently: a tabbed dock
// still counts as open, a hidden one does not.
enum class Cover
{
    None,   // the dock is in view
    Tabbed, // the dock is shown but behind another tab
    Hidden  // the dock is closed
};

// One row of the gate's truth table: the event and window state going in, then the two observable
// results.
struct RefreshCase
{
    const char* name;
    Event event;
    // Signed and wider than the event's PC, so that -1 can stand for a PC that is not known.
    I64 currentPC;
    U32 eventPC;
    bool enabled;
    WIN_UPDATE_MODES mode;
    Cover cover;
    // Separate from the stale line below, since a missing refresh has several causes and only some
    // of them are logged.
    bool refreshes;
    // True for a superseded halt or reset. A superseded step is dropped silently, so its row has
    // false in both result fields.
    bool staleLine;
};

// Calls the handlers directly, without the device's job queue, so that only the window's own gate
// decides the outcome.
TEST_F(Window, GatedRefreshAfterHaltResetAndStep)
{
    // Bit 0 is ignored in the comparison: 0x1001 matches a current PC of 0x1000, while 0x1002 and
    // 0x1004 do not. The disabled row uses the mode that updates even a closed window, so only the
    // enable flag can hold its refresh back.
    const RefreshCase cases[] = {
        {"halt at the current PC", Event::Halt, 0x1000, 0x1000, true, WIN_UPDATE_IF_VISIBLE, Cover::None,
         true, false},
        {"halt differing in bit 0", Event::Halt, 0x1000, 0x1001, true, WIN_UPDATE_IF_VISIBLE, Cover::None,
         true, false},
        {"superseded halt", Event::Halt, 0x1000, 0x1004, true, WIN_UPDATE_IF_VISIBLE, Cover::None, false,
         true},
        {"superseded reset", Event::Reset, 0x2000, 0x80, true, WIN_UPDATE_IF_VISIBLE, Cover::None, false,
         true},
        {"superseded step", Event::Step, 0x1000, 0x1002, true, WIN_UPDATE_IF_VISIBLE, Cover::None, false,
         false},
        {"step at the current PC", Event::Step, 0x1000, 0x1000, true, WIN_UPDATE_IF_VISIBLE, Cover::None,
         true, false},
        {"unknown PC counts as 0", Event::Halt, -1, 0, true, WIN_UPDATE_IF_VISIBLE, Cover::None, true, false},
        {"disabled window", Event::Halt, 0x1000, 0x1000, false, WIN_UPDATE_ALWAYS, Cover::None, false, false},
        {"covered, if open", Event::Halt, 0x1000, 0x1000, true, WIN_UPDATE_IF_OPEN, Cover::Tabbed, true,
         false},
        {"covered, if visible", Event::Reset, 0x1000, 0x1000, true, WIN_UPDATE_IF_VISIBLE, Cover::Tabbed,
         false, false},
        {"closed, if open", Event::Halt, 0x1000, 0x1000, true, WIN_UPDATE_IF_OPEN, Cover::Hidden, false,
         false},
        {"closed, always", Event::Halt, 0x1000, 0x1000, true, WIN_UPDATE_ALWAYS, Cover::Hidden, true, false},
    };
    // The previous handler is put back after the loop; otherwise debug output of later tests would
    // keep going into the list.
    const QtMessageHandler previous = qInstallMessageHandler(CaptureDebug);
    for (const RefreshCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Enable flag, update mode and dock state would carry over from row to row, so each row
        // gets a new host. The old one is destroyed first, because SetUp builds the new host
        // before assigning it and two would otherwise exist at once.
        host.reset();
        SetUp();
        CDemoWindow* window = host->watched;
        if (c.cover == Cover::Tabbed) CoverWatched();
        if (c.cover == Cover::Hidden) window->GetDock()->hide();
        // Lets the dock's visibility change arrive now. Left pending, it could cause a refresh or
        // a clear in the middle of the measured event.
        QCoreApplication::processEvents();
        window->SetEnabled(c.enabled);
        window->SetUpdateMode(c.mode);
        SetTarget(true, true, c.currentPC);
        // Setting up the row may already have refreshed the window, so the records are emptied as
        // the last step before the event.
        window->updates.clear();
        g_debugLines.clear();

        if (c.event == Event::Halt) window->OnDeviceHaltDone(c.eventPC, HALT_REASON_PLAIN);
        if (c.event == Event::Reset) window->OnDeviceResetDone(c.eventPC, RM_RESET_HALT);
        if (c.event == Event::Step) window->OnDeviceStepped(c.eventPC);

        // The window gets the event's PC unchanged: with the current PC at 0x1000 and an event at
        // 0x1001, the expected entry is 0x1001.
        EXPECT_EQ(window->updates, c.refreshes ? std::vector<U32>{c.eventPC} : std::vector<U32>{});
        // Compared letter by letter with the logged text, so the spelling here has to stay the
        // same as in the window's code.
        EXPECT_EQ(g_debugLines,
                  c.staleLine ? QStringList{"Not updating window as PC is superseeded"} : QStringList{});
    }
    qInstallMessageHandler(previous);
}

// Follows one window from covered to visible to closed, and shows that a refresh missed while
// covered is made up for later.
TEST_F(Window, CoveredDockIsObscuredAndRefreshesOnceVisibleAgain)
{
    CDemoWindow* window = host->watched;
    EXPECT_TRUE(window->IsVisible());
    EXPECT_FALSE(window->IsObscured());
    CoverWatched();
    EXPECT_FALSE(window->IsVisible());
    EXPECT_TRUE(window->IsObscured());
    // Being open and being visible are separate: behind another tab the window is open and
    // obscured, but not visible.
    EXPECT_TRUE(window->IsOpen());

    SetTarget(true, true, 0x1234);
    CDeviceTestAccess::SetHaltConfirmed(true);
    window->updates.clear();
    host->callStack->updates.clear();
    // Goes through the device's queue, so nothing reaches the windows until Drain. Both windows
    // get the same halt, and only the one in front acts on it.
    device->PostInternalJob(JT_HALT, JOB_STATUS_DONE, 0, 0x1234, HALT_REASON_BREAKPOINT);
    Drain();
    EXPECT_TRUE(window->updates.empty());
    EXPECT_EQ(host->callStack->updates, std::vector<U32>{0x1234});

    // The dock's visibility change refreshes with the current PC.
    CDeviceTestAccess::SetPC(0x1300);
    // The PC was moved from 0x1234 to 0x1300 after the halt, so the value seen next tells whether
    // the window reads the PC now or replays the halt it missed.
    window->GetDock()->raise();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(window->updates, std::vector<U32>{0x1300});

    // Closing the dock clears the window.
    const int clears = window->clears;
    // The count is compared with its value just before, so clears from earlier steps do not
    // matter.
    window->GetDock()->hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->clears, clears + 1);
    EXPECT_FALSE(window->IsOpen());
}

// Checks the route from posted job to window handlers, with both docks in view so that visibility
// holds nothing back.
TEST_F(Window, DeviceEventsReachEveryWindowThroughTheDispatch)
{
    SetTarget(true, true, 0x2000);
    CDeviceTestAccess::SetHaltConfirmed(true);
    host->watched->updates.clear();
    host->callStack->updates.clear();
    // A reset carries its PC without the device's own stale test.
    device->PostInternalJob(JT_RESET, JOB_STATUS_DONE, RM_RESET_HALT, 0x2000, 0);
    // Differs from the current PC in bit 0 alone, so it passes the gate and is handed on as
    // 0x2001.
    device->PostInternalJob(JT_RESET, JOB_STATUS_DONE, RM_RESET_HALT, 0x2001, 0);
    // Does not match the current PC of 0x2000, so it adds no entry for either window.
    device->PostInternalJob(JT_RESET, JOB_STATUS_DONE, RM_RESET_HALT, 0x3000, 0);
    Drain();
    // Reset and its halt call, each for the two PCs that match the current one.
    const std::vector<U32> expected{0x2000, 0x2000, 0x2001, 0x2001};
    // Two matching jobs with two handler calls each give four entries. The equal pairs also show
    // that one job is finished before the next begins.
    EXPECT_EQ(host->watched->updates, expected);
    EXPECT_EQ(host->callStack->updates, expected);

    // A disconnect clears and brings back the plain title.
    host->watched->SetWindowTitle(QStringLiteral("Watched Data (3 items)"));
    const int clears = host->watched->clears;
    // Clearing is on by default here: the test has not touched the setting before this disconnect.
    device->PostInternalJob(JT_DISCONNECT, JOB_STATUS_DONE, 0, 0, 0);
    Drain();
    EXPECT_EQ(host->watched->clears, clears + 1);
    EXPECT_EQ(host->watched->windowTitle(), "Watched Data");

    host->watched->SetClearOnDisconnect(false);
    device->PostInternalJob(JT_DISCONNECT, JOB_STATUS_DONE, 0, 0, 0);
    Drain();
    // Still one above the starting count, so the second disconnect added nothing once the setting
    // was off.
    EXPECT_EQ(host->watched->clears, clears + 1);
}

TEST_F(Window, SingleBreakpointResultsReachTheListForms)
{
    CBPWindow window;
    // Each combination of job type and status must end in a different handler, which the expected
    // text names.
    const struct
    {
        U32 type;
        U32 status;
        const char* call;
    } cases[] = {
        {JT_SET_BP, JOB_STATUS_DONE, "SetBPsDone(1,0x80)"},
        {JT_SET_BP, JOB_STATUS_FAILED, "SetBPsFailed(1,0x80)"},
        {JT_CLEAR_BP, JOB_STATUS_DONE, "ClearBPsDone(1,0x80)"},
        {JT_CLEAR_BP, JOB_STATUS_FAILED, "ClearBPsFailed(1,0x80)"},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so the one-element comparison proves that a job causes exactly one
        // call and that no other handler runs.
        window.calls.clear();
        device->PostInternalJob(c.type, c.status, 0x80, 0, 0);
        Drain();
        EXPECT_EQ(window.calls, QStringList{QString::fromLatin1(c.call)});
    }
}

TEST_F(Window, CallStackResultsReachEveryWindow)
{
    CBPWindow window;
    CCallStack* stack = CCallStack::GetInstance();
    // The signals are emitted without running the event loop before the check, so the window has
    // to be reached synchronously and in emission order.
    emit stack->EvalFrameDone(2);
    emit stack->EvalFrameFailed(3);
    emit stack->UnwindComplete();
    EXPECT_EQ(window.calls, (QStringList{"FrameEvaluated(2)", "FrameEvaluated(3)", "Unwinded"}));
}

// Uses the window that has no content, since its text is what a user sees in place of the central
// widget.
TEST_F(Window, EmptyTextFollowsTheTargetState)
{
    CDemoWindow* window = host->callStack;
    EXPECT_TRUE(window->centralWidget()->isHidden());
    const struct
    {
        bool connected;
        bool halted;
        int state;
        const char* text;
    } cases[] = {
        {false, false, CWindow::STATE_NOT_CONNECTED, "No target connection"},
        {true, false, CWindow::STATE_RUNNING, "Program running"},
        {true, true, CWindow::STATE_HALTED, "No data"},
    };
    for (const auto& c : cases) {
        // The PC is irrelevant here; the state follows from the two flags, and the halted one
        // matters only while connected.
        SetTarget(c.connected, c.halted, 0);
        EXPECT_EQ(CWindow::GetWindowState(), c.state);
        EXPECT_EQ(window->GetEmptyWindowText(c.state), c.text);
    }

    // Without a state the new text applies to the halted and the unconnected state. The text for a
    // running program stays as it was, which the third check below confirms.
    window->SetEmptyWindowText(QStringLiteral("Nothing to show"));
    EXPECT_EQ(window->GetEmptyWindowText(CWindow::STATE_HALTED), "Nothing to show");
    EXPECT_EQ(window->GetEmptyWindowText(CWindow::STATE_NOT_CONNECTED), "Nothing to show");
    EXPECT_EQ(window->GetEmptyWindowText(CWindow::STATE_RUNNING), "Program running");
}

// The number of colours in a grab of the widget.
int ColourCount(QWidget* widget)
{
    // Grabbing renders a widget even if it was never shown, which the undocked window below
    // depends on. A count of 1 means a plain background, while a painted box and text add further
    // colours.
    const QImage image = widget->grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

TEST_F(Window, EmptyTextIsPaintedOnlyInsideADock)
{
    SetTarget(false, false, 0);
    // More than two colours are required, so a background with one flat shape would not pass as
    // painted text.
    EXPECT_GT(ColourCount(host->callStack), 2);

    // Outside any dock nothing is painted over the window.
    CDemoWindow loose(nullptr, QStringLiteral("Loose"), false);
    // The window is never shown, so no layout gives it a size; this sets the area to be grabbed.
    loose.resize(200, 120);
    EXPECT_EQ(ColourCount(&loose), 1);

    // An empty text for the state paints only the background.
    host->callStack->SetEmptyWindowText(QString(), CWindow::STATE_NOT_CONNECTED);
    // Same dock and same target state as in the first check, so only the emptied text can account
    // for the drop to one colour.
    EXPECT_EQ(ColourCount(host->callStack), 1);
}

// Tests for explicit hiding instead of visibility, so the result does not depend on whether a
// parent or the dock is on screen.
TEST_F(Window, ContentHidesWhileEmptyOrDisabled)
{
    CDemoWindow* window = host->watched;
    EXPECT_FALSE(window->centralWidget()->isHidden());
    EXPECT_TRUE(window->actionWinClear->isVisible());
    window->SetEnabled(false);
    EXPECT_TRUE(window->centralWidget()->isHidden());
    window->SetEnabled(true);
    EXPECT_FALSE(window->centralWidget()->isHidden());

    // The Clear action of an empty window is gone, with its command mark.
    EXPECT_FALSE(host->callStack->actionWinClear->isVisible());
    EXPECT_FALSE(host->callStack->actionWinClear->isEnabled());
    // Asks the command registry, not a window: the mark belongs to the command and has to follow
    // the action's state.
    EXPECT_FALSE(Action::IsEnabled(Action::CMD_WinClear));
}

// Follows a format change from both ends, the menu action and the command, and checks that the
// other side keeps up.
TEST_F(Window, DisplayFormatActionRunsTheCommand)
{
    CDemoWindow* window = host->watched;
    QStringList order;
    QObject::connect(window, &CWindow::ActionTriggered,
                     [&](QAction* a) { order.append("triggered " + a->objectName()); });
    QObject::connect(window, &CWindow::ActionPerformed,
                     [&](QAction* a) { order.append("performed " + a->objectName()); });

    // The action does not set the format itself but runs the command with the window's name and
    // the format's name, as the recorded arguments show.
    window->actionWinSetDisplayFormatDec->trigger();
    EXPECT_EQ(Action::GetArgs(Action::CMD_WinSetDisplayFormat),
              (QStringList{"Watched Data", "DISPLAY_FORMAT_DEC"}));
    EXPECT_EQ(window->GetDisplayFormat(), 10);
    // Exactly the decimal action may be checked; every other one in the group has to be off.
    for (QAction* action : window->GetDisplayFormatGroup()->actions())
        EXPECT_EQ(action->isChecked(), action == window->actionWinSetDisplayFormatDec)
            << action->objectName().toStdString();
    EXPECT_EQ(order, (QStringList{"triggered actionWinSetDisplayFormatDec",
                                  "performed actionWinSetDisplayFormatDec"}));

    // The command alone, by name and by number; a format without an action checks none.
    ASSERT_EQ(Action::Execute(Action::CMD_WinSetDisplayFormat, "Watched Data", "DISPLAY_FORMAT_HEX"), 0);
    EXPECT_TRUE(window->actionWinSetDisplayFormatHex->isChecked());
    // Takes a format that no action stands for. A group that kept its last choice would still show
    // hexadecimal as checked.
    window->SetDisplayFormat(7);
    int checked = 0;
    for (QAction* action : window->GetDisplayFormatGroup()->actions())
        checked += action->isChecked() ? 1 : 0;
    EXPECT_EQ(checked, 0);
    // An unknown window is reported through the command's error text, which names the window as it
    // was given.
    Action::Execute(Action::CMD_WinSetDisplayFormat, "Nowhere", "2");
    EXPECT_EQ(Action::GetError(Action::CMD_WinSetDisplayFormat), "unknown window: Nowhere");

    QMenu menu;
    window->CreateDisplayFormatMenu(&menu);
    // The whole group goes in as one submenu, so the caller's menu grows by a single entry.
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), "Display &All As");
    QStringList texts;
    for (QAction* action : menu.actions()[0]->menu()->actions())
        texts.append(action->text());
    // The menu has its own order: hexadecimal comes second here, while in the window's action list
    // binary does.
    EXPECT_EQ(texts, (QStringList{"&Auto", "&Hexadecimal", "&Decimal", "&Binary", "&Character"}));
}

// Runs the Clear action three times: refused by the user, confirmed, and refused by the window
// itself.
TEST_F(Window, ClearAsksFirstWhenConfirmClearIsSet)
{
    CMessageBox::ClearRunAnswers();
    CDemoWindow* window = host->watched;
    window->SetContentsModifiable(true);
    window->SetConfirmClear(true);
    // Fills the table, so that a later row count of 0 can only come from a clear.
    window->Update(0x80);
    ASSERT_EQ(window->RowCount(), 3);

    QString title;
    // The answers must be queued before the action is triggered, because the dialog is answered
    // while that call is still running. The title is read first, as pressing a button closes the
    // box.
    CScriptedPrompter::Get().ExpectDialog(
        QStringLiteral("Clear Watched Data? "),
        {Answer::Inspect([&](QDialog* box) { title = box->windowTitle().trimmed(); }),
         Answer::Press(QDialogButtonBox::No)});
    window->actionWinClear->trigger();
    EXPECT_EQ(title, "Clear");
    EXPECT_EQ(window->RowCount(), 3);
    // Answering No must stop before the window's clear runs at all, not just leave the rows in
    // place.
    EXPECT_EQ(window->clears, 0);

    CScriptedPrompter::Get().ExpectDialog(QStringLiteral("Clear Watched Data? "),
                                          {Answer::Press(QDialogButtonBox::Yes)});
    window->actionWinClear->trigger();
    EXPECT_EQ(window->RowCount(), 0);
    EXPECT_EQ(Action::GetArgs(Action::CMD_WindowClear), QStringList{"Watched Data"});

    // Without the modifiable flag the command refuses.
    window->SetConfirmClear(false);
    // Confirmation is off as well, so no dialog is scripted for this run and the refusal must come
    // from the command.
    window->SetContentsModifiable(false);
    window->actionWinClear->trigger();
    EXPECT_EQ(Action::GetError(Action::CMD_WindowClear), "invalid parameter");
    // Still the one clear from the confirmed run.
    EXPECT_EQ(window->clears, 1);
}

// One shared list receives entries from both hooks and from the slot, so a single comparison
// checks their order.
TEST_F(Window, ConnectWrapsActionsWithTheHooks)
{
    CDemoWindow* window = host->watched;
    QStringList order;
    CReceiver receiver;
    receiver.order = &order;
    QAction action(window);
    QObject::connect(window, &CWindow::ActionTriggered, [&](QAction*) { order.append("triggered"); });
    QObject::connect(window, &CWindow::ActionPerformed, [&](QAction*) { order.append("performed"); });

    // Takes the usual signal and slot strings, but for an action's triggered signal the window
    // puts its own two signals around the receiver's slot.
    window->Connect(&action, SIGNAL(triggered()), &receiver, SLOT(Handle()));
    action.trigger();
    EXPECT_EQ(order, (QStringList{"triggered", "slot", "performed"}));

    // Needs the same four arguments as the connection. It has to remove the hooks together with
    // the slot, or the list would still get "triggered" and "performed".
    window->Disconnect(&action, SIGNAL(triggered()), &receiver, SLOT(Handle()));
    order.clear();
    action.trigger();
    EXPECT_TRUE(order.isEmpty());

    // Another signal text bypasses the hooks.
    window->Connect(&action, SIGNAL(hovered()), &receiver, SLOT(Handle()));
    action.hover();
    EXPECT_EQ(order, QStringList{"slot"});
}

TEST_F(Window, FocusMovesBetweenWindows)
{
    CDemoWindow* a = host->watched;
    CDemoWindow* b = host->callStack;
    // Focus goes to a child widget, and the window and its dock both have to count as focused
    // because of it.
    a->table->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(a->HasFocus());
    EXPECT_TRUE(a->GetDock()->IsFocused());

    QStringList emitted;
    // Connected only after the first focus change has settled, so that change is not recorded. The
    // name is copied into each lambda because the local ends with the loop pass.
    for (CDemoWindow* w : {a, b}) {
        const QString name = w->GetName();
        QObject::connect(w, &CWindow::FocusChanged, [&emitted, name](bool on) {
            emitted.append(name + (on ? " focus in" : " focus out"));
        });
        QObject::connect(w, &CWindow::StatusTextChanged,
                         [&emitted, name] { emitted.append(name + " status"); });
    }
    // Inside one window nothing is emitted.
    a->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(emitted.isEmpty());

    b->setFocus();
    QCoreApplication::processEvents();
    // The window losing focus reports before the one gaining it, and only the gaining window
    // announces its status text.
    EXPECT_EQ(emitted, (QStringList{"Watched Data focus out", "Call Stack focus in", "Call Stack status"}));
    EXPECT_FALSE(a->HasFocus());
    EXPECT_TRUE(b->HasFocus());
    EXPECT_FALSE(a->GetDock()->IsFocused());
    EXPECT_TRUE(b->GetDock()->IsFocused());
    // The dock shows focus in two ways, a dynamic property and a bold title font, and both must
    // change together on both docks.
    EXPECT_TRUE(b->GetDock()->property("focused").toBool());
    EXPECT_TRUE(b->GetDock()->font().bold());
    EXPECT_FALSE(a->GetDock()->property("focused").toBool());
    EXPECT_FALSE(a->GetDock()->font().bold());
}

// The scroll operations find the bars among the window's children, so the test starts with one
// clear pair and then makes the choice ambiguous.
TEST_F(Window, ScrollMovesOneOrTwoBarsOnly)
{
    CWindow window(nullptr, QStringLiteral("Memory"));
    QScrollArea* area = new QScrollArea(&window);
    QWidget* page = new QWidget;
    // Much larger than the 300 by 200 window in both directions, so both bars have a range to move
    // in.
    page->resize(2000, 3000);
    area->setWidget(page);
    window.setCentralWidget(area);
    window.resize(300, 200);
    window.show();
    // The bars get their ranges when the layout runs; before that the maximum could still be 0 and
    // the scroll checks would prove nothing.
    QCoreApplication::processEvents();
    QScrollBar* vertical = area->verticalScrollBar();
    QScrollBar* horizontal = area->horizontalScrollBar();
    ASSERT_GT(vertical->maximum(), 0);
    window.ScrollToBottom();
    window.ScrollToRight();
    EXPECT_EQ(vertical->value(), vertical->maximum());
    EXPECT_EQ(horizontal->value(), horizontal->maximum());
    // The horizontal step comes first and negative values move towards the start: the bars end 10
    // and 20 below their maxima.
    window.ScrollBy(-10, -20);
    EXPECT_EQ(vertical->value(), vertical->maximum() - 20);
    EXPECT_EQ(horizontal->value(), horizontal->maximum() - 10);
    window.ScrollToTop();
    window.ScrollToLeft();
    EXPECT_EQ(vertical->value(), 0);
    EXPECT_EQ(horizontal->value(), 0);

    // A third bar makes it unclear which view is meant.
    new QScrollBar(Qt::Vertical, &window);
    // With three bars the call does nothing, so the bar keeps the 0 it got from scrolling to the
    // top.
    window.ScrollToBottom();
    EXPECT_EQ(vertical->value(), 0);
}

TEST_F(Window, FindersAndNames)
{
    // The alias table works in one direction and is case-sensitive: "Threads" leads to "Tasks",
    // but neither "threads" nor "Tasks" leads anywhere.
    EXPECT_EQ(CWindow::GetNameAliases("Threads"), QStringList{"Tasks"});
    EXPECT_TRUE(CWindow::GetNameAliases("threads").isEmpty());
    EXPECT_TRUE(CWindow::GetNameAliases("Tasks").isEmpty());

    CDemoWindow* tasks = new CDemoWindow(host.get(), QStringLiteral("Tasks"), true);
    host->AddWindow(tasks);
    // No window has this name; it is found through its alias.
    EXPECT_EQ(host->FindWindow("Threads"), tasks);
    // Surrounding quotes are stripped and the window's own name is matched without regard to case.
    EXPECT_EQ(host->FindWindow("\"watched data\""), host->watched);
    // Fails although names ignore case, because the alias lookup that would have to come first
    // does not.
    EXPECT_EQ(host->FindWindow("threads"), nullptr);

    EXPECT_EQ(FindChildWindow(host->watched->GetDock()), host->watched);
    // Starts from the table's viewport, several levels down, so the search has to climb through
    // widgets that are not windows.
    EXPECT_EQ(FindParentWindow(host->watched->table->viewport()), host->watched);
    EXPECT_EQ(FindParentDockWindow(host->watched->table), host->watched->GetDock());
    EXPECT_EQ(FindChildWindow(nullptr), nullptr);
    // The main window sits in no dock, so the climb ends at the top with null.
    EXPECT_EQ(FindParentDockWindow(host.get()), nullptr);
    EXPECT_EQ(host->watched->GetName(), "Watched Data");
    EXPECT_EQ(host->GetName(), "MainWindow");
    EXPECT_EQ(host->watched->GetClearAllPostfix(), "Watched Data");

    // The form's actions, in order, with the window-wide shortcut context.
    QStringList names;
    for (QAction* action : host->watched->actions()) {
        names.append(action->objectName());
        // With this context a shortcut acts only while focus is inside its own window, so several
        // windows can use Alt+3 without a conflict.
        EXPECT_EQ(action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    }
    EXPECT_EQ(names, (QStringList{"actionWinSetDisplayFormatAuto", "actionWinSetDisplayFormatBinary",
                                  "actionWinSetDisplayFormatDec", "actionWinSetDisplayFormatHex",
                                  "actionWinSetDisplayFormatChar", "actionWinClear", "actionWinAdd"}));
    EXPECT_EQ(host->watched->actionWinSetDisplayFormatDec->shortcut(), QKeySequence("Alt+3"));
    EXPECT_EQ(host->watched->sizeHint(), QSize(250, 200));
}

// Callers may look these methods up by text at run time, which the compiler cannot check, so a
// rename or a changed parameter type has to fail here.
TEST_F(Window, OperationsAreSlotsUnderTheirSignatures)
{
    // Written in Qt's normalized form, without spaces and without const references, because the
    // lookup compares text. A default argument yields two entries, one with and one without it.
    const char* const slotNames[] = {"Clear()",
                                     "Repaint()",
                                     "Update(U32)",
                                     "SetFont(int,QFont&)",
                                     "SetColor(int,QColor&)",
                                     "SetPreference(int,int)",
                                     "SetWindowTitle(QString)",
                                     "ShowContextMenu(QPoint)",
                                     "SetClearOnHide(bool)",
                                     "SetClearOnDisconnect(bool)",
                                     "SetSrcLanguage(ELF_SRC_LANG)",
                                     "SetUpdateMode(WIN_UPDATE_MODES)",
                                     "SetEmptyWindowText(QString,int)",
                                     "SetEmptyWindowText(QString)",
                                     "SetEnabled(bool)",
                                     "SetActive(bool)",
                                     "ScrollToTop()",
                                     "ScrollToBottom()",
                                     "ScrollToLeft()",
                                     "ScrollToRight()",
                                     "ScrollBy(int,int)",
                                     "ExpandAll()",
                                     "CollapseAll()",
                                     "SetDisplayFormat(int)",
                                     "Connect(QObject*,const char*,QObject*,const char*)",
                                     "Disconnect(QObject*,const char*,QObject*,const char*)",
                                     "GetDisplayFormat()",
                                     "GetName()",
                                     "GetClearAllPostfix()",
                                     "GetStatusText()",
                                     "HasFocus()",
                                     "IsEmpty()",
                                     "IsContentsModifiable()",
                                     "IsEnabled()",
                                     "IsOpen()",
                                     "IsVisible()",
                                     "IsObscured()",
                                     "IsFloating()",
                                     "IsActive()",
                                     "PerformAction(int)",
                                     "PerformAction(int,QVariant,QVariant,QVariant,QVariant)",
                                     "OnPaint(QWidget*)",
                                     "OnFocusChanged(bool)",
                                     "OnFocusChanged(QWidget*,QWidget*)",
                                     "OnDragEnter(QDragEnterEvent*)",
                                     "OnDragDrop(QDropEvent*)",
                                     "OnDisplayFormatChanged(int)",
                                     "OnSizeChanged(int,int)",
                                     "OnStateChanged(bool)",
                                     "OnStatusChanged()",
                                     "OnFloatingStateChanged(bool)",
                                     "OnVisibilityChanged(bool)",
                                     "OnActivationChanged(bool)",
                                     "OnContextMenuRequested(QPoint)",
                                     "OnTooltipRequested(QPoint)",
                                     "OnSrcLocSelected(CSrcLoc)",
                                     "OnSrcLocSelected(CSrcLoc,int)",
                                     "OnFuncSelected(ELF_SYM_HANDLE)",
                                     "OnSymbolSelected(U64)",
                                     "OnInstrSelected(I64)",
                                     "OnContentChanged()",
                                     "OnActionAddTriggered()",
                                     "OnActionClearTriggered()",
                                     "OnActionTriggered()",
                                     "OnActionPerformed()",
                                     "OnActionSetDispFormTriggered()",
                                     "OnCallFrameEvaluated(int)",
                                     "OnCallStackUnwinded()",
                                     "GetDock()"};
    const QMetaObject& meta = CWindow::staticMetaObject;
    // The lookup also searches base classes, so a hit proves that the slot can be called by name,
    // not that CWindow declares it.
    for (const char* slot : slotNames)
        EXPECT_GE(meta.indexOfSlot(slot), 0) << slot;
    const char* const signalNames[] = {"StatusTextChanged()",         "ContentChanged()",
                                       "DisplayFormatChanged(int)",   "SizeChanged(int,int)",
                                       "FocusChanged(bool)",          "FloatingStateChanged(bool)",
                                       "VisibilityChanged(bool)",     "StateChanged(bool)",
                                       "ActivationChanged(bool)",     "InstrSelected(I64)",
                                       "SrcLocSelected(CSrcLoc,int)", "SrcLocSelected(CSrcLoc)",
                                       "SymbolSelected(U64)",         "FuncSelected(ELF_SYM_HANDLE)",
                                       "CallSiteSelected(int)",       "ActionTriggered(QAction*)",
                                       "ActionPerformed(QAction*)"};
    for (const char* signal : signalNames)
        EXPECT_GE(meta.indexOfSignal(signal), 0) << signal;
    // The first own slot follows those of QMainWindow.
    EXPECT_EQ(meta.method(meta.methodOffset() + int(std::size(signalNames))).methodSignature(), "Clear()");
}

// The test host as a user sees it: the focused window's dark title, the empty window's box and
// a running progress in the status bar.
TEST_F(Window, Screenshot)
{
    SetTarget(true, true, 0x8000140);
    // Called directly, so the gate plays no part. The address is the current PC with bit 0 set.
    host->watched->Update(0x8000141);
    host->watched->table->setFocus();
    host->bar->StartProgress(0, 100);
    host->bar->SetProgressValue(40);
    host->bar->SetProgressMessage(QStringLiteral("Downloading demo_cm3.elf..."));
    host->bar->SetConnectionInfo(QStringLiteral("Connected (USB)"));
    host->bar->SetActiveWindowStatus(QStringLiteral("Ln 12  Ch 5"));
    // Called by hand so that the status bar brings its display up to date now, without waiting for
    // its timer.
    host->bar->OnTimerTimeout();
    QCoreApplication::processEvents();
    ASSERT_TRUE(host->watched->GetDock()->IsFocused());
    // Each layout level posts its request to the next.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    // A label narrower than its size hint would cut off the connection text in the saved picture.
    EXPECT_GE(host->bar->labelConnectionInfo->width(), host->bar->labelConnectionInfo->sizeHint().width());
    // An empty result means that no picture was saved.
    EXPECT_FALSE(SaveWidgetPng(host.get(), QStringLiteral("TestMainWindow")).isEmpty());
}

} // namespace

#include "WindowTest.moc"
