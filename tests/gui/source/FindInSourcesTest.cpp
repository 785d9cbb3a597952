// Find All over the -O0 fixture program's source files, and the results shown in the source
// window by Space and by a double click.
#include "gui/source/FindReplaceDialog.h"
#include "gui/source/FindResultsWindow.h"

#include "GuiTest.h"
#include "MainSourceTest.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

// Before each test, a project-wide Find All for "count" fills the results window, whose
// ItemSelected signal is wired to the source window's SelectTextIn. The tests then read the
// results as text blocks, or pick one by key or mouse and compare the file, selection and position
// the source window ends up with. Block numbers tie the helpers together: block 0 is the header,
// the results follow, and the last block is the footer. The connection is dropped before the base
// class tears down.
class FindInSourcesTest : public MainSourceTest
{
protected:
    void SetUp() override
    {
        MainSourceTest::SetUp();
        // Options stored by an earlier dialog could change the header and the matches, so the
        // group is emptied before the dialog below is built.
        QSettings().remove(QStringLiteral("AppData/FindReplaceDialog"));
        results = CFindResultsWindow::GetInstance();
        connect = QObject::connect(results, &CFindResultsWindow::ItemSelected, window,
                                   &CSourceWindow::SelectTextIn);
        CFindReplaceDialog dialog;
        dialog.SetProjectFiles(ElfWrap::GetFilePaths());
        dialog.SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT);
        dialog.SetFindWhatText(QStringLiteral("count"));
        dialog.FindAll();
        // The dialog is local to SetUp, so the search has to finish here; its output stays behind
        // in the results window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.IsFindAllRunning(); }, 60000));
    }
    void TearDown() override
    {
        QObject::disconnect(connect);
        results->hide();
        QSettings().remove(QStringLiteral("AppData/FindReplaceDialog"));
        MainSourceTest::TearDown();
    }
    QStringList Lines() const
    {
        QStringList lines;
        // Header and footer are kept, so an index in this list is also the block number that
        // MoveTo and PointOfBlock take.
        for (QTextBlock b = results->GetTextEditor()->document()->begin(); b.isValid(); b = b.next())
            lines << b.text();
        return lines;
    }
    // The block of the result line that starts with the text.
    int BlockOf(const QString& start) const
    {
        const QStringList lines = Lines();
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(start)) return i;
        return -1;
    }
    void MoveTo(int block)
    {
        results->GetTextEditor()->setTextCursor(
            QTextCursor(results->GetTextEditor()->document()->findBlockByNumber(block)));
    }
    // A point on the block, scrolled into view.
    QPoint PointOfBlock(int block) const
    {
        QTextCursor cursor(results->GetTextEditor()->document()->findBlockByNumber(block));
        // Borrows the text cursor to scroll, then puts it back so that measuring leaves the
        // position alone. cursorRect is in viewport coordinates and is therefore read after the
        // scrolling.
        QTextCursor saved = results->GetTextEditor()->textCursor();
        results->GetTextEditor()->setTextCursor(cursor);
        results->GetTextEditor()->ensureCursorVisible();
        results->GetTextEditor()->setTextCursor(saved);
        return results->GetTextEditor()->cursorRect(cursor).center() + QPoint(8, 0);
    }
    // The first click of a double click places the cursor.
    void DoubleClick(int block)
    {
        const QPoint point = PointOfBlock(block);
        QTest::mouseClick(results->GetTextEditor()->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(results->GetTextEditor()->viewport(), Qt::LeftButton, {}, point);
        EXPECT_EQ(results->GetTextEditor()->textCursor().blockNumber(), block);
    }
    void ExpectShown(const char* file, int line, int column)
    {
        EXPECT_EQ(window->GetActiveFile().path, CProgramScope::PathOf(file));
        EXPECT_EQ(Editor()->GetSelectedText(), QStringLiteral("count"));
        EXPECT_EQ(Editor()->GetSelectionStart(), QPoint(column, Editor()->GetRowOfLine(line)));
    }

    CFindResultsWindow* results = nullptr;
    QMetaObject::Connection connect;
};

TEST_F(FindInSourcesTest, HeaderResultsAndFooter)
{
    const QStringList lines = Lines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), QStringLiteral("Find all 'count', Show filepaths, Current Project"));
    const int count = results->GetResultCount();
    EXPECT_EQ(lines.size(), count + 2);
    EXPECT_EQ(lines.last(), QStringLiteral("Matching Lines: %1").arg(count));
    const QString main = CProgramScope::PathOf("main.c");
    const QString util = CProgramScope::PathOf("util.c");
    // This check and the next also back the order check at the end: a missing main.c would make
    // BlockOf return -1, which is less than any block number.
    EXPECT_TRUE(
        lines.contains(QStringLiteral("  ") + main +
                       QStringLiteral("(8): static int count; /* same name as a static in util.c */")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  ") + util + QStringLiteral("(22):     count++;")));
    // main.c's lines come before util.c's, as the project lists them.
    EXPECT_LT(BlockOf(QStringLiteral("  ") + main), BlockOf(QStringLiteral("  ") + util));
}

TEST_F(FindInSourcesTest, SpaceAndDoubleClickShowTheMatch)
{
    results->resize(700, 300);
    results->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(results));
    QApplication::setActiveWindow(results);
    results->GetTextEditor()->setFocus();

    const int utilLine =
        BlockOf(QStringLiteral("  ") + CProgramScope::PathOf("util.c") + QStringLiteral("(22)"));
    // Rules out -1 for a missing line as well as block 0, the header.
    ASSERT_GT(utilLine, 0);
    MoveTo(utilLine);
    QTest::keyClick(results->GetTextEditor(), Qt::Key_Space);
    ExpectShown("util.c", 22, 4);

    const int mainLine =
        BlockOf(QStringLiteral("  ") + CProgramScope::PathOf("main.c") + QStringLiteral("(43)"));
    ASSERT_GT(mainLine, 0);
    DoubleClick(mainLine);
    ExpectShown("main.c", 43, 4);
    // By default a double click in a QPlainTextEdit selects the word under it; here no selection
    // may remain.
    EXPECT_FALSE(results->GetTextEditor()->textCursor().hasSelection());

    // Header and footer select nothing.
    QSignalSpy selected(results, &CFindResultsWindow::ItemSelected);
    for (const int block : {0, int(Lines().size()) - 1}) {
        MoveTo(block);
        QTest::keyClick(results->GetTextEditor(), Qt::Key_Space);
        DoubleClick(block);
    }
    EXPECT_EQ(selected.count(), 0);
    ExpectShown("main.c", 43, 4);
}

} // namespace
