// The find results pane: result i in block i + 1, the lines it shows, the highlight of the line
// under the text cursor, Show in Editor and its double click, and the context menu.
#include "gui/source/FindResultsWindow.h"

#include "GuiTest.h"
#include "ScriptedPrompter.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh fixture object, so no lines, results or cursor position carry over from
// one test to the next.
class FindResultsWindowTest : public testing::Test
{
protected:
    // The mouse tests take their points from the editor's layout, so the window is given a fixed
    // size and must be on screen first. A failed ASSERT here skips the test body.
    void SetUp() override
    {
        window = std::make_unique<CFindResultsWindow>();
        window->resize(500, 200);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // A header, three results in two files and the footer.
    void Fill(bool showFilePaths)
    {
        window->SetShowFilePaths(showFilePaths);
        // This line takes block 0, so the three results land in blocks 1 to 3 and the footer in
        // block 4. The text is fixed: it reads "Show filepaths" even when showFilePaths is false.
        window->AppendLine(QStringLiteral("Find all 'count', Show filepaths, Current Project"));
        // After the path come the line, the zero-based column and the length of the match: "count"
        // starts at offset 4 of "int count = 0;" and is 5 characters long.
        window->AddResult(QStringLiteral("/src/app/main.c"), 12, 4, 5, QStringLiteral("int count = 0;"));
        // In this text "count" starts at offset 13, but the result carries column 16. The tests
        // expect 16 back, so the pane has to pass on the stored column and not work one out from
        // the line it shows.
        window->AddResult(QStringLiteral("/src/app/main.c"), 30, 16, 5,
                          QStringLiteral("printf(\"%d\", count);"));
        window->AddResult(QStringLiteral("/src/lib/util.c"), 7, 11, 5, QStringLiteral("static int count;"));
        window->AppendLine(QStringLiteral("Matching Lines: 3"));
    }
    QPlainTextEdit* Editor() const { return window->GetTextEditor(); }
    // A number past the last block gives an invalid block, whose text is empty, so a missing line
    // fails a comparison instead of crashing.
    QString Block(int number) const { return Editor()->document()->findBlockByNumber(number).text(); }
    // Puts the text cursor three characters into the block. The line must hold at least three
    // characters, since a step to the right at the end of a block goes on into the next one.
    void MoveTo(int block)
    {
        QTextCursor cursor(Editor()->document()->findBlockByNumber(block));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
        Editor()->setTextCursor(cursor);
    }
    // Uses a cursor of its own, so asking for a point leaves the editor's cursor where it is. The
    // rectangle is in viewport coordinates, which is why the tests send their mouse events to
    // viewport() and not to the editor.
    QPoint PointOfBlock(int block) const
    {
        QTextCursor cursor(Editor()->document()->findBlockByNumber(block));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
        return Editor()->cursorRect(cursor).center();
    }

    std::unique_ptr<CFindResultsWindow> window;
};

TEST_F(FindResultsWindowTest, BlocksMapToResultsByNumber)
{
    Fill(true);
    QSignalSpy selected(window.get(), &CFindResultsWindow::ItemSelected);
    // Blocks 3 and 2 come in reverse order, so the current result has to follow the cursor upwards
    // too. The footer comes last, to check that the highlight of block 2 is taken away again.
    const struct
    {
        int block;
        int result; // -1: the header or the footer
    } cases[] = {{0, -1}, {1, 0}, {3, 2}, {2, 1}, {4, -1}};
    // Indexed by result, not by block: the cursor in block 3 gives result 2, the match in util.c.
    const QVariantList expected[] = {
        {QStringLiteral("/src/app/main.c"), 12, 4, 5},
        {QStringLiteral("/src/app/main.c"), 30, 16, 5},
        {QStringLiteral("/src/lib/util.c"), 7, 11, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        MoveTo(c.block);
        EXPECT_EQ(window->GetCurrentResult(), c.result);
        EXPECT_EQ(window->actionFindResultsShow->isEnabled(), c.result >= 0);
        EXPECT_EQ(Editor()->extraSelections().size(), c.result >= 0 ? 1 : 0);
        selected.clear();
        window->actionFindResultsShow->trigger();
        window->ShowItem(); // also off the result lines, where the action is disabled
        if (c.result < 0) {
            EXPECT_EQ(selected.count(), 0);
        } else {
            // One signal comes from the action and one from the direct call. The count is asserted
            // because first() needs a non-empty list.
            ASSERT_EQ(selected.count(), 2);
            EXPECT_EQ(selected.first(), expected[c.result]);
        }
    }
}

TEST_F(FindResultsWindowTest, ResultLinesWithAndWithoutPaths)
{
    for (const bool paths : {true, false}) {
        SCOPED_TRACE(paths);
        window->Clear();
        Fill(paths);
        // The second round would find more than 5 blocks if Clear left any of the first round's
        // lines behind.
        EXPECT_EQ(Editor()->document()->blockCount(), 5);
        EXPECT_EQ(Block(0), QStringLiteral("Find all 'count', Show filepaths, Current Project"));
        EXPECT_EQ(Block(1), paths ? QStringLiteral("  /src/app/main.c(12): int count = 0;")
                                  : QStringLiteral("  main.c(12): int count = 0;"));
        // The quotes go from the pane, not from the match's place in its file.
        EXPECT_EQ(Block(2), paths ? QStringLiteral("  /src/app/main.c(30): printf(%d, count);")
                                  : QStringLiteral("  main.c(30): printf(%d, count);"));
        EXPECT_EQ(Block(4), QStringLiteral("Matching Lines: 3"));
    }
    QSignalSpy selected(window.get(), &CFindResultsWindow::ItemSelected);
    MoveTo(2);
    window->ShowItem();
    ASSERT_EQ(selected.count(), 1);
    // Two quotes before "count" are missing from the line shown, yet the column stays 16 and the
    // length 5, as they were added.
    EXPECT_EQ(selected.first().at(2).toInt(), 16);
    EXPECT_EQ(selected.first().at(3).toInt(), 5);
}

TEST_F(FindResultsWindowTest, ALineBreakInsideALineKeepsTheBlocksAligned)
{
    window->AppendLine(QStringLiteral("header"));
    // A carriage return or U+2029 put into the document as it is starts a new block: this result
    // would fill blocks 1 to 3 and push "b.c" to block 4. The letters after the hex escapes must
    // not be hex digits, or they would become part of the escape.
    window->AddResult(QStringLiteral("a.c"), 1, 0, 1, QStringLiteral("x\ry\x2029z\x2028w"));
    window->AddResult(QStringLiteral("b.c"), 2, 0, 1, QStringLiteral("second"));
    EXPECT_EQ(Editor()->document()->blockCount(), 3);
    QSignalSpy selected(window.get(), &CFindResultsWindow::ItemSelected);
    // Block 2 has to give result 1, the second file, although the result before it held line
    // breaks.
    MoveTo(2);
    window->ShowItem();
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().at(0).toString(), QStringLiteral("b.c"));
}

TEST_F(FindResultsWindowTest, DoubleClickShowsAResultWithoutSelectingAWord)
{
    Fill(false);
    QSignalSpy selected(window.get(), &CFindResultsWindow::ItemSelected);
    // The header and the footer are clicked as well: they show nothing, but the editor's usual
    // selection of a word has to be held back there too.
    for (const int block : {0, 2, 4}) {
        SCOPED_TRACE(block);
        selected.clear();
        QTest::mouseClick(Editor()->viewport(), Qt::LeftButton, {}, PointOfBlock(block));
        QTest::mouseDClick(Editor()->viewport(), Qt::LeftButton, {}, PointOfBlock(block));
        EXPECT_FALSE(Editor()->textCursor().hasSelection());
        // The count covers the click and the double click together, so a result is shown once for
        // the whole gesture.
        EXPECT_EQ(selected.count(), block == 2 ? 1 : 0);
    }
}

TEST_F(FindResultsWindowTest, RightClickMovesTheHighlightUnlessTextIsSelected)
{
    Fill(false);
    // Starting on result 0 makes the move visible: the right click in block 3 has to change the
    // current result to 2.
    MoveTo(1);
    QTest::mousePress(Editor()->viewport(), Qt::RightButton, {}, PointOfBlock(3));
    QTest::mouseRelease(Editor()->viewport(), Qt::RightButton, {}, PointOfBlock(3));
    EXPECT_EQ(window->GetCurrentResult(), 2);

    QTextCursor selection(Editor()->document()->findBlockByNumber(1));
    // The anchor stays at the start of block 1 and the cursor goes to its end, so the current
    // result is 0. A right click that moved the cursor to block 3 would lose the selection and
    // give 2.
    selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    Editor()->setTextCursor(selection);
    QTest::mousePress(Editor()->viewport(), Qt::RightButton, {}, PointOfBlock(3));
    QTest::mouseRelease(Editor()->viewport(), Qt::RightButton, {}, PointOfBlock(3));
    EXPECT_EQ(window->GetCurrentResult(), 0);
    EXPECT_TRUE(Editor()->textCursor().hasSelection());
}

TEST_F(FindResultsWindowTest, LosingTheFocusDropsOnlyTheHighlight)
{
    Fill(true);
    MoveTo(2);
    ASSERT_EQ(Editor()->extraSelections().size(), 1);
    // Called directly, so only the pane's reaction to the loss of focus is tested. The text cursor
    // does not move, which is why result 1 stays current and its action enabled.
    window->OnFocusChanged(false);
    EXPECT_TRUE(Editor()->extraSelections().isEmpty());
    EXPECT_EQ(window->GetCurrentResult(), 1);
    QSignalSpy selected(window.get(), &CFindResultsWindow::ItemSelected);
    ASSERT_TRUE(window->actionFindResultsShow->isEnabled());
    window->actionFindResultsShow->trigger();
    EXPECT_EQ(selected.count(), 1);
    // Back in the pane, Space shows the same result; the highlight waits for a cursor move.
    QApplication::setActiveWindow(window.get());
    Editor()->setFocus();
    QTest::keyClick(Editor(), Qt::Key_Space);
    // The spy was not cleared, so this is the action's signal plus the one from Space.
    EXPECT_EQ(selected.count(), 2);
    EXPECT_TRUE(Editor()->extraSelections().isEmpty());
}

TEST_F(FindResultsWindowTest, SpaceStaysWithTheWindowThatHasTheFocus)
{
    // A neighbour with its own Space, as the source files window has.
    QWidget host;
    QVBoxLayout* layout = new QVBoxLayout(&host);
    QListWidget* neighbour = new QListWidget(&host);
    QAction* open = new QAction(neighbour);
    open->setShortcut(QKeySequence(Qt::Key_Space));
    // This shortcut works only while the focus is in the list or one of its children, so the two
    // Space keys can share one top-level window.
    open->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    neighbour->addAction(open);
    QSignalSpy opened(open, &QAction::triggered);
    layout->addWidget(neighbour);
    // The layout makes host the parent of the window, which the fixture's unique_ptr still owns.
    layout->addWidget(window.get());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QApplication::setActiveWindow(&host);
    Fill(true);
    MoveTo(1);
    // With the action enabled, a Space that stays with the neighbour is due to the focus and not
    // to a disabled action.
    ASSERT_TRUE(window->actionFindResultsShow->isEnabled());
    QSignalSpy selected(window.get(), &CFindResultsWindow::ItemSelected);

    neighbour->setFocus();
    QTest::keyClick(neighbour, Qt::Key_Space);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(selected.count(), 0);
    Editor()->setFocus();
    QTest::keyClick(Editor(), Qt::Key_Space);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(selected.count(), 1);
    layout->removeWidget(window.get());
    // host is destroyed before the fixture and deletes its children. Without this the window would
    // be deleted there and then again by the unique_ptr.
    window->setParent(nullptr);
}

TEST_F(FindResultsWindowTest, ContextMenuInsertsShowAndClear)
{
    Fill(true);
    MoveTo(1);
    // The choice has to be scripted before the menu opens. The single signal at the end shows that
    // the chosen entry ran for the result under the cursor.
    CScriptedPrompter::Get().ExpectMenu(QStringLiteral("Show in Editor"));
    QSignalSpy selected(window.get(), &CFindResultsWindow::ItemSelected);
    window->ShowContextMenu(window->rect().center());
    const QStringList entries = CScriptedPrompter::Get().lastMenuEntries;
    // The editor's own entries: Copy, a separator, Select All.
    ASSERT_EQ(entries.size(), 5) << entries.join(", ").toStdString();
    // Entries are compared by their beginnings, so text that follows a name does not matter.
    EXPECT_TRUE(entries.at(0).startsWith(QStringLiteral("Copy")));
    EXPECT_TRUE(entries.at(1).startsWith(QStringLiteral("Show in Editor")));
    EXPECT_TRUE(entries.at(3).startsWith(QStringLiteral("Select All")));
    EXPECT_TRUE(entries.at(4).startsWith(QStringLiteral("Clear")));
    EXPECT_EQ(selected.count(), 1);
}

TEST_F(FindResultsWindowTest, ClearEmptiesThePane)
{
    EXPECT_TRUE(window->IsEmpty());
    EXPECT_EQ(window->GetEmptyWindowText(CWindow::STATE_NOT_CONNECTED), QStringLiteral("No find results"));
    EXPECT_EQ(window->GetEmptyWindowText(CWindow::STATE_RUNNING), QStringLiteral("No find results"));
    Fill(true);
    EXPECT_FALSE(window->IsEmpty());
    // The stored results have to go along with the text: any left over would shift the results of
    // the next search against their blocks.
    window->Clear();
    EXPECT_TRUE(window->IsEmpty());
    EXPECT_EQ(window->GetResultCount(), 0);
    EXPECT_EQ(window->GetCurrentResult(), -1);
    EXPECT_FALSE(window->IsClearOnHide());
    EXPECT_FALSE(window->IsClearOnDisconnect());
}

} // namespace
