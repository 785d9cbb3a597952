// The main window's settings: start directories, geometry and the recent projects, the dock
// layout of the Debug perspective with its toolbars, table headers and plugin windows.

#include "gui/main/MainWindow.h"

#include "gui/framework/DockWindow.h"
#include "gui/main/MainWindowForm.h"
#include "gui/main/RecentProjects.h"

#include "app/App.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/runcontrol/PluginWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QMenu>
#include <QSettings>
#include <QToolBar>

namespace {

const QString kAppGroup = QStringLiteral("AppData");
const QString kMainWindowGroup = QStringLiteral("MainWindow");
const QString kDebugPerspectiveGroup = QStringLiteral("Perspectives/Debug");
const QString kHeaderGroup = QStringLiteral("TableHeaderState");
const QString kPluginWindowsKey = QStringLiteral("PluginWindowState");
const QString kWindowStateKey = QStringLiteral("WindowState");

// The docks the reset layout shows.
const char* const kDefaultDocks[] = {"Memory1", "Console", "Functions", "Registers"};

// The shares of the window the columns and the bottom row of docks take: in percent of its width
// for the left and the right column, of its height for the bottom row.
constexpr int kLeftColumnPercent = 25;
constexpr int kRightColumnPercent = 30;
constexpr int kBottomRowPercent = 25;

// The group of the perspective below "AppData"; the perspective "none" keeps its keys in
// "AppData" itself.
void OpenPerspectiveGroup(QSettings& settings, PERSPECTIVES perspective)
{
    settings.beginGroup(kAppGroup);
    if (perspective == PERSPECTIVE_DEBUG) settings.beginGroup(kDebugPerspectiveGroup);
}

// A value of the expected kind, else the default: a stored file may hold anything.
QString ReadText(const QSettings& settings, const QString& key, const QString& fallback)
{
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QString) return fallback;
    const QString text = value.toString();
    return text.isEmpty() ? fallback : text;
}

bool ReadBool(const QSettings& settings, const QString& key, bool fallback)
{
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() != QMetaType::QString) return fallback;
    const QString text = value.toString();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    return fallback;
}

QByteArray ReadBytes(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QStringList ReadTextList(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    // A list of one entry is stored as plain text.
    if (value.typeId() == QMetaType::QString) return {value.toString()};
    if (value.typeId() == QMetaType::QStringList) return value.toStringList();
    return {};
}

// Whether the settings hold the value under the key already, as it reads back from the file.
bool IsStored(const QSettings& settings, const QString& key, const QVariant& value)
{
    if (!settings.contains(key)) return false;
    const QVariant stored = settings.value(key);
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return stored.typeId() == QMetaType::QByteArray && stored.toByteArray() == value.toByteArray();
    case QMetaType::Bool:
        return stored.toString() == value.toString();
    case QMetaType::QStringList:
        return stored.toStringList() == value.toStringList();
    default:
        return stored == value;
    }
}

// Writes the value unless it is stored already: a start with the layout it saved last leaves the
// settings file alone (each write of it is synced to the disk).
void Store(QSettings& settings, const QString& key, const QVariant& value)
{
    if (!IsStored(settings, key, value)) settings.setValue(key, value);
}

} // namespace

QToolBar* CMainWindow::GetToolbar(int index) const
{
    QToolBar* const bars[] = {ui->toolBarFile, ui->toolBarView, ui->toolBarDebug, ui->toolBarBreakpoints};
    return index >= 0 && index < 4 ? bars[index] : nullptr;
}

CWindow* CMainWindow::FindListedWindow(const QString& name)
{
    BuildNamedWindows(name);
    for (CWindow* window : m_windows)
        if (window != this && window->GetName().compare(name, Qt::CaseInsensitive) == 0) return window;
    return nullptr;
}

void CMainWindow::LoadSettings()
{
    QSettings settings;
    settings.beginGroup(kAppGroup);
    settings.beginGroup(kMainWindowGroup);
    m_defaultDirOpen = ReadText(settings, QStringLiteral("DefaultDirOpen"), QDir::homePath());
    m_defaultDirSave = ReadText(settings, QStringLiteral("DefaultDirSave"), QDir::homePath());
    // A refused geometry leaves the window as it is.
    restoreGeometry(ReadBytes(settings, QStringLiteral("Geometry")));
    SetRecentProjects(ReadTextList(settings, QStringLiteral("RecentProjects")));
    settings.endGroup();
    settings.endGroup();
    LoadTableHeaderStates();
}

void CMainWindow::SaveSettings()
{
    QSettings settings;
    settings.beginGroup(kAppGroup);
    settings.beginGroup(kMainWindowGroup);
    settings.setValue(QStringLiteral("DefaultDirOpen"), m_defaultDirOpen);
    settings.setValue(QStringLiteral("DefaultDirSave"), m_defaultDirSave);
    settings.setValue(QStringLiteral("Geometry"), saveGeometry());
    settings.setValue(QStringLiteral("RecentProjects"), m_recentProjects);
    settings.setValue(QStringLiteral("Version"), App::GetVersionString());
    settings.endGroup();
    settings.endGroup();
    SaveTableHeaderStates();
}

