// The Data Breakpoints window on the simulated target running the demo: rows that follow the
// device table after each job, the commands its actions and menus run, drops, refreshes and the
// saved list. Stand-in commands play the main window's data-breakpoint slot.
#include "GuiTest.h"
#include "ScopedSetting.h"
#include "ScriptedPrompter.h"
#include "app/ConsoleLines.h"
#include "app/ScriptConst.h"
#include "device/BreakpointSupport.h"
#include "device/RunHaltSupport.h"
#include "elf/ElfWrap.h"
#include "gui/framework/DockWindow.h"
#include "gui/runcontrol/WatchpointDialog.h"
#include "gui/runcontrol/WatchpointWindow.h"
#include "gui/runcontrol/WatchpointsDataModel.h"
#include "script/Action.h"
#include "ui_WatchpointDialog.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <memory>

namespace {

class WatchpointWindowTarget : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        // The jobs stay locked while the program is swapped. The result is kept and asserted after
        // the unlock, because a failing ASSERT returns from SetUp at once and would leave the lock
        // held.
        device->LockJobs();
        const int opened = ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf"));
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
        // The commands are linked before the window is built, so they already have an action by
        // the time its constructor runs.
        for (int id : {Action::CMD_BreakSetOnData, Action::CMD_BreakEnableOnData,
                       Action::CMD_BreakDisableOnData, Action::CMD_BreakClearOnData,
                       Action::CMD_BreakSetOnSymbol, Action::CMD_BreakClearAllOnData, Action::CMD_ViewSource})
            Stand(id);
        host = std::make_unique<QMainWindow>();
        host->resize(760, 260);
        // The main window owns the dock, the dock owns the data breakpoint window, and the line
        // edit is the central widget. Resetting host deletes them all, which is why the fixture
        // keeps plain pointers to them.
        auto* dock = new CDockWindow(host.get());
        dock->setObjectName(QStringLiteral("Data Breakpoints"));
        dock->setWindowTitle(QStringLiteral("Data Breakpoints"));
        window = new CWatchpointWindow(dock);
        dock->setWidget(window);
        host->addDockWidget(Qt::LeftDockWidgetArea, dock);
        other = new QLineEdit(host.get());
        host->setCentralWidget(other);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        model = window->GetWatchpointsModel();
    }
    void TearDown() override
    {
        host.reset();
        Action::UnlinkWindowActions(&stand);
        // The actions are deleted here rather than with stand. Deleting a child takes it off its
        // parent's list, so stand's own destructor finds nothing left to delete.
        qDeleteAll(stand.findChildren<QAction*>());
        device->ScheduleClearAllWatchpoints();
        WaitIdle();
        Drain();
        ElfWrap::Close();
        RunHaltTest::TearDown();
    }

    // The command runs as the main window's slot runs it, and is written down.
    void Stand(int id)
    {
        auto* action = new QAction(&stand);
        Action::LinkAction(action, id);
        Action::SetEnabled(action, true);
        QObject::connect(action, &QAction::triggered, [this, id] {
            const QStringList args = Action::GetArgs(id);
            // The run is recorded before any of the early returns, so Runs also counts commands
            // that change nothing on the device.
            runs.append({id, args});
            const BP_STATES state = Action::BreakActionToBPState(id);
            if (id == Action::CMD_BreakClearAllOnData) {
                device->ScheduleClearAllWatchpoints();
                return;
            }
            CWatchpoint wp;
            // View Source ends here and is merely recorded. Arguments that do not resolve to a
            // watchpoint end here too, without a job.
            if (id == Action::CMD_ViewSource || wp.Resolve(args) < 0) return;
            QWatchpoints list{wp};
            // For the on state the watchpoint built from the arguments is itself sent to the
            // device. For the other states the arguments serve to look up the window's existing
            // rows, and those are sent with the new state.
            if (state == BP_STATE_ON) {
                list[0].state = BP_STATE_ON;
            } else {
                list = window->FindWatchpoints(args);
                for (CWatchpoint& found : list)
                    found.state = U32(state);
            }
            // Off means removal, so it takes the clear job. On and disabled both go through the
            // set job, which is how a disabled breakpoint keeps its row.
            if (state == BP_STATE_OFF)
                window->ClearWatchpointsOnDevice(list);
            else
                window->SetWatchpointsOnDevice(list);
        });
    }
    int Runs(int id) const
    {
        int count = 0;
        for (const auto& run : runs)
            count += run.first == id ? 1 : 0;
        return count;
    }
    // Waits until the rows present before the job have grown by the number passed in. Each address
    // must therefore be new: one that is already in the table adds no row and the wait would run
    // out.
    void SetOnDevice(const std::vector<WP>& wps)
    {
        const int rows = model->rowCount();
        ASSERT_EQ(ScheduleWatchpointJob(device, JT_SET_WPS, wps), 0);
        ASSERT_TRUE(WaitFor([&] { return model->rowCount() >= rows + int(wps.size()); }));
    }
    // Gives the window both the focus and a current row, since its actions look at both. Focus
    // takes effect in an active window, hence the activation first and the event processing after.
    // The view shows a mapped model, so the row is translated for the view while OnItemClicked
    // gets the model's own index.
    void Select(int row)
    {
        QApplication::setActiveWindow(host.get());
        window->GetView()->setFocus();
        QCoreApplication::processEvents();
        const QModelIndex index = model->index(row, 0);
        window->SetCurrentIndex(window->MapFromSource(index));
        window->OnItemClicked(index);
    }
    QStringList MenuEntries()
    {
        // The menu is announced to the prompter before it is requested, because it opens and is
        // answered within the next call.
        CScriptedPrompter::Get().ExpectMenu(QString());
        window->OnContextMenuRequested(QPoint(5, 5));
        return CScriptedPrompter::Get().lastMenuEntries;
    }

    QObject stand;
    // The commands in the order they ran, each with the arguments it had at that moment.
    QList<std::pair<int, QStringList>> runs;
    std::unique_ptr<QMainWindow> host;
    CWatchpointWindow* window = nullptr;
    CWatchpointsDataModel* model = nullptr;
    QLineEdit* other = nullptr;
    CRunListener listener;
};

