// The memory window's form: linked actions, toolbar, context menu, address history, periodic
// refresh, Goto Address, the fill, load and save dialogs, and the settings of each window. The
// device only looks connected: its jobs stay queued.
#include "GuiTest.h"
#include "MemoryWindowSupport.h"
#include "ScriptedPrompter.h"
#include "device/DeviceTestSupport.h"
#include "gui/data/GenericMemoryDialog.h"
#include "script/Action.h"
#include "script/ActionTable.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include <memory>

namespace {

// Fixture for the tests below. It saves the device's background access flag around each test,
// because the device is a single shared instance and a value changed by one test would otherwise
// be seen by the next.
class MemoryWindowForm : public MemoryWindowOffline
{
protected:
    void SetUp() override
    {
        // Read ahead of the base set-up, so the value kept is the one found before anything of
        // this test has run.
        backgroundAccess = CDevice::GetInstance()->CanAccessMemWhileRunning();
        MemoryWindowOffline::SetUp();
    }
    void TearDown() override
    {
        // The base class tears down first and the flag is written back last, mirroring the order
        // in SetUp.
        MemoryWindowOffline::TearDown();
        CDeviceTestAccess::SetCanAccessMemWhileRunning(backgroundAccess);
    }
    // Looks an action of the fixture's window up by its object name. The result is passed on
    // unchecked, so a test that is not sure of a name compares it with nullptr before using it.
    QAction* Act(const char* name) { return window->GetAction(QString::fromLatin1(name)); }

    bool backgroundAccess = false;
};

// A command of the action table caught in a QAction of the test: the arguments it was run with.
class CommandCatcher
{
public:
    // The action is a child of m_holder, which therefore owns it and serves as the parent by which
    // the link is undone later. When the command triggers the action, the lambda copies the
    // arguments held for that id, so each run replaces the arguments of the one before.
    explicit CommandCatcher(int id) : m_id(id)
    {
        m_action = new QAction(&m_holder);
        Action::LinkAction(m_action, id);
        QObject::connect(m_action, &QAction::triggered, [this] { args = Action::GetArgs(m_id); });
    }
    // The destructor body runs before the members are destroyed, so the action is unlinked while
    // m_holder and its child still exist.
    ~CommandCatcher() { Action::UnlinkWindowActions(&m_holder); }
    // Empty until the command first runs. Tests clear it by hand before a step that must run
    // nothing, since the arguments of an earlier run would otherwise remain.
    QStringList args;

private:
    int m_id;
    QObject m_holder;
    QAction* m_action;
};

TEST_F(MemoryWindowForm, ActionsAreLinkedToTheirCommands)
{
    const struct
    {
        const char* name;
        const char* toolTip;
        const char* statusTip;
    } cases[] = {
        {"actionMemoryView1ByteItems", "Display memory as bytes (Ctrl+1)",
         "Displays memory data in chunks of 1 byte"},
        {"actionMemoryView2ByteItems", "Display memory as halfs (Ctrl+2)",
         "Displays memory data in chunks of 2 byte"},
        {"actionMemoryView4ByteItems", "Displays memory as words (Ctrl+3)",
         "Displays memory data in chunks of 4 byte"},
        {"actionMemoryAccess1ByteItems", "Set byte access", "Sets the memory access width to byte access"},
        {"actionMemoryFill", "Fill memory block (Ctrl+F)",
         "Fills a target target memory block with an arbitrary value"},
        {"actionMemorySave", "Dump memory data", "Writes target target memory to a binary file"},
        {"actionMemoryViewAddress", "Set editor start address (Ctrl+G)",
         "Sets the start address of the displayed memory area"},
        {"actionMemoryAutoRefresh", "Set refresh interval (Ctrl+R)",
         "Sets the periodic auto update interval in milliseconds"},
        {"actionMemoryShowToolbar", "Toggle toolbar", "Toggles the toolbar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QAction* action = Act(c.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->toolTip(), QString::fromLatin1(c.toolTip));
        EXPECT_EQ(action->statusTip(), QString::fromLatin1(c.statusTip));
        // This context makes Qt fire the shortcut only while the focus is in the widget that
        // carries the action or in one of its children. It works only if the action was added to
        // that widget, which the next check covers.
        EXPECT_EQ(action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
        EXPECT_TRUE(window->actions().contains(action));
    }
    // The form's second shortcut of the access actions is replaced by the row's empty one.
    EXPECT_TRUE(Act("actionMemoryAccess2ByteItems")->shortcut().isEmpty());
    EXPECT_EQ(window->objectName(), "MemoryWindow0");
    // Address box, a label, the nine actions, a label and the refresh box.
    EXPECT_EQ(window->GetToolBar()->actions().size(), 13);
    // The entries start with a space, and lookups by text must include it. Index 0 is " off"; the
    // periodic refresh test relies on index 1 being 200 ms and index 3 being 1000 ms.
    EXPECT_EQ(window->GetRefreshBox()->currentText(), " off");
    EXPECT_EQ(window->GetRefreshBox()->count(), 7);
}

// A window shown while disconnected makes its toolbar's boxes in a turn of the event loop of their
// own, while the toolbar stays hidden: the connect that shows the content does not make them.
TEST_F(MemoryWindowForm, ToolbarBoxesAreMadeBeforeTheConnect)
{
    CDeviceTestAccess::SetConnected(false);
    auto other = std::make_unique<CMemoryWindow>();
    other->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other.get()));
    // The boxes are looked up by object name while the event loop runs, because they do not have
    // to exist when the constructor returns.
    EXPECT_TRUE(QTest::qWaitFor([&other] { return other->findChild<QComboBox*>("addressBox") != nullptr; }));
    const QToolBar* bar = other->findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    // The window is destroyed before the connected state is put back, so everything checked above
    // belongs to a window that has only known the disconnected state.
    other.reset();
    CDeviceTestAccess::SetConnected(true);
}

// Inside a window that has not painted yet (the main window at start) the boxes wait for its
// first paint: a turn of the event loop before it makes none.
TEST_F(MemoryWindowForm, ToolbarBoxesWaitForTheFirstPaintOfTheWindow)
{
    CDeviceTestAccess::SetConnected(false);
    QMainWindow top;
    // The main window owns this one as its child and central widget, so the test holds a plain
    // pointer and must not delete it.
    auto* other = new CMemoryWindow(&top);
    top.setCentralWidget(other);
    bool turned = false;
    // The timer is started after the memory window was built, and its firing proves that the event
    // loop has turned. Without it the nullptr check below would pass simply because no event had
    // been handled yet.
    QTimer::singleShot(0, &top, [&turned] { turned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&turned] { return turned; }));
    EXPECT_EQ(other->findChild<QComboBox*>("addressBox"), nullptr);
    top.resize(400, 300);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    EXPECT_TRUE(QTest::qWaitFor([other] { return other->findChild<QComboBox*>("addressBox") != nullptr; }));
    const QToolBar* bar = other->findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    CDeviceTestAccess::SetConnected(true);
}

