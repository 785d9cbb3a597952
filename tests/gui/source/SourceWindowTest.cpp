/*
 * These tests drive the shared source window through Open, Close, SetCurrentTab and SaveState,
 * then compare its tabs, its file records and its text editor. One editor serves all tabs: a
 * switch stores scroll position and cursor in the record of the file being left and loads those of
 * the next. A record can also exist without a tab, and the text store and the source locations
 * read such records too. Since the window is a singleton that outlives each test, the fixture
 * closes its files before and after every one. Tests that open a program close it and clear the
 * file finder themselves.
 */
#include "gui/source/SourceWindow.h"

#include "GuiTest.h"
#include "app/SrcLoc.h"
#include "app/SysVar.h"
#include "device/DeviceTestSupport.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "files/SourceTextStore.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceEditor.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each test an empty, visible window of known size and a temporary folder of its own. The
// folder is deleted with the fixture object, after TearDown has closed the files opened from it.
class SourceWindowTest : public DisconnectedDeviceTest
{
protected:
    // The base class sets up the device side first. CloseAll follows GetInstance because the
    // instance may still hold files from an earlier test, and the window is shown because the
    // layout tests depend on visible widgets and their geometry.
    void SetUp() override
    {
        DisconnectedDeviceTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        window = CSourceWindow::GetInstance();
        window->CloseAll();
        window->resize(700, 400);
        window->show();
    }
    // The connected and halted flags are put back because the screenshot test turns both on and
    // they would otherwise carry over into later tests.
    void TearDown() override
    {
        window->CloseAll();
        CDeviceTestAccess::SetConnected(false);
        CDeviceTestAccess::SetHalted(false);
        DeviceTest::TearDown();
    }
    // Creates missing folders on the way, so "one/main.c" works as a name, and returns the full
    // path. Writing to an existing name replaces the content, which one test uses to change a file
    // behind the window's back. The file is closed when the local QFile goes out of scope, so its
    // bytes are on disk before the caller opens it.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static QByteArray Lines(int count, const char* stem)
    {
        QByteArray text;
        for (int i = 1; i <= count; ++i)
            text += QByteArray(stem) + " " + QByteArray::number(i) + " /* note */ value;\n";
        return text;
    }
    CSourceEditor* Editor() { return window->GetTextEditor(); }
    QTabWidget* Tabs() { return window->GetTabWidget(); }
    // The paths from left to right. Each tab's page carries the full path of its file as object
    // name, which keeps files of the same name apart.
    QStringList TabPaths()
    {
        QStringList paths;
        for (int i = 0; i < Tabs()->count(); ++i)
            paths << Tabs()->widget(i)->objectName();
        return paths;
    }

    QTemporaryDir dir;
    CSourceWindow* window = nullptr;
};

// The text fills what the side bar and the scroll bar leave of the pane, at every size the pane
// passes through (a dock floated and docked again, a layout restored).
TEST_F(SourceWindowTest, TheTextFillsItsPane)
{
    window->Open(Write("wide.c", Lines(200, "int a_rather_long_name_for_a_variable")));
    SourceWindowForm& form = *window->ui;
    // Long scope and symbol names make the header bar above the three columns wide.
    form.comboBoxScope->addItem(QString(90, QLatin1Char('s')));
    form.comboBoxSymbols->addItem(QString(120, QLatin1Char('f')));
    form.comboBoxScope->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    form.comboBoxSymbols->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The sequence shrinks, grows and ends at the size it began with, so a width left over from an
    // earlier size would show up as a mismatch.
    for (const QSize size : {QSize(640, 400), QSize(300, 200), QSize(1200, 800), QSize(640, 400)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        // Two rounds, so that layout events posted while the first one runs are handled before
        // anything is measured.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // A hidden scroll bar keeps its old width but takes no room, so it counts as 0 here; the
        // horizontal bar and the header are treated the same way below.
        const int bar = form.verticalScrollBar->isVisible() ? form.verticalScrollBar->width() : 0;
        EXPECT_EQ(Editor()->width(), form.frameEditor->width() - form.sideBar->width() - bar);
        EXPECT_LE(form.verticalScrollBar->width(), 2 * form.verticalScrollBar->sizeHint().width());
        // The scroll bar stands right of the text, at the pane's edge.
        if (form.verticalScrollBar->isVisible()) {
            // QRect::right() is left + width - 1: text at 0 with a width of 100 ends at 99, and
            // the bar has to start at 100. The next check takes 1 off the frame's width for the
            // same reason.
            EXPECT_EQ(form.verticalScrollBar->geometry().left(), Editor()->geometry().right() + 1);
            EXPECT_EQ(form.verticalScrollBar->geometry().right(), form.frameEditor->width() - 1);
        }
        const int below = form.horizontalScrollBar->isVisible() ? form.horizontalScrollBar->height() : 0;
        const int header = form.frameHeaderBar->isVisible() ? form.frameHeaderBar->height() : 0;
        EXPECT_EQ(Editor()->height(), form.frameEditor->height() - header - below);
    }
    SaveWidgetPng(window, "SourceWindowTextFillsItsPane");
}

// The first file's tab bar and text are laid out as the file opens: the first paint shows them
// where they stay.
TEST_F(SourceWindowTest, TheFirstTabIsLaidOutAsItOpens)
{
    window->Open(Write("first.c", Lines(50, "int a")));
    SourceWindowForm& form = *window->ui;
    // Both rectangles are taken before any event is processed, so they hold what Open itself laid
    // out. Processing events afterwards must not move them.
    const QRect bar = form.frameTabBar->geometry();
    const QRect text = Editor()->geometry();
    EXPECT_EQ(bar.height(), form.tabWidget->height());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.frameTabBar->geometry(), bar);
    EXPECT_EQ(Editor()->geometry(), text);
}

