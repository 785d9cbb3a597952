// The window registry: windows by name, the Window menu built on opening, and the windows of a
// loaded RTOS plugin with their sub-menu of the View menu.
#include "gui/main/MainWindow.h"

#include "app/TextUtil.h"
#include "gui/data/MemoryWindow.h"
#include "gui/data/SymbolsWindow.h"
#include "gui/framework/DockWindow.h"
#include "gui/main/MainWindowForm.h"
#include "gui/runcontrol/PluginWindow.h"
#include "gui/runcontrol/TaskWindow.h"
#include "gui/source/SourceWindow.h"
#include "script/Plugin.h"

#include <QApplication>
#include <QMenu>

#include <algorithm>

namespace {

// Plugin window ids run from 0 to 3; the loops in InitPluginWindows and the range check in
// FindPluginWindow both rest on this bound.
constexpr int kPluginWindowCount = 4;

} // namespace

// Whether the window sits in no dock frame or in a hidden one.
bool CMainWindow::IsDockHidden(CWindow* window)
{
    // A null window counts as hidden too. isHidden reports the dock's own hide state, so a dock
    // that is merely unseen because its main window is not shown does not count.
    const CDockWindow* dock = window ? window->GetDock() : nullptr;
    return dock == nullptr || dock->isHidden();
}

// ---- Finding windows ------------------------------------------------------------------------------

bool CMainWindow::ReadHexAddress(const QString& text, U32* address)
{
    // Parses base 16 with or without the prefix: " 0x08000000 " is trimmed and cut to "08000000",
    // giving 0x08000000. Empty text, stray characters or a value above 32 bits return false and
    // leave *address untouched. A null address just tests the text.
    QString number = text.trimmed();
    if (number.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) number = number.mid(2);
    bool ok = false;
    const U32 value = number.toUInt(&ok, 16);
    if (ok && address != nullptr) *address = value;
    return ok;
}

// Looks a window up by its unquoted name, ignoring case. Table windows are created on demand, so
// BuildNamedWindows has to run before the scan of m_windows or a window not made yet would be
// missed. If no name matches, the aliases are tried in order through the same lookup, and null
// means that none led to a window.
CWindow* CMainWindow::FindWindow(const QString& name)
{
    const QString bare = Util::Unquote(name);
    BuildNamedWindows(bare);
    for (CWindow* window : m_windows)
        if (window->GetName().compare(bare, Qt::CaseInsensitive) == 0) return window;
    for (const QString& alias : GetNameAliases(name))
        if (CWindow* window = FindWindow(alias)) return window;
    return nullptr;
}

// Accepts plain "Memory", which leaves the window's address as it is, or a name with an address:
// in "Memory@0x20000000" the '@' is at index 6, so the text from index 7 on is parsed to
// 0x20000000. The address is parsed before a window is picked, so a malformed one returns null
// without changing any window.
CMemoryWindow* CMainWindow::FindMemoryWindow(const QString& name)
{
    if (name == QLatin1String("Memory")) return FindFreeMemoryWindow();
    const int at = name.indexOf(QLatin1Char('@'));
    U32 address = 0;
    if (!name.contains(QLatin1String("Memory")) || at < 0 || !ReadHexAddress(name.mid(at + 1), &address))
        return nullptr;
    CMemoryWindow* window = FindFreeMemoryWindow();
    if (window == nullptr) return nullptr;
    // Selection and view start move together and the edit position returns to 0, so no
    // half-finished edit position carries over to the new address.
    window->selectedAddress = address;
    window->startAddress = address;
    window->editPosition = 0;
    return window;
}

CMemoryWindow* CMainWindow::FindFreeMemoryWindow()
{
    // A memory window not made yet has a hidden dock.
    for (int i = 0; i < 4; ++i)
        if (!IsWindowBuilt(kMemory1Index + i) || IsDockHidden(m_memoryWindows[i])) return GetMemoryWindow(i);
    // All four are in visible docks, so the first one is reused and the caller may be changing a
    // window that is on screen.
    return m_memoryWindows[0];
}

// Creates the table windows that a lookup of this name could mean and leaves the others unbuilt.
// FindWindow relies on it before scanning m_windows.
void CMainWindow::BuildNamedWindows(const QString& name)
{
    // Memory windows are named by their address: the name of one not made yet is known once it
    // is made.
    bool memory = false;
    for (int i = 0; i < m_tableWindows.size(); ++i) {
        // A filled slot is already built; skipping it also keeps the memory flag false once the
        // second to fourth memory windows all exist.
        if (m_tableWindows[i] != nullptr) continue;
        if (name.compare(QLatin1String(WindowName(i)), Qt::CaseInsensitive) == 0)
            EnsureWindow(i);
        else
            memory = memory || (i > kMemory1Index && i <= kMemory1Index + 3);
    }
    if (!memory || !name.startsWith(QLatin1String("Memory"), Qt::CaseInsensitive)) return;
    // A window that already carries the name settles the lookup, so the remaining memory windows
    // need not be created.
    for (CWindow* window : std::as_const(m_windows))
        if (window->GetName().compare(name, Qt::CaseInsensitive) == 0) return;
    for (int i = 1; i < 4; ++i)
        EnsureWindow(kMemory1Index + i);
}

