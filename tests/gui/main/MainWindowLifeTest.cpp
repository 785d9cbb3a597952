// The main window's construction, its one start-up choice after the first paint, the window title
// and the orderly close that stops the device thread.
#include "MainWindowSupport.h"

#include "app/SysVar.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/DockWindow.h"
#include "gui/source/SourceWindow.h"
#include "probe/GdbTestServer.h"

#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// The order is the order of the main window's list: entry i is compared with windows[i]. The 23
// names cover every window but the main window itself, which comes 24th. Source, at index 6, is
// the central widget and has no dock. The numbered memory names hold for the docks' object names
// only; their titles read just "Memory".
const char* const kWindowNames[] = {
    "Call Stack",  "Registers",    "Breakpoints",  "Data Breakpoints",  "Source Files",
    "Disassembly", "Source",       "Memory1",      "Memory2",           "Memory3",
    "Memory4",     "Global Data",  "Local Data",   "Watched Data",      "Functions",
    "Call Graph",  "Timeline",     "Code Profile", "Instruction Trace", "Terminal",
    "Data Graph",  "Find Results", "Console"};

// The ASSERT leaves this helper only, not the test that called it; a failed set is reported and
// the test runs on. The tests that look for a value in QSettings after the close call
// SYSVAR_SetValue themselves, with true as the last argument.
void SetPreference(int id, U32 value)
{
    ASSERT_EQ(SYSVAR_SetValue(SYSVAR_GetInfo(id), value, false), 0);
}

// Counts the target's events of one type; installed on the application after the main window, it
// sees them first and may swallow them.
class CEventCounter : public QObject
{
public:
    // The target and the counter variable are borrowed, so both must outlive this object. The
    // target is not made the QObject parent.
    CEventCounter(QObject* target, QEvent::Type type, int* count, bool swallow)
        : m_target(target), m_type(type), m_count(count), m_swallow(swallow)
    {
        // Nothing removes the filter by hand: the QObject destructor does, so a counter local to a
        // loop pass ends with that pass.
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The receiver must be the target itself. Application filters also see the events of its
        // children, and those pass on uncounted.
        if (watched != m_target || event->type() != m_type) return false;
        // Counted before the swallow decision, so the number also covers events the target never
        // got.
        ++*m_count;
        // True ends the delivery here: with swallow set, the target's own handler does not run for
        // this event.
        return m_swallow;
    }

private:
    QObject* m_target;
    QEvent::Type m_type;
    int* m_count;
    bool m_swallow;
};

// A window that answers one action id, for the main window's hand-on of requests.
class CAnsweringWindow : public CWindow
{
public:
    CAnsweringWindow(int id, I64 answer) : m_id(id), m_answer(answer) {}
    // Declining with -1 makes the main window go on to the next window in its list; any other
    // value here ends the search.
    I64 PerformAction(int id, const QVariant&, const QVariant&, const QVariant&, const QVariant&) override
    {
        ++asked;
        return id == m_id ? m_answer : -1;
    }
    // Counts every request, declined ones too, so a test can tell "asked and declined" from "never
    // reached".
    int asked = 0;

private:
    int m_id;
    I64 m_answer;
};

