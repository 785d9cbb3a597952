// The code profile window's reading, counting, status text, filters and preference commands on a
// device whose state the test sets, with the demo program open and the probe's trace scripted.
#include "gui/analysis/CodeProfileWindow.h"

#include "ScriptedPrompter.h"
#include "TraceWindowSupport.h"
#include "app/SysVar.h"
#include "script/Action.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include <vector>

namespace {

class CodeProfileWindowTest : public TraceWindowTest
{
protected:
    void SetUp() override
    {
        TraceWindowTest::SetUp();
        window = std::make_unique<CCodeProfileWindow>();
        // The tests tick the read timer themselves: its own ticks, which fall whenever events are
        // processed (the window's exposure below included), would read the trace behind their backs.
        QObject::disconnect(window->GetReadTimer(), nullptr, window.get(), nullptr);
        window->resize(700, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(window->IsActive());
        ASSERT_FALSE(window->GetCodeRanges().isEmpty());
    }
    void TearDown() override
    {
        if (window) Action::UnlinkWindowActions(window.get());
        window.reset();
        TraceWindowTest::TearDown();
    }
    // One tick of the read timer with its read carried out; whether the timer still runs.
    bool Tick()
    {
        window->OnReadTimerTimeout();
        Settle();
        return window->GetReadTimer()->isActive();
    }
    // Ticks until the timer stops; the number of ticks.
    int TicksUntilStopped()
    {
        for (int ticks = 1; ticks <= 20; ++ticks)
            if (!Tick()) return ticks;
        return -1;
    }
    QModelIndex Row(const QString& name, const QModelIndex& parent = QModelIndex()) const
    {
        CCodeProfileDataModel* model = window->GetProfileModel();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, CCodeProfileDataModel::kColumnName, parent);
            if (index.data().toString() == name) return index;
        }
        return QModelIndex();
    }

    std::unique_ptr<CCodeProfileWindow> window;
};

// After the halt the trace is read every tick until a chunk comes back empty; the timer then
// stops four ticks later the first time and three ticks later on. Every PC read is counted.
TEST_F(CodeProfileWindowTest, TraceModeReadsUntilAnEmptyChunkAndWindsDown)
{
    const U32 leaf = SymAddr("Leaf");
    ASSERT_NE(leaf, 0u);
    CFakeTraceProbe::pcs = {leaf + 2, leaf, leaf + 2, leaf};
    window->StartReadTimer();
    EXPECT_TRUE(window->GetReadTimer()->isActive());
    EXPECT_EQ(window->GetReadTimer()->interval(), CCodeProfileWindow::kReadInterval);
    EXPECT_TRUE(Tick());
    EXPECT_EQ(Reads(), 1u);
    EXPECT_EQ(Profile::GetTotalCount(), 4u);
    EXPECT_EQ(Profile::GetFetchCount(leaf), 2u);
    EXPECT_EQ(Profile::GetFetchCount(leaf + 2), 2u);
    EXPECT_EQ(window->GetReadRequest(), 4u);

    CFakeTraceProbe::pcs.clear();
    EXPECT_TRUE(Tick()); // the empty chunk
    EXPECT_EQ(window->GetReadRequest(), 0u);
    EXPECT_EQ(TicksUntilStopped(), 4);
    EXPECT_EQ(Profile::GetTotalCount(), 4u);

    window->StartReadTimer();
    EXPECT_TRUE(Tick()); // the read the halt asked for comes back empty
    EXPECT_EQ(TicksUntilStopped(), 3);
}

// While the target runs a probe without streaming trace is not read; with streaming trace one
// statistics read covers every code range as {start, end}.
TEST_F(CodeProfileWindowTest, ReadsStatisticsWithStreamingTraceAndNoTraceWhileRunning)
{
    SetState(false, false);
    window->ReadData();
    Settle();
    EXPECT_EQ(Reads(), 0u);

    SetState(true, false);
    device->LockJobs();
    window->ReadData();
    const std::vector<DEVICE_JOB> jobs = CDeviceTestAccess::QueuedJobs(JT_READ_INST_STATS);
    ASSERT_EQ(jobs.size(), 1u);
    const QAddrRanges ranges = window->GetCodeRanges();
    ASSERT_EQ(jobs[0].arg0, U64(ranges.size()));
    const auto* pairs = reinterpret_cast<const U32*>(jobs[0].buffer0);
    for (int i = 0; i < ranges.size(); ++i) {
        EXPECT_EQ(pairs[2 * i], ranges[i].start);
        EXPECT_EQ(pairs[2 * i + 1], ranges[i].GetEnd());
    }
    device->UnlockJobs();
}

