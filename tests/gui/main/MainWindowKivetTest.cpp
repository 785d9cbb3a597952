// Kivet capture across project loads: closing the old program at a load leaves the switch as it
// is, and the next program with the control block captures again.
#include "ProjectSessionSupport.h"

#include "app/SysVar.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "ui_MainWindow.h"

using namespace Action;

class MainWindowKivetTest : public MainWindowProjectSessionTest
{
protected:
    CTerminalWindow* Terminal() { return CMainWindowTestAccess::TerminalWindow(window); }
    static bool KvtEnabled()
    {
        U32 value = 0;
        return SYSVAR_GetValue(SYSVAR_GetInfo(VAR_KVT_ENABLED), &value) == 0 && value != 0;
    }
    // The window shown with the Terminal in sight, as a user switching capture on has it.
    void ShowTerminal()
    {
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->ui->dockWidgetTerminal->show();
        window->ui->dockWidgetTerminal->raise();
        ASSERT_TRUE(WaitUntil([&] { return Terminal()->IsOpen(); }));
    }
};

// Capture switched on, then the example loaded: no failure, the switch stays on, and after F5
// and a run the demo's greeting shows in the Terminal.
TEST_F(MainWindowKivetTest, CaptureSwitchedOnSurvivesLoadingTheExample)
{
    ASSERT_NO_FATAL_FAILURE(ShowTerminal());
    ASSERT_NO_FATAL_FAILURE(OpenProject(kExample));
    EXPECT_EQ(Execute(CMD_SetKVT, QStringLiteral("1")), 0);
    ASSERT_TRUE(KvtEnabled());
    EXPECT_TRUE(Terminal()->GetText().contains(QStringLiteral(">> Kivet IO active\n")));
    Terminal()->Clear();

    ASSERT_NO_FATAL_FAILURE(OpenProject(kExample));
    EXPECT_TRUE(KvtEnabled());
    EXPECT_TRUE(Terminal()->IsCapturingKVT());
    EXPECT_FALSE(Terminal()->GetText().contains(QStringLiteral("Failed to activate Kivet Transfer")))
        << Terminal()->GetText().toStdString();
    EXPECT_FALSE(Terminal()->GetText().contains(QStringLiteral("Kivet IO inactive")))
        << Terminal()->GetText().toStdString();

    ASSERT_NO_FATAL_FAILURE(StartAtMain());
    Execute(CMD_DebugContinue);
    EXPECT_TRUE(WaitUntil([&] { return Terminal()->GetText().contains(QStringLiteral("Hello from KVT")); }))
        << Terminal()->GetText().toStdString();
    Execute(CMD_DebugHalt);
    ASSERT_TRUE(WaitUntil([&] { return device->IsHalted(); }));
    QApplication::processEvents();
    EXPECT_FALSE(
        SaveWidgetPng(window->ui->dockWidgetTerminal, QStringLiteral("TerminalKivetAfterProjectLoad"))
            .isEmpty());
}

// The switch is not kept in the settings: a project that switches capture on is what keeps it on.
// Such a project, loaded again and loaded after a restart, keeps capture on without a failure;
// an empty project (File.NewProject) leaves the switch alone, and a program without the control
// block still answers with the failure and turns it off.
TEST_F(MainWindowKivetTest, CaptureAProjectSwitchesOnSurvivesReloadsAndARestart)
{
    const QString project =
        WriteProject(QStringLiteral("kvt.tvdebug"),
                     QStringLiteral("  Project.SetDevice (\"Cortex-M3\");\n"
                                    "  Project.SetTargetIF (\"SWD\");\n"
                                    "  File.Open (\"" ZELVO_FIRMWARE_DIR "/demo_cm3.elf\");\n"
                                    "  Project.SetKVT (1);\n"));
    const QString bare =
        WriteProject(QStringLiteral("bare.tvdebug"),
                     QStringLiteral("  File.Open (\"" ZELVO_FIRMWARE_DIR "/semihost_cm3.elf\");\n"));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "after a restart");
        if (start == 1) {
            Restart();
            EXPECT_FALSE(KvtEnabled());
        }
        ASSERT_NO_FATAL_FAILURE(ShowTerminal());
        for (int load = 0; load < 2; ++load) {
            SCOPED_TRACE(load);
            Terminal()->Clear();
            ASSERT_NO_FATAL_FAILURE(OpenProject(project));
            EXPECT_TRUE(KvtEnabled());
            const QString text = Terminal()->GetText();
            EXPECT_FALSE(text.contains(QStringLiteral("Failed to activate"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("inactive"))) << text.toStdString();
        }
    }
    Terminal()->Clear();
    EXPECT_EQ(RunCommand(CMD_FileNewProject), "");
    WaitForProgram();
    EXPECT_TRUE(KvtEnabled());
    EXPECT_EQ(Terminal()->GetText(), QString());

    ASSERT_NO_FATAL_FAILURE(OpenProject(bare));
    EXPECT_FALSE(KvtEnabled());
    EXPECT_TRUE(Terminal()->GetText().contains(QStringLiteral(">> Failed to activate Kivet Transfer.")))
        << Terminal()->GetText().toStdString();
}