TEST_F(WatchpointWindowTarget, ADialogBreakpointShowsAfterItsJobAndHaltsTheRunningDemoOnTheStore)
{
    ScopedSetting saved{QStringLiteral("AppData/DataBreakpointDialog")};
    ASSERT_NO_FATAL_FAILURE(StartAtMain(listener));
    CScriptedPrompter::Get().ExpectDialog(QStringLiteral("Set Data Beakpoint"),
                                          {Answer::Inspect([](QDialog* d) {
                                               // The cast relies on the window opening a
                                               // CWatchpointDialog here. The access type chosen has
                                               // to cover writes, as the demo is expected to halt
                                               // on a store below.
                                               auto* dialog = static_cast<CWatchpointDialog*>(d);
                                               dialog->SetExpression(QStringLiteral("g_counter"));
                                               dialog->ui->comboBoxAccessType->setCurrentIndex(1);
                                           }),
                                           Answer::Press(QDialogButtonBox::Ok)});
    window->OnActionWpOpenDialogTriggered(nullptr, QString(), -1, false);
    ASSERT_EQ(Runs(Action::CMD_BreakSetOnData), 1);
    EXPECT_EQ(model->rowCount(), 0) << "not before the job's completion";
    EXPECT_TRUE(window->IsEmpty());
    ASSERT_TRUE(WaitFor([&] { return model->rowCount() == 1; }));
    const CWatchpoint row = model->GetWatchpoint(model->index(0, 0));
    EXPECT_EQ(row.address, kDemoCounter);
    EXPECT_EQ(row.state, U32(BP_STATE_ON));
    EXPECT_EQ(model->index(0, CWatchpointsDataModel::COL_SYMBOL).data().toString(), "g_counter");

    // Earlier calls are dropped so that a halt from the start-up cannot satisfy the wait.
    listener.Clear();
    Run(device->ScheduleContinue(GO_USER));
    // Halted just after the store, whatever the reason code.
    const std::string halt = "HaltDone(" + CRunListener::Hex(kDemoCounterStore + 2) + ",";
    // rfind with position 0 matches at the start of the text alone, so this is a prefix test on
    // the address and leaves the reason after the comma open.
    ASSERT_TRUE(WaitFor([&] {
        return std::any_of(listener.calls.begin(), listener.calls.end(),
                           [&](const std::string& call) { return call.rfind(halt, 0) == 0; });
    })) << Dump(listener);
}

