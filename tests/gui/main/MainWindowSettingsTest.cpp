// The main window's settings across constructions: start directories, geometry, the recent
// projects and the Debug layout with its toolbars, and the defaults that replace what a stored
// file cannot give.
#include "MainWindowSupport.h"

#include "gui/framework/Colors.h"
#include "gui/framework/DockWindow.h"

#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolBar>

namespace {

class MainWindowSettingsTest : public MainWindowTest
{
protected:
    // The settings file of the run, emptied before the first construction of a test.
    static QString SettingsPath() { return QSettings().fileName(); }
    static void ClearSettings()
    {
        QSettings settings;
        settings.clear();
        settings.sync();
    }

    // Ends this window as a close does for the settings, and builds the next one.
    void Reconstruct()
    {
        window->SaveSettings();
        window->SavePerspective();
        CMainWindow::DeleteInstance();
        CDeviceTestAccess::RestartThread();
        window = CMainWindow::GetInstance();
    }

    QDockWidget* Dock(const char* name) const
    {
        for (QDockWidget* dock : window->GetDockList())
            if (dock->objectName() == QLatin1String(name)) return dock;
        ADD_FAILURE() << "no dock " << name;
        return nullptr;
    }

    QStringList ShownDocks() const
    {
        QStringList names;
        for (QDockWidget* dock : window->GetDockList())
            if (!dock->isHidden()) names.append(dock->objectName());
        names.sort();
        return names;
    }

    QList<bool> ToolbarsShown() const
    {
        return {!window->ui->toolBarFile->isHidden(), !window->ui->toolBarView->isHidden(),
                !window->ui->toolBarDebug->isHidden(), !window->ui->toolBarBreakpoints->isHidden()};
    }

    // What a start without usable settings gives.
    void ExpectDefaults()
    {
        EXPECT_EQ(CMainWindowTestAccess::DefaultDirOpen(window), QDir::homePath());
        EXPECT_EQ(CMainWindowTestAccess::DefaultDirSave(window), QDir::homePath());
        EXPECT_TRUE(window->GetRecentProjects().isEmpty());
        EXPECT_EQ(ShownDocks(), (QStringList{"Console", "Functions", "Memory1", "Registers"}));
        EXPECT_EQ(ToolbarsShown(), (QList<bool>{false, false, true, false}));
    }

    QString MakeProject(const QString& name)
    {
        const QString path = m_projects.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    QTemporaryDir m_projects;
};

TEST_F(MainWindowSettingsTest, FirstStartGivesHomeDirectoriesAndTheResetLayout)
{
    ClearSettings();
    CMainWindow::DeleteInstance();
    CDeviceTestAccess::RestartThread();
    window = CMainWindow::GetInstance();
    ExpectDefaults();
    EXPECT_TRUE(window->ui->actionToolbarShowDebug->isChecked());
    EXPECT_FALSE(window->ui->actionToolbarShowFile->isChecked());
    EXPECT_EQ(window->GetPerspective(), PERSPECTIVE_DEBUG);

    // The hidden docks wait with a share of the window as the size they show with first; no
    // minimum holds them to it.
    CMainWindowTestAccess::SkipFirstShow(window);
    window->resize(1000, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->AdjustDockSizes();
    const QSize size = window->size();
    EXPECT_LT(Dock("Terminal")->minimumSize().width(), size.width() / 2);
    EXPECT_LT(Dock("Call Stack")->minimumSize().height(), size.height() / 2);
    QDockWidget* terminal = Dock("Terminal");
    terminal->show();
    const int first = std::max(size.height() / 10, terminal->minimumSizeHint().height());
    ASSERT_TRUE(WaitUntil([&] { return std::abs(terminal->height() - first) <= 12; })) << terminal->height();
    EXPECT_EQ(window->size(), size);
    // The layout of the start-up perspective lies in "AppData" itself.
    QSettings settings;
    EXPECT_TRUE(settings.contains("AppData/WindowState"));
    EXPECT_TRUE(settings.contains("AppData/ToolbarDebugState"));
}

// The reset layout's docks take their share of a 1024 x 768 window, a dock first shown in a column
// keeps the column's width, and a saved layout keeps its own sizes.
TEST_F(MainWindowSettingsTest, ResetLayoutGivesDocksTheirShareAndSavedLayoutsKeepTheirSizes)
{
    ClearSettings();
    CMainWindow::DeleteInstance();
    CDeviceTestAccess::RestartThread();
    window = CMainWindow::GetInstance();
    CMainWindowTestAccess::SkipFirstShow(window);
    window->resize(1024, 768);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    // The separators and frames take a few pixels of each share.
    const auto near = [](int width, int share) { return std::abs(width - share) <= 12; };
    const struct
    {
        const char* dock;
        int width;
    } shares[] = {{"Functions", 1024 / 4}, {"Registers", 1024 * 3 / 10}};
    for (const auto& share : shares)
        EXPECT_TRUE(near(Dock(share.dock)->width(), share.width))
            << share.dock << " " << Dock(share.dock)->width();
    EXPECT_TRUE(near(Dock("Console")->height(), 768 / 4)) << Dock("Console")->height();
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("MainWindowResetLayout")).isEmpty());
    // Their titles come from the main window's sheet: no dock polishes its window with a sheet of
    // its own.
    EXPECT_TRUE(window->styleSheet().contains(
        CDockWindow::TitleStyleSheet(Gui::GetColor(Gui::COLOR_HIGHLIGHT_DARK))));
    for (QDockWidget* dock : window->GetDockList())
        EXPECT_EQ(dock->styleSheet(), "") << dock->objectName().toStdString();

