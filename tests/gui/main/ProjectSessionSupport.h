#pragma once

// A main window that loads projects running the application's own commands, started as F5 starts
// them; a test may restart the application (a new main window, settings kept unless cleared).
#include "MainWindowSupport.h"

#include "script/ScriptApi.h"

#include <QTemporaryDir>

class MainWindowProjectSessionTest : public MainWindowTest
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
        CloseSession();
        SYSVAR_SetValue(SYSVAR_GetInfo(VAR_KVT_ENABLED), 0, false);
        MainWindowTest::TearDown();
    }
    // Disconnected, with no project, program or source path left.
    void CloseSession()
    {
        if (device->IsConnected()) {
            window->Disconnect();
            WaitUntil([&] { return !device->IsConnected(); });
        }
        device->ScheduleClearAllBreakpoints();
        WaitIdle();
        Drain();
        TvScript::Close();
        ElfWrap::Close();
        CProject::Instance()->ClearSvdFiles();
        CProject::Instance()->SetProgramFileTime(QString());
        TvFile::ClearFileFinder();
    }
    // A new main window, as at a new start of the application, with the settings the old one
    // saved as it closed, or with none.
    void Restart(bool keepSettings = true)
    {
        CloseSession();
        CMainWindow::DeleteInstance();
        if (!keepSettings) QSettings().clear();
        CDeviceTestAccess::RestartThread();
        CDevice::SetProgramQueries(&g_elfWrapProgramQueries);
        CProjectTestAccess::Reset();
        window = CMainWindow::GetInstance();
        CMainWindowTestAccess::SkipFirstShow(window);
    }
    // File.Open of the project, until its OnProjectLoad has run and its program is open.
    void OpenProject(const QString& path)
    {
        QSignalSpy opened(CProject::Instance(), &CProject::Opened);
        EXPECT_EQ(RunCommand(Action::CMD_FileOpen, {path}), "");
        ASSERT_TRUE(WaitUntil([&] {
            return opened.size() == 1 && ElfWrap::IsElfLoaded() && !CProject::Instance()->IsProgramOpening();
        }));
        EXPECT_FALSE(TvScript::HasError()) << TvScript::GetErrorText().toStdString();
        WaitIdle();
        Drain();
    }
    // A trusted project of the test whose OnProjectLoad has the body.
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
    // F5 on the open program: download, reset and run to main; returns once halted there.
    void StartAtMain()
    {
        window->SetConnectMode(CM_DOWNLOAD_RESET);
        window->SetResetMode(RM_BREAK_AT_SYMBOL);
        window->SetBreakSymbolAddress(QStringLiteral("main"));
        if (!CProject::Instance()->GetFileErrors().isEmpty())
            Script().ExpectDialog(QStringLiteral("Project File Errors"),
                                  {Answer::Press(QDialogButtonBox::Ignore)});
        Action::Execute(Action::CMD_DebugStart);
        const U32 main = SymAddr("main");
        ASSERT_TRUE(WaitUntil([&] {
            Drain();
            return device->IsConnected() && device->IsHalted() && !device->IsRunning() &&
                   device->GetCurrentPC() == main;
        }));
        ASSERT_TRUE(WaitUntil([] { return Action::IsEnabled(Action::CMD_DebugContinue); }));
    }
    static U32 SymAddr(const char* name)
    {
        QMutexLocker lock(&ElfWrapMutex());
        return U32(ElfWrap::GetSymAddress(ElfWrap::FindSymbolByName(name, true, false, false, true)));
    }

    const QString kExample = QStringLiteral(ZELVO_SOURCE_DIR "/examples/demo/demo.tvdebug");
    QTemporaryDir dir;
};
