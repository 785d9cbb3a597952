// The main window as the application's event filter: the shared keys, context menus routed to
// the window under the mouse, the tab bars of tabbed docks, closing docks and the checks when the
// application gets the focus back.
#include "MainWindowSupport.h"

#include "gui/data/MemoryWindow.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"

#include <QDockWidget>
#include <QTabBar>
#include <QTemporaryDir>

namespace {

using namespace Action;

class MainWindowInputTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        window->resize(1200, 800);
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        console = window->GetConsoleWindow();
        source = window->GetSourceWindow();
    }

    QWidget* ConsoleInput() const { return console->ui->lineEdit; }
    bool SourceEditorHasFocus() const
    {
        QWidget* focus = QApplication::focusWidget();
        QWidget* editor = source->GetTextEditor();
        return focus && (focus == editor || editor->isAncestorOf(focus));
    }
    static QDockWidget* DockOf(CWindow* w) { return qobject_cast<QDockWidget*>(w->parentWidget()); }
    // The main window's bar of tabbed docks that shows the title.
    QTabBar* TabBarWith(const QString& title) const
    {
        for (QTabBar* bar : window->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
            for (int i = 0; i < bar->count(); ++i) {
                if (bar->isVisible() && bar->tabText(i) == title) return bar;
            }
        }
        return nullptr;
    }
    QStringList TabTexts(QTabBar* bar) const
    {
        QStringList texts;
        for (int i = 0; i < bar->count(); ++i)
            texts << bar->tabText(i);
        return texts;
    }
    void FocusInto(QWidget* widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == widget; }));
    }

    CConsoleWindow* console = nullptr;
    CSourceWindow* source = nullptr;
};

TEST_F(MainWindowInputTest, SharedKeysWorkFromAnyFocusedWidget)
{
    // F6, Debug.Halt's second key, from widgets of different windows.
    QAction* halt = Command(CMD_DebugHalt);
    QSignalSpy triggered(halt, &QAction::triggered);
    for (QWidget* widget : {ConsoleInput(), source->GetTextEditor()->GetCanvas()}) {
        SCOPED_TRACE(widget->metaObject()->className());
        FocusInto(widget);
        SetEnabled(halt, true);
        const int before = int(triggered.size());
        QTest::keyClick(widget, Qt::Key_F6);
        EXPECT_EQ(triggered.size(), before + 1);
    }

    // Alt+Shift+S: the source editor gets the focus and the source window becomes the code view.
    window->SetActiveCodeView(window->GetWindowList().at(5)); // the disassembly window
    ASSERT_FALSE(source->IsActive());
    FocusInto(ConsoleInput());
    QTest::keyClick(ConsoleInput(), Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(SourceEditorHasFocus());
    EXPECT_TRUE(source->IsActive());

    // Escape returns to the source window only while a View command's move is not followed by a
    // click.
    for (const bool clicked : {false, true}) {
        SCOPED_TRACE(clicked ? "after a click" : "right after the move");
        FocusInto(ConsoleInput());
        EXPECT_EQ(RunCommand(CMD_ViewData, {"R0"}), "");
        if (clicked) QTest::mouseClick(ConsoleInput(), Qt::LeftButton);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_EQ(SourceEditorHasFocus(), !clicked);
    }
}

TEST_F(MainWindowInputTest, ContextMenuInADockIsShownOnceByItsWindow)
{
    QWidget* viewport = console->ui->textEditor->viewport();
    ASSERT_TRUE(viewport->isVisible());
    // Each right-click on the same spot shows the menu again, once.
    for (const QStringList& entries : RightClickTwice(viewport, viewport->rect().center()))
        EXPECT_TRUE(entries.contains("Clear")) << entries.join('|').toStdString();
}

TEST_F(MainWindowInputTest, MemoryTabPressFocusesTheMemoryDocks)
{
    QDockWidget* docks[4];
    for (int i = 0; i < 4; ++i) {
        docks[i] = DockOf(window->GetMemoryWindow(i));
        docks[i]->show();
        if (i > 0) window->tabifyDockWidget(docks[0], docks[i]);
    }
    window->UpdateTabBars();
    docks[3]->raise();
    QCoreApplication::processEvents();
    QTabBar* bar = TabBarWith("Memory");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isMovable());
    EXPECT_EQ(bar->elideMode(), Qt::ElideNone);

    FocusInto(ConsoleInput());
    const int index = bar->currentIndex();
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    EXPECT_EQ(CMainWindowTestAccess::PressedTabDock(window), docks[3]);
    EXPECT_TRUE(docks[3]->isAncestorOf(QApplication::focusWidget()));
    // The focus made the pressed dock's window the active memory window.
    EXPECT_TRUE(window->GetMemoryWindow(3)->IsActive());
    EXPECT_FALSE(window->GetMemoryWindow(0)->IsActive());
    // A release without a move starts no reorder.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    EXPECT_FALSE(window->GetTabBarUpdateTimer()->isActive());
}