TEST_F(CodeProfileWindowTest, TraceChunksAreCountedUpTo500000PCs)
{
    const struct
    {
        U32 maximum;
        U32 count;
        U64 counted;
    } cases[] = {{500001, 500001, 0}, {500000, 500000, 500000}, {100000, 500001, 100000}, {100000, 0, 0}};
    const U32 main = SymAddr("main");
    std::vector<U32> pcs(500001, main);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Profile::ResetCounts();
        window->OnDeviceReadSimpleTraceDone(c.maximum, c.count, 1, 0, pcs.data());
        EXPECT_EQ(Profile::GetTotalCount(), c.counted);
        EXPECT_EQ(Profile::GetFetchCount(main), c.counted);
        EXPECT_EQ(window->GetReadRequest(), std::min(c.maximum, c.count));
    }
    // With streaming trace the statistics count: trace chunks are not looked at.
    SetState(true);
    Profile::ResetCounts();
    window->OnDeviceReadSimpleTraceDone(10, 10, 1, 0, pcs.data());
    EXPECT_EQ(Profile::GetTotalCount(), 0u);
    EXPECT_EQ(window->GetReadRequest(), 0u);
}

// Each range takes its entries in turn; unchanged totals change nothing and ask for no more, unless
// the counters were reset; entries that do not cover the ranges drop the rest with a warning.
TEST_F(CodeProfileWindowTest, StatisticsOverwriteEachRangeUntilTheEntriesRunOut)
{
    SetState(true);
    const U32 a = SymAddr("Leaf");
    const U32 b = SymAddr("Middle");
    U32 ranges[] = {a, a + 8, b, b + 4};
    std::vector<U64> fetched{5, 0, 3, 1, 7, 2};
    std::vector<U64> notExecuted{0, 0, 1, 0, 0, 0};
    auto deliver = [&](U32 entries, U64 total) {
        window->OnDeviceReadInstStatsDone(2, ranges, entries, total, 1, reinterpret_cast<U8*>(fetched.data()),
                                          reinterpret_cast<U8*>(notExecuted.data()));
    };
    deliver(6, 18);
    EXPECT_EQ(window->GetReadRequest(), 1u);
    EXPECT_EQ(Profile::GetTotalCount(), 18u);
    EXPECT_EQ(Profile::GetFetchCount(a), 5u);
    EXPECT_EQ(Profile::GetFetchCount(a + 4), 3u);
    EXPECT_EQ(Profile::GetNotExecCount(a + 4), 1u);
    EXPECT_EQ(Profile::GetFetchCount(b), 7u);
    EXPECT_EQ(Profile::GetFetchCount(b + 2), 2u);

    fetched.assign(6, 9);
    deliver(6, 18);
    EXPECT_EQ(window->GetReadRequest(), 0u);
    EXPECT_EQ(Profile::GetFetchCount(a), 5u);

    deliver(5, 40); // the second range needs two entries more than are left
    EXPECT_EQ(window->GetReadRequest(), 1u);
    EXPECT_EQ(Profile::GetFetchCount(a), 9u);
    EXPECT_EQ(Profile::GetFetchCount(b), 7u);

    window->OnDeviceReadInstStatsFailed(2, ranges);
    EXPECT_EQ(window->GetReadRequest(), 0u);
    // The rows follow at the next update tick.
    const auto leafRow = [this] {
        return Row(QStringLiteral("Leaf"))
            .siblingAtColumn(CCodeProfileDataModel::kColumnFetchCount)
            .data()
            .toString();
    };
    window->OnUpdateTimerTimeout();
    const QString shown = leafRow();

    // After the counters were reset the same total is news again (a rerun of the same path), to
    // the reads and to the rows.
    window->ClearData();
    Settle();
    ASSERT_NE(leafRow(), shown);
    deliver(6, 40);
    EXPECT_EQ(window->GetReadRequest(), 1u);
    EXPECT_EQ(Profile::GetFetchCount(a), 9u);
    window->OnUpdateTimerTimeout();
    EXPECT_EQ(leafRow(), shown);
}

TEST_F(CodeProfileWindowTest, StatusTextRoundsTheRunTimeDownAndTruncatesTheRate)
{
    Profile::SetTotalCount(1234567);
    CCodeProfileWindowTestAccess::SetRunTime(window.get(), 2050);
    const QString p(QChar(0x2008));
    EXPECT_EQ(window->GetStatusText(), QStringLiteral("Code Profile Instruction Count: 1") + p +
                                           QStringLiteral("234") + p + QStringLiteral("567 in 2s (617") + p +
                                           QStringLiteral("283/s)"));
    CCodeProfileWindowTestAccess::SetRunTime(window.get(), 99);
    EXPECT_EQ(window->GetStatusText(), QStringLiteral("Code Profile Instruction Count: 1") + p +
                                           QStringLiteral("234") + p + QStringLiteral("567 in 0s (0/s)"));
}

