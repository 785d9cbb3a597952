// The find dialog over temporary files: Find Next across the scope's files with its restart and
// wrap, the patterns, Find All into the results window (also cancelled on a worker), the option
// frames and the settings.
#include "gui/source/FindReplaceDialog.h"
#include "gui/source/FindAllRun.h"
#include "gui/source/FindResultsWindow.h"

#include "GuiTest.h"
#include "files/TvFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Drives the find dialog over small files in a temporary directory and checks what it reports: the
// MatchFound signal for Find Next, and the text and ItemSelected places of the results window for
// Find All. The dialog keeps its history and options in the settings group named here, which the
// fixture empties before and after each test so that a new dialog starts from its defaults. Most
// tests write files, build a dialog over them, set options and text, run the search and compare.
// Find All works in the background, so those tests spin the event loop until it has stopped or the
// dialog has deleted itself. Lines count from 1 and columns from 0 in the places compared.
const QString kGroup = QStringLiteral("AppData/FindReplaceDialog");

// Supplies the temporary files, the dialog and readers for the results window. The window comes
// from GetInstance, so SetUp clears what an earlier test may have left in it.
class FindReplaceDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QSettings().remove(kGroup);
        ASSERT_TRUE(dir.isValid());
        results = CFindResultsWindow::GetInstance();
        results->Clear();
    }
    void TearDown() override { QSettings().remove(kGroup); }
    // The files with the contents given, nullptr for a path that does not exist.
    QStringList MakeFiles(std::initializer_list<const char*> contents)
    {
        QStringList paths;
        for (const char* content : contents) {
            // Names go by position, f0.c, f1.c and so on, so a second call in the same test writes
            // over the files of the first.
            const QString path = dir.filePath(QStringLiteral("f%1.c").arg(paths.size()));
            if (content) TvFile::WriteTextFile(path, QString::fromUtf8(content));
            paths << path;
        }
        return paths;
    }
    // A dialog over the files in the scope.
    std::unique_ptr<CFindReplaceDialog> MakeDialog(const QStringList& files, int lookIn)
    {
        // The same list serves the three scopes, and lookIn picks one: 0 is the current document,
        // here the first file, 1 the open documents and 2 the project. For an empty list, value(0)
        // gives an empty path instead of failing.
        auto dialog = std::make_unique<CFindReplaceDialog>();
        dialog->SetDocuments(files.value(0));
        dialog->SetOpenDocuments(files);
        dialog->SetProjectFiles(files);
        dialog->SetLookIn(lookIn);
        return dialog;
    }
    // Runs Find All to its end; the dialog then closes.
    void RunFindAll(CFindReplaceDialog* dialog)
    {
        dialog->FindAll();
        // The wait keeps the event loop running while the search works. A failed ASSERT leaves
        // only this helper, and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->IsFindAllRunning(); }, 60000));
    }
    QStringList ResultLines() const
    {
        QStringList lines;
        for (QTextBlock b = results->GetTextEditor()->document()->begin(); b.isValid(); b = b.next())
            lines << b.text();
        return lines;
    }
    // The emitted place of each result.
    QList<QVariantList> Results() const
    {
        // Gets the places through the signal instead of parsing the text: the cursor is put on
        // each result in turn and ShowItem emits its path, line, column and length. Result i is in
        // block i + 1 because block 0 is the header. The text cursor is left on the last result.
        QSignalSpy selected(results, &CFindResultsWindow::ItemSelected);
        for (int i = 0; i < results->GetResultCount(); ++i) {
            results->GetTextEditor()->setTextCursor(
                QTextCursor(results->GetTextEditor()->document()->findBlockByNumber(i + 1)));
            results->ShowItem();
        }
        return QList<QVariantList>(selected.begin(), selected.end());
    }

    QTemporaryDir dir;
    CFindResultsWindow* results = nullptr;
};

// The tables fill this by position: {false, true, true} is whole word with patterns, and {} turns
// the three options off.
struct Options
{
    bool matchCase = false;
    bool wholeWord = false;
    bool pattern = false;
};

// Writes the three boxes whatever their state, so a case does not depend on the dialog's defaults.
void SetOptions(CFindReplaceDialog* dialog, Options options)
{
    dialog->checkBoxMatchCase->setChecked(options.matchCase);
    dialog->checkBoxMatchWholeWord->setChecked(options.wholeWord);
    dialog->checkBoxUseRegexp->setChecked(options.pattern);
}