TEST_F(WatchpointWindowTarget, MenusAndActionsFollowTheSelectedRowsStateAndTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndDownload());
    ASSERT_NO_FATAL_FAILURE(
        SetOnDevice({MakeWatchpoint(kDemoCounter, BP_STATE_ON, AT_WRITE_ONLY, AW_WORD),
                     MakeWatchpoint(0x20000100, BP_STATE_DISABLED, AT_READ_WRITE, AW_AUTO)}));
    // With no current row the entries that need one are left out, while Set and Clear All, which
    // do not, remain.
    window->ClearCurrentIndex();
    QStringList entries = MenuEntries();
    EXPECT_FALSE(entries.contains("Enable"));
    EXPECT_FALSE(entries.contains("Disable"));
    EXPECT_FALSE(entries.contains("Clear"));
    EXPECT_TRUE(entries.contains("Set..."));
    EXPECT_TRUE(entries.contains("Clear All"));

    Select(0);
    entries = MenuEntries();
    EXPECT_TRUE(entries.contains("Disable")) << entries.join(',').toStdString();
    EXPECT_FALSE(entries.contains("Enable"));
    EXPECT_TRUE(entries.contains("Clear"));
    EXPECT_TRUE(entries.contains("Edit"));
    Select(1);
    entries = MenuEntries();
    EXPECT_TRUE(entries.contains("Enable"));
    EXPECT_FALSE(entries.contains("Disable"));

    // Disable with the focus elsewhere does nothing; with the focus it runs on this row.
    Select(0);
    other->setFocus();
    QCoreApplication::processEvents();
    ASSERT_FALSE(window->HasFocus());
    window->actionWpDisable->trigger();
    EXPECT_EQ(Runs(Action::CMD_BreakDisableOnData), 0);
    // Select brings back the focus as well as the row. The same trigger that did nothing above now
    // runs the command.
    Select(0);
    ASSERT_TRUE(window->HasFocus());
    window->actionWpDisable->trigger();
    ASSERT_EQ(Runs(Action::CMD_BreakDisableOnData), 1);
    EXPECT_EQ(runs.last().second, model->GetWatchpoint(model->index(0, 0)).ToArgList());
    ASSERT_TRUE(WaitFor([&] { return model->GetWatchpoint(model->index(0, 0)).state == BP_STATE_DISABLED; }));
    // Disabling changes the row's state and does not remove it.
    EXPECT_EQ(model->rowCount(), 2);

    // Clear All asks first; No keeps the rows.
    CScriptedPrompter::Get().ExpectDialog(QStringLiteral("Clear"), {Answer::Press(QDialogButtonBox::No)});
    window->actionWpClearAll->trigger();
    EXPECT_EQ(Runs(Action::CMD_BreakClearAllOnData), 0);
    // A clear job scheduled by mistake would take effect later. Waiting and draining gives it the
    // chance to show before the rows are counted.
    WaitIdle();
    Drain();
    EXPECT_EQ(model->rowCount(), 2);

    // A double click on the On box shows no source.
    window->OnItemDoubleClicked(model->index(0, CWatchpointsDataModel::COL_ON));
    EXPECT_EQ(Runs(Action::CMD_ViewSource), 0);
    window->OnItemDoubleClicked(model->index(0, CWatchpointsDataModel::COL_ADDRESS));
    EXPECT_EQ(Runs(Action::CMD_ViewSource), 1);
}

TEST_F(WatchpointWindowTarget, ADroppedSymbolNameSetsAReadWriteBreakpointOtherTextNothing)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndDownload());
    for (const char* text : {"g_counter", "not a symbol"}) {
        QMimeData mime;
        mime.setText(QLatin1String(text));
        // The event keeps a pointer to the mime data and does not own it, so mime has to outlive
        // the call.
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        window->OnDragDrop(&drop);
    }
    // One run after two drops shows that the second text ran nothing.
    ASSERT_EQ(Runs(Action::CMD_BreakSetOnSymbol), 1);
    // 4294967295 is 0xFFFFFFFF, the value mask that the row shows below.
    EXPECT_EQ(runs[0].second, QStringList({"g_counter", "2", "0", "0", "4294967295"}));
    ASSERT_TRUE(WaitFor([&] { return model->rowCount() == 1; }));
    const CWatchpoint wp = model->GetWatchpoint(model->index(0, 0));
    EXPECT_EQ(wp.access, U32(AT_READ_WRITE));
    EXPECT_EQ(wp.size, U32(AW_AUTO));
    EXPECT_EQ(wp.valueMask, 0xFFFFFFFFu);
}