TEST_F(SourceWindowTest, TabSwitchKeepsEachFilesFirstLineAndCursor)
{
    const QString a = Write("a.c", Lines(300, "int a"));
    const QString b = Write("b.c", Lines(300, "int b"));
    window->Open(a);
    QApplication::processEvents();
    // A scroll bar clamps a value to its range, so 120 only holds once the range covers the 300
    // lines; pending events are handled first for that reason.
    Editor()->GetVScrollBar()->setValue(120);
    Editor()->SetCursorPos(QPoint(4, 130));
    window->Open(b);
    EXPECT_EQ(Editor()->GetPath(), b);
    EXPECT_EQ(Editor()->GetCursorPos(), QPoint(0, 0));
    Editor()->GetVScrollBar()->setValue(7);
    window->Open(a);
    EXPECT_EQ(Editor()->GetPath(), a);
    EXPECT_EQ(Editor()->GetVScrollBar()->value(), 120);
    EXPECT_EQ(Editor()->GetCursorPos(), QPoint(4, 130));
    // The 7 was only ever set on the scroll bar. Finding it in the record of b, which is no longer
    // shown, proves that leaving a tab stores its position.
    EXPECT_EQ(window->GetFile(b).topLine, 7);
    EXPECT_EQ(window->GetStatusText(), QStringLiteral("Ln 131  Ch 5"));
}

TEST_F(SourceWindowTest, SavedStateReopensTabsInOrderWithTheirPositions)
{
    const QString a = Write("a.c", Lines(200, "int a"));
    const QString b = Write("b.c", Lines(200, "int b"));
    const QString c = Write("c.c", Lines(200, "int c"));
    // The arguments after the path are the no-tab switch, the first visible line and the cursor. A
    // new tab goes to the front, so opening c, b, a gives the order a, b, c.
    window->Open(c, false, 30, QPoint(2, 40));
    window->Open(b, false, 20, QPoint(1, 25));
    window->Open(a, false, 10, QPoint(3, 12));
    ASSERT_EQ(TabPaths(), (QStringList{a, b, c}));
    window->SaveState();
    // Emptying the window between saving and restoring makes sure that the positions checked below
    // come from the saved state and not from records still in memory.
    window->CloseAll();
    EXPECT_TRUE(window->IsEmpty());
    window->RestoreState();
    EXPECT_EQ(TabPaths(), (QStringList{a, b, c}));
    EXPECT_EQ(window->GetFile(a).topLine, 10);
    EXPECT_EQ(window->GetFile(b).cursor, QPoint(1, 25));
    EXPECT_EQ(window->GetFile(c).topLine, 30);
    EXPECT_EQ(Editor()->GetPath(), a);
    EXPECT_EQ(Editor()->GetCursorPos(), QPoint(3, 12));
}