void CMainWindow::SavePerspective()
{
    // One settings object: the file is written once for the docks' shown records, the layout, the
    // plug-in windows and the table headers.
    QSettings settings;
    CDockWindow::WritePersistentStates(settings);
    OpenPerspectiveGroup(settings, m_perspective);
    Store(settings, kWindowStateKey, saveState(0));
    Store(settings, QStringLiteral("ToolbarFileState"), !ui->toolBarFile->isHidden());
    Store(settings, QStringLiteral("ToolbarWindowState"), !ui->toolBarView->isHidden());
    Store(settings, QStringLiteral("ToolbarDebugState"), !ui->toolBarDebug->isHidden());
    Store(settings, QStringLiteral("ToolbarBreakpointState"), !ui->toolBarBreakpoints->isHidden());
    WritePluginWindowStates(settings);
    WriteTableHeaderStates(settings);
}

void CMainWindow::LoadDebugPerspective()
{
    if (m_perspective == PERSPECTIVE_DEBUG) return;
    QWidget* focused = QApplication::focusWidget();
    SavePerspective();
    ResetLayout();
    {
        QSettings settings;
        OpenPerspectiveGroup(settings, PERSPECTIVE_DEBUG);
        // A refused state leaves the reset layout.
        const bool restored =
            settings.contains(kWindowStateKey) && restoreState(ReadBytes(settings, kWindowStateKey), 0);
        // A saved layout keeps its sizes; the reset layout gets its shares, once the window has
        // its size when it is not shown yet.
        if (!restored) {
            if (isVisible())
                SizeResetLayoutDocks();
            else
                m_sizeResetLayoutOnShow = true;
        }
        AdjustDockSizes();
        ui->toolBarFile->setVisible(ReadBool(settings, QStringLiteral("ToolbarFileState"), false));
        ui->toolBarView->setVisible(ReadBool(settings, QStringLiteral("ToolbarWindowState"), false));
        ui->toolBarDebug->setVisible(ReadBool(settings, QStringLiteral("ToolbarDebugState"), true));
        ui->toolBarBreakpoints->setVisible(
            ReadBool(settings, QStringLiteral("ToolbarBreakpointState"), false));
    }
    ui->actionToolbarShowFile->setChecked(!ui->toolBarFile->isHidden());
    ui->actionToolbarShowViews->setChecked(!ui->toolBarView->isHidden());
    ui->actionToolbarShowDebug->setChecked(!ui->toolBarDebug->isHidden());
    ui->actionToolbarShowBreakpoints->setChecked(!ui->toolBarBreakpoints->isHidden());
    if (focused != nullptr && focused->isVisible()) focused->setFocus();
    m_perspective = PERSPECTIVE_DEBUG;
    LoadTableHeaderStates();
}

void CMainWindow::ResetLayout()
{
    for (int i = 0; i < 4; ++i)
        GetToolbar(i)->hide();
    for (QDockWidget* dock : m_docks)
        dock->hide();
    ui->toolBarDebug->show();
    for (const char* name : kDefaultDocks)
        for (QDockWidget* dock : m_docks)
            if (dock->objectName() == QLatin1String(name)) dock->show();
}

void CMainWindow::AdjustDockSizes()
{
    // A share of the window as a minimum size would hold while the dock is shown: four bottom
    // docks of half the width each would stretch the window to twice its width.
    const int w = width();
    const int h = height();
    m_firstDockSizes.clear();
    for (QDockWidget* dock : m_docks) {
        if (!dock->isHidden() || dock->isFloating()) continue;
        switch (dockWidgetArea(dock)) {
        case Qt::BottomDockWidgetArea:
            m_firstDockSizes.insert(dock, QSize(w / 2, h / 10));
            break;
        case Qt::LeftDockWidgetArea:
            m_firstDockSizes.insert(dock, QSize(w * kLeftColumnPercent / 100, h / 2));
            break;
        case Qt::RightDockWidgetArea:
            m_firstDockSizes.insert(dock, QSize(w * kRightColumnPercent / 100, h / 2));
            break;
        default:
            break;
        }
    }
}

void CMainWindow::ApplyFirstDockSize(QDockWidget* dock)
{
    const auto found = m_firstDockSizes.constFind(dock);
    if (found == m_firstDockSizes.constEnd()) return;
    const QSize size = *found;
    m_firstDockSizes.erase(found);
    if (dock->isHidden() || dock->isFloating() || dockWidgetArea(dock) == Qt::NoDockWidgetArea) return;
    // The layout gives each what room there is: the window keeps its size. A side dock shares its
    // column's width: it widens a narrower column but never narrows one.
    const Qt::DockWidgetArea area = dockWidgetArea(dock);
    const bool side = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
    if (!side || dock->width() < size.width()) resizeDocks({dock}, {size.width()}, Qt::Horizontal);
    resizeDocks({dock}, {size.height()}, Qt::Vertical);
}