TEST_F(WatchpointWindowTarget, ARefreshKeepsTheRowAndScrollAndPrintsEachRefusal)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndDownload());
    std::vector<WP> wps;
    // Thirty words, four bytes apart, make more rows than the small window can show. The first
    // four are on and use up the comparators, while the disabled ones take none.
    for (U32 i = 0; i < 30; ++i)
        wps.push_back(MakeWatchpoint(0x20000100 + 4 * i, i < 4 ? BP_STATE_ON : BP_STATE_DISABLED,
                                     AT_WRITE_ONLY, AW_WORD));
    ASSERT_NO_FATAL_FAILURE(SetOnDevice(wps));
    QCoreApplication::processEvents();
    QScrollBar* bar = window->GetView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The bar is read before row 20 becomes current. That row has to be in view at half scroll,
    // since making a hidden row current may move the bar.
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    window->GetView()->setCurrentIndex(window->GetView()->model()->index(20, 0));
    window->Refresh();
    EXPECT_EQ(window->GetView()->currentIndex().row(), 20);
    EXPECT_EQ(bar->value(), scrolled);

    // One more on: past the four comparators, refused, reported at each refresh.
    ASSERT_EQ(
        ScheduleWatchpointJob(device, JT_SET_WPS,
                              {MakeWatchpoint(0x20000100 + 4 * 10, BP_STATE_ON, AT_WRITE_ONLY, AW_WORD)}),
        0);
    // The job has finished but its events are still queued. Emptying the console between the two
    // steps leaves the lines that Drain causes as the ones counted.
    WaitIdle();
    CConsoleLines::Take();
    Drain();
    const QString line =
        QStringLiteral("Error setting data breakpoint @ 0x20000128: no more address comparision units");
    // Taking the lines also removes them, so each call counts what was printed since the call
    // before.
    const auto printed = [&] {
        int count = 0;
        for (const CConsoleLines::Line& taken : CConsoleLines::Take())
            count += taken.text == line ? 1 : 0;
        return count;
    };
    EXPECT_EQ(printed(), 1);
    window->Refresh();
    EXPECT_EQ(printed(), 1);
    // Row 10 holds 0x20000100 + 4 * 10 = 0x20000128. The refused breakpoint keeps its row, marked
    // with an icon and with the On box unchecked although on was asked for.
    EXPECT_EQ(model->index(10, 0).data(Qt::DecorationRole).isValid(), true);
    EXPECT_EQ(model->index(10, CWatchpointsDataModel::COL_ON).data(Qt::CheckStateRole).toInt(),
              int(Qt::Unchecked));
}

TEST_F(WatchpointWindowTarget, TheSavedListComesBackWithTheViewState)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndDownload());
    ASSERT_NO_FATAL_FAILURE(SetOnDevice({MakeWatchpoint(kDemoCounter, BP_STATE_ON, AT_WRITE_ONLY, AW_WORD)}));
    window->SaveViewState(77);
    // The table is emptied and seen to be empty first, so the row that appears afterwards can come
    // from the saved list alone.
    device->ScheduleClearAllWatchpoints();
    ASSERT_TRUE(WaitFor([&] { return model->rowCount() == 0; }));
    window->RestoreViewState(77, 0);
    ASSERT_TRUE(WaitFor([&] { return model->rowCount() == 1; }));
    EXPECT_EQ(model->GetWatchpoint(model->index(0, 0)).address, kDemoCounter);
}

// Over the GDB backend to QEMU, whose server compares addresses only.
class WatchpointWindowOverGdb : public WatchpointWindowTarget
{
protected:
    // Without a QEMU server the test is skipped with the reason. TearDown still runs after a skip,
    // so it has to cope with an empty m_server.
    void SetUp() override
    {
        WatchpointWindowTarget::SetUp();
        std::string why;
        m_server = SelectQemu(device, &why);
        if (!m_server) GTEST_SKIP() << why;
        Drain();
    }
    // The base class clears the watchpoints through the device, so the server has to stay up until
    // that is done.
    void TearDown() override
    {
        WatchpointWindowTarget::TearDown();
        m_server.reset();
    }
    std::unique_ptr<CGdbTestServer> m_server;
};

TEST_F(WatchpointWindowOverGdb, AValueMatchComesBackDisabledWithTheValueMaskError)
{
    ASSERT_NO_FATAL_FAILURE(ConnectOverGdb(listener));
    // Lines printed while connecting are thrown away, so the search below sees those of this
    // command.
    CConsoleLines::Take();
    Action::Execute(Action::CMD_BreakSetOnData, QStringLiteral("0x20000004"), QStringLiteral("0"),
                    QStringLiteral("AT_WRITE_ONLY"), QStringLiteral("AW_WORD"), QStringLiteral("5"),
                    QStringLiteral("0"));
    // The row arrives even though the server refuses the value match. The refusal shows in its
    // state and on the console.
    ASSERT_TRUE(WaitFor([&] { return model->rowCount() == 1; }));
    const CWatchpoint wp = model->GetWatchpoint(model->index(0, 0));
    EXPECT_EQ(wp.state, U32(BP_STATE_DISABLED));
    EXPECT_EQ(model->index(0, CWatchpointsDataModel::COL_ON).data(Qt::CheckStateRole).toInt(),
              int(Qt::Unchecked));
    QStringList lines;
    for (const CConsoleLines::Line& taken : CConsoleLines::Take())
        lines.append(taken.text);
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "Error setting data breakpoint @ 0x20000004: value mask invalid or not supported by target device")))
        << lines.join('\n').toStdString();
}

} // namespace
