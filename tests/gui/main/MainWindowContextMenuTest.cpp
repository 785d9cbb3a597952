// Right-clicks in the program's main window: each window's part shows its own menu once, through
// the window under the mouse, with the demo program halted on the simulated target.
#include "MainWindowSupport.h"

#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "gui/data/MemoryWindow.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/source/DisassemblyWindow.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

namespace {

using namespace Action;

// Halts the demo program on the simulated target and shows the main window with demo.c open, so
// that tests can right-click real widgets at computed points. SetUp leaves the source window in
// source and the row of one known line in row; tests derive their click positions from these. A
// failed ASSERT in SetUp keeps the test body from running, so tests use both without checking them
// again.
class MainWindowContextMenuTest : public MainWindowCommandsTest
{
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        OpenDemoWithSources();
        window->ConnectSelectionSignals();
        ConnectHalted();
        // The click points are computed from widget sizes, so the window gets a fixed size before
        // it is shown.
        window->resize(1200, 800);
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        source = window->GetSourceWindow();
        // Only the window under test is shown.
        for (QDockWidget* dock : window->findChildren<QDockWidget*>())
            dock->hide();
        source->Open(ElfWrap::GetFilePath(ElfWrap::GetFileIndexByName(QStringLiteral("demo.c"))));
        CSourceEditor* editor = source->GetTextEditor();
        // Rows and line numbers are different counts, as an expanded line adds instruction rows
        // below it. Everything positional here goes by the row.
        row = editor->GetRowOfLine(47); // a store in main
        editor->SetCursorPos(0, row);
        // Handles the events still queued from hiding the docks and opening the file, so that a
        // test measures the settled layout.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The file finder is reached through static calls, not through the window, so its paths
        // would otherwise carry over into the next test.
        TvFile::ClearFileFinder();
        MainWindowCommandsTest::TearDown();
    }

    CSourceWindow* source = nullptr;
    int row = 0;
};

