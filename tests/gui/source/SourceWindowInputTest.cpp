// The source window's input over its text without a target: Ctrl+wheel zoom, the arguments that
// clicks and selections prepare, dragging a selected word, the still zone after a click, and the
// preferences the main window hands to every window.
#include "gui/source/SourceWindow.h"

#include "CommandStubs.h"
#include "MainSourceTest.h"
#include "ProgramScope.h"
#include "ScopedPreference.h"
#include "ScriptedPrompter.h"
#include "device/DeviceTestSupport.h"
#include "expr/QtPrint.h"
#include "gui/framework/Fonts.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceEditor.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Action;

namespace {

// Events are sent straight to the editor's canvas, and the tests then read the prepared arguments,
// the scroll position or the state of the widgets. The five stubbed commands keep their real
// counterparts from running.
class SourceWindowInputTest : public MainSourceTest
{
protected:
    SourceWindowInputTest() : MainSourceTest(QSize(800, 500)) {}
    void SetUp() override
    {
        MainSourceTest::SetUp();
        stubs = std::make_unique<CCommandStubs>(
            std::initializer_list<std::pair<int, const char*>>{{CMD_Watch, "Watch.Add"},
                                                               {CMD_TraceAdd, "Trace.Add"},
                                                               {CMD_ViewData, "View.Data"},
                                                               {CMD_ViewSource, "View.Source"},
                                                               {CMD_EditPreference, "Edit.Preference"}},
            window);
        // The prepared arguments are held by the Action functions and not by the window, so a word
        // left by an earlier test could otherwise pass for one prepared here.
        for (int id : {int(CMD_Watch), int(CMD_TraceAdd), int(CMD_ViewData), int(CMD_ViewSource)})
            Action::ClearArgs(id);
    }
    void TearDown() override
    {
        // As they were built on the window, the stubs are released before the base class tears
        // down.
        stubs.reset();
        MainSourceTest::TearDown();
    }