    // A hidden dock of the right column shows as wide as the column is.
    Dock("Local Data")->show();
    ASSERT_TRUE(
        WaitUntil([&] { return Dock("Local Data")->isVisible() && Dock("Local Data")->width() > 0; }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(near(Dock("Local Data")->width(), 1024 * 3 / 10)) << Dock("Local Data")->width();
    EXPECT_TRUE(near(Dock("Registers")->width(), 1024 * 3 / 10)) << Dock("Registers")->width();
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("MainWindowRightColumnDockShown")).isEmpty());

    // A narrower column is saved with the layout and comes back as it was.
    window->resizeDocks({Dock("Registers")}, {220}, Qt::Horizontal);
    QCoreApplication::processEvents();
    const int saved = Dock("Registers")->width();
    EXPECT_LT(saved, 250);
    Reconstruct();
    CMainWindowTestAccess::SkipFirstShow(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(1024, 768));
    EXPECT_TRUE(near(Dock("Registers")->width(), saved)) << Dock("Registers")->width() << " " << saved;
    // The next test's window starts from the reset layout.
    ClearSettings();
}

// A start whose layout is the one stored already writes nothing: the settings file keeps its time.
TEST_F(MainWindowSettingsTest, StartWithTheStoredLayoutLeavesTheSettingsFileAlone)
{
    ClearSettings();
    Reconstruct();
    Reconstruct();
    // The windows write their own settings as they go; the start that follows is what is watched.
    CMainWindow::DeleteInstance();
    CDeviceTestAccess::RestartThread();
    QSettings().sync();
    const QString path = SettingsPath();
    const QDateTime old(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    QByteArray before;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        before = file.readAll();
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    window = CMainWindow::GetInstance();
    QSettings().sync();
    EXPECT_EQ(QFileInfo(path).lastModified().toUTC(), old);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(MainWindowSettingsTest, TwoConstructionsKeepLayoutToolbarsDirectoriesAndRecentProjects)
{
    ClearSettings();
    Reconstruct();
    window->resize(900, 640);
    Dock("Functions")->hide();
    Dock("Call Stack")->show();
    window->ui->toolBarFile->show();
    window->ui->toolBarDebug->hide();
    CMainWindowTestAccess::DefaultDirOpen(window) = m_projects.path();
    CMainWindowTestAccess::DefaultDirSave(window) = QDir::tempPath();
    const QString a = MakeProject("a.tvdebug");
    const QString b = MakeProject("b.tvdebug");
    window->AddRecentProject(QString(), a);
    window->AddRecentProject(QString(), b);

    Reconstruct();
    EXPECT_EQ(window->size(), QSize(900, 640));
    EXPECT_EQ(ShownDocks(), (QStringList{"Call Stack", "Console", "Memory1", "Registers"}));
    EXPECT_EQ(ToolbarsShown(), (QList<bool>{true, false, false, false}));
    EXPECT_TRUE(window->ui->actionToolbarShowFile->isChecked());
    EXPECT_FALSE(window->ui->actionToolbarShowDebug->isChecked());
    EXPECT_EQ(CMainWindowTestAccess::DefaultDirOpen(window), m_projects.path());
    EXPECT_EQ(CMainWindowTestAccess::DefaultDirSave(window), QDir::tempPath());
    EXPECT_EQ(window->GetRecentProjects(), (QStringList{b, a}));

    // The menu lists them, path as text and data, and is enabled while the list is not empty.
    const QList<QAction*> entries = window->ui->menuFileRecentProjects->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), b);
    EXPECT_EQ(entries[1]->data().toString(), a);
    window->UpdateActions();
    EXPECT_TRUE(window->ui->menuFileRecentProjects->isEnabled());

    // A project removed since is gone from the next start's list.
    QFile::remove(b);
    Reconstruct();
    EXPECT_EQ(window->GetRecentProjects(), QStringList{a});
}

TEST_F(MainWindowSettingsTest, GarbageAndWronglyTypedValuesGiveTheDefaults)
{
    const struct
    {
        const char* what;
        QByteArray text;
    } files[] = {
        {"garbage", QByteArray("\x01\x02[[[=\n==\xff\xfe garbage\n[AppData\nGeometry=@ByteArray(\n", 40)},
        {"wrongly typed", "[AppData]\n"
                          "MainWindow\\DefaultDirOpen=@ByteArray(xyz)\n"
                          "MainWindow\\DefaultDirSave=1, 2, 3\n"
                          "MainWindow\\Geometry=not a geometry\n"
                          "MainWindow\\RecentProjects=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5QRect)\n"
                          "Perspectives\\Debug\\WindowState=@ByteArray(\\x1\\x2\\x3\\x4)\n"
                          "Perspectives\\Debug\\ToolbarFileState=maybe\n"
                          "Perspectives\\Debug\\ToolbarDebugState=7\n"
                          "Perspectives\\Debug\\TableHeaderState\\Registers=@ByteArray(\\xff\\xff)\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        CMainWindow::DeleteInstance();
        CDeviceTestAccess::RestartThread();
        {
            QFile file(SettingsPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(f.text);
        }
        window = CMainWindow::GetInstance();
        ExpectDefaults();
    }
    // The next close writes good values.
    Reconstruct();
    QSettings settings;
    EXPECT_EQ(settings.value("AppData/MainWindow/DefaultDirOpen").toString(), QDir::homePath());
    EXPECT_EQ(settings.value("AppData/Perspectives/Debug/ToolbarDebugState").toString(), "true");
    ExpectDefaults();
}

} // namespace