TEST_F(MainWindowTest, CreatesTheWindowsInOrderWithNamedDocksAndStoppedTimers)
{
    // The device thread already runs before the window is shown; the closing tests below check
    // that it ends with the window.
    EXPECT_TRUE(device->IsDeviceThreadRunning());
    EXPECT_EQ(window->objectName(), "MainWindow");
    EXPECT_TRUE(window->isWindow());

    const QList<CWindow*>& windows = window->GetWindowList();
    // An ASSERT, because the loop below indexes the list: 23 named windows plus the main window.
    ASSERT_EQ(windows.size(), 24);
    EXPECT_EQ(windows.last(), window);
    for (int i = 0; i < 23; ++i) {
        SCOPED_TRACE(kWindowNames[i]);
        CWindow* w = windows[i];
        const bool memory = QString(kWindowNames[i]).startsWith("Memory");
        // A memory window names itself after the address it shows.
        if (!memory) {
            EXPECT_EQ(w->GetName(), kWindowNames[i]);
        }
        // The source window fills the centre, so the dock checks below would fail for it and are
        // skipped.
        if (w == window->GetSourceWindow()) {
            EXPECT_EQ(window->centralWidget(), w);
            EXPECT_TRUE(w->IsActive());
            continue;
        }
        // The cast gives null when the parent is another kind of widget, and the ASSERT then
        // leaves before the dock is used.
        auto* dock = qobject_cast<CDockWindow*>(w->parentWidget());
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->objectName(), kWindowNames[i]);
        EXPECT_EQ(dock->windowTitle(),
                  QString(kWindowNames[i]).startsWith("Memory") ? "Memory" : kWindowNames[i]);
        EXPECT_EQ(w->windowTitle(), dock->windowTitle()) << "the title bar shows the window's title";
        EXPECT_EQ(dock->GetContent(), w);
        // With the proxy set, giving the dock the focus puts it into the window inside.
        EXPECT_EQ(dock->focusProxy(), w);
        EXPECT_TRUE(window->GetDockList().contains(dock));
    }
    // Every docked window but the memory windows has its show action.
    EXPECT_EQ(window->GetShowActionMap().size(), 18);
    // The 18 are the 23 names less Source, which has no dock, and less the four memory windows.
    EXPECT_EQ(window->GetShowActionMap().value(window->ui->actionWindowShowConsole),
              window->GetConsoleWindow());
    // Every toolbar child: the main window's four (the memory windows', the data graph's and the
    // timeline's come with their forms, built when the window first shows).
    EXPECT_EQ(window->GetToolbarList().size(), 4);

    // The window has been built but not shown, so no timer may run yet. Being children of the
    // window, the timers are deleted with it.
    for (QTimer* timer :
         {window->GetTabBarUpdateTimer(), window->GetWindowShownTimer(), window->GetHaltedTimer(),
          window->GetToolbarUpdateTimer(), window->GetActivateWindowTimer()}) {
        EXPECT_EQ(timer->parent(), window);
        EXPECT_FALSE(timer->isActive());
    }
    // The toolbar refresh repeats every 200 ms, while the window-shown timer below fires once, 10
    // ms after its start.
    EXPECT_EQ(window->GetToolbarUpdateTimer()->interval(), 200);
    EXPECT_FALSE(window->GetToolbarUpdateTimer()->isSingleShot());
    EXPECT_EQ(window->GetWindowShownTimer()->interval(), 10);
    EXPECT_TRUE(window->GetWindowShownTimer()->isSingleShot());

    EXPECT_EQ(window->GetPerspective(), PERSPECTIVE_DEBUG);
    EXPECT_EQ(QLocale().language(), QLocale::English);
    // A QSettings made without arguments finds its store by these two names; the closing tests
    // below read the preferences that way.
    EXPECT_EQ(QCoreApplication::organizationName(), "Halvik");
    EXPECT_EQ(QCoreApplication::applicationName(), "Zelvo");
    // The Debug toolbar carries both panels, each in a box of at most 20 pixels.
    for (QWidget* button : {static_cast<QWidget*>(window->connectPanelUi->buttonConnect),
                            static_cast<QWidget*>(window->resetPanelUi->buttonReset)}) {
        EXPECT_TRUE(window->ui->toolBarDebug->isAncestorOf(button));
        // The box is two levels above the button: the button's parent is the panel, and the
        // panel's parent is the box with the height limit.
        EXPECT_LE(button->parentWidget()->parentWidget()->maximumHeight(), 20);
    }
    // Shortcuts work from any child: the sub-menu actions are the main window's too.
    EXPECT_TRUE(window->actions().contains(window->ui->menuConnect->menuAction()));
    // Debug.Start and Debug.Reset have no action of their own; the command is the action of the
    // sub-menu itself.
    EXPECT_EQ(Command(Action::CMD_DebugStart), window->ui->menuConnect->menuAction());
    EXPECT_EQ(Command(Action::CMD_DebugReset), window->ui->menuReset->menuAction());
    // Every form action, panel button and window signal found its slot, the slots named with
    // parameter lists written with blanks among them.
    EXPECT_EQ(window->GetUnconnectedSignals(), QStringList());
}