TEST_F(FindReplaceDialogTest, FindNextStepsThroughTheScope)
{
    // A press changes "case" (match case on), "text:..." (a new find-what text) or nothing, then
    // finds in file `file` at line, column and length; file -1 finds nothing.
    struct Press
    {
        const char* change;
        int file, line, column, length;
    };
    const struct
    {
        const char* what;
        std::initializer_list<const char*> files;
        int lookIn;
        const char* text;
        Options options;
        std::vector<Press> presses;
    } cases[] = {
        {"one match is found again after one empty press",
         {"int a;\nint count;\n"},
         0,
         "count",
         {},
         {{"", 0, 2, 4, 5}, {"", -1, 0, 0, 0}, {"", 0, 2, 4, 5}}},
        {"match case changed between presses continues",
         {"count Count count\n"},
         0,
         "count",
         {},
         {{"", 0, 1, 0, 5}, {"case", 0, 1, 12, 5}}},
        {"a new find-what text starts over",
         {"abc count abc count\n"},
         0,
         "count",
         {},
         {{"", 0, 1, 4, 5}, {"", 0, 1, 14, 5}, {"text:abc", 0, 1, 0, 3}}},
        {"whole word with patterns: Find Next applies it",
         {"counter count\n"},
         0,
         "c?unt",
         {false, true, true},
         {{"", 0, 1, 8, 5}}},
        {"a star is literal without patterns",
         {"axb a*b\n"},
         0,
         "a*b",
         {},
         {{"", 0, 1, 4, 3}, {"", -1, 0, 0, 0}}},
        {"a star is any sequence with patterns",
         {"axxb\n"},
         0,
         "a*b",
         {false, false, true},
         {{"", 0, 1, 0, 4}}},
        {"across the project's files and round again",
         {"none\n", "x count\n", "count\n"},
         2,
         "count",
         {},
         {{"", 1, 1, 2, 5}, {"", 2, 1, 0, 5}, {"", 1, 1, 2, 5}}},
        {"a missing file searches as empty",
         {nullptr, "count\n"},
         1,
         "count",
         {},
         {{"", 1, 1, 0, 5}, {"", -1, 0, 0, 0}, {"", 1, 1, 0, 5}}},
        {"an empty match is stepped over",
         {"\nab\n"},
         0,
         "*",
         {false, false, true},
         {{"", 0, 2, 0, 2}, {"", -1, 0, 0, 0}, {"", 0, 2, 0, 2}}},
        {"an empty text finds nothing", {"abc\n"}, 0, "", {}, {{"", -1, 0, 0, 0}}},
        {"an empty scope finds nothing", {}, 1, "abc", {}, {{"", -1, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList files = MakeFiles(c.files);
        // A new dialog for each case, so no search position carries over from the case before.
        auto dialog = MakeDialog(files, c.lookIn);
        SetOptions(dialog.get(), c.options);
        dialog->comboBoxFindWhat->lineEdit()->setText(QString::fromUtf8(c.text));
        QSignalSpy found(dialog.get(), &CFindReplaceDialog::MatchFound);
        for (size_t i = 0; i < c.presses.size(); ++i) {
            SCOPED_TRACE(i);
            const Press& press = c.presses[i];
            const QString change = QString::fromUtf8(press.change);
            // Changing the option keeps the position. In "count Count count" the first press finds
            // column 0; with match case on, the next one passes "Count" at column 6 and finds
            // column 12.
            if (change == QLatin1String("case")) dialog->checkBoxMatchCase->setChecked(true);
            // mid(5) drops the "text:" prefix. New text restarts the search: after "count" at
            // column 14 of "abc count abc count", "abc" is found at column 0.
            if (change.startsWith(QLatin1String("text:")))
                dialog->comboBoxFindWhat->lineEdit()->setText(change.mid(5));
            // Emptied before the press, so the counts below belong to this press alone.
            found.clear();
            QTest::mouseClick(dialog->buttonFindNext, Qt::LeftButton);
            if (press.file < 0) {
                EXPECT_EQ(found.count(), 0);
                continue;
            }
            ASSERT_EQ(found.count(), 1);
            // The signal carries path, line, column and length, in that order.
            EXPECT_EQ(found.first(),
                      (QVariantList{files.value(press.file), press.line, press.column, press.length}));
        }
    }
}

// Checks the translation alone, without a dialog. Characters special to regular expressions but
// not to wildcards have to come out escaped: "a.c" skips "abc" and matches at column 4 of "abc
// a.c", and "(x)+" matches only itself. In "[]x]1" the first bracket after the opening one belongs
// to the list.
TEST_F(FindReplaceDialogTest, WildcardsBecomeUnanchoredPatterns)
{
    const struct
    {
        const char* wildcard;
        const char* text;
        int column; // of the first match, -1 for none
        int length;
    } cases[] = {
        {"a*c", "xxabbbc", 2, 5},
        {"a?c", "abc adc", 0, 3},
        {"a?c", "ac", -1, 0},
        {"[bc]at", "a cat", 2, 3},
        {"[!bc]at", "cat hat", 4, 3},
        {"[^bc]at", "cat hat", 4, 3},
        {"[a-c]9", "d9 b9", 3, 2},
        {"[]x]1", "]1", 0, 2},
        {"\\*x", "ab*x", 2, 2},
        {"\\[x", "[x", 0, 2},
        {"a[b", "a[b", 0, 3},              // an unclosed list is literal
        {"src/*.c", "/src/main.c", 1, 10}, // no path rules, not anchored
        {"a.c", "abc a.c", 4, 3},
        {"(x)+", "(x)+", 0, 4},
        {"[\\]]", "]", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wildcard);
        const QRegularExpression pattern(CFindReplaceDialog::WildcardToRegExp(QString::fromUtf8(c.wildcard)));
        ASSERT_TRUE(pattern.isValid()) << pattern.pattern().toStdString();
        QRegularExpressionMatch match;
        EXPECT_EQ(QString::fromUtf8(c.text).indexOf(pattern, 0, &match), c.column);
        // Without a match there is no captured length to compare.
        if (c.column >= 0) {
            EXPECT_EQ(match.capturedLength(), c.length);
        }
    }
}

// Covers what counts as a result: a line gives one at its first match, so "a count count" yields
// only column 2. Whole word combined with patterns differs from Find Next: here "c?unt" matches
// "counter" at column 0, whereas Find Next on "counter count" goes to column 8.
TEST_F(FindReplaceDialogTest, FindAllWritesOneResultPerMatchingLine)
{
    const struct
    {
        const char* what;
        const char* content;
        const char* text;
        Options options;
        QList<QVariantList> places; // line, column, length
    } cases[] = {
        {"two matches on a line give one result at the first", "a count count\n", "count", {}, {{1, 2, 5}}},
        {"a last line without a line feed counts", "x\ncount", "count", {}, {{2, 0, 5}}},
        {"whole word with patterns: Find All ignores it",
         "counter\n",
         "c?unt",
         {false, true, true},
         {{1, 0, 5}}},
        {"whole word without patterns", "counter count\n", "count", {false, true, false}, {{1, 8, 5}}},
        {"a literal star", "axb\na*b\n", "a*b", {}, {{2, 0, 3}}},
        {"a star with patterns", "axb\na*b\n", "a*b", {false, false, true}, {{1, 0, 3}, {2, 0, 3}}},
        {"match case", "Count\ncount\n", "count", {true, false, false}, {{2, 0, 5}}},
        {"carriage returns end lines", "count\r\nx count\r\n", "count", {}, {{1, 0, 5}, {2, 2, 5}}},
        {"an empty text finds nothing", "abc\n", "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList files = MakeFiles({c.content});
        auto dialog = MakeDialog(files, 0);
        SetOptions(dialog.get(), c.options);
        dialog->comboBoxFindWhat->lineEdit()->setText(QString::fromUtf8(c.text));
        RunFindAll(dialog.get());
        // The table leaves out the path, which is known only at run time, so it is put in front of
        // each place here.
        QList<QVariantList> expected;
        for (const QVariantList& place : c.places)
            expected.append(QVariantList{files[0]} + place);
        // The window is not cleared between cases, so this also requires each run to replace the
        // results of the one before.
        EXPECT_EQ(Results(), expected);
        EXPECT_EQ(ResultLines().last(), QStringLiteral("Matching Lines: %1").arg(c.places.size()));
        // A line from a file with "\r\n" endings must reach the window without its carriage
        // return.
        EXPECT_FALSE(ResultLines().join('\n').contains('\r'));
    }
}

// The header lists the options that are on, in a fixed order, and ends with the scope. The third
// file is never written, so the wider scopes also have a path with nothing to read.
TEST_F(FindReplaceDialogTest, FindAllHeaderNamesTheOptionsAndTheScope)
{
    const QStringList files = MakeFiles({"abc\n", "abc abc\n", nullptr});
    const struct
    {
        Options options;
        bool paths;
        int lookIn;
        const char* header;
        // Null stands for a first result with the full path, which cannot be written in the table
        // because the directory is temporary.
        const char* first;
    } cases[] = {
        {{true, false, false},
         true,
         2,
         "Find all 'abc', Match Case, Show filepaths, Current Project",
         nullptr},
        {{false, true, true},
         false,
         1,
         "Find all 'abc', Whole Word, Use Regexp, All Open Documents",
         "  f0.c(1): abc"},
        {{}, false, 0, "Find all 'abc', Current Document", "  f0.c(1): abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        // With WA_DeleteOnClose the dialog deletes itself, so ownership is released from the
        // unique_ptr to avoid a second deletion. The QPointer turns null when that happens, which
        // is what the wait below looks for.
        QPointer<CFindReplaceDialog> dialog = MakeDialog(files, c.lookIn).release();
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        SetOptions(dialog, c.options);
        dialog->checkBoxShowFilePaths->setChecked(c.paths);
        dialog->comboBoxFindWhat->lineEdit()->setText(QStringLiteral("abc"));
        QTest::mouseClick(dialog->buttonFindAll, Qt::LeftButton);
        // The dialog closes and deletes itself at the end.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 60000));
        const QStringList lines = ResultLines();
        EXPECT_EQ(lines.first(), QString::fromUtf8(c.header));
        // The current document is f0.c with one matching line. The other scopes add f1.c, where
        // "abc abc" is still one line, and f2.c, which adds nothing.
        const int count = c.lookIn == 0 ? 1 : 2;
        EXPECT_EQ(lines.size(), count + 2);
        EXPECT_EQ(lines.last(), QStringLiteral("Matching Lines: %1").arg(count));
        EXPECT_EQ(lines.at(1),
                  c.first ? QString::fromUtf8(c.first) : QStringLiteral("  ") + files[0] + "(1): abc");
        // The override cursor is application-wide, so one left set would outlast the dialog.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(FindReplaceDialogTest, ClosingCancelsFindAllWithPartialResults)
{
    // Many files, each matching once; the run is cancelled after the first results arrived.
    QStringList files;
    // Enough files that the search should still be running when the first results arrive.
    for (int i = 0; i < 2000; ++i) {
        files << dir.filePath(QStringLiteral("g%1.c").arg(i));
        TvFile::WriteTextFile(files.last(), QStringLiteral("int count%1;\n").arg(i));
    }
    for (const char* how : {"Close", "Escape"}) {
        SCOPED_TRACE(how);
        QPointer<CFindReplaceDialog> dialog = MakeDialog(files, 2).release();
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        dialog->comboBoxFindWhat->lineEdit()->setText(QStringLiteral("count"));
        dialog->FindAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return results->GetResultCount() > 0; }, 60000));
        // If the run had already ended, closing would cancel nothing and the checks below would
        // prove nothing.
        ASSERT_TRUE(dialog->IsFindAllRunning());
        if (QLatin1String(how) == QLatin1String("Close"))
            QTest::mouseClick(dialog->buttonClose, Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        // The worker is joined by now; only the deletion is still to come.
        EXPECT_TRUE(dialog.isNull() || !dialog->IsFindAllRunning());
        // Each file matches once, so the count is also the number of files reported. With count
        // results, the last one must come from files[count - 1]; a skipped file would shift it to
        // a later path.
        const int count = results->GetResultCount();
        EXPECT_GT(count, 0);
        EXPECT_LT(count, 2000);
        const QStringList lines = ResultLines();
        // Header, results, the cancel notice and the footer: three lines more than the results,
        // with the notice at index count + 1.
        ASSERT_EQ(lines.size(), count + 3);
        EXPECT_EQ(lines.at(count + 1), QStringLiteral("Search cancelled"));
        EXPECT_EQ(lines.at(count + 2), QStringLiteral("Matching Lines: %1").arg(count));
        // Appended in list order.
        EXPECT_EQ(Results().last().first().toString(), files[count - 1]);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Waits out the pending deletion so that the next round starts with the old dialog gone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 60000));
    }
}

// Tests the background run without a dialog. The limit of 3 holds back the worker, not the caller:
// Take asks for up to 100 files yet may get at most 3 at a time, so 40 files need at least 14
// calls that return something.
TEST_F(FindReplaceDialogTest, FindAllRunsAheadByABoundedNumberOfFiles)
{
    QStringList files;
    for (int i = 0; i < 40; ++i) {
        files << dir.filePath(QStringLiteral("h%1.c").arg(i));
        TvFile::WriteTextFile(files.last(), QStringLiteral("x\ny\n"));
    }
    CFindAllRun run(files, QRegularExpression(QStringLiteral("y")), 3);
    bool done = false;
    int taken = 0;
    // Nothing is taken until the worker has filled its queue and waits.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Take reports through done when the run is over, and that ends the wait. Until then
            // the predicate is called again and again, so a call that returns nothing does no
            // harm.
            const QList<CFindAllRun::FileMatches> batch = run.Take(100, &done);
            for (int i = 0; i < batch.size(); ++i)
                EXPECT_EQ(batch[i].path, files[taken + i]);
            // EXPECT is used because ASSERT returns void and would not compile in a lambda that
            // returns bool.
            EXPECT_LE(batch.size(), 3);
            // Advanced only after the batch is compared, since taken + i is the index of the file
            // expected next.
            taken += int(batch.size());
            return done;
        },
        60000));
    // A batch may be short, but no file may be lost between them.
    EXPECT_EQ(taken, 40);
}