TEST_F(MemoryWindowForm, ContextMenuAndToolbarOnlyWhileConnected)
{
    ScriptedPrompts().ExpectMenu(QString());
    window->OnContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(ScriptedPrompts().lastMenuEntries,
              (QStringList{"Goto Address...", "-", "Display 1 Byte Items", "Display 2 Byte Items",
                           "Display 4 Byte Items", "-", "Access 1 Byte Items", "Access 2 Byte Items",
                           "Access 4 Byte Items", "-", "Fill", "Save", "Load", "-", "Periodic Refresh...",
                           "-", "Toolbar"}));
    EXPECT_TRUE(window->GetToolBar()->isEnabled());
    EXPECT_TRUE(Act("actionMemoryFill")->isEnabled());

    // The prompter keeps the entries of the last menu. They are cleared so that an empty list
    // after the second request proves that no menu came up; for the same reason no menu is
    // announced to the prompter this time.
    ScriptedPrompts().lastMenuEntries.clear();
    CDeviceTestAccess::SetConnected(false);
    window->UpdateActions();
    window->OnContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(ScriptedPrompts().lastMenuEntries.isEmpty());
    EXPECT_FALSE(window->GetToolBar()->isEnabled());
    // The toolbar's action list also holds the entries that wrap the boxes and labels. Those
    // without an object name are skipped, and the named command actions must each be disabled on
    // their own, not just through the toolbar.
    for (QAction* action : window->GetToolBar()->actions())
        if (!action->objectName().isEmpty()) {
            EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
        }
    // Disconnected, the window says why it is empty, as every window does.
    EXPECT_EQ(window->GetEmptyWindowText(CWindow::STATE_NOT_CONNECTED), "No target connection");
}

