// The application-wide input the main window watches as the application's event filter: the
// keys every window shares, context menus routed to the window under the mouse, the tab bars of
// tabbed docks (movable, reordered after a drag, focus on press) and the keyboard focus between
// windows with the checks that run when the application gets the focus back. The filter never
// consumes an event: each reaction comes on top of Qt's own handling.

#include "gui/main/MainWindow.h"

#include "gui/framework/DockWindow.h"
#include "gui/framework/ToolTip.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"
#include "script/Action.h"
#include "script/TvScript.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDockWidget>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTimer>

#include <algorithm>

namespace {

// Marks a tab bar whose signals and filter are in place.
constexpr const char* kTabBarHooked = "zelvoTabBarHooked";

// The global position of the last context-menu request handled; a right button press forgets
// it, so only the copies of one request that Qt passes up the widget chain are dropped.
QPoint g_lastContextMenuPos;
bool g_contextMenuHandled = false;

// The window of a focus widget: the window inside it when it contains one, else its own.
CWindow* WindowOfFocusWidget(QWidget* widget)
{
    if (!widget) return nullptr;
    if (CWindow* below = FindChildWindow(widget)) return below;
    return FindParentWindow(widget);
}

} // namespace

// ---- Event filter --------------------------------------------------------------------------------

void CMainWindow::FilterInputEvent(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Close:
        if (QDockWidget* dock = qobject_cast<QDockWidget*>(watched)) {
            dock->hide();
            UpdateTabBars();
        }
        break;
    case QEvent::Show:
        // Sized once the layout has placed the shown dock.
        if (QDockWidget* dock = qobject_cast<QDockWidget*>(watched);
            dock && m_firstDockSizes.contains(dock)) {
            QPointer<QDockWidget> shown(dock);
            QTimer::singleShot(0, this, [this, shown] {
                if (shown) ApplyFirstDockSize(shown);
            });
        }
        break;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched == this)
            OnWindowClicked(watched, mouse->position().toPoint(), mouse->button());
        else if (QTabBar* bar = qobject_cast<QTabBar*>(watched))
            OnTabBarClicked(bar, mouse->position().toPoint(), mouse->button());
        if (mouse->button() == Qt::RightButton) g_contextMenuHandled = false;
        m_escapeReturn = false;
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_tabDragTargetIndex != m_tabDragPressedIndex) m_tabBarUpdateTimer->start();
        break;
    case QEvent::WindowStateChange:
        UpdateTabBars();
        break;
    case QEvent::Paint:
        if (QTabBar* bar = qobject_cast<QTabBar*>(watched);
            bar && bar->currentIndex() < 0 && bar->count() > 0) {
            bar->setCurrentIndex(0);
            bar->updateGeometry();
        }
        break;
    case QEvent::KeyPress:
        // A key travels from the focus widget up through its parents (and first through the
        // native window): it is handled once, where it starts.
        if (QWidget* widget = qobject_cast<QWidget*>(watched);
            widget &&
            (widget == QApplication::focusWidget() || (!QApplication::focusWidget() && widget->isWindow())))
            OnKeyPressed(static_cast<QKeyEvent*>(event));
        break;
    case QEvent::ContextMenu: {
        QWidget* widget = qobject_cast<QWidget*>(watched);
        if (!widget) break;
        if (widget == this || IsInFloatingDock(widget))
            OnContextMenuEvent(static_cast<QContextMenuEvent*>(event));
        else
            event->ignore(); // on to the parents, and so finally to the main window
        break;
    }
    default:
        break;
    }
}

bool CMainWindow::IsInFloatingDock(QWidget* widget) const
{
    const QDockWidget* dock = qobject_cast<QDockWidget*>(widget ? widget->window() : nullptr);
    return dock && dock->isFloating();
}

void CMainWindow::OnWindowClicked(QObject* object, QPoint point, int button)
{
    if (QTabBar* bar = qobject_cast<QTabBar*>(object))
        OnTabBarClicked(bar, point, button);
    else if (button == Qt::RightButton)
        UpdateTabBars();
}

// ---- Keys -----------------------------------------------------------------------------------------

void CMainWindow::FocusSourceEditor()
{
    if (!m_sourceWindow) return;
    QWidget* editor = m_sourceWindow->GetTextEditor();
    (editor ? editor : static_cast<QWidget*>(m_sourceWindow))->setFocus(Qt::ShortcutFocusReason);
    SetActiveCodeView(m_sourceWindow);
}