// The file disappears after the dialog has been given its path, so the search meets a listed path
// that cannot be read. It has to carry on to f2.c and report the two files that remain.
TEST_F(FindReplaceDialogTest, DeletedFileSearchesAsEmpty)
{
    const QStringList files = MakeFiles({"count\n", "count\n", "count\n"});
    auto dialog = MakeDialog(files, 2);
    dialog->comboBoxFindWhat->lineEdit()->setText(QStringLiteral("count"));
    ASSERT_TRUE(QFile::remove(files[1]));
    RunFindAll(dialog.get());
    const QList<QVariantList> found = Results();
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].first().toString(), files[0]);
    EXPECT_EQ(found[1].first().toString(), files[2]);
}

// Three stages, each in its own scope so that its object is destroyed before the next is built: a
// history with a duplicate is stored, a first dialog reads and changes it, and a second dialog
// must show those changes.
TEST_F(FindReplaceDialogTest, SettingsSurviveANewDialogWithoutDuplicates)
{
    {
        QSettings settings;
        settings.setValue(kGroup + QStringLiteral("/SearchHistory"),
                          QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")});
    }
    {
        CFindReplaceDialog dialog;
        // The stored b, a, b loads as b, a: the repeated text keeps its first place.
        ASSERT_EQ(dialog.comboBoxFindWhat->count(), 2);
        EXPECT_EQ(dialog.comboBoxFindWhat->itemText(0), QStringLiteral("b"));
        EXPECT_EQ(dialog.comboBoxFindWhat->itemText(1), QStringLiteral("a"));
        // The defaults.
        EXPECT_FALSE(dialog.checkBoxMatchCase->isChecked());
        EXPECT_TRUE(dialog.checkBoxShowFilePaths->isChecked());
        EXPECT_EQ(dialog.comboBoxLookIn->currentIndex(), 0);
        // isHidden is used because the dialog is never shown; isVisible would be false for both
        // frames whatever their state.
        EXPECT_TRUE(dialog.frameFindOptions->isHidden());
        EXPECT_TRUE(dialog.frameResultOptions->isHidden());
        dialog.comboBoxFindWhat->lineEdit()->setText(QStringLiteral("c"));
        dialog.checkBoxMatchCase->setChecked(true);
        dialog.checkBoxMatchWholeWord->setChecked(true);
        dialog.checkBoxUseRegexp->setChecked(true);
        dialog.checkBoxShowFilePaths->setChecked(false);
        dialog.comboBoxLookIn->setCurrentIndex(2);
        // Opens only the find options, so the second dialog can tell the two frames' stored states
        // apart.
        dialog.OnButtonFindOptionsClicked();
        dialog.FindNext(); // an empty scope: the text joins the history all the same
        dialog.comboBoxFindWhat->lineEdit()->setText(QStringLiteral("a"));
        // "a" is already in the history, so it moves to the front instead of being added: b, a
        // becomes c, b, a and then a, c, b.
        dialog.FindNext();
    }
    CFindReplaceDialog dialog;
    QStringList items;
    for (int i = 0; i < dialog.comboBoxFindWhat->count(); ++i)
        items << dialog.comboBoxFindWhat->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
    EXPECT_EQ(dialog.comboBoxFindWhat->currentText(), QStringLiteral("a"));
    EXPECT_TRUE(dialog.checkBoxMatchCase->isChecked());
    EXPECT_TRUE(dialog.checkBoxMatchWholeWord->isChecked());
    EXPECT_TRUE(dialog.checkBoxUseRegexp->isChecked());
    EXPECT_FALSE(dialog.checkBoxShowFilePaths->isChecked());
    EXPECT_EQ(dialog.comboBoxLookIn->currentIndex(), 2);
    EXPECT_FALSE(dialog.frameFindOptions->isHidden());
    EXPECT_TRUE(dialog.frameResultOptions->isHidden());
}

// Follows the dialog's height as its frames open and close. The resize is left to a timer, so the
// height is read only after the timer has stopped.
TEST_F(FindReplaceDialogTest, OptionFramesToggleAndTheDialogShrinks)
{
    CFindReplaceDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" Find"));
    EXPECT_EQ(dialog.tabWidget->count(), 1);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Compared as images because QImage's == compares the pixels, which QPixmap does not offer.
    const QImage collapsed = dialog.buttonFindOptions->pixmap().toImage();
    for (QLabel* toggle : {dialog.buttonFindOptions, dialog.buttonResultOptions}) {
        QTest::mousePress(toggle, Qt::LeftButton);
        QTest::mouseRelease(toggle, Qt::LeftButton);
    }
    EXPECT_TRUE(dialog.frameFindOptions->isVisible());
    EXPECT_TRUE(dialog.frameResultOptions->isVisible());
    EXPECT_NE(dialog.buttonFindOptions->pixmap().toImage(), collapsed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.GetSizeUpdateTimer()->isActive(); }, 60000));
    // Painting must be enabled again once the resize is done, or the dialog would stay frozen on
    // screen.
    EXPECT_TRUE(dialog.updatesEnabled());
    // The window system may report the new size a little later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.height() == dialog.minimumSizeHint().height(); }, 60000));
    const int open = dialog.height();

    // The press alone toggles the frame, with no release needed. The result options stay open, so
    // the height only has to fall below the value with both frames open.
    QTest::mousePress(dialog.buttonFindOptions, Qt::LeftButton);
    EXPECT_FALSE(dialog.frameFindOptions->isVisible());
    EXPECT_EQ(dialog.buttonFindOptions->pixmap().toImage(), collapsed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.GetSizeUpdateTimer()->isActive(); }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.height() < open; }, 60000)) << dialog.height() << " " << open;
}