TEST_F(MemoryWindowForm, ViewAndAccessActionsSetTheFormat)
{
    Act("actionMemoryView4ByteItems")->trigger();
    EXPECT_EQ(window->GetBytesPerItem(), 4u);
    EXPECT_FALSE(Act("actionMemoryView1ByteItems")->isChecked());
    EXPECT_TRUE(Act("actionMemoryView4ByteItems")->isChecked());
    Act("actionMemoryAccess2ByteItems")->trigger();
    EXPECT_EQ(window->GetAccessWidth(), U32(AW_HALF_WORD));
    EXPECT_TRUE(Act("actionMemoryAccess2ByteItems")->isChecked());
    EXPECT_FALSE(Act("actionMemoryAccess4ByteItems")->isChecked());
    // Automatic width has no action of its own and borrows the 4 byte one. The half word action
    // was checked just before, so the check mark has to move for this to pass. The checked action
    // alone therefore cannot tell automatic from word access; GetAccessWidth can.
    window->SetAccessWidth(AW_AUTO);
    EXPECT_TRUE(Act("actionMemoryAccess4ByteItems")->isChecked()) << "automatic shows as words";
}

// Every memory window carries the same shortcuts: with two shown side by side, Ctrl+1 and Ctrl+G
// act only in the window that has the focus.
TEST_F(MemoryWindowForm, SharedKeysActOnlyInTheFocusedWindow)
{
    // The fixture's window goes first, so that the two windows built here are the ones competing
    // for the shortcuts.
    window.reset();
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    auto* left = new CMemoryWindow(&host);
    auto* right = new CMemoryWindow(&host);
    layout->addWidget(left);
    layout->addWidget(right);
    host.resize(1200, 400);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Keyboard focus and widget shortcuts depend on the active window, so the host is activated
    // and waited for before any key is sent.
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    // Both start with 4 byte items, so that Ctrl+1 makes a visible change in the window that
    // receives it, and a window left alone still reports 4.
    for (CMemoryWindow* memory : {left, right})
        memory->SetBytesPerItem(4);
    CommandCatcher view(Action::CMD_ViewMemory);
    // Each window takes a turn as the focused one. A shortcut that always went to the window made
    // first or last would pass one round and fail the other.
    for (CMemoryWindow* focused : {right, left}) {
        CMemoryWindow* other = focused == left ? right : left;
        SCOPED_TRACE(focused->objectName().toStdString());
        QSignalSpy focusedGoto(focused->GetAction(QStringLiteral("actionMemoryViewAddress")),
                               &QAction::triggered);
        QSignalSpy otherGoto(other->GetAction(QStringLiteral("actionMemoryViewAddress")),
                             &QAction::triggered);
        focused->GetCanvas()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return focused->GetCanvas()->hasFocus(); }));
        QTest::keyClick(focused->GetCanvas(), Qt::Key_1, Qt::ControlModifier);
        EXPECT_EQ(focused->GetBytesPerItem(), 1u);
        EXPECT_EQ(other->GetBytesPerItem(), 4u);
        // The answers must be queued before the key press: the dialog opens and is answered inside
        // keyClick. A pending count of 0 afterwards shows that it really appeared.
        ScriptedPrompts().ExpectDialog(
            QStringLiteral("Memory Address"),
            {Answer::Type(QStringLiteral("1000")), Answer::Press(QDialogButtonBox::Ok)});
        QTest::keyClick(focused->GetCanvas(), Qt::Key_G, Qt::ControlModifier);
        EXPECT_EQ(focusedGoto.count(), 1);
        EXPECT_EQ(otherGoto.count(), 0);
        EXPECT_EQ(ScriptedPrompts().PendingCount(), 0);
        EXPECT_EQ(view.args, QStringList{"1000"});
        // Both the caught arguments and the item size are reset for the next round. There this
        // window is the other one and is expected to show 4 byte items, while its own Ctrl+1 has
        // just set 1.
        view.args.clear();
        focused->SetBytesPerItem(4);
    }
}

