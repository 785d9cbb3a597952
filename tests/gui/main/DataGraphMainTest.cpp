// The Data Graph window docked in the main window on the demo halted on the simulated target: the
// form as constructed, the sampling rate changed through the console and through its combo box,
// both by the main window's Edit.SysVar, and Configure running Edit.DataGraphSettings. No
// expression is added, so the status text counts nothing throughout.
#include "MainWindowSupport.h"

#include "app/ScriptConst.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/main/SessionText.h"
#include "ui_DataGraphWindow.h"

#include <QComboBox>
#include <QDockWidget>
#include <QMimeData>
#include <QStackedWidget>
#include <QTabWidget>

using namespace Action;

namespace {

const QString kDataGraphEmptyStatus = QStringLiteral("Data Graph: 0 samples (0ms). Max delta: 0 us @ 0 us");

class DataGraphMainTest : public MainWindowCommandsTest
{
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        OpenDemo();
        ConnectHalted();
        graph = ShowDocked<CDataGraphWindow>(window);
        ASSERT_NE(graph, nullptr);
        auto* dock = qobject_cast<QDockWidget*>(graph->parentWidget());
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->objectName(), "Data Graph");
    }
    void TearDown() override
    {
        SetSysVar(VAR_HSS_SPEED, *SYSVAR_GetInfo(VAR_HSS_SPEED)->defaultValue);
        MainWindowCommandsTest::TearDown();
    }
    // The console's lines naming the command since the last call.
    QStringList EchoesOf(const QString& command)
    {
        QStringList texts;
        for (const auto& line : TakeConsoleLines(window->GetConsoleWindow()))
            texts << line.first;
        return texts.filter(command);
    }

    CDataGraphWindow* graph = nullptr;
};