void CMainWindow::OnKeyPressed(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if (key == Qt::Key_S && modifiers == (Qt::AltModifier | Qt::ShiftModifier)) {
        FocusSourceEditor();
    } else if (key == Qt::Key_Escape && m_escapeReturn) {
        FocusSourceEditor();
    }
    switch (key) {
    case 0:
    case Qt::Key_unknown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return; // a modifier alone names no shortcut
    default:
        break;
    }
    const QString text =
        QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString(QKeySequence::PortableText);
    if (text.isEmpty()) return;
    const ACTION_INFO info = Action::FindBySecondShortcut(text);
    if (info.action) info.action->trigger();
}

// ---- Context menus --------------------------------------------------------------------------------

void CMainWindow::OnContextMenuEvent(QContextMenuEvent* event)
{
    const bool byMouse = event->reason() == QContextMenuEvent::Mouse;
    if (byMouse && g_contextMenuHandled && event->globalPos() == g_lastContextMenuPos) return;
    const QPoint global = byMouse ? event->globalPos() : QCursor::pos();
    g_lastContextMenuPos = global;
    g_contextMenuHandled = true;
    QWidget* under = QApplication::widgetAt(global);
    if (!under) under = childAt(mapFromGlobal(global));
    CWindow* window = FindParentWindow(under);
    if (window && window != this)
        window->ShowContextMenu(window->mapFromGlobal(global));
    else
        OnContextMenuRequested(mapFromGlobal(global));
}

// ---- Dock tab bars --------------------------------------------------------------------------------

void CMainWindow::UpdateTabBars()
{
    // Only the bars of tabbed docks: those the main window's layout owns directly.
    for (QTabBar* bar : findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!bar->property(kTabBarHooked).toBool()) {
            bar->setProperty(kTabBarHooked, true);
            connect(bar, &QTabBar::tabMoved, this, &CMainWindow::OnTabMoved);
            bar->installEventFilter(this);
        }
        bar->setMovable(true);
        bar->setElideMode(Qt::ElideNone);
    }
    if (!m_pressedTabDock) return;
    QList<QDockWidget*> docks = tabifiedDockWidgets(m_pressedTabDock);
    const int target = std::clamp(m_tabDragTargetIndex, 0, std::max(0, int(docks.size()) - 1));
    docks.insert(target, m_pressedTabDock);
    if (!docks.isEmpty() && m_tabDragPressedIndex != m_tabDragTargetIndex &&
        m_tabDragPressedIndex < docks.size() && m_tabDragTargetIndex < docks.size()) {
        for (int i = 1; i < docks.size(); ++i)
            tabifyDockWidget(docks[i - 1], docks[i]);
        docks[target]->raise();
    }
    m_tabDragPressedIndex = m_tabDragTargetIndex;
    m_pressedTabDock = nullptr;
}

void CMainWindow::OnTabBarClicked(QTabBar* bar, QPoint point, int)
{
    m_pressedTabDock = nullptr;
    const int index = bar->tabAt(point);
    m_tabDragTargetIndex = index;
    m_tabDragPressedIndex = index;
    if (index < 0) return;
    // The memory docks share one title: each gets the focus, the last one is the pressed dock.
    const QString title = bar->tabText(index);
    for (QDockWidget* dock : m_docks) {
        if (dock->windowTitle() != title) continue;
        dock->setFocus(Qt::MouseFocusReason);
        m_pressedTabDock = dock;
    }
}

void CMainWindow::OnTabMoved(int from, int)
{
    // Each step of a drag reports the neighbour moving from its place into the dragged tab's.
    m_tabDragTargetIndex = from;
}

void CMainWindow::OnTabBarUpdateTimerTimeout()
{
    UpdateTabBars();
}

void CMainWindow::OnWindowFloatingStateChanged()
{
    UpdateTabBars();
}

// ---- Focus ----------------------------------------------------------------------------------------

void CMainWindow::OnFocusChanged(QWidget* old, QWidget* now)
{
    CToolTip::GetInstance()->Clear();
    CWindow* oldWindow = WindowOfFocusWidget(old);
    CWindow* newWindow = WindowOfFocusWidget(now);
    if (old && oldWindow != this) m_lastFocusWidget = old;
    if (!old && now) OnFocusChanged(true);
    if (oldWindow && newWindow) {
        SetActiveCodeView(newWindow);
        SetActiveMemoryWindow(newWindow);
    }
}

void CMainWindow::OnFocusChanged(bool focused)
{
    if (!focused || m_closing) return;
    // The application got the focus back: files may have changed meanwhile.
    CheckProgramFileModified();
    ReloadChangedProject();
    UpdateActions();
    m_activateWindowTimer->start();
}

void CMainWindow::OnActivateWindowTimeout()
{
    activateWindow();
}