// Stop and Start again: the function rows stay through the disconnect with their counters emptied,
// so the next session shows them at once.
TEST_F(CodeProfileWindowTest, FunctionRowsStayAcrossADisconnect)
{
    CCodeProfileDataModel* model = window->GetProfileModel();
    const int rows = model->rowCount();
    ASSERT_GT(rows, 0);
    Profile::SetTotalCount(1234);
    window->OnDeviceDisconnectDone();
    EXPECT_EQ(model->rowCount(), rows);
    EXPECT_FALSE(window->IsEmpty());
    EXPECT_TRUE(Row(QStringLiteral("main")).isValid());
    EXPECT_EQ(Profile::GetTotalCount(), 0u);
}

// Exclude with an empty answer changes nothing; a file name in the files view excludes each of
// the file's functions, so the file row reads unchecked.
TEST_F(CodeProfileWindowTest, ExcludeTakesTheCommandsArgumentOrAsks)
{
    CCodeProfileDataModel* model = window->GetProfileModel();
    // The field starts with the current item's name; the user empties it.
    const auto empty = [](QDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        ASSERT_NE(edit, nullptr);
        edit->clear();
    };
    CScriptedPrompter::Get().ExpectDialog(QStringLiteral("Exclude"),
                                          {Answer::Inspect(empty), Answer::Press(QDialogButtonBox::Ok)});
    Action::ClearArgs(Action::CMD_ProfileExclude);
    window->actionProfileExclude->trigger();
    EXPECT_EQ(CScriptedPrompter::Get().PendingCount(), 0);
    EXPECT_EQ(model->GetFilteredCount(), 0);
    EXPECT_TRUE(Action::GetArgs(Action::CMD_ProfileExclude).isEmpty());

    window->SetViewMode(0);
    const QModelIndex file = Row(QStringLiteral("demo.c"));
    ASSERT_TRUE(file.isValid());
    const int functions = model->rowCount(file.siblingAtColumn(0));
    ASSERT_GT(functions, 3);
    ASSERT_EQ(Action::Execute(Action::CMD_ProfileExclude, QStringLiteral("demo.c")), 0);
    EXPECT_EQ(Action::GetArgs(Action::CMD_ProfileExclude), QStringList{QStringLiteral("demo.c")});
    for (int row = 0; row < functions; ++row) {
        const QModelIndex child = model->index(row, 0, file.siblingAtColumn(0));
        if (model->GetItem(child).GetName() == CCodeProfileDataModel::kNoFunctionName) continue;
        EXPECT_TRUE(model->IsFiltered(model->GetItem(child)))
            << model->GetItem(child).GetName().toStdString();
    }
    EXPECT_EQ(file.siblingAtColumn(0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_TRUE(Action::IsEnabled(Action::CMD_ProfileInclude));
}

// The Show Execution Counters commands go through Edit.Preference; the check marks follow the
// preference as SetPreference hands it on.
TEST_F(CodeProfileWindowTest, ShowCountersCommandsToggleThePreferences)
{
    QAction preference;
    preference.setObjectName(QStringLiteral("actionEditPreference"));
    Action::LinkAction(&preference, Action::CMD_EditPreference);
    QList<QStringList> sent;
    QObject::connect(&preference, &QAction::triggered,
                     [&] { sent.append(Action::GetArgs(Action::CMD_EditPreference)); });
    window->SetPreference(PREF_SHOW_SRC_CODE_PROFILE, 0);
    window->SetPreference(PREF_SHOW_ASM_CODE_PROFILE, 1);
    EXPECT_FALSE(window->actionProfileShowInSource->isChecked());
    EXPECT_TRUE(window->actionProfileShowInDisassembly->isChecked());
    window->actionProfileShowInSource->trigger();
    window->actionProfileShowInDisassembly->trigger();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], (QStringList{QStringLiteral("PREF_SHOW_SRC_CODE_PROFILE"), QStringLiteral("1")}));
    EXPECT_EQ(sent[1], (QStringList{QStringLiteral("22"), QStringLiteral("0")}));
    window->SetPreference(PREF_SHOW_SRC_CODE_PROFILE, 1);
    EXPECT_TRUE(window->actionProfileShowInSource->isChecked());
}

} // namespace