TEST_F(MainWindowContextMenuTest, SourceWindowPartsShowTheirOwnMenus)
{
    CSourceEditor* editor = source->GetTextEditor();
    QWidget* canvas = editor->GetCanvas();
    // The vertical middle of the row: with visible index 10 and a line height of 16 this is 11 *
    // 16 - 8 = 168, in the row's span of 160 to 175. The gutter case uses the same y, which relies
    // on gutter and text having their rows at equal heights.
    const int y =
        (editor->GetVisibleIndexOfRow(row) + 1) * editor->GetLineHeight() - editor->GetLineHeight() / 2;
    QTabBar* tabs = source->GetTabWidget()->tabBar();
    struct Case
    {
        const char* part;
        QWidget* widget;
        QPoint point;
        // Each text must equal a whole menu entry. The menu may hold further entries; absent names
        // those that would show another part's menu had been opened or mixed in.
        QStringList entries; // in the menu
        QStringList absent;
    };
    const Case cases[] = {
        {"text",
         canvas,
         QPoint(canvas->width() / 2, y),
         {"Set Breakpoint", "Run To Cursor", "Select All"},
         {"Clear Breakpoint", "Close"}},
        {"gutter",
         source->GetSideBar(),
         QPoint(source->GetSideBar()->width() / 2, y),
         {"Set Breakpoint"},
         {"Select All", "Close"}},
        {"tab bar", tabs, tabs->tabRect(0).center(), {"Close"}, {"Select All"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        ASSERT_TRUE(c.widget->isVisible());
        // Looks at the second click's menu only; the docked windows test below checks the menus of
        // both clicks.
        const QStringList entries = RightClickTwice(c.widget, c.point).last();
        for (const QString& entry : c.entries)
            EXPECT_TRUE(entries.contains(entry)) << entries.join('|').toStdString();
        for (const QString& entry : c.absent)
            EXPECT_FALSE(entries.contains(entry)) << entries.join('|').toStdString();
    }
}

// Every docked window with a menu of its own, right-clicked twice on each part that has one:
// one menu a click, the window's own, whichever widget of the window is under the mouse; also
// with the window floating, where the event stops at the floating dock.
TEST_F(MainWindowContextMenuTest, EachDockedWindowShowsItsOwnMenuOnce)
{
    // A point on the row whose first column reads the text.
    const auto rowPoint = [](CWindow* w, const QString& text) -> std::pair<QWidget*, QPoint> {
        QAbstractItemView* view = static_cast<CModelViewWindow*>(w)->GetView();
        // Searches the first column downwards from the top row and stops at the first exact match.
        const QModelIndexList found =
            view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
        // A missing row gives a point outside every widget, so the rect check before the click
        // fails the case instead of a click landing on some other row.
        if (found.isEmpty()) return {view->viewport(), QPoint(-1, -1)};
        // visualRect is in viewport coordinates, hence the viewport and not the view is returned
        // as the widget to click.
        return {view->viewport(), view->visualRect(found.first()).center()};
    };
    const std::function<std::pair<QWidget*, QPoint>(CWindow*)> headerPoint = [](CWindow* w) {
        QHeaderView* header = static_cast<CModelViewWindow*>(w)->GetHeaderView();
        // Five pixels into the first section, at half the header's height, so the point doesn't
        // depend on the column's width. Unscrolled and 24 pixels high, the header is clicked at
        // (5, 12).
        return std::pair<QWidget*, QPoint>{
            header, QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2)};
    };
    const auto centre = [](QWidget* widget) -> std::pair<QWidget*, QPoint> {
        return {widget, widget->rect().center()};
    };
    struct Case
    {
        const char* window;
        const char* part;
        bool floating;
        // Called only once the window is docked or floating as the case asks and shown, because
        // the point depends on that layout.
        std::function<std::pair<QWidget*, QPoint>(CWindow*)> where;
        QStringList entries; // in the menu
        QStringList absent;
        // Null in the cases that only look at the menu; when set, dialog must be set too.
        const char* choose = nullptr; // an entry that opens a dialog, cancelled
        const char* dialog = nullptr;
    };
    const Case cases[] = {
        {"Functions",
         "row",
         false,
         [&](CWindow* w) { return rowPoint(w, "main"); },
         {"Set Breakpoint", "View Source"},
         {"Name"}},
        {"Functions", "header", false, headerPoint, {"Name", "Address"}, {"View Source"}},
        {"Functions",
         "row, floating",
         true,
         [&](CWindow* w) { return rowPoint(w, "main"); },
         {"Set Breakpoint", "View Source"},
         {"Name"}},
        {"Source Files",
         "row",
         false,
         [&](CWindow* w) { return rowPoint(w, "demo.c"); },
         {"Open File"},
         {"Path"}},
        {"Source Files", "header", false, headerPoint, {"File", "Path"}, {"Open File"}},
        {"Disassembly",
         "text",
         false,
         [&](CWindow* w) { return centre(static_cast<CDisassemblyWindow*>(w)->GetCanvas()->viewport()); },
         {"Set Next PC", "Goto PC"},
         {"Open File"}},
        {"Console",
         "output",
         false,
         [&](CWindow* w) { return centre(static_cast<CConsoleWindow*>(w)->ui->textEditor->viewport()); },
         {"Clear", "Commands"},
         {"Set Next PC"}},
        // Windows that once answered a request themselves as well as through the main window.
        {"Memory", "bytes", false, [&](CWindow* w) { return centre(w); }, {"Goto Address..."}, {"Clear"}},
        {"Memory", "bytes, floating", true, [&](CWindow* w) { return centre(w); }, {"Goto Address..."}, {}},
        {"Data Graph",
         "setup",
         false,
         [&](CWindow* w) { return centre(w); },
         {"Add Symbol..."},
         {"Goto Address..."}},
        {"Data Graph",
         "setup, a dialog",
         false,
         [&](CWindow* w) { return centre(w); },
         {"Add Symbol..."},
         {},
         "Add Symbol...",
         "Add Symbol"},
        {"Data Graph", "setup, floating", true, [&](CWindow* w) { return centre(w); }, {"Add Symbol..."}, {}},
    };
    // The graph shows its menu with a row to act on.
    EXPECT_EQ(RunCommand(CMD_WindowAdd, {"Data Graph", "g_counter"}), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + ", " + c.part);
        // Memory windows are fetched by index, the others by the name in the case.
        CWindow* w = QLatin1String(c.window) == QLatin1String("Memory")
                         ? static_cast<CWindow*>(window->GetMemoryWindow(0))
                         : window->FindWindow(QLatin1String(c.window));
        ASSERT_NE(w, nullptr);
        auto* dock = qobject_cast<QDockWidget*>(w->parentWidget());
        ASSERT_NE(dock, nullptr);
        dock->setFloating(c.floating);
        dock->show();
        // Docked, this waits for the main window; floating, the dock is its own top-level window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dock->window()));
        QCoreApplication::processEvents();
        const auto [widget, point] = c.where(w);
        ASSERT_TRUE(widget->isVisible());
        ASSERT_TRUE(widget->rect().contains(point)) << point.x() << "," << point.y();
        if (c.choose) {
            // The dialog closes; no second menu follows it.
            Script().lastMenuEntries.clear();
            // Menu and dialog are both announced before the click, in the order they open, since
            // they appear while the click is being handled.
            Script().ExpectMenu(QLatin1String(c.choose));
            Script().ExpectDialog(QLatin1String(c.dialog), {Answer::Press(QDialogButtonBox::Cancel)});
            QWidget* topLevel = widget->window();
            // The click goes to the top-level native window at the mapped position, so Qt itself
            // finds the widget under the mouse and passes the event on from there, as with a real
            // click.
            QTest::mouseClick(topLevel->windowHandle(), Qt::RightButton, {}, widget->mapTo(topLevel, point));
            QCoreApplication::processEvents();
            // Nothing left pending means that both the menu and the dialog came up.
            EXPECT_EQ(Script().PendingCount(), 0);
        }
        // The dialog case runs through here as well, so the menu must still open normally after
        // the cancelled dialog.
        for (const QStringList& entries : RightClickTwice(widget, point)) {
            for (const QString& entry : c.entries)
                EXPECT_TRUE(entries.contains(entry)) << entries.join('|').toStdString();
            for (const QString& entry : c.absent)
                EXPECT_FALSE(entries.contains(entry)) << entries.join('|').toStdString();
        }
        // Several cases share one window, so each puts the dock back and hides it for the next.
        dock->setFloating(false);
        dock->hide();
    }
}

} // namespace
