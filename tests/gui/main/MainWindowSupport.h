#pragma once

// The program's main window over the simulated target: one per test process (closing it stops the
// device thread), with the start-up choice re-armed for tables of start-up cases.
#include "GuiTest.h"
#include "ScopedSetting.h"
#include "ScriptedPrompter.h"
#include "app/App.h"
#include "app/SysVar.h"
#include "device/SemiHost.h"
#include "device/TargetTestSupport.h"
#include "elf/ElfWrap.h"
#include "expr/QtPrint.h"
#include "files/FileFinder.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/main/MainWindow.h"
#include "gui/main/MainWindowForm.h"
#include "script/Action.h"
#include "script/Project.h"
#include "script/ProjectTrust.h"
#include "script/TvScript.h"
#include "ui_ConsoleWindow.h"

#include <QDockWidget>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

// The main window shown with the window of the type raised in its dock; null when it does not
// show.
template <class Window> Window* ShowDocked(CMainWindow* window)
{
    window->resize(1100, 800);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) return nullptr;
    // Made, so that the type finds its window.
    window->GetWindowList();
    auto* shown = window->findChild<Window*>();
    if (!shown) return nullptr;
    if (auto* dock = qobject_cast<QDockWidget*>(shown->parentWidget())) {
        dock->show();
        dock->raise();
    }
    return QTest::qWaitFor([shown] { return shown->IsVisible(); }, 30000) ? shown : nullptr;
}

class CMainWindowTestAccess
{
public:
    static QList<CWindow*>& Windows(CMainWindow* window) { return window->m_windows; }
    // As if the start-up choice had been made: showing the window asks nothing.
    static void SkipFirstShow(CMainWindow* window) { window->m_windowShownDone = true; }
    static CTerminalWindow*& TerminalWindow(CMainWindow* window) { return window->m_terminalWindow; }
    static void SetClosing(CMainWindow* window, bool closing) { window->m_closing = closing ? 1 : 0; }
    static QString& DefaultDirOpen(CMainWindow* window) { return window->m_defaultDirOpen; }
    static QString& DefaultDirSave(CMainWindow* window) { return window->m_defaultDirSave; }
    // The start-up choice runs again on the next OnWindowShown.
    static void RearmFirstShow(CMainWindow* window)
    {
        window->m_windowShownDone = false;
        window->m_shownTimerStarted = false;
    }
    // Input and dock tabs.
    static QDockWidget* PressedTabDock(CMainWindow* window) { return window->m_pressedTabDock; }
};

// The argument lists the main window's command was triggered with, as given (the console clears
// them once the command has run).
class CTriggerRecorder : public QObject
{
public:
    explicit CTriggerRecorder(int id)
    {
        connect(CMainWindow::GetInstance(), &CWindow::ActionTriggered, this, [this, id](QAction* action) {
            if (action == Action::GetQAction(id)) args << Action::GetArgs(id);
        });
    }
    QList<QStringList> args;
};

// The project as at start-up, before any was opened: an earlier test of the process opened one.
class CProjectTestAccess
{
public:
    static void Reset()
    {
        CProject* project = CProject::Instance();
        project->New();
        project->m_opened = false;
    }
};

class CSemiHostTestAccess
{
public:
    static void SetPendingInput(I32 length) { CSemiHost::GetInstance()->m_pendingInputLength.store(length); }
};
// The console's lines with their colours since the last call; the lines are taken away.
inline std::vector<std::pair<QString, QRgb>> TakeConsoleLines(CConsoleWindow* console)
{
    while (true) {
        const int before = console->ui->textEditor->document()->blockCount();
        console->OnUpdateTimerTimeout();
        if (console->ui->textEditor->document()->blockCount() == before) break;
    }
    std::vector<std::pair<QString, QRgb>> lines;
    const QTextDocument* document = console->ui->textEditor->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty()) continue;
        lines.emplace_back(block.text(), block.begin().fragment().charFormat().foreground().color().rgba());
    }
    console->ui->textEditor->clear();
    return lines;
}

extern const CDevice::PROGRAM_QUERIES g_elfWrapProgramQueries;

class MainWindowTest : public TargetTest
{
protected:
    void SetUp() override
    {
        // A window closed earlier in this process (a repeated run) stopped the device thread.
        CDeviceTestAccess::RestartThread();
        TargetTest::SetUp();
        // The device asks the program file the window opens (an earlier test's teardown took the
        // queries away).
        CDevice::SetProgramQueries(&g_elfWrapProgramQueries);
        App::SetDebugMode(false);
        App::SetProcessArguments({QStringLiteral("zelvo")});
        // Each test starts as the application on a fresh install: no project opened yet and none of
        // the settings an earlier test's window wrote when it closed (a memory window's address).
        QSettings().clear();
        CProjectTestAccess::Reset();
        window = CMainWindow::GetInstance();
        CMainWindowTestAccess::SkipFirstShow(window);
    }
    void TearDown() override
    {
        // Deleting the window stops the device thread; the jobs it cancelled on the way stay queued
        // until a thread takes them, and the device's own teardown below needs one that runs.
        if (CMainWindow::Exists()) CMainWindow::DeleteInstance();
        QSettings().clear(); // what the window wrote when it closed
        // The semihosting service outlives the window: the next test's window starts with it
        // switched off and no console read waiting, as the application does.
        CSemiHost::GetInstance()->SetEnabled(false);
        CSemiHost::GetInstance()->AbortInterrupt();
        CDeviceTestAccess::RestartThread();
        TargetTest::TearDown();
    }

