// Edit.Find and File.Find in the program's main window with the demo program open: the modeless
// find dialog they make, Find Next into the source window, Find All into the dock "Find Results",
// and pictures of both.
#include "MainWindowSupport.h"

#include "gui/source/FindReplaceDialog.h"
#include "gui/source/FindResultsWindow.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>

namespace {

using namespace Action;

class MainWindowFindTest : public MainWindowCommandsTest
{
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        QSettings().remove(QStringLiteral("AppData/FindReplaceDialog"));
        OpenDemoWithSources();
        window->resize(1100, 700);
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Searching goes on beside a halted session, as it does for a user.
        ConnectHalted();
        source = window->GetSourceWindow();
        demo = ElfWrap::GetFilePath(ElfWrap::GetFileIndexByName(QStringLiteral("demo.c")));
        source->Open(demo);
    }
    void TearDown() override
    {
        for (CFindReplaceDialog* dialog : window->findChildren<CFindReplaceDialog*>())
            delete dialog;
        QSettings().remove(QStringLiteral("AppData/FindReplaceDialog"));
        TvFile::ClearFileFinder();
        MainWindowCommandsTest::TearDown();
    }
    CFindReplaceDialog* TheDialog()
    {
        const QList<CFindReplaceDialog*> dialogs = window->findChildren<CFindReplaceDialog*>();
        EXPECT_EQ(dialogs.size(), 1);
        return dialogs.value(0);
    }

    CSourceWindow* source = nullptr;
    QString demo;
};

TEST_F(MainWindowFindTest, FindCommandsMakeAModelessDialogOverTheirScope)
{
    const struct
    {
        int id;
        int lookIn;
    } cases[] = {{CMD_EditFind, CFindReplaceDialog::LOOK_IN_CURRENT_DOCUMENT},
                 {CMD_FileFind, CFindReplaceDialog::LOOK_IN_PROJECT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        source->Open(demo);
        EXPECT_EQ(Run(c.id, {QStringLiteral("g_counter")}), QString());
        QPointer<CFindReplaceDialog> dialog = TheDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
        EXPECT_EQ(dialog->GetLookIn(), c.lookIn);
        EXPECT_EQ(dialog->comboBoxFindWhat->currentText(), QStringLiteral("g_counter"));
        if (c.lookIn == CFindReplaceDialog::LOOK_IN_PROJECT)
            EXPECT_EQ(dialog->GetScopeFiles(), ElfWrap::GetFilePaths());
        else
            EXPECT_EQ(dialog->GetScopeFiles(), QStringList{demo});

        // Find Next shows the first match in the source window.
        source->CloseAll();
        QTest::mouseClick(dialog->buttonFindNext, Qt::LeftButton);
        CSourceEditor* editor = source->GetTextEditor();
        EXPECT_EQ(source->GetActiveFile().path, demo);
        EXPECT_EQ(editor->GetSelectedText(), QStringLiteral("g_counter"));
        EXPECT_EQ(editor->GetSelectionStart(), QPoint(18, editor->GetRowOfLine(15)));

        QTest::mouseClick(dialog->buttonClose, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return dialog.isNull(); }));
    }
}

TEST_F(MainWindowFindTest, FindAllFillsTheResultsDockAndShowsTheMatch)
{
    source->GetTextEditor()->SetCursorPos(0, source->GetTextEditor()->GetRowOfLine(54));
    EXPECT_EQ(Run(CMD_FileFind, {QStringLiteral("g_counter")}), QString());
    QPointer<CFindReplaceDialog> dialog = TheDialog();
    ASSERT_TRUE(dialog);
    QTest::mousePress(dialog->buttonFindOptions, Qt::LeftButton);
    QTest::mousePress(dialog->buttonResultOptions, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !dialog->GetSizeUpdateTimer()->isActive(); }));
    EXPECT_FALSE(SaveComposite(dialog, QStringLiteral("FindDialogWithOptions")).isEmpty());

    QTest::mouseClick(dialog->buttonFindAll, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return dialog.isNull(); }));
    CFindResultsWindow* results = window->findChild<CFindResultsWindow*>();
    ASSERT_NE(results, nullptr);
    QDockWidget* dock = window->findChild<QDockWidget*>(QStringLiteral("Find Results"));
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isVisible());
    const QTextDocument* text = results->GetTextEditor()->document();
    EXPECT_EQ(text->firstBlock().text(),
              QStringLiteral("Find all 'g_counter', Show filepaths, Current Project"));
    EXPECT_EQ(text->lastBlock().text(), QStringLiteral("Matching Lines: %1").arg(results->GetResultCount()));
    EXPECT_GE(results->GetResultCount(), 3);

    // Space on a result shows it in the source window.
    QTextBlock line54;
    for (QTextBlock b = text->begin(); b.isValid() && !line54.isValid(); b = b.next())
        if (b.text().startsWith(QStringLiteral("  ") + demo + QStringLiteral("(54)"))) line54 = b;
    ASSERT_TRUE(line54.isValid());
    source->CloseAll();
    // The pane's Space is a shortcut of the active window: the main window is activated again
    // after the dialog went, on a window-system event that a loaded machine delivers late.
    ASSERT_TRUE(WaitUntil([&] {
        if (QApplication::activeWindow() != window) window->activateWindow();
        results->GetTextEditor()->setFocus();
        return QApplication::activeWindow() == window &&
               QApplication::focusWidget() == results->GetTextEditor();
    }));
    results->GetTextEditor()->setTextCursor(QTextCursor(line54));
    QTest::keyClick(results->GetTextEditor(), Qt::Key_Space);
    CSourceEditor* editor = source->GetTextEditor();
    // The file is read in the background: the match is selected once it is shown.
    EXPECT_TRUE(WaitUntil([&] {
        return source->GetActiveFile().path == demo &&
               editor->GetSelectedText() == QStringLiteral("g_counter");
    })) << source->GetActiveFile().path.toStdString();
    EXPECT_EQ(source->GetActiveFile().path, demo);
    EXPECT_EQ(editor->GetSelectedText(), QStringLiteral("g_counter"));
    EXPECT_EQ(editor->GetSelectionStart().y(), editor->GetRowOfLine(54));
    // Wide enough to read the lines.
    window->resizeDocks({dock}, {560}, Qt::Horizontal);
    QCoreApplication::processEvents();
    EXPECT_FALSE(SaveComposite(nullptr, QStringLiteral("FindResultsAfterFindAll")).isEmpty());
}

} // namespace