void CMainWindow::SizeResetLayoutDocks()
{
    m_sizeResetLayoutOnShow = false;
    QList<QDockWidget*> columns;
    QList<int> widths;
    QList<QDockWidget*> rows;
    QList<int> heights;
    for (QDockWidget* dock : m_docks) {
        if (dock->isHidden() || dock->isFloating()) continue;
        switch (dockWidgetArea(dock)) {
        case Qt::LeftDockWidgetArea:
            columns.append(dock);
            widths.append(width() * kLeftColumnPercent / 100);
            break;
        case Qt::RightDockWidgetArea:
            columns.append(dock);
            widths.append(width() * kRightColumnPercent / 100);
            break;
        case Qt::BottomDockWidgetArea:
            rows.append(dock);
            heights.append(height() * kBottomRowPercent / 100);
            break;
        default:
            break;
        }
    }
    if (!columns.isEmpty()) resizeDocks(columns, widths, Qt::Horizontal);
    if (!rows.isEmpty()) resizeDocks(rows, heights, Qt::Vertical);
}

void CMainWindow::SaveTableHeaderStates()
{
    QSettings settings;
    OpenPerspectiveGroup(settings, m_perspective);
    WriteTableHeaderStates(settings);
}

void CMainWindow::WriteTableHeaderStates(QSettings& settings)
{
    settings.beginGroup(kHeaderGroup);
    for (CWindow* window : m_windows)
        if (auto* table = qobject_cast<CModelViewWindow*>(window))
            Store(settings, table->GetName(), table->SaveHeaderState());
    // A table window not made yet keeps the state it was given, as one made would while hidden.
    for (auto it = m_lateHeaderStates.cbegin(); it != m_lateHeaderStates.cend(); ++it)
        Store(settings, QLatin1String(WindowName(it.key())), it.value());
    settings.endGroup();
}

void CMainWindow::LoadTableHeaderStates()
{
    QSettings settings;
    OpenPerspectiveGroup(settings, m_perspective);
    settings.beginGroup(kHeaderGroup);
    for (CWindow* window : m_windows)
        if (auto* table = qobject_cast<CModelViewWindow*>(window))
            table->RestoreHeaderState(ReadBytes(settings, table->GetName()));
    for (int index : {kSourceFilesIndex, kGlobalsIndex, kCallGraphIndex})
        if (!IsWindowBuilt(index))
            m_lateHeaderStates.insert(index, ReadBytes(settings, QLatin1String(WindowName(index))));
}

void CMainWindow::SavePluginWindowStates()
{
    QSettings settings;
    OpenPerspectiveGroup(settings, m_perspective);
    WritePluginWindowStates(settings);
}

void CMainWindow::WritePluginWindowStates(QSettings& settings)
{
    QStringList names;
    for (CWindow* window : m_windows)
        if (qobject_cast<CPluginWindow*>(window) != nullptr && window->IsOpen())
            names.append(window->GetName());
    Store(settings, kPluginWindowsKey, names);
}

void CMainWindow::LoadPluginWindowStates()
{
    QSettings settings;
    OpenPerspectiveGroup(settings, m_perspective);
    for (const QString& name : ReadTextList(settings, kPluginWindowsKey)) {
        CWindow* window = FindListedWindow(name);
        if (window == nullptr) continue;
        if (QDockWidget* dock = window->GetDock()) {
            dock->show();
            dock->raise();
        }
        window->setFocus();
        if (auto* table = qobject_cast<CModelViewWindow*>(window)) table->AutoSizeColumns(true);
    }
}

void CMainWindow::AddRecentProject(const QString& oldPath, const QString& newPath)
{
    SetRecentProjects(RecentProjects::Add(m_recentProjects, oldPath, newPath));
}

void CMainWindow::SetRecentProjects(const QStringList& projects)
{
    m_recentProjects = RecentProjects::KeepExisting(projects);
    UpdateRecentProjectsMenu();
}

void CMainWindow::UpdateRecentProjectsMenu()
{
    QMenu* menu = ui->menuFileRecentProjects;
    menu->clear();
    for (const QString& path : m_recentProjects) {
        QAction* action = menu->addAction(path);
        action->setData(path);
        // The slot comes with the File commands.
        if (metaObject()->indexOfSlot("OnActionFileOpenRecentTriggered()") >= 0)
            connect(action, SIGNAL(triggered()), this, SLOT(OnActionFileOpenRecentTriggered()));
    }
}