TEST_F(MainWindowTest, PerformActionGivesTheFirstAnswerOfAWindow)
{
    // No real window answers this id, so the search runs through the list and ends with -1.
    EXPECT_EQ(window->PerformAction(12345, 1, 2), -1);

    // Both windows live on the stack and answer the same id differently, so the result shows which
    // one was asked first.
    CAnsweringWindow first(7, 70);
    CAnsweringWindow second(7, 71);
    QList<CWindow*>& windows = CMainWindowTestAccess::Windows(window);
    // Positions 3 and 5 put the first ahead of the second. For id 7 the answer is 70 and the
    // second is not asked; for id 8 both decline, so the second's count becomes 1 and the result
    // is -1.
    windows.insert(3, &first);
    windows.insert(5, &second);
    EXPECT_EQ(window->PerformAction(7), 70);
    EXPECT_EQ(second.asked, 0);
    EXPECT_EQ(window->PerformAction(8), -1);
    EXPECT_EQ(second.asked, 1);
    // Taken out before the scope ends, or the main window's list would keep pointers to destroyed
    // objects.
    windows.removeOne(&first);
    windows.removeOne(&second);
}

// Which project the first show opens: by the argument, the recent list, the preference or the
// welcome choice.
TEST_F(MainWindowTest, StartUpChoiceFollowsArgumentRecentProjectsAndWelcomeChoice)
{
    // The outcomes differ in what is triggered. OPEN triggers File.Open with a path.
    // NEW_AND_WIZARD makes a project and shows the wizard without triggering either command.
    // NEW_PROJECT_COMMAND triggers File.NewProject. NEW_THEN_WIZARD_COMMAND makes the project
    // first and then triggers the wizard's command.
    enum Expect
    {
        OPEN,
        NEW_AND_WIZARD,
        NEW_PROJECT_COMMAND,
        NEW_THEN_WIZARD_COMMAND,
        NOTHING
    };
    // One row is one start-up. For example, "p.TVDEBUG" is not taken for a project because the
    // suffix is compared with its case; with a recent project listed and the preference off, the
    // welcome screen comes next, and closing it (-1) opens nothing.
    const struct
    {
        const char* name;
        // Empty means that no argument is added to the command line.
        const char* argument;
        QStringList recent;
        U32 startWithMostRecent;
        // The other values are the scripted choice: -1 closes the screen, 0 asks for a new
        // project, 1 for the wizard, 2 for the open dialog and 3 for a recent project.
        int welcome; // -2: no welcome screen expected
        // The path that goes with the welcome choice; only the row with choice 3 fills it.
        const char* picked;
        Expect expect;
        const char* opened;
    } cases[] = {
        {"argument beats recent", "p.tvdebug", {"/a/one.tvdebug"}, 0, -2, "", OPEN, "p.tvdebug"},
        {"argument beats preference", "p.tvdebug", {"/a/one.tvdebug"}, 1, -2, "", OPEN, "p.tvdebug"},
        {"suffix case differs", "p.TVDEBUG", {"/a/one.tvdebug"}, 0, -1, "", NOTHING, ""},
        {"other suffix, no recent", "p.elf", {}, 0, -2, "", NEW_AND_WIZARD, ""},
        {"no recent projects", "", {}, 1, -2, "", NEW_AND_WIZARD, ""},
        {"most recent by preference",
         "",
         {"/a/one.tvdebug", "/b/two.tvdebug"},
         1,
         -2,
         "",
         OPEN,
         "/a/one.tvdebug"},
        {"welcome: new project", "", {"/a/one.tvdebug"}, 0, 0, "", NEW_PROJECT_COMMAND, ""},
        {"welcome: wizard", "", {"/a/one.tvdebug"}, 0, 1, "", NEW_THEN_WIZARD_COMMAND, ""},
        {"welcome: open dialog", "", {"/a/one.tvdebug"}, 0, 2, "", OPEN, "/c/chosen.tvdebug"},
        {"welcome: recent pick",
         "",
         {"/a/one.tvdebug", "/b/two.tvdebug"},
         0,
         3,
         "/b/two.tvdebug",
         OPEN,
         "/b/two.tvdebug"},
        {"welcome: closed", "", {"/a/one.tvdebug"}, 0, -1, "", NOTHING, ""},
    };
    // The recent list keeps existing project files only: the listed projects are made real.
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    // Maps /a/ and /b/ paths to empty files below the temporary folder and returns other paths
    // unchanged, such as "p.tvdebug" or "/c/chosen.tvdebug". The same input gives the same path
    // again, so the expected path can be compared with the entry put into the list.
    const auto real = [&](const QString& path) {
        if (!path.startsWith("/a/") && !path.startsWith("/b/")) return path;
        const QString made = files.path() + path;
        QDir().mkpath(QFileInfo(made).path());
        QFile file(made);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_EQ(ProjectTrust::Trust(made), 0);
        return made;
    };
    // Keeps the order, which matters: the first entry is the most recent project.
    const auto realList = [&](const QStringList& paths) {
        QStringList made;
        for (const QString& path : paths)
            made << real(path);
        return made;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first argument is the program's own name, so the project argument comes second.
        QStringList arguments{QStringLiteral("zelvo")};
        if (*c.argument) arguments << QLatin1String(c.argument);
        App::SetProcessArguments(arguments);
        window->SetRecentProjects(realList(c.recent));
        SetPreference(PREF_START_WITH_MOST_RECENT_PROJ, c.startWithMostRecent);
        Action::ClearArgs(Action::CMD_FileOpen);
        // Prompts are scripted before the choice runs, since they are answered while
        // OnWindowShown() is still executing.
        if (c.welcome != -2) Script().ExpectWelcome(c.welcome, real(QLatin1String(c.picked)));
        if (c.welcome == 2)
            Script().ExpectFile(CScriptedPrompter::Kind::OpenFile, "Open File", "/c/chosen.tvdebug");
        if (c.expect == NEW_AND_WIZARD || c.expect == NEW_THEN_WIZARD_COMMAND)
            Script().ExpectDialog("New Project Wizard", {Answer::Press(QDialogButtonBox::Cancel)});

        CTriggerRecorder open(Action::CMD_FileOpen);
        QSignalSpy newProject(Command(Action::CMD_FileNewProject), &QAction::triggered);
        QSignalSpy wizard(Command(Action::CMD_FileNewProjectWizard), &QAction::triggered);
        // A new project shows up as one change of the modified flag, whether it came from a
        // command or was made directly.
        QSignalSpy created(CProject::Instance(), &CProject::ModifiedChanged);
        // The choice is made once per window, so each row arms it again. OnWindowShown() is then
        // called directly, with no need for a paint or a timer.
        CMainWindowTestAccess::RearmFirstShow(window);
        window->OnWindowShown();

        EXPECT_EQ(open.args.size(), c.expect == OPEN ? 1 : 0);
        if (c.expect == OPEN) {
            // value(0) gives an empty list when nothing was recorded, so a failed count above does
            // not turn into an index out of range.
            EXPECT_EQ(open.args.value(0), QStringList{real(c.opened)});
        }
        EXPECT_EQ(newProject.size(), c.expect == NEW_PROJECT_COMMAND ? 1 : 0);
        EXPECT_EQ(wizard.size(), c.expect == NEW_THEN_WIZARD_COMMAND ? 1 : 0);
        const bool makesProject = c.expect == NEW_AND_WIZARD || c.expect == NEW_PROJECT_COMMAND ||
                                  c.expect == NEW_THEN_WIZARD_COMMAND;
        EXPECT_EQ(created.size(), makesProject ? 1 : 0);
        // Where the screen was shown and a choice was made, it must have been offered the whole
        // recent list in order.
        if (c.welcome >= 0) {
            EXPECT_EQ(Script().welcomeProjects, realList(c.recent));
        }
        // Nothing left pending means that every scripted prompt did appear.
        EXPECT_EQ(Script().PendingCount(), 0);
        // Clears the leftovers of a failed row so that they cannot answer the prompts of the next
        // one.
        Script().Reset();
    }
}

