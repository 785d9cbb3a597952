// Kivet capture across project loads: closing the old program at a load leaves the switch as it
// is, and the next program with the control block captures again.
#include "MainWindowSupport.h"

#include "app/SysVar.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "gui/source/SourceWindow.h"
#include "script/ScriptApi.h"
#include "ui_MainWindow.h"

#include <QTemporaryDir>

using namespace Action;

class MainWindowKivetTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        ScriptApi::RegisterHandlers();
    }
    void TearDown() override
    {
        Close();
        MainWindowTest::TearDown();
    }
    void Close()
    {
        if (device->IsConnected()) {
            window->Disconnect();
            WaitUntil([&] { return !device->IsConnected(); });
        }
        SYSVAR_SetValue(SYSVAR_GetInfo(VAR_KVT_ENABLED), 0, false);
        TvScript::Close();
        ElfWrap::Close();
        CProject::Instance()->ClearSvdFiles();
        CProject::Instance()->SetProgramFileTime(QString());
        TvFile::ClearFileFinder();
    }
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
    void OpenProject(const QString& path)
    {
        QSignalSpy opened(CProject::Instance(), &CProject::Opened);
        EXPECT_EQ(RunCommand(CMD_FileOpen, {path}), "");
        ASSERT_TRUE(WaitUntil([&] {
            return opened.size() == 1 && ElfWrap::IsElfLoaded() && !CProject::Instance()->IsProgramOpening();
        }));
        EXPECT_FALSE(TvScript::HasError()) << TvScript::GetErrorText().toStdString();
        WaitIdle();
        Drain();
    }
    // F5, then a run: the demo greets on the Kivet terminal.
    void StartAndRun()
    {
        window->SetConnectMode(CM_DOWNLOAD_RESET);
        window->SetResetMode(RM_BREAK_AT_SYMBOL);
        window->SetBreakSymbolAddress(QStringLiteral("main"));
        if (!CProject::Instance()->GetFileErrors().isEmpty())
            Script().ExpectDialog(QStringLiteral("Project File Errors"),
                                  {Answer::Press(QDialogButtonBox::Ignore)});
        Execute(CMD_DebugStart);
        const U32 main = SymAddr("main");
        ASSERT_TRUE(WaitUntil([&] {
            return device->IsConnected() && device->IsHalted() && !device->IsRunning() &&
                   device->GetCurrentPC() == main;
        }));
        ASSERT_TRUE(WaitUntil([] { return IsEnabled(CMD_DebugContinue); }));
        Execute(CMD_DebugContinue);
    }
    static U32 SymAddr(const char* name)
    {
        QMutexLocker lock(&ElfWrapMutex());
        return U32(ElfWrap::GetSymAddress(ElfWrap::FindSymbolByName(name, true, false, false, true)));
    }
    QString WriteProject(const QString& name, const QString& body)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("void OnProjectLoad (void) {\n" + body + "}\n").toUtf8());
        file.close();
        EXPECT_EQ(ProjectTrust::Trust(path), 0);
        return path;
    }

    const QString kExample = QStringLiteral(ZELVO_SOURCE_DIR "/examples/demo/demo.tvdebug");
    QTemporaryDir dir;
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

    ASSERT_NO_FATAL_FAILURE(StartAndRun());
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
            Close();
            CMainWindow::DeleteInstance();
            CDeviceTestAccess::RestartThread();
            CDevice::SetProgramQueries(&g_elfWrapProgramQueries);
            CProjectTestAccess::Reset();
            window = CMainWindow::GetInstance();
            CMainWindowTestAccess::SkipFirstShow(window);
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