// At most 10 entries, newest first; an address already listed moves to the front.
TEST_F(MemoryWindowForm, AddressHistory)
{
    // Adds 0x1000 to 0xC000 in rising order, twelve addresses for ten places. The oldest ones fall
    // out, so the list runs from C000 down to 3000. Entries are kept without the 0x prefix they
    // were given with.
    for (int i = 0; i < 12; ++i)
        window->AddToAddressBox(QString::asprintf("0x%X", 0x1000 * (i + 1)));
    QStringList history = window->GetAddressHistory();
    ASSERT_EQ(history.size(), 10);
    EXPECT_EQ(history.front(), "C000");
    EXPECT_EQ(history.back(), "3000");
    window->AddToAddressBox(QStringLiteral("0x5000"));
    history = window->GetAddressHistory();
    EXPECT_EQ(history.size(), 10);
    EXPECT_EQ(history.front(), "5000");
    EXPECT_EQ(history.count(QStringLiteral("5000")), 1);
    // Choosing an entry jumps there; a text that is no number changes nothing.
    window->OnAddrBoxIndexSelected(QStringLiteral("2000"));
    EXPECT_EQ(window->GetViewStart(), 0x2000u);
    window->OnAddrBoxIndexSelected(QStringLiteral("nowhere"));
    EXPECT_EQ(window->GetViewStart(), 0x2000u);
    // Stands in for typing into the box and pressing Enter. An entered address is both jumped to
    // and put at the front of the history, again without its prefix.
    window->GetAddressBox()->setEditText(QStringLiteral("0x3F00"));
    window->OnAddrBoxTextEntered();
    EXPECT_EQ(window->GetViewStart(), 0x3F00u);
    EXPECT_EQ(window->GetAddressHistory().front(), "3F00");
}

// The third window keeps its own group; a new third window finds its values again.
TEST_F(MemoryWindowForm, EachWindowKeepsItsSettingsUnderItsNumber)
{
    // The fixture's window holds number 0 and this one holds number 1. It must stay alive to the
    // end, or the window built later could not be relied on to get number 2.
    auto second = std::make_unique<CMemoryWindow>();
    auto third = std::make_unique<CMemoryWindow>();
    ASSERT_EQ(third->objectName(), "MemoryWindow2");
    third->SetBytesPerItem(2);
    third->SetAccessWidth(AW_BYTE);
    third->AddToAddressBox(QStringLiteral("20000000"));
    third->ShowToolbar(false);
    // The settings are read back only after the window is gone, so values written as late as its
    // destruction are found too.
    third.reset();
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData/MemoryWindow2"));
    EXPECT_EQ(settings.value(QStringLiteral("Bytes Per Item")).toUInt(), 2u);
    EXPECT_EQ(settings.value(QStringLiteral("Access Width")).toUInt(), U32(AW_BYTE));
    EXPECT_EQ(settings.value(QStringLiteral("Show Toolbar")).toBool(), false);
    // Adding an address to the box does not count as input: 20000000 is in the stored items, while
    // the last input text is still "0".
    EXPECT_EQ(settings.value(QStringLiteral("Last Input Text")).toString(), "0");
    EXPECT_TRUE(settings.value(QStringLiteral("Address Box Items")).toStringList().contains("20000000"));
    settings.endGroup();
    // The second window is still open and nothing was changed in it. The missing key shows that
    // the third window's values did not land in its neighbour's group.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("AppData/MemoryWindow1/Bytes Per Item")));

    // Number 2 became free when the third window was destroyed, so the new window takes it over
    // and loads that group.
    third = std::make_unique<CMemoryWindow>();
    EXPECT_EQ(third->objectName(), "MemoryWindow2");
    EXPECT_EQ(third->GetBytesPerItem(), 2u);
    EXPECT_EQ(third->GetAccessWidth(), U32(AW_BYTE));
    EXPECT_FALSE(Act("actionMemoryShowToolbar") == nullptr);
    EXPECT_FALSE(third->GetAction(QStringLiteral("actionMemoryShowToolbar"))->isChecked());
    EXPECT_EQ(third->startAddress, 0u) << "the first entry is the start address saved last (0)";
    EXPECT_TRUE(third->GetAddressHistory().contains("20000000"));
}