// The first paint starts the choice; an unpainted window still gets it once, later.
TEST_F(MainWindowTest, FirstShowDecidesOnceWhetherPaintedOrNot)
{
    for (bool painted : {true, false}) {
        SCOPED_TRACE(painted ? "painted" : "never painted");
        CMainWindowTestAccess::RearmFirstShow(window);
        QTemporaryDir files;
        ASSERT_TRUE(files.isValid());
        QFile project(files.filePath("one.tvdebug"));
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        // A listed project with the preference off leads to the welcome screen, so the one
        // scripted prompt marks the moment of the choice.
        window->SetRecentProjects({project.fileName()});
        SetPreference(PREF_START_WITH_MOST_RECENT_PROJ, 0);
        Script().ExpectWelcome(-1);
        int paints = 0;
        // Unpainted: no paint gets through to the main window.
        CEventCounter counter(window, QEvent::Paint, &paints, !painted);
        QElapsedTimer shown;
        shown.start();
        window->show();
        ASSERT_TRUE(WaitUntil([] { return Script().PendingCount() == 0; }));
        if (painted) {
            EXPECT_GT(paints, 0);
            // Each wait is longer than the 10 ms of the window-shown timer, so a later paint that
            // started the choice again would be noticed.
            for (int i = 0; i < 5; ++i) {
                window->repaint();
                QTest::qWait(20);
            }
        } else {
            // Without a paint the choice comes 500 ms after show() at the earliest. The 600 ms
            // wait below is longer than that, so a late second choice after a painted start would
            // fall into it.
            EXPECT_GE(shown.elapsed(), 500);
        }
        // A second choice would be an unscripted prompt.
        QTest::qWait(600);
        EXPECT_FALSE(window->GetWindowShownTimer()->isActive());
        // Hidden again so that show() in the next pass really shows the window.
        window->hide();
    }
}

