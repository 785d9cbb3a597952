// Right-clicks in the program's main window: each window's part shows its own menu once, through
// the window under the mouse, with the demo program halted on the simulated target.
#include "MainWindowSupport.h"

#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"

#include <QDockWidget>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

namespace {

using namespace Action;

class MainWindowContextMenuTest : public MainWindowCommandsTest
{
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        OpenDemoWithSources();
        window->ConnectSelectionSignals();
        ConnectHalted();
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
        row = editor->GetRowOfLine(47); // a store in main
        editor->SetCursorPos(0, row);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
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
    const int y = (editor->GetVisibleIndexOfRow(row) + 1) * editor->GetLineHeight() - editor->GetLineHeight() / 2;
    QTabBar* tabs = source->GetTabWidget()->tabBar();
    struct Case
    {
        const char* part;
        QWidget* widget;
        QPoint point;
        QStringList entries; // in the menu
        QStringList absent;
    };
    const Case cases[] = {
        {"text", canvas, QPoint(canvas->width() / 2, y),
         {"Set Breakpoint", "Run To Cursor", "Select All"},
         {"Clear Breakpoint", "Close"}},
        {"gutter", source->GetSideBar(), QPoint(source->GetSideBar()->width() / 2, y),
         {"Set Breakpoint"},
         {"Select All", "Close"}},
        {"tab bar", tabs, tabs->tabRect(0).center(), {"Close"}, {"Select All"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        ASSERT_TRUE(c.widget->isVisible());
        const QStringList entries = RightClickTwice(c.widget, c.point).last();
        for (const QString& entry : c.entries)
            EXPECT_TRUE(entries.contains(entry)) << entries.join('|').toStdString();
        for (const QString& entry : c.absent)
            EXPECT_FALSE(entries.contains(entry)) << entries.join('|').toStdString();
    }
}

} // namespace