// Looks among the windows already built and creates none; null means that no memory window is
// active.
CMemoryWindow* CMainWindow::FindActiveMemoryWindow() const
{
    for (CWindow* window : m_windows) {
        auto* memory = qobject_cast<CMemoryWindow*>(window);
        if (memory != nullptr && memory->IsActive()) return memory;
    }
    return nullptr;
}

QList<CSymbolsWindow*> CMainWindow::GetSymbolWindows()
{
    // Symbol windows are built first, chosen by their class and not by name, so the result also
    // holds those that were never opened. The second loop then collects them in the order of
    // m_windows.
    for (int i = 0; i < m_tableWindows.size(); ++i)
        if (WindowKind(i)->inherits(&CSymbolsWindow::staticMetaObject)) EnsureWindow(i);
    QList<CSymbolsWindow*> windows;
    for (CWindow* window : m_windows)
        if (auto* symbols = qobject_cast<CSymbolsWindow*>(window)) windows.append(symbols);
    return windows;
}

// Returns null when nothing has the focus, when the focus widget lies outside a dock, when the
// dock does not report itself focused, or when its content is not a CWindow.
CWindow* CMainWindow::GetFocusedDockWindow() const
{
    QWidget* focus = QApplication::focusWidget();
    CDockWindow* dock = focus ? FindParentDockWindow(focus) : nullptr;
    if (dock == nullptr || !dock->IsFocused()) return nullptr;
    return qobject_cast<CWindow*>(dock->GetContent());
}

void CMainWindow::ShowWindow(CWindow* window)
{
    if (window == nullptr) return;
    QWidget* parent = window->parentWidget();
    if (parent == nullptr) return;
    // The parent is shown and raised before the focus is set, so the focus goes to a window the
    // user can see, even if its dock was closed or behind another tab.
    parent->show();
    parent->raise();
    window->setFocus();
}

// ---- The Window menu ------------------------------------------------------------------------------

QChar CMainWindow::GetViewMenuMnemonic(const QString& name) const
{
    // Takes the letter after '&' from the first View menu entry whose text, without the '&',
    // contains the name. With an entry "&Memory 1" and the name "Memory" the result is 'M'.
    // Entries with no '&' or with one at the very end are skipped, and a null QChar means no
    // match.
    for (const QAction* action : ui->menuView->actions()) {
        QString text = action->text();
        const int amp = text.indexOf(QLatin1Char('&'));
        if (amp < 0 || amp + 1 >= text.size()) continue;
        const QChar mnemonic = text.at(amp + 1);
        text.remove(QLatin1Char('&'));
        if (text.contains(name)) return mnemonic;
    }
    return QChar();
}

void CMainWindow::UpdateWindowMenu()
{
    // Every open window gets its own entry, even where two carry one name (memory windows at one
    // address): the entry finds its window by identity.
    QList<CWindow*> open;
    for (CWindow* window : m_windows) {
        if (window == this || window == m_sourceWindow || !window->IsOpen()) continue;
        open.append(window);
    }
    // Case-sensitive order of the names.
    std::stable_sort(open.begin(), open.end(),
                     [](CWindow* a, CWindow* b) { return a->GetName() < b->GetName(); });
    // The entries are children of the menu, so clearing it also deletes the actions of the
    // previous opening; pointers to them must not be kept.
    ui->menuWindow->clear();
    for (CWindow* window : open) {
        QString text = window->GetName();
        const QChar mnemonic = GetViewMenuMnemonic(text);
        // The search is case-sensitive and marks the first occurrence: 'M' in "Memory" is at 0 and
        // gives "&Memory". A letter that does not occur leaves the text unmarked.
        const int at = mnemonic.isNull() ? -1 : text.indexOf(mnemonic);
        if (at >= 0) text.insert(at, QLatin1Char('&'));
        auto* action = new QAction(text, ui->menuWindow);
        action->setCheckable(true);
        action->setChecked(window->HasFocus());
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setData(QVariant::fromValue(quintptr(window)));
        ui->menuWindow->addAction(action);
    }
}

// ---- Plugin windows -------------------------------------------------------------------------------

CPluginWindow* CMainWindow::GetPluginWindow(int id) const
{
    for (CWindow* window : m_windows) {
        auto* plugin = qobject_cast<CPluginWindow*>(window);
        if (plugin != nullptr && plugin->GetPluginWindowId() == id) return plugin;
    }
    return nullptr;
}

IPluginListView* CMainWindow::FindPluginWindow(U32 windowId)
{
    // The unsigned comparison comes before the conversion to int, so 4 and 0xFFFFFFFF both return
    // null and no negative id reaches GetPluginWindow.
    return windowId < U32(kPluginWindowCount) ? GetPluginWindow(int(windowId)) : nullptr;
}