TEST_F(MainWindowTest, TitleFollowsProjectConnectionAndProgramFile)
{
    CProject* project = CProject::Instance();
    ASSERT_FALSE(project->IsOpened());
    window->UpdateWindowTitle();
    EXPECT_EQ(window->windowTitle(), App::GetProductTitle(true, false));
    EXPECT_TRUE(window->windowTitle().startsWith("Zelvo V"));

    // Disconnected, the title holds the project's full path and ignores the program file.
    // Connected, it holds the program file if there is one, without the modified mark, and
    // otherwise the project's base name: "/work/demo.tvdebug" becomes "demo". Without a project
    // path it reads "New Project".
    const struct
    {
        const char* path;
        bool connected;
        const char* program;
        bool modified;
        const char* title;
    } cases[] = {
        {"", false, "", false, "Zelvo - New Project"},
        {"", false, "", true, "Zelvo - *New Project"},
        {"", true, "", false, "Zelvo - New Project"},
        {"/work/demo.tvdebug", false, "", false, "Zelvo - /work/demo.tvdebug"},
        {"/work/demo.tvdebug", false, "/fw/demo.elf", true, "Zelvo - */work/demo.tvdebug"},
        {"/work/demo.tvdebug", true, "", false, "Zelvo - demo"},
        {"/work/demo.tvdebug", true, "", true, "Zelvo - *demo"},
        {"/work/demo.tvdebug", true, "/fw/demo.elf", true, "Zelvo - /fw/demo.elf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // New() comes first because it resets the project; the flag, the path and the program file
        // of the row are set on top of it.
        project->New();
        if (c.modified) project->CreateScript({});
        TvScript::SetFilePath(QLatin1String(c.path));
        project->SetProgramFileTime(QLatin1String(c.program));
        // The device thread takes no batch while the connection is made up.
        device->LockJobs();
        CDeviceTestAccess::SetConnected(c.connected);
        window->UpdateWindowTitle();
        // Taken back before the jobs are unlocked, so the device thread never works with the
        // made-up connection.
        CDeviceTestAccess::SetConnected(false);
        device->UnlockJobs();
        EXPECT_EQ(window->windowTitle(), c.title);
    }
    // A change of the modified flag refreshes the title by itself.
    project->New();
    // The last row left a path, a program file and the modified flag behind. New() clears them,
    // and the title follows without a call to UpdateWindowTitle().
    EXPECT_EQ(window->windowTitle(), "Zelvo - New Project");
    project->CreateScript({});
    EXPECT_EQ(window->windowTitle(), "Zelvo - *New Project");
    project->New();
}

TEST_F(MainWindowTest, StartsWithAProjectShowingTheDebugToolbarPanelsAndTitle)
{
    const QString project = QStringLiteral(ZELVO_SOURCE_DIR "/tests/script/data/minimal.tvdebug");
    ASSERT_EQ(ProjectTrust::Trust(project), 0);
    window->SetRecentProjects({project});
    SetPreference(PREF_START_WITH_MOST_RECENT_PROJ, 1);
    CMainWindowTestAccess::RearmFirstShow(window);
    CTriggerRecorder open(Action::CMD_FileOpen);
    QSignalSpy opened(CProject::Instance(), &CProject::Opened);
    window->show();
    // Waits for both the command and the project's signal: the command's trigger alone would not
    // show that the load has finished.
    ASSERT_TRUE(WaitUntil([&] { return open.args.size() == 1 && opened.size() == 1; }));
    EXPECT_EQ(open.args.value(0), QStringList{project});
    EXPECT_EQ(window->windowTitle(), "Zelvo - " + project);

    for (QWidget* button : {static_cast<QWidget*>(window->connectPanelUi->buttonConnect),
                            static_cast<QWidget*>(window->connectPanelUi->buttonConnectMenu),
                            static_cast<QWidget*>(window->resetPanelUi->buttonReset),
                            static_cast<QWidget*>(window->resetPanelUi->buttonResetMenu)})
        EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(window->connectPanelUi->buttonConnect->isEnabled());
    // Nothing is connected yet, so there is something to connect to but nothing to reset.
    EXPECT_FALSE(window->resetPanelUi->buttonReset->isEnabled());
    // The toolbars lay their buttons out again on posted events.
    QCoreApplication::processEvents();
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("MainWindowStartup")).isEmpty());
}