TEST_F(SourceWindowTest, CloseAllButThisKeepsSameNamedFiles)
{
    const QString one = Write("one/main.c", "int one;\n");
    const QString two = Write("two/main.c", "int two;\n");
    const QString other = Write("other.c", "int other;\n");
    const QString last = Write("last.h", "int last;\n");
    window->Open(one);
    window->Open(other);
    window->Open(two);
    window->Open(last);
    // The tabs now read last.h, two/main.c, other.c, one/main.c. The index is looked up by path
    // because the name main.c would fit two of them.
    window->SetCurrentTab(TabPaths().indexOf(two));
    ASSERT_EQ(window->GetActiveFile().path, two);
    window->CloseAllButThis();
    // Closing the others compares file names, not paths, so one/main.c survives together with the
    // active two/main.c, and their order stays.
    EXPECT_EQ(TabPaths(), (QStringList{two, one}));
    EXPECT_EQ(window->GetFileCount(), 2u);
    EXPECT_EQ(window->GetActiveFile().path, two);
}

TEST_F(SourceWindowTest, OpeningAgainSelectsTheTabAndReusesNoTabRecords)
{
    const QString a = Write("a.c", "int a;\n");
    const QString b = Write("b.c", Lines(100, "int b"));
    QSignalSpy changed(window, &CWindow::ContentChanged);
    window->Open(a);
    // With the switch set, b gets a record with text and position but no tab: two files, one tab.
    window->Open(b, true, 40, QPoint(2, 50));
    EXPECT_EQ(Tabs()->count(), 1);
    EXPECT_EQ(window->GetFileCount(), 2u);
    EXPECT_FALSE(window->IsOpen(b));
    // The no-tab record is what the text query reads.
    EXPECT_EQ(CSourceTextStore::GetInstance().GetFilePlainText(b).size(), window->GetFile(b).text.size());

    // Changed on disk: an open record is not read again.
    Write("b.c", "changed\n");
    window->Open(b);
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(Editor()->GetVScrollBar()->value(), 40);
    EXPECT_EQ(Editor()->GetCursorPos(), QPoint(2, 50));
    EXPECT_EQ(Editor()->GetRowCount(), 101);

    // Selecting a tab that is already open changes no content, so the signal count has to stay
    // where it is.
    const int before = int(changed.count());
    window->Open(QStringLiteral("A.C")); // the file name of a tab, any case
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(window->GetActiveFile().path, a);
    EXPECT_EQ(changed.count(), before);
}

TEST_F(SourceWindowTest, ClosingTheLastTabEmptiesEverything)
{
    const QString a = Write("a.c", "int a;\n");
    const QString b = Write("b.c", "int b;\n");
    window->Open(a);
    window->Open(b);
    // Entries put in by hand, so that the empty boxes at the end show that closing the last file
    // cleared them. The first Close goes by file name, the second by full path.
    window->ui->comboBoxScope->addItem(QStringLiteral("main"));
    window->ui->comboBoxSymbols->addItem(QStringLiteral("x"));
    window->Close(QStringLiteral("b.c"));
    EXPECT_EQ(window->GetFileCount(), 1u);
    EXPECT_EQ(window->GetActiveFile().path, a);
    window->Close(a);
    EXPECT_TRUE(window->IsEmpty());
    EXPECT_EQ(Tabs()->count(), 0);
    EXPECT_EQ(window->ui->comboBoxScope->count(), 0);
    EXPECT_EQ(window->ui->comboBoxSymbols->count(), 0);
    EXPECT_EQ(window->GetCurrentFileNo(), CSourceWindow::kNoFile);
    EXPECT_EQ(Editor()->GetRowCount(), 0);
    EXPECT_TRUE(CSourceTextStore::GetInstance().GetFilePlainText(a).isEmpty());
}

TEST_F(SourceWindowTest, PlainTextKeepsTheTextsLengthAndServesLocations)
{
    // Covers a block comment across a line break, a line comment before a CRLF and a last line
    // without a newline. Comments are blanked out rather than removed, so an offset in the plain
    // text is valid in the full text as well.
    const QByteArray bytes = "int x; /* gone\n still gone */ int y; // tail\r\nlast";
    const QString path = Write("plain.c", bytes);
    window->Open(path);
    const QString& plain = window->GetFilePlainText(path);
    EXPECT_EQ(plain.size(), window->GetFile(path).text.size());
    EXPECT_FALSE(plain.contains(QStringLiteral("gone")));
    EXPECT_TRUE(plain.contains(QStringLiteral("int y;")));
    // The hash covers the bytes as they are on disk, cut to 32 bits, and not the decoded text.
    EXPECT_EQ(window->GetFile(path).textHash, U32(qHash(bytes)));
    EXPECT_TRUE(window->GetFilePlainText(QStringLiteral("nothing.c")).isEmpty());
}