TEST_F(MainWindowInputTest, DraggedTabKeepsItsPlaceAfterTheReorder)
{
    QList<QDockWidget*> docks;
    for (CWindow* w :
         {window->GetWindowList().at(0), window->GetWindowList().at(2), window->GetWindowList().at(3)}) {
        docks << DockOf(w);
        docks.last()->show();
        if (docks.size() > 1) window->tabifyDockWidget(docks[0], docks.last());
    }
    window->UpdateTabBars();
    QCoreApplication::processEvents();
    QTabBar* bar = TabBarWith(docks[0]->windowTitle());
    ASSERT_NE(bar, nullptr);
    const QStringList before = TabTexts(bar);
    ASSERT_EQ(before.size(), 3);

    // The first tab dragged one place on: the bar reports its neighbour moving into its place.
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    bar->moveTab(1, 0);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QTimer* timer = window->GetTabBarUpdateTimer();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 200);
    ASSERT_TRUE(WaitUntil([&] { return !timer->isActive(); }));
    QCoreApplication::processEvents();
    QTabBar* after = TabBarWith(docks[0]->windowTitle());
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(TabTexts(after), (QStringList{before[1], before[0], before[2]}));
    EXPECT_EQ(window->tabifiedDockWidgets(docks[1]), (QList<QDockWidget*>{docks[0], docks[2]}));
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("MainWindowReorderedDockTabs")).isEmpty());
}

TEST_F(MainWindowInputTest, TabBarPaintedWithoutCurrentTabGetsTheFirst)
{
    // Removing the current tab when the others are hidden leaves the bar without one.
    std::unique_ptr<QTabBar> bar(new QTabBar(console));
    bar->addTab("one");
    bar->addTab("two");
    bar->setTabVisible(1, false);
    bar->removeTab(0);
    ASSERT_EQ(bar->currentIndex(), -1);
    bar->setGeometry(0, 0, 200, 30);
    bar->show();
    bar->raise();
    EXPECT_TRUE(WaitUntil([&] { return bar->currentIndex() == 0; }));
}

TEST_F(MainWindowInputTest, DockClosedByItsButtonIsOnlyHidden)
{
    QDockWidget* dock = DockOf(window->GetWindowList().at(1));
    dock->show();
    QPointer<QDockWidget> alive(dock);
    dock->close();
    QCoreApplication::processEvents();
    ASSERT_TRUE(alive);
    EXPECT_TRUE(dock->isHidden());
    dock->show();
    EXPECT_TRUE(dock->isVisible());
}

TEST_F(MainWindowInputTest, ReturningToTheApplicationReloadsAChangedProject)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.tvdebug");
    const auto write = [&](const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        // The user's own edit, trusted as they make it.
        ASSERT_EQ(ProjectTrust::Trust(path), 0);
    };
    write("void OnProjectLoad (void) { }\n");
    ASSERT_EQ(TvScript::Open(path), 0);
    TakeConsoleLines(console);

    // Unchanged: nothing is reloaded, the main window is activated 100 ms later.
    window->OnFocusChanged(nullptr, ConsoleInput());
    EXPECT_FALSE(TvScript::HasError());
    EXPECT_TRUE(window->GetActivateWindowTimer()->isActive());
    EXPECT_EQ(window->GetActivateWindowTimer()->interval(), 100);

    // Changed on disk with an error: reloaded, the error reported in the console.
    write("void OnProjectLoad (void) { }\nint = ;\n");
    window->OnFocusChanged(nullptr, ConsoleInput());
    EXPECT_TRUE(TvScript::HasError());
    bool reported = false;
    for (const auto& [text, color] : TakeConsoleLines(console))
        reported = reported || text.contains(TvScript::GetErrorText());
    EXPECT_TRUE(reported);
    EXPECT_TRUE(DockOf(console)->isVisible());
    TvScript::Close();
}

} // namespace