IPluginListView* CMainWindow::FindPluginWindowByListView(U32 listViewId)
{
    for (CWindow* window : m_windows) {
        auto* plugin = qobject_cast<CPluginWindow*>(window);
        if (plugin != nullptr && plugin->GetListViewId() == listViewId) return plugin;
    }
    return nullptr;
}

// Returns false if the id already has a window, which keeps ids unique in m_windows. Id 0 gets the
// task window class, the other ids the general one. The new window is entered in m_windows,
// m_showActions and m_docks, and DestroyPluginWindow has to undo all three.
bool CMainWindow::CreatePluginWindow(int id)
{
    if (GetPluginWindow(id) != nullptr) return false;
    auto* dock = new CDockWindow(this);
    CPluginWindow* window = id == 0 ? new CTaskWindow(dock) : new CPluginWindow(dock, QString());
    // The id is set before GetName is called below, since that name goes to the menu entry, the
    // dock's object name and its title.
    window->SetPluginWindowId(id);
    m_windows.append(window);

    const QString name = window->GetName();
    auto* action = new QAction(name, m_pluginMenu ? static_cast<QObject*>(m_pluginMenu) : this);
    if (m_pluginMenu != nullptr) m_pluginMenu->addAction(action);
    m_showActions.insert(action, window);
    connect(action, SIGNAL(triggered()), this, SLOT(OnActionWindowShowOtherTriggered()));

    dock->setObjectName(name);
    dock->setWindowTitle(name);
    dock->setWidget(window);
    dock->setFocusProxy(window);
    // Hidden before it is added to the main window, so adding it does not make it appear.
    dock->hide();
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    m_docks.append(dock);
    ConnectWindowSignals(window);
    return true;
}

bool CMainWindow::DestroyPluginWindow(int id)
{
    CPluginWindow* window = GetPluginWindow(id);
    if (window == nullptr) return false;
    // The window leaves m_windows and m_showActions before its dock is deleted, because deleting
    // the dock also deletes the window as its child and would leave dangling pointers in both.
    m_windows.removeAll(window);
    if (QAction* action = m_showActions.key(window, nullptr)) {
        disconnect(action, SIGNAL(triggered()), this, SLOT(OnActionWindowShowOtherTriggered()));
        m_showActions.remove(action);
        if (m_pluginMenu != nullptr) m_pluginMenu->removeAction(action);
        delete action;
    }
    CDockWindow* dock = qobject_cast<CDockWindow*>(window->parentWidget());
    if (dock == nullptr) return true;
    removeDockWidget(dock);
    m_docks.removeAll(dock);
    delete dock;
    return true;
}

void CMainWindow::CreatePluginMenu(const QString& title)
{
    m_pluginMenu = new QMenu(title, this);
    const QList<QAction*> entries = ui->menuView->actions();
    // The separator and the sub-menu go ahead of the last two entries: with 10 entries, "before"
    // is index 8 and the new ones take places 8 and 9. With fewer than two entries value() yields
    // null, and Qt then appends.
    QAction* before = entries.value(entries.size() - 2);
    m_pluginMenuSeparator = new QAction(ui->menuView);
    m_pluginMenuSeparator->setSeparator(true);
    ui->menuView->insertAction(before, m_pluginMenuSeparator);
    ui->menuView->insertMenu(before, m_pluginMenu);
}

void CMainWindow::DestroyPluginMenu()
{
    // Separator and menu are created and cleared as a pair, so testing the menu covers both; the
    // null pointers set at the end make a second call harmless.
    if (m_pluginMenu == nullptr) return;
    ui->menuView->removeAction(m_pluginMenuSeparator);
    ui->menuView->removeAction(m_pluginMenu->menuAction());
    delete m_pluginMenuSeparator;
    delete m_pluginMenu;
    m_pluginMenuSeparator = nullptr;
    m_pluginMenu = nullptr;
}

void CMainWindow::InitPluginWindows()
{
    Plugin::SetWindowList(this);
    // Old windows go before the old menu: their actions are children of that menu, and deleting it
    // first would leave deleted actions as keys in m_showActions.
    for (int id = 0; id < kPluginWindowCount; ++id)
        DestroyPluginWindow(id);
    DestroyPluginMenu();
    CreatePluginMenu(Plugin::GetName());
    const PLUGIN_API& api = Plugin::GetApi();
    // A plugin without the IsWindowProvided callback gets all four windows; otherwise a nonzero
    // answer creates the window of that id.
    for (int id = 0; id < kPluginWindowCount; ++id)
        if (api.IsWindowProvided == nullptr || api.IsWindowProvided(id) != 0) CreatePluginWindow(id);
    LoadPluginWindowStates();
    // Called last, so the plugin finds its windows created and their saved states loaded.
    if (api.OnWindowsCreated != nullptr) api.OnWindowsCreated();
}
