// Keys the source window shares with the disassembly window act in the focused window only, with
// the demo halted on the simulated target; and the text area's menu and a symbol's tool tip as the
// user sees them.
#include "MainWindowSupport.h"

#include "files/FileFinder.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/ToolTip.h"
#include "gui/source/DisassemblyWindow.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"

#include <QCursor>
#include <QScrollBar>

#include <memory>

namespace {

// Puts the main window on screen and active with demo.c open, then runs two tests around one
// source line, whose editor row is kept in `row`. The first sends key events to the widget that
// has the focus and counts the triggered signals of paired actions, one from each code window. The
// second builds the popup menu and drives the tool tip by calling its handlers directly. Both
// place the text cursor from `row`, and CanvasPoint turns it into mouse positions, so the file has
// to be open and scrolled before either test starts.
class SourceWindowKeysTest : public MainWindowCommandsTest
{
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        OpenDemoWithSources();
        ConnectHalted();
        window->resize(1200, 800);
        window->show();
        // A fatal failure here leaves `source` null; GoogleTest then skips the test body but still
        // runs TearDown, which uses neither window pointer.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Qt gives keyboard focus only within the active window, and the key test sends its keys
        // to QApplication::focusWidget().
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        source = window->GetSourceWindow();
        disassembly = CDisassemblyWindow::GetInstance();
        source->Open(ElfWrap::GetFilePath(ElfWrap::GetFileIndexByName(QStringLiteral("demo.c"))));
        row = Editor()->GetRowOfLine(54); // g_counter++;
        source->ui->verticalScrollBar->setValue(row - 5);
    }
    void TearDown() override
    {
        // The tool tip is a shared instance that outlives the test, so it is cleared here, and its
        // timer handler is called directly instead of waiting for the timer.
        CToolTip::GetInstance()->Clear();
        CToolTip::GetInstance()->OnTimerTimeout();
        TvFile::ClearFileFinder();
        MainWindowCommandsTest::TearDown();
    }
    CSourceEditor* Editor() { return source->GetTextEditor(); }
    QPoint CanvasPoint(int column)
    {
        const int height = Editor()->GetLineHeight();
        return QPoint(Editor()->GetTextLeft() + column * Editor()->GetCharWidth() +
                          Editor()->GetCharWidth() / 2,
                      Editor()->GetVisibleIndexOfRow(row) * height + height / 2);
    }

    CSourceWindow* source = nullptr;
    CDisassemblyWindow* disassembly = nullptr;
    int row = 0;
};

TEST_F(SourceWindowKeysTest, SharedKeysActInTheFocusedWindowOnly)
{
    struct KEY
    {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Pointers to members let the table name each pair once; the loop applies them to the two
        // window objects.
        QAction* CSourceWindow::*inSource;
        QAction* CDisassemblyWindow::*inDisassembly;
    };
    const KEY keys[] = {
        {"Ctrl+P", Qt::Key_P, Qt::ControlModifier, &CSourceWindow::actionSrcViewPC,
         &CDisassemblyWindow::actionAsmViewPC},
        {"Ctrl+E", Qt::Key_E, Qt::ControlModifier, &CSourceWindow::actionSrcShowCodeProfile,
         &CDisassemblyWindow::actionAsmShowCodeProfile},
        {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, &CSourceWindow::actionSrcResetCodeProfile,
         &CDisassemblyWindow::actionAsmResetCodeProfile},
        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, &CSourceWindow::actionSrcSetNextStmnt,
         &CDisassemblyWindow::actionAsmSetNextPC},
    };
    for (bool inSource : {true, false}) {
        for (const KEY& k : keys) {
            SCOPED_TRACE(testing::Message()
                         << k.what << (inSource ? " in the source window" : " in the disassembly"));
            if (inSource) {
                window->SetActiveCodeView(source);
                source->SetCursorTextPos(QPoint(8, row));
                Editor()->GetCanvas()->setFocus();
            } else {
                // A widget in a hidden dock cannot take the focus, so the dock is shown first.
                if (CDockWindow* dock = disassembly->GetDock()) dock->show();
                window->SetActiveCodeView(disassembly);
                disassembly->setFocus();
            }
            QApplication::processEvents();
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            // The focus may sit on a child such as the editor's canvas, so the enclosing windows
            // are compared.
            ASSERT_EQ(FindParentWindow(QApplication::focusWidget()),
                      inSource ? static_cast<CWindow*>(source) : static_cast<CWindow*>(disassembly));
            QAction* own = inSource ? source->*k.inSource : disassembly->*k.inDisassembly;
            QAction* twin = inSource ? disassembly->*k.inDisassembly : source->*k.inSource;
            // Fresh spies for each key, made after the focus change, count only what this key
            // triggers.
            QSignalSpy ownRuns(own, &QAction::triggered);
            QSignalSpy twinRuns(twin, &QAction::triggered);
            QTest::keyClick(QApplication::focusWidget(), k.key, k.modifiers);
            WaitIdle();
            Drain();
            // A disabled action emits no triggered signal, so zero runs are expected then; the
            // twin must stay at zero either way.
            EXPECT_EQ(ownRuns.count(), own->isEnabled() ? 1 : 0);
            EXPECT_EQ(twinRuns.count(), 0);
        }
    }
}

TEST_F(SourceWindowKeysTest, TextAreaMenuAndSymbolTooltipAsShown)
{
    window->SetActiveCodeView(source);
    source->SetCursorTextPos(QPoint(8, row));
    source->UpdateActions();
    std::unique_ptr<CPopupMenu> menu(source->CreateTextAreaMenu(CanvasPoint(10)));
    EXPECT_TRUE(source->actionSrcSetNextStmnt->isVisible());
    EXPECT_TRUE(source->actionSrcSetNextStmnt->isEnabled());
    // popup() returns at once, unlike exec(), so the test can go on to save the picture.
    menu->popup(Editor()->GetCanvas()->mapToGlobal(CanvasPoint(10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    EXPECT_FALSE(SaveWidgetPng(menu.get(), QStringLiteral("SourceWindowTextAreaMenu")).isEmpty());
    menu->hide();

    const int column = int(Editor()->GetLineText(row).indexOf(QLatin1String("g_counter")));
    // Three columns past the start of the name puts the mouse on its fourth character, inside the
    // symbol.
    QCursor::setPos(Editor()->GetCanvas()->mapToGlobal(CanvasPoint(column + 3)));
    source->OnTooltipRequested(QPoint());
    CToolTip* tip = CToolTip::GetInstance();
    tip->OnTimerTimeout();
    EXPECT_TRUE(tip->GetShownText().startsWith(QLatin1String("g_counter")))
        << tip->GetShownText().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tip));
    EXPECT_FALSE(SaveWidgetPng(tip, QStringLiteral("SourceWindowSymbolTooltip")).isEmpty());
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("SourceWindowHalted")).isEmpty());
}

} // namespace
