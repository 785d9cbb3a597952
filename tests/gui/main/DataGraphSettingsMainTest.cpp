// The data graph settings dialog run by Edit.DataGraphSettings typed in the console while
// graph_cm3.elf runs on the simulated target: the interval chosen goes out as Edit.SysVar, the
// sampling restarts at once and the records come at the new period.
#include "MainWindowSupport.h"

#include "gui/analysis/DataGraphWindow.h"
#include "gui/main/SessionText.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

using namespace Action;

namespace {

class DataGraphSettingsMainTest : public MainWindowCommandsTest
{
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        ASSERT_TRUE(m_program.Load("graph_cm3.elf"));
        device->LockJobs();
        const int opened = ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR) + "/graph_cm3.elf");
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
        ConnectAndDownload(m_program, CM_ATTACH_HALT);
        WaitIdle();
        Drain();
        window->UpdateActions();
        // The window reads samples only while it is shown.
        graph = ShowDocked<CDataGraphWindow>(window);
        ASSERT_NE(graph, nullptr);
    }
    void TearDown() override
    {
        if (graph) graph->StopSampling();
        WaitIdle();
        Drain();
        SetSysVar(VAR_HSS_SPEED, *SYSVAR_GetInfo(VAR_HSS_SPEED)->defaultValue);
        MainWindowCommandsTest::TearDown();
    }
    // Records since the ring was last emptied: those of the periods each the given period after
    // the one before, more than the minimum of them; between two periods at most a few records of
    // the run's halts, each at its own time (a host call served, the halt at the end). A read under
    // way when the sampling restarted is dropped, so no record of the old period comes first.
    bool RecordsApart(U64 period, U64 minimum) const
    {
        const CHSSBuffer& ring = graph->hssBuffer;
        const U64 count = ring.GetCount();
        if (count <= minimum + 1) return false;
        const U64 phase = ring.GetTimestamp(count / 2) % period;
        U64 periods = 0;
        U64 previous = 0;
        for (U64 i = 0; i < count; ++i) {
            const U64 stamp = ring.GetTimestamp(i);
            if (i > 0 && stamp <= ring.GetTimestamp(i - 1)) return false;
            if (stamp % period != phase) continue;
            if (periods > 0 && stamp - previous != period) return false;
            previous = stamp;
            ++periods;
        }
        return periods > minimum + 1 && count - periods <= 3;
    }

    CDemoFirmware m_program;
    CDataGraphWindow* graph = nullptr;
};

TEST_F(DataGraphSettingsMainTest, OneHundredMicrosecondsTypedSetsTenKilohertzWhileRunning)
{
    SetSysVar(VAR_HSS_SPEED, 1000);
    graph->SetPreference(CDataGraphWindow::kPrefSamplingSpeed, 1000);
    graph->AddSymbols({"g_ticks"});
    ASSERT_EQ(graph->setupModel != nullptr, true);
    ASSERT_TRUE(WaitUntil([&] { return graph->readTimer->isActive(); }));
    device->SetProgramStarted(true);
    TargetTest::Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitUntil([&] { return !device->IsHalted() && graph->hssBuffer.GetCount() > 10; }));
    EXPECT_TRUE(RecordsApart(1000, 5));

    TakeConsoleLines(window->GetConsoleWindow());
    Script().ExpectDialog(QStringLiteral("Data Graph Settings"),
                          {Answer::Inspect([](QDialog* dialog) {
                               auto* combo = dialog->findChild<QComboBox*>("comboBoxSamplingInterval");
                               EXPECT_EQ(combo->currentText(), "1 ms");
                               combo->lineEdit()->clear();
                           }),
                           Answer::Type(QStringLiteral("100 us")), Answer::Press(QDialogButtonBox::Ok)});
    EXPECT_EQ(window->GetConsoleWindow()->ExecuteCommand(QStringLiteral("Edit.DataGraphSettings")), 1);
    EXPECT_EQ(Script().PendingCount(), 0);
    EXPECT_EQ(Session::SysVarValue(VAR_HSS_SPEED), 10000u);
    QStringList echoes;
    for (const auto& line : TakeConsoleLines(window->GetConsoleWindow()))
        if (line.first.contains(QStringLiteral("Edit.SysVar"))) echoes << line.first;
    ASSERT_EQ(echoes.size(), 1) << echoes.join('|').toStdString();
    EXPECT_TRUE(echoes[0].contains(QStringLiteral("VAR_HSS_SPEED"))) << echoes[0].toStdString();
    EXPECT_TRUE(echoes[0].contains(QStringLiteral("10000"))) << echoes[0].toStdString();

    // The target runs: the sampling restarted at once, from empty data, 100 us apart.
    ASSERT_TRUE(WaitUntil([&] { return RecordsApart(100, 30); })) << graph->hssBuffer.GetCount();
    TargetTest::Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitUntil([&] { return device->IsHalted(); }));
    EXPECT_TRUE(RecordsApart(100, 30));
}

} // namespace