// Pressing twice with "one" adds it to the history once, and adding it must not reset the search.
// GetHistory lists the oldest text first, while the combo box has the newest at index 0.
TEST_F(FindReplaceDialogTest, HistoryGrowsOncePerTextWithoutRestarting)
{
    const QStringList files = MakeFiles({"one two one\n"});
    auto dialog = MakeDialog(files, 0);
    QSignalSpy found(dialog.get(), &CFindReplaceDialog::MatchFound);
    dialog->comboBoxFindWhat->lineEdit()->setText(QStringLiteral("one"));
    dialog->FindNext();
    dialog->FindNext();
    dialog->comboBoxFindWhat->lineEdit()->setText(QStringLiteral("two"));
    dialog->FindNext();
    EXPECT_EQ(dialog->GetHistory(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(dialog->comboBoxFindWhat->itemText(0), QStringLiteral("two"));
    EXPECT_EQ(dialog->comboBoxFindWhat->count(), 2);
    // Argument 2 of each signal is the column. In "one two one" the presses give 0, 8 and 4; "two"
    // lies before the second "one", so it is found only because new text starts over.
    ASSERT_EQ(found.count(), 3);
    EXPECT_EQ(found.at(1).at(2).toInt(), 8); // the second press went on after the first match
    EXPECT_EQ(found.at(2).at(2).toInt(), 4);
}

} // namespace