    static CScriptedPrompter& Script() { return CScriptedPrompter::Get(); }
    // The main window with the dialog drawn where it stands on the screen.
    QString SaveComposite(QWidget* dialog, const QString& name)
    {
        QPixmap picture = window->grab();
        if (dialog) {
            QPainter painter(&picture);
            const QPoint at = dialog->frameGeometry().topLeft() - window->geometry().topLeft();
            painter.drawPixmap(at, dialog->grab());
        }
        QLabel label;
        label.setPixmap(picture);
        label.resize(picture.size());
        return SaveWidgetPng(&label, name);
    }
    // Right-clicks the widget's point twice through the window system (the main window's, or a
    // floating dock's); each click must show one menu through the prompter. The entries of each
    // menu shown.
    QList<QStringList> RightClickTwice(QWidget* widget, QPoint point)
    {
        QWidget* topLevel = widget->window();
        const QPoint inWindow = widget->mapTo(topLevel, point);
        QList<QStringList> menus;
        for (int click = 0; click < 2; ++click) {
            SCOPED_TRACE(click);
            Script().lastMenuEntries.clear();
            Script().ExpectMenu(QString());
            QTest::mouseClick(topLevel->windowHandle(), Qt::RightButton, {}, inWindow);
            QCoreApplication::processEvents();
            EXPECT_EQ(Script().PendingCount(), 0);
            menus.append(Script().lastMenuEntries);
        }
        return menus;
    }
    static QAction* Command(int id) { return Action::GetQAction(id); }

    // Polls with events flowing; false when the condition did not come within 30 s.
    static bool WaitUntil(const std::function<bool()>& condition)
    {
        return QTest::qWaitFor(condition, 30000);
    }

    // Runs the command's slot with the arguments as a triggered command would, minus the console,
    // which prints and clears the error and the arguments: the error text.
    QString RunCommand(int id, const QStringList& args = {})
    {
        Action::ClearArgs(id);
        Action::SetArgList(id, args);
        const QString name = Command(id)->objectName();
        const QByteArray slot = id == Action::CMD_DebugExec
                                    ? QByteArray("OnActionExecCmdTriggered")
                                    : "OnAction" + name.mid(int(qstrlen("action"))).toLatin1() + "Triggered";
        EXPECT_TRUE(QMetaObject::invokeMethod(window, slot.constData())) << slot.constData();
        WaitForProgram();
        WaitIdle();
        Drain();
        return Action::GetError(id);
    }
    // Until a program file being opened in the background is in the windows.
    static void WaitForProgram()
    {
        EXPECT_TRUE(WaitUntil([] { return !CProject::Instance()->IsProgramOpening(); }));
    }

    // Connected to the simulated target with the demo downloaded and the core halted; the main
    // window has taken the events.
    void ConnectHalted()
    {
        ConnectAndDownload(CM_ATTACH_HALT);
        WaitIdle();
        Drain();
        window->UpdateActions();
    }

    CMainWindow* window = nullptr;
    // Each test starts trusting no project and leaves the trust it gave behind.
    ScopedSetting trustedProjects{QLatin1String(ProjectTrust::kSettingsKey)};
    // A window closed in an earlier test saved its debug layout, which a debug start here would
    // restore: each test starts without one and leaves none behind.
    ScopedSetting debugLayout{QStringLiteral("AppData/Perspectives")};
};

// The demo program's debug information open beside the session; breakpoints cleared after each test.
class MainWindowCommandsTest : public MainWindowTest
{
protected:
    void TearDown() override
    {
        device->ScheduleClearAllBreakpoints();
        device->ScheduleClearAllWatchpoints();
        WaitIdle();
        Drain();
        MainWindowTest::TearDown();
        ElfWrap::Close();
    }
    void OpenDemo()
    {
        device->LockJobs();
        const int opened = ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR) + "/demo_cm3.elf");
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
    }
    // The demo with its sources found under the repository root.
    void OpenDemoWithSources()
    {
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        OpenDemo();
    }
    static U32 SymAddr(const char* name)
    {
        QMutexLocker lock(&ElfWrapMutex());
        return U32(ElfWrap::GetSymAddress(ElfWrap::FindSymbolByName(name, true, false, false, true)));
    }
    static void SetSysVar(int id, U32 value) { SYSVAR_SetValue(SYSVAR_GetInfo(id), value, false); }
    QString Run(int id, const QStringList& args) { return RunCommand(id, args); }
};