TEST_F(SourceWindowTest, MissingFileShowsTheNotFoundText)
{
    const QString missing = dir.filePath("nowhere/lost.c");
    // A file that can't be found still gets a tab and a record. Its text is the message with the
    // path, and syntax coloring is off for it.
    window->Open(missing);
    EXPECT_EQ(Tabs()->count(), 1);
    EXPECT_FALSE(window->GetActiveFile().exists);
    EXPECT_TRUE(Editor()->GetText().startsWith(QStringLiteral("File not found:\n\n") + missing));
    EXPECT_FALSE(Editor()->IsColoring());
}

// Source locations read the comment-free texts of the open files; asking with "open first" opens
// the file without a tab.
TEST_F(SourceWindowTest, LocationTextsComeFromTheOpenFiles)
{
    TvFile::ClearFileFinder();
    TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
    ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")), 0);
    const CSrcLoc loc(ElfWrap::GetFileIndexByName(QStringLiteral("demo.c")), 14, 0);
    EXPECT_TRUE(loc.GetLineText().isEmpty());
    // Before this call no file is open, so the line text was empty. Passing true makes the
    // location open the file itself, which adds a record but no tab.
    const QString text = loc.GetFileText(true);
    EXPECT_EQ(Tabs()->count(), 0);
    EXPECT_EQ(window->GetFileCount(), 1u);
    EXPECT_FALSE(text.contains(QStringLiteral("incremented by")));
    EXPECT_EQ(loc.GetLineText().trimmed(), QStringLiteral("volatile uint32_t g_ticks;"));
    // The location keeps no copy of the text: once the record is closed, the same object returns
    // an empty line again.
    window->CloseAll();
    EXPECT_TRUE(loc.GetLineText().isEmpty());
    ElfWrap::Close();
    TvFile::ClearFileFinder();
}

// demo.c with the demo program open and the target halted, an assembler file and a missing file
// in tabs; a selection and the boxes of lines with code.
TEST_F(SourceWindowTest, ScreenshotOfSourceTabs)
{
    TvFile::ClearFileFinder();
    TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
    ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")), 0);
    CDeviceTestAccess::SetConnected(true);
    CDeviceTestAccess::SetHalted(true);
    window->resize(760, 520);
    window->Open(dir.filePath("boards/missing_board.c"));
    window->Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/src/itblocks.S"));
    const QString demo = ElfWrap::GetFilePath(ElfWrap::GetFileIndexByName(QStringLiteral("demo.c")));
    window->Open(demo);
    ASSERT_EQ(window->GetActiveFile().fileName, QStringLiteral("demo.c"));
    CSourceEditor* editor = Editor();
    // A blinking cursor would make the picture depend on the moment it is taken.
    editor->GetBlinkTimer().stop();
    // Column 18 of row 13 is where the name starts in "volatile uint32_t g_ticks;", after two
    // words of 8 letters and a blank each; 7 is the length of g_ticks. Moving the cursor
    // afterwards must leave this selection in place.
    editor->SelectText(QPoint(18, 13), 7);
    editor->SetCursorPos(QPoint(12, 16));
    QApplication::processEvents();
    const QString png = SaveWidgetPng(window, QStringLiteral("source_window"));
    EXPECT_FALSE(png.isEmpty());
    int expandable = 0;
    for (int row = 0; row < editor->GetVisibleRowCount(); ++row)
        expandable += editor->GetLine(row).expandable > 0 ? 1 : 0;
    EXPECT_GT(expandable, 0);
    EXPECT_EQ(editor->GetSelectedText(), QStringLiteral("g_ticks"));

    // QStringList::indexOf with a regular expression needs the whole entry to match, hence the
    // leading ".*" for the folders.
    window->SetCurrentTab(TabPaths().indexOf(QRegularExpression(QStringLiteral(".*itblocks.S"))));
    editor->GetBlinkTimer().stop();
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("source_window_asm")).isEmpty());
    window->SetCurrentTab(TabPaths().indexOf(QRegularExpression(QStringLiteral(".*missing_board.c"))));
    EXPECT_TRUE(editor->GetText().startsWith(QStringLiteral("File not found:")));
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("source_window_missing")).isEmpty());
    window->CloseAll();
    ElfWrap::Close();
    TvFile::ClearFileFinder();
}

} // namespace