// Without background memory access a rate needs the user's yes; no or a cancelled dialog is " off".
TEST_F(MemoryWindowForm, PeriodicRefreshRefusedCancelledAndConfirmed)
{
    CDeviceTestAccess::SetCanAccessMemWhileRunning(false);
    QComboBox* box = window->GetRefreshBox();
    ScriptedPrompts().ExpectDialog(QStringLiteral("Background Memory Access Unavailable"),
                                   {Answer::Press(QDialogButtonBox::No)});
    // Selecting index 1 asks for 200 ms and raises the question at once, which is why the answer
    // is queued first. After No the box itself must return to " off", so that it does not show a
    // rate that is not in force.
    box->setCurrentIndex(1);
    EXPECT_EQ(box->currentText(), " off");
    EXPECT_EQ(window->GetAutoUpdateInterval(), 0);
    EXPECT_FALSE(window->IsAutoUpdateActive());

    ScriptedPrompts().ExpectDialog(QStringLiteral("Interval"), {Answer::Press(QDialogButtonBox::Cancel)});
    Act("actionMemoryAutoRefresh")->trigger();
    EXPECT_EQ(box->currentText(), " off");

    // Two dialogs are expected in this order: the first picks the rate, and accepting it leads to
    // the question about background access. Both have to be queued before the trigger, which
    // returns only after the second is answered.
    ScriptedPrompts().ExpectDialog(QStringLiteral("Interval"),
                                   {Answer::Inspect([](QDialog* dialog) {
                                        auto* combo =
                                            dialog->findChild<QComboBox*>(QStringLiteral("comboBox"));
                                        ASSERT_NE(combo, nullptr);
                                        EXPECT_EQ(combo->currentText(), " off");
                                        combo->setCurrentIndex(1);
                                    }),
                                    Answer::Press(QDialogButtonBox::Ok)});
    ScriptedPrompts().ExpectDialog(QStringLiteral("Background Memory Access Unavailable"),
                                   {Answer::Press(QDialogButtonBox::Yes)});
    Act("actionMemoryAutoRefresh")->trigger();
    EXPECT_EQ(box->currentText(), " 200 ms");
    EXPECT_EQ(window->GetAutoUpdateInterval(), 200);
    EXPECT_FALSE(window->IsAutoUpdateActive()) << "halted";
    // The handlers are called directly because no queued job will ever report a resume or a halt
    // here. The chosen interval stays at 200 throughout; only the timer and the title's suffix
    // follow the running state.
    window->OnDeviceResumeDone(RESUME_MODES(0));
    EXPECT_TRUE(window->IsAutoUpdateActive());
    EXPECT_TRUE(window->windowTitle().endsWith(", 200 ms refresh")) << window->windowTitle().toStdString();
    window->OnDeviceHaltDone(0, HALT_REASONS(0));
    EXPECT_FALSE(window->IsAutoUpdateActive());
    EXPECT_FALSE(window->windowTitle().contains("refresh"));

    // A rate given as the argument, and the wrong argument count.
    QAction* refresh = Act("actionMemoryAutoRefresh");
    // The action's data carries the command's arguments, and a single one names the rate without
    // opening the dialog. " OFF" selects " off", so the case of the letters does not matter.
    refresh->setData(QStringList{QStringLiteral(" OFF")});
    refresh->trigger();
    EXPECT_EQ(box->currentText(), " off");
    // On a wrong count the action replaces its arguments with an error text, which is how the
    // caller learns of the failure.
    refresh->setData(QStringList{QStringLiteral("1"), QStringLiteral("2")});
    refresh->trigger();
    EXPECT_EQ(refresh->data().toString(), "wrong parameter count");

    // With background access no question is asked.
    CDeviceTestAccess::SetCanAccessMemWhileRunning(true);
    // No dialog is scripted for this step. Index 3 must take effect directly and give 1000 ms.
    box->setCurrentIndex(3);
    EXPECT_EQ(window->GetAutoUpdateInterval(), 1000);
}

TEST_F(MemoryWindowForm, GotoAddressAsksAndRunsTheViewCommand)
{
    CommandCatcher view(Action::CMD_ViewMemory);
    ScriptedPrompts().ExpectDialog(
        QStringLiteral("Memory Address"),
        {Answer::Inspect([](QDialog* dialog) {
             // The name the prompter matches, "Memory Address", differs from the window title, so
             // a script written with the title would not describe this dialog.
             EXPECT_EQ(dialog->windowTitle(), "Goto Address");
             auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
             ASSERT_NE(edit, nullptr);
             EXPECT_EQ(edit->text(), "0");
             // The field opens with the current address in it. It is emptied so that the address
             // typed next stands alone.
             edit->clear();
         }),
         Answer::Type(QStringLiteral("20000004")), Answer::Press(QDialogButtonBox::Ok)});
    Act("actionMemoryViewAddress")->trigger();
    EXPECT_EQ(view.args, QStringList{"20000004"});

    // Cancelled: nothing runs.
    view.args.clear();
    ScriptedPrompts().ExpectDialog(QStringLiteral("Memory Address"),
                                   {Answer::Press(QDialogButtonBox::Cancel)});
    Act("actionMemoryViewAddress")->trigger();
    EXPECT_TRUE(view.args.isEmpty());

    QAction* go = Act("actionMemoryViewAddress");
    // Arguments set on the action replace the dialog: none is scripted here, and two arguments
    // where one is expected end in the error text without running the command.
    go->setData(QStringList{QStringLiteral("1000"), QStringLiteral("2000")});
    go->trigger();
    EXPECT_EQ(go->data().toString(), "wrong parameter count");
    EXPECT_TRUE(view.args.isEmpty());
}