    QWidget* Canvas() { return Editor()->GetCanvas(); }
    // The canvas point in the middle of a column of a row shown from the top.
    QPoint PointAt(int row, int column)
    {
        // The half character and half row keep the point away from cell borders. With text
        // starting at 40, characters 8 wide and rows 16 high, column 2 at visible index 3 gives x
        // = 40 + 16 + 4 = 60 and y = 48 + 8 = 56.
        const int height = Editor()->GetLineHeight();
        return QPoint(Editor()->GetTextLeft() + column * Editor()->GetCharWidth() +
                          Editor()->GetCharWidth() / 2,
                      Editor()->GetVisibleIndexOfRow(row) * height + height / 2);
    }
    // Returns the row for use with PointAt, which needs it on screen. Up to three rows stay above
    // it: row 51 scrolls to 48.
    int ShowLine(int line)
    {
        const int row = Editor()->GetRowOfLine(line);
        window->ui->verticalScrollBar->setValue(std::max(0, row - 3));
        return row;
    }
    bool Wheel(int delta, Qt::KeyboardModifiers modifiers)
    {
        const QPoint at = PointAt(Editor()->GetRowAtY(10), 2);
        // The delta goes in as the angle, where 120 is one notch of a common wheel and negative
        // values scroll down; the pixel delta stays empty. sendEvent delivers at once, so the
        // effect can be checked when Wheel returns.
        QWheelEvent event(at, Canvas()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(Canvas(), &event);
        return event.isAccepted();
    }
    // Gives one string per command, so a command without arguments still contributes an empty one.
    // Comparing with four copies of a word therefore proves that all four commands were prepared
    // alike.
    QStringList SymbolArgs()
    {
        QStringList args;
        for (int id : {int(CMD_Watch), int(CMD_TraceAdd), int(CMD_ViewData), int(CMD_ViewSource)})
            args << GetArgs(id).join(QLatin1Char(','));
        return args;
    }

    std::unique_ptr<CCommandStubs> stubs;
};

TEST_F(SourceWindowInputTest, CtrlWheelZoomsDownToOnePointAndPlainWheelScrolls)
{
    QFont original = Gui::GetFont(Gui::FONT_SRC_CODE);
    QFont tiny = Gui::ToFixedPitchFont(original);
    tiny.setPointSize(1);
    window->SetFont(Gui::FONT_SRC_CODE, tiny);
    EXPECT_EQ(Canvas()->font().pointSize(), 1);
    // The style strategy is a set of flags, so the antialiasing bit is masked out and compared
    // alone.
    EXPECT_EQ(Canvas()->font().styleStrategy() & QFont::PreferAntialias, QFont::PreferAntialias);

    // One point is the floor: a notch down leaves the size at 1, and a notch up then gives 2. The
    // new size must also reach the shared font, and the gutter's rows must keep the height of the
    // editor's.
    Wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(Canvas()->font().pointSize(), 1);
    Wheel(120, Qt::ControlModifier);
    EXPECT_EQ(Canvas()->font().pointSize(), 2);
    EXPECT_EQ(Gui::GetFont(Gui::FONT_SRC_CODE).pointSize(), 2);
    EXPECT_EQ(window->GetSideBar()->GetLineHeight(), std::max(1, Editor()->GetLineHeight()));

    // Back to a readable size; without Ctrl the text scrolls by three rows a notch.
    QFont readable = Gui::ToFixedPitchFont(original);
    window->SetFont(Gui::FONT_SRC_CODE, readable);
    EXPECT_EQ(Canvas()->font().pointSize(), original.pointSize());
    // The larger font changes how many rows fit, so the scroll range is brought up to date before
    // the wheel is tried; a stale range could cut the three rows short.
    Editor()->UpdateScrollBars();
    window->ui->verticalScrollBar->setValue(0);
    const int before = window->ui->verticalScrollBar->value();
    Wheel(-120, Qt::NoModifier);
    EXPECT_EQ(window->ui->verticalScrollBar->value(), before + 3);
    EXPECT_EQ(Canvas()->font().pointSize(), original.pointSize());
    // Takes the font set here back out of the shared fonts, so the tests that follow do not
    // inherit it.
    Gui::RemoveFont(Gui::FONT_SRC_CODE);
}

TEST_F(SourceWindowInputTest, ClicksAndSelectionsPrepareTheSymbolCommands)
{
    const int row = ShowLine(52); // total += Apply(g_op, i, g_counter);
    const QString text = Editor()->GetLineText(row);
    const int counter = int(text.indexOf(QLatin1String("g_counter")));

    // A click on a word; a click on empty space keeps it.
    QTest::mouseClick(Canvas(), Qt::LeftButton, Qt::NoModifier, PointAt(row, counter + 1));
    EXPECT_EQ(SymbolArgs(), QStringList(4, QStringLiteral("g_counter")));
    // Ten columns past the end of the text, where there is no word to take.
    QTest::mouseClick(Canvas(), Qt::LeftButton, Qt::NoModifier, PointAt(row, int(text.size()) + 10));
    EXPECT_EQ(SymbolArgs(), QStringList(4, QStringLiteral("g_counter")));

    // A selection that is a symbol path becomes the argument; one with an operator does not.
    const struct
    {
        // The order of the cases matters, since the arguments carry over. "g_op" replaces the
        // g_counter left by the clicks, and the two selections that follow must leave it alone,
        // which is why all three expect the same word.
        const char* selection;
        const char* args;
    } cases[] = {{"g_op", "g_op"}, {"total += Apply", "g_op"}, {"Apply(g_op", "g_op"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        Editor()->SelectText(QPoint(int(text.indexOf(QLatin1String(c.selection))), row),
                             int(strlen(c.selection)));
        // Emitted by hand so that the window handles the new selection before the arguments are
        // read.
        emit Editor()->TextSelectionChanged();
        EXPECT_EQ(SymbolArgs(), QStringList(4, QLatin1String(c.args)));
    }

    // A press on the selected word arms the drag; moving past the drag distance with the button
    // down drags the word out as a copy.
    const int op = int(text.indexOf(QLatin1String("g_op")));
    Editor()->SelectText(QPoint(op, row), 4);
    const QPoint press = PointAt(row, op + 1);
    QTest::mousePress(Canvas(), Qt::LeftButton, Qt::NoModifier, press);
    EXPECT_TRUE(window->IsDragArmed());
    EXPECT_EQ(SymbolArgs(), QStringList(4, QStringLiteral("g_op")));
    Editor()->SelectText(QPoint(op, row), 4); // the editor's own press moved the cursor
    CScriptedPrompter::Get().drags.clear();
    // Two pixels beyond Qt's drag distance, so a move of 12 where that distance is 10.
    const QPoint far = press + QPoint(QApplication::startDragDistance() + 2, 0);
    // A move has no button that caused it, hence NoButton first; the left button is passed as held
    // down, which is what makes it a drag.
    QMouseEvent move(QEvent::MouseMove, far, Canvas()->mapToGlobal(far), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(Canvas(), &move);
    ASSERT_EQ(CScriptedPrompter::Get().drags.size(), 1u);
    const DragRecord& drag = CScriptedPrompter::Get().drags.front();
    EXPECT_EQ(drag.text, QStringLiteral("g_op"));
    // The picture is the word plus a margin of 8 by 3 pixels, held at its centre. For a text of 32
    // by 16 that is 40 by 19, with the hot spot at 20, 9 because the halves are rounded down.
    EXPECT_EQ(drag.pixmapSize, QSize(Gui::GetTextWidth(Gui::FONT_SRC_CODE, QStringLiteral("g_op")) + 8,
                                     Gui::GetLineHeight(Gui::FONT_SRC_CODE) + 3));
    EXPECT_EQ(drag.hotSpot, QPoint(drag.pixmapSize.width() / 2, drag.pixmapSize.height() / 2));
    EXPECT_FALSE(window->IsDragArmed());
    QTest::mouseRelease(Canvas(), Qt::LeftButton, Qt::NoModifier, far);
}

// The limit applies to each axis separately: 5, 5 is about 7 pixels away in a straight line and
// still counts as near, while 6, 0 is already outside. The last move goes back inside and must
// stop the timer that 0, -7 left running.
TEST_F(SourceWindowInputTest, NoTooltipWithinSixPixelsOfTheLastClick)
{
    const int row = ShowLine(52);
    const QPoint press = PointAt(row, 10);
    QTest::mouseClick(Canvas(), Qt::LeftButton, Qt::NoModifier, press);
    const struct
    {
        QPoint offset;
        bool timer;
    } moves[] = {{{5, 5}, false}, {{-5, 0}, false}, {{6, 0}, true}, {{0, -7}, true}, {{1, 1}, false}};
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << m.offset.x() << "," << m.offset.y());
        // Sent straight to the canvas, so no event loop runs the timer out before the check.
        const QPoint at = press + m.offset;
        QMouseEvent move(QEvent::MouseMove, at, Canvas()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(Canvas(), &move);
        EXPECT_EQ(window->IsTooltipTimerActive(), m.timer);
    }
}

TEST_F(SourceWindowInputTest, PreferencesReachTheEditorAndTheGutter)
{
    const struct
    {
        int id;
        int value;
        // Asks the widgets themselves, so a value that was stored but not applied fails. Hiding is
        // tested with isHidden, since isVisible would also be false if a parent were not shown.
        std::function<bool()> applied;
    } cases[] = {
        {PREF_SHOW_LINE_NUMBERS, 0, [this] { return !Editor()->IsShowingLineNumbers(); }},
        {PREF_SHOW_LINE_NUMBERS, 1, [this] { return Editor()->IsShowingLineNumbers(); }},
        {PREF_SHOW_SIDEBAR_SRC, 0, [this] { return window->GetSideBar()->isHidden(); }},
        {PREF_SHOW_SIDEBAR_SRC, 1, [this] { return window->GetSideBar()->isVisible(); }},
        {PREF_SHOW_SRC_CODE_PROFILE, 1,
         [this] {
             return window->GetSideBar()->IsShowingExecCounts() &&
                    window->actionSrcShowCodeProfile->isChecked();
         }},
        {PREF_SHOW_SRC_CODE_PROFILE, 0, [this] { return !window->GetSideBar()->IsShowingExecCounts(); }},
        {PREF_TAB_SPACING, 4, [this] { return Editor()->GetTabWidth() == 4; }},
        {PREF_TAB_SPACING, 2, [this] { return Editor()->GetTabWidth() == 2; }},
        {PREF_LOCK_HEADER_BAR, 0, [this] { return window->ui->frameHeaderBar->isHidden(); }},
        {PREF_LOCK_HEADER_BAR, 1, [this] { return window->ui->frameHeaderBar->isVisible(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << SYSVAR_GetInfo(c.id)->name << " " << c.value);
        window->SetPreference(c.id, c.value);
        EXPECT_TRUE(c.applied());
        // No case uses 0xFF, so a read that stores nothing cannot look like a match.
        U32 stored = 0xFF;
        SYSVAR_GetValue(SYSVAR_GetInfo(c.id), &stored);
        if (c.id != PREF_SHOW_SRC_CODE_PROFILE) {
            EXPECT_EQ(stored, U32(c.value));
        }
    }

    // The indentation of inline assembly reloads the file and keeps the view where it was.
    QApplication::processEvents();
    Editor()->UpdateScrollBars();
    const int row = ShowLine(52);
    const int top = window->ui->verticalScrollBar->value();
    window->SetPreference(PREF_INDENT_INLINE_ASSEMBLY, 0);
    EXPECT_EQ(window->ui->verticalScrollBar->value(), top);
    EXPECT_EQ(Editor()->GetLine(row).lineNumber, 52);
}

} // namespace