TEST_F(DataGraphMainTest, RateByConsoleAndComboAndConfigureRunTheMainWindowsCommands)
{
    ASSERT_TRUE(device->IsHalted());
    Ui::DataGraphWindow& ui = *graph->ui;
    ASSERT_EQ(ui.tabWidget->count(), 3);
    EXPECT_EQ(ui.tabWidget->tabText(0), "Setup");
    EXPECT_EQ(ui.tabWidget->tabText(1), "Graphs");
    EXPECT_EQ(ui.tabWidget->tabText(2), "Samples");
    EXPECT_EQ(ui.tabWidget->currentIndex(), CDataGraphWindow::kPageSetup);
    EXPECT_EQ(ui.stackedWidget->currentIndex(), CDataGraphWindow::kPageSetup);
    EXPECT_EQ(ui.comboBoxTimeScale->count(), 20);
    EXPECT_EQ(ui.comboBoxTimeScale->currentText(), "1 s / Div");
    EXPECT_EQ(ui.comboBoxClearEvent->currentText(), "Clear On Resume");
    ASSERT_EQ(ui.comboBoxSampleRate->count(), 14);
    U32 speed = 0;
    ASSERT_EQ(SYSVAR_GetValue(SYSVAR_GetInfo(VAR_HSS_SPEED), &speed), 0);
    EXPECT_EQ(ui.comboBoxSampleRate->currentData().toUInt(), speed);
    EXPECT_EQ(graph->GetStatusText(), kDataGraphEmptyStatus);

    // Typed in the console: the main window hands the new value to the window, which selects it
    // and, the target being halted, only notes the restart. (Setting up the session has handed it
    // the value already.)
    graph->restartPending = false;
    TakeConsoleLines(window->GetConsoleWindow());
    EXPECT_EQ(window->GetConsoleWindow()->ExecuteCommand(QStringLiteral("Edit.SysVar VAR_HSS_SPEED 500")), 1);
    WaitIdle();
    Drain();
    EXPECT_EQ(Session::SysVarValue(VAR_HSS_SPEED), 500u);
    EXPECT_EQ(ui.comboBoxSampleRate->currentText(), "500 Hz");
    EXPECT_TRUE(graph->restartPending);
    EXPECT_EQ(graph->GetStatusText(), kDataGraphEmptyStatus);

    // Chosen in the combo box: the window runs Edit.SysVar with the item's text; the console echoes
    // it in script form, the frequency by its constant's name.
    graph->restartPending = false;
    EchoesOf(QString());
    CTriggerRecorder sysVar(CMD_EditSysVar);
    const int twoKHz = ui.comboBoxSampleRate->findText(QStringLiteral("2 kHz"));
    ASSERT_GE(twoKHz, 0);
    ui.comboBoxSampleRate->setCurrentIndex(twoKHz);
    emit ui.comboBoxSampleRate->activated(twoKHz);
    WaitIdle();
    Drain();
    EXPECT_EQ(sysVar.args, (QList<QStringList>{{"VAR_HSS_SPEED", "2 kHz"}}));
    const QStringList echoes = EchoesOf(QStringLiteral("Edit.SysVar"));
    ASSERT_EQ(echoes.size(), 1) << echoes.join('|').toStdString();
    EXPECT_TRUE(echoes[0].contains(QStringLiteral("VAR_HSS_SPEED"))) << echoes[0].toStdString();
    const SCRIPT_CONST_INFO* twoKHzConst = Script::FindConst(QStringLiteral("2 kHz"));
    ASSERT_NE(twoKHzConst, nullptr);
    EXPECT_TRUE(echoes[0].contains(QLatin1String(twoKHzConst->name))) << echoes[0].toStdString();
    EXPECT_EQ(Session::SysVarValue(VAR_HSS_SPEED), 2000u);
    EXPECT_EQ(ui.comboBoxSampleRate->currentText(), "2 kHz");
    EXPECT_TRUE(graph->restartPending);
    EXPECT_EQ(graph->GetStatusText(), kDataGraphEmptyStatus);

    // Configure opens the settings dialog through the main window's command.
    CTriggerRecorder settings(CMD_EditDataGraphSettings);
    Script().ExpectDialog(QStringLiteral("Data Graph Settings"), {Answer::Press(QDialogButtonBox::Cancel)});
    graph->actionDataGraphConfigure->trigger();
    WaitIdle();
    Drain();
    EXPECT_EQ(Script().PendingCount(), 0);
    EXPECT_EQ(settings.args.size(), 1);
    EXPECT_EQ(graph->GetStatusText(), kDataGraphEmptyStatus);
}

// Add Symbol..., a drop and a name typed into the add row each run the main window's Window.Add,
// which takes exactly the window's name and the text.
TEST_F(DataGraphMainTest, AddSymbolDropAndTheAddRowAddThroughWindowAdd)
{
    TakeConsoleLines(window->GetConsoleWindow());
    Script().ExpectDialog(QStringLiteral("Add Symbol"),
                          {Answer::Type("g_ticks"), Answer::Press(QDialogButtonBox::Ok)});
    graph->OnActionAddTriggered();
    EXPECT_EQ(Script().PendingCount(), 0);
    EXPECT_EQ(GetError(CMD_WindowAdd), "");
    EXPECT_EQ(graph->GetSeriesCount(), 1);

    QMimeData mime;
    mime.setText(QStringLiteral("g_counter"));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    graph->OnDragDrop(&drop);
    EXPECT_EQ(GetError(CMD_WindowAdd), "");
    EXPECT_EQ(graph->GetSeriesCount(), 2);

    CDataGraphSetupDataModel& model = *graph->setupModel;
    graph->setupModel->setData(model.index(model.rowCount() - 1, 0), QStringLiteral("g_result"));
    EXPECT_EQ(GetError(CMD_WindowAdd), "");
    EXPECT_EQ(graph->GetSeriesCount(), 3);
    for (const auto& line : TakeConsoleLines(window->GetConsoleWindow()))
        EXPECT_FALSE(line.first.contains(QStringLiteral("wrong param"))) << line.first.toStdString();
}

} // namespace