// Fill, load and save open the dialog with the view's address and size and run their commands.
TEST_F(MemoryWindowForm, FillLoadAndSaveRunTheirCommands)
{
    window->SetStartAddress(0x20001000, true);
    // The preset size depends on how much the window shows, so it is computed rather than written
    // down. The dialog presents it in hexadecimal without a prefix.
    const QString size = QString::number(window->GetVisibleBytes(), 16);
    CommandCatcher fill(Action::CMD_TargetFillMemory);
    ScriptedPrompts().ExpectDialog(QStringLiteral("Fill Memory"),
                                   {Answer::Inspect([&](QDialog* dialog) {
                                        auto* memory = qobject_cast<CGenericMemoryDialog*>(dialog);
                                        ASSERT_NE(memory, nullptr);
                                        EXPECT_EQ(memory->GetFileName(), "0");
                                        EXPECT_EQ(memory->GetStartAddr(), 0x20001000u);
                                        EXPECT_EQ(memory->findChild<QLineEdit*>("editBoxSize")->text(), size);
                                        // The size is read as hexadecimal: "100" reaches the
                                        // command as "0x100", just as the value "A5" becomes
                                        // "0xA5". The start address is passed on without a prefix.
                                        memory->findChild<QLineEdit*>("editBoxSize")->setText("100");
                                    }),
                                    Answer::Type(QStringLiteral("A5"), QStringLiteral("editBoxGenVal")),
                                    Answer::Press(QDialogButtonBox::Ok)});
    Act("actionMemoryFill")->trigger();
    EXPECT_EQ(fill.args, (QStringList{"20001000", "0x100", "0xA5"}));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ram.bin"));
    CommandCatcher save(Action::CMD_TargetSaveMemory);
    ScriptedPrompts().ExpectDialog(QStringLiteral("Save Memory Data"),
                                   {Answer::Inspect([&](QDialog* dialog) {
                                        auto* memory = qobject_cast<CGenericMemoryDialog*>(dialog);
                                        memory->SetFileName(file);
                                        memory->findChild<QLineEdit*>("editBoxSize")->setText("40");
                                    }),
                                    Answer::Press(QDialogButtonBox::Ok)});
    Act("actionMemorySave")->trigger();
    EXPECT_EQ(save.args, (QStringList{file, "20001000", "0x40"}));

    {
        // The inner scope closes the file before the load dialog uses it, so its four bytes are
        // written out by then.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("data");
    }
    CommandCatcher load(Action::CMD_TargetLoadMemory);
    ScriptedPrompts().ExpectDialog(QStringLiteral("Load Memory Data"),
                                   {Answer::Inspect([&](QDialog* dialog) {
                                        auto* memory = qobject_cast<CGenericMemoryDialog*>(dialog);
                                        // The size field is locked when loading, and accordingly
                                        // the command receives only the file and the start
                                        // address.
                                        EXPECT_FALSE(
                                            memory->findChild<QLineEdit*>("editBoxSize")->isEnabled());
                                        memory->SetFileName(file);
                                    }),
                                    Answer::Press(QDialogButtonBox::Ok)});
    Act("actionMemoryLoad")->trigger();
    EXPECT_EQ(load.args, (QStringList{file, "20001000"}));

    // Cancelled: no command.
    fill.args.clear();
    ScriptedPrompts().ExpectDialog(QStringLiteral("Fill Memory"), {Answer::Press(QDialogButtonBox::Cancel)});
    Act("actionMemoryFill")->trigger();
    EXPECT_TRUE(fill.args.isEmpty());
}

// Drops of a hexadecimal address or a text that is none.
TEST_F(MemoryWindowForm, DroppedAddressesJump)
{
    // The order of the rows matters, because they share one window. The last text is no address
    // and must leave the view where the row before put it, at 0x5010. "5010" without a prefix is
    // read as hexadecimal too.
    const struct
    {
        const char* text;
        U32 start;
    } cases[] = {{"0x4000", 0x4000}, {"5010", 0x5010}, {"no_such_symbol_anywhere", 0x5010}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QMimeData data;
        data.setText(QString::fromLatin1(c.text));
        // The event only points to the mime data and does not own it, so both live on the stack
        // until the handler, called directly here, has returned.
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        window->OnDragDrop(&drop);
        EXPECT_EQ(window->GetViewStart(), c.start);
    }
}

} // namespace