TEST_F(MainWindowTest, CancelledSaveQueryKeepsTheWindowOpenAndSavesNothing)
{
    // An earlier window's close in this process wrote the preferences.
    const ScopedSetting tabSpacing(QStringLiteral("AppData/Preferences/Preferences/PREF_TAB_SPACING"));
    // New() followed by an empty script gives a modified project, which is what brings up the save
    // query.
    CProject::Instance()->New();
    CProject::Instance()->CreateScript({});
    ASSERT_TRUE(CProject::Instance()->IsModified());
    ASSERT_EQ(SYSVAR_SetValue(SYSVAR_GetInfo(PREF_TAB_SPACING), 7, true), 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    Script().ExpectDialog("The current project was modified. Save changes?",
                          {Answer::Press(QDialogButtonBox::Cancel)});
    // close() returns false when the close event was refused. The window, the device thread and
    // the stored settings must then be as before.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->IsClosing());
    EXPECT_TRUE(device->IsDeviceThreadRunning());
    QSettings settings;
    EXPECT_FALSE(settings.contains("AppData/Preferences/Preferences/PREF_TAB_SPACING"));

    // Declining to save closes.
    Script().ExpectDialog("Save changes?", {Answer::Press(QDialogButtonBox::No)});
    // The same window is closed again, which shows that the cancelled attempt left it able to
    // close.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->IsClosing());
    EXPECT_FALSE(device->IsDeviceThreadRunning());
    // The value 7 set before the cancelled close is written only now, with the close that went
    // through.
    QSettings after;
    EXPECT_EQ(after.value("AppData/Preferences/Preferences/PREF_TAB_SPACING").toInt(), 7);
    // The project outlives the window: the next window starts without unsaved changes.
    CProject::Instance()->New();
}

TEST_F(MainWindowTest, ClosingDuringADebugSessionStopsTheThreadAndWritesPreferences)
{
    ConnectHalted();
    ASSERT_TRUE(device->IsConnected());
    ASSERT_EQ(SYSVAR_SetValue(SYSVAR_GetInfo(PREF_TAB_SPACING), 6, true), 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // No dialog is scripted: an open connection alone must not raise a question. The close itself
    // disconnects and ends the device thread.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(device->IsDeviceThreadRunning());
    EXPECT_FALSE(device->IsConnected());
    EXPECT_FALSE(window->GetToolbarUpdateTimer()->isActive());
    QSettings settings;
    EXPECT_EQ(settings.value("AppData/Preferences/Preferences/PREF_TAB_SPACING").toInt(), 6);
}

// A halted Cortex-M behind a GDB server that stops answering: the close waits out the backend's
// reply time-out on the running read, and the settings are still written.
TEST_F(MainWindowTest, ClosingWhileTheGdbPeerIsSilentEndsAfterTheReplyTimeOut)
{
    // Both flags are shared between the server's handler and the test body: one switches the
    // replies off, the other reports the first request left unanswered.
    std::atomic<bool> silent{false};
    std::atomic<bool> unanswered{false};
    // Returning false sends no reply; returning true sends the string, and an empty one tells a
    // GDB client that the packet is not supported. "S05" reports a stop by signal 5, a trap, so
    // the target counts as halted. The register reply is 17 registers of 4 bytes, 8 hex digits
    // each.
    CLoopbackGdbServer server([&](const std::string& p, std::string* r) {
        if (silent.load()) {
            unanswered.store(true);
            return false;
        }
        r->clear();
        if (p.rfind("qSupported", 0) == 0) {
            *r = "PacketSize=4000;QStartNoAckMode+";
        } else if (p == "QStartNoAckMode") {
            *r = "OK";
        } else if (p == "?") {
            *r = "S05";
        } else if (p == "g") {
            *r = std::string(17 * 8, '0');
        } else if (p[0] == 'p') {
            *r = "00000000";
        } else if (p[0] == 'm') {
            // The length after the comma is hexadecimal and each byte takes two digits:
            // "m20000000,40" asks for 64 bytes and gets 128 zeros.
            const size_t comma = p.find(',');
            *r = std::string(2 * std::stoul(p.substr(comma + 1), nullptr, 16), '0');
        } else if (p[0] == 'M' || p[0] == 'X' || p[0] == 'P' || p[0] == 'G' || p == "D") {
            *r = "OK";
        }
        return true;
    });
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    // Interface and address are set under one lock, so the device thread cannot start a batch
    // between the two.
    device->LockJobs();
    device->SetConfigParam(DCP_HOST_IF, 2);
    device->SetConfigParam(DCP_HOST_NAME, host.c_str());
    device->UnlockJobs();
    Run(device->ScheduleConnect(CM_ATTACH_HALT));
    ASSERT_TRUE(device->IsConnected());
    ASSERT_EQ(SYSVAR_SetValue(SYSVAR_GetInfo(PREF_TAB_SPACING), 5, true), 0);
    window->show();

    // Only after the connect, which needs its replies.
    silent.store(true);
    ASSERT_EQ(device->ScheduleReadMem(0x20000000, 64, 64, 4, 0), 0);
    // Waits until the server has really held back a reply, so the close meets a read under way and
    // not one still queued.
    ASSERT_TRUE(WaitUntil([&] { return unanswered.load(); }));
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(device->IsDeviceThreadRunning());
    QSettings settings;
    EXPECT_EQ(settings.value("AppData/Preferences/Preferences/PREF_TAB_SPACING").toInt(), 5);
}

} // namespace
