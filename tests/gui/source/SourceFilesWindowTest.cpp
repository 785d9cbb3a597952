// The source files window over the -O0 fixture: missing files below existing ones, locating a
// missing file, the figures of compiled and included files and the value-column sort.
#include "ProgramScope.h"

#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "device/ICACHE.h"
#include "gui/framework/Look.h"
#include "gui/source/SourceFilesDataModel.h"
#include "gui/source/SourceFilesWindow.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the source files window against the fixture program, with source paths that resolve
// (CProgramScope) or with its own sources out of reach (CUnresolvedProgram). ShownFilesWindow
// reads the files model by source row and the sorted view through its proxy, so a model row needs
// MapFromSource before it can be made current. File dialogs are answered by the scripted prompter,
// with CFileDialogRecorder in front of it noting what was asked. Where a file is located, the test
// plays the owner and reopens the program with the alias.
constexpr int kRoleSortValue = Qt::UserRole + 1;
using FilesModel = CSourceFilesDataModel;

// Writes down the directory and filter of the file dialog; the scripted prompter answers.
class CFileDialogRecorder : public CPrompter
{
public:
    // Installs itself as the prompter and remembers the one it replaces. The destructor puts that
    // one back, so recorders must be destroyed in reverse order of creation, as scopes do.
    CFileDialogRecorder() { m_previous = Prompt::Install(this); }
    ~CFileDialogRecorder() override { Prompt::Install(m_previous); }
    QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter) override
    {
        directory = dir;
        filters.append(filter);
        // The answer still comes from the scripted prompter, so a test queues its ExpectFile
        // before the window opens the dialog.
        return CScriptedPrompter::Get().GetOpenFileName(parent, caption, dir, filter);
    }
    // Holds the directory of the latest dialog only, while filters gathers one entry per dialog.
    QString directory;
    QStringList filters;

private:
    // Borrowed, not owned; it has to outlive this recorder.
    CPrompter* m_previous = nullptr;
};

// The -O0 fixture open where its relative source paths resolve nowhere: no root path, an empty
// working directory.
class CUnresolvedProgram
{
public:
    CUnresolvedProgram() : m_previousDir(QDir::currentPath())
    {
        // Must come before Open, since relative source paths are resolved against the working
        // directory. Clearing the file finder likewise drops root paths left by earlier tests.
        QDir::setCurrent(dir.path());
        TvFile::ClearFileFinder();
        // Open reports success as 0.
        opened = ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/cm4_o0_dw4.elf")) == 0;
    }
    ~CUnresolvedProgram()
    {
        ElfWrap::Close();
        TvFile::ClearFileFinder();
        // Runs before the member dir is destroyed, so the process has left the temporary directory
        // when QTemporaryDir removes it; some platforms refuse to delete the current directory.
        QDir::setCurrent(m_previousDir);
    }
    QTemporaryDir dir;
    bool opened = false;

private:
    QString m_previousDir;
};

// A shown window; the proxy of its view.
struct ShownFilesWindow
{
    ShownFilesWindow()
    {
        window.resize(220, 400);
        window.show();
    }
    QSortFilterProxyModel* Proxy() const
    {
        // The cast gives null if the view's model is not a sort proxy.
        return qobject_cast<QSortFilterProxyModel*>(window.GetView()->model());
    }
    FilesModel* Files() const { return window.GetFilesModel(); }
    // The source row of a file name in column File.
    int RowOf(const QString& name) const
    {
        // Compares the file name in the record, not the text of the File column. The two differ
        // for a located copy: the record says util_copy.c while the cell shows util.c.
        for (int row = 0; row < Files()->rowCount(); ++row)
            if (Files()->GetFile(Files()->index(row, 0)).fileName == name) return row;
        // -1 when the name is not listed; callers assert on it before building an index where the
        // row matters to them.
        return -1;
    }
    QString Cell(int row, int column) const { return Files()->index(row, column).data().toString(); }
    // The File texts of the view's rows in display order.
    QStringList ViewFiles() const
    {
        QStringList names;
        for (int row = 0; row < Proxy()->rowCount(); ++row)
            names << Proxy()->index(row, FilesModel::kColumnFile).data().toString();
        return names;
    }
    // Mutable so that the const helpers above can call non-const members of the window.
    mutable CSourceFilesWindow window;
};

bool IconIs(const QVariant& decoration, const char* name)
{
    // QIcon copies share a cache key, but two separate loads of one image do not. The comparison
    // therefore relies on Gui::GetIcon handing out the same icon again for the same name.
    return decoration.value<QIcon>().cacheKey() == Gui::GetIcon(QLatin1String(name)).cacheKey();
}

} // namespace

TEST(SourceFilesWindow, MissingFilesSortBelowExistingOnesAndALocatedCopyExists)
{
    CUnresolvedProgram program;
    ASSERT_TRUE(program.opened);
    QTemporaryDir& elsewhere = program.dir;

    ShownFilesWindow shown;
    // Watches the model through the whole test, including the rebuild after locating; in this mode
    // violations are logged and do not fail the test.
    QAbstractItemModelTester tester(shown.Files(), QAbstractItemModelTester::FailureReportingMode::Warning);
    shown.window.Init();
    ASSERT_EQ(shown.Files()->rowCount(), ElfWrap::GetFilePaths().size());
    // The program's own files are missing; the toolchain's may be installed here.
    int missing = 0;
    for (int row = 0; row < shown.Files()->rowCount(); ++row) {
        const QModelIndex index = shown.Files()->index(row, 0);
        if (!shown.Files()->GetFile(index).path.contains(QLatin1String("tests/firmware/src/"))) continue;
        ++missing;
        // Qt::UserRole + 2 tells whether the file exists on disk; the sort check further down
        // reads the same role.
        EXPECT_FALSE(index.data(Qt::UserRole + 2).toBool()) << row;
        EXPECT_TRUE(IconIs(index.data(Qt::DecorationRole), "document--exclamation.png")) << row;
    }
    EXPECT_GE(missing, 4);

    // Open on a missing file locates it: a copy under another name is taken.
    const int utilRow = shown.RowOf(QStringLiteral("util.c"));
    ASSERT_GE(utilRow, 0);
    // Taken now because the list is rebuilt once the file is located, after which the record names
    // the copy.
    const QString missingPath = shown.Files()->GetFile(shown.Files()->index(utilRow, 0)).path;
    const QString copy = elsewhere.filePath(QStringLiteral("util_copy.c"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZELVO_SOURCE_DIR "/tests/firmware/src/util.c"), copy));
    QSignalSpy located(&shown.window, &CSourceFilesWindow::FileLocated);
    // What the main window does with the choice: the alias, the program again, the list again.
    QObject::connect(&shown.window, &CSourceFilesWindow::FileLocated, [&](QString from, QString to) {
        // The alias has to be known before the program is opened again, since opening resolves the
        // paths, and Init then reads the new list. The strings arrive by value, so rebuilding the
        // list cannot invalidate them.
        TvFile::AddFileAlias(from, to);
        ElfWrap::Open(ElfWrap::GetElfFilePath());
        shown.window.Init();
    });
    {
        // The recorder lives only for this block, so the earlier prompter is back before the
        // remaining checks.
        CFileDialogRecorder recorder;
        CScriptedPrompter::Get().ExpectFile(CScriptedPrompter::Kind::OpenFile, "Locate File", copy);
        shown.window.SetCurrentIndex(shown.window.MapFromSource(shown.Files()->index(utilRow, 0)));
        shown.window.OnActionOpenTriggered();
        EXPECT_EQ(recorder.filters, QStringList{QStringLiteral("Source Files (*.c)")});
        // The dialog starts in the directory of the ELF file, in canonical form.
        EXPECT_EQ(recorder.directory, QFileInfo(QStringLiteral(ZELVO_FIRMWARE_DIR)).canonicalFilePath());
    }
    ASSERT_EQ(located.count(), 1);
    EXPECT_EQ(located[0][0].toString(), missingPath);
    EXPECT_EQ(located[0][1].toString(), copy);

    // The copy stands for util.c: it exists, the File column names the origin, the tip the copy.
    const int copyRow = shown.RowOf(QStringLiteral("util_copy.c"));
    ASSERT_GE(copyRow, 0);
    const QModelIndex copyIndex = shown.Files()->index(copyRow, 0);
    EXPECT_TRUE(copyIndex.data(Qt::UserRole + 2).toBool());
    EXPECT_EQ(shown.Cell(copyRow, FilesModel::kColumnFile), QStringLiteral("util.c"));
    EXPECT_TRUE(copyIndex.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("util_copy.c")));

    // Existing files come before every missing one in both directions of the name columns.
    for (int column : {FilesModel::kColumnFile, FilesModel::kColumnStatus, FilesModel::kColumnPath}) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            shown.Proxy()->sort(column, order);
            bool sawMissing = false;
            bool sawCopy = false;
            for (int row = 0; row < shown.Proxy()->rowCount(); ++row) {
                const QModelIndex index = shown.Proxy()->index(row, FilesModel::kColumnPath);
                const bool exists = index.data(Qt::UserRole + 2).toBool();
                // Once a missing file has been seen, no existing one may follow. This holds for
                // descending order too, so the proxy cannot simply reverse the ascending result.
                EXPECT_FALSE(exists && sawMissing) << column << " " << order << " " << row;
                sawMissing = sawMissing || !exists;
                // The copy counts only if it appears before the first missing file.
                sawCopy = sawCopy || (index.data().toString() == copy && !sawMissing);
            }
            // Without a missing file and the copy in the view, the order check above would pass
            // without testing anything.
            EXPECT_TRUE(sawMissing && sawCopy) << column << " " << order;
        }
    }

    SaveWidgetPng(&shown.window, QStringLiteral("source_files_missing"));
}

TEST(SourceFilesWindow, CompiledAndIncludedFilesShowTheirFigures)
{
    CProgramScope program;
    ASSERT_TRUE(program.opened);
    // The instruction counts come from the instruction cache (decoded as ARM without a core; the
    // main window's target test counts Thumb).
    ICACHE_Init();
    ShownFilesWindow shown;
    shown.window.Init();

    // As readelf gives util.c's unit: 0x2E8, 0x16C bytes.
    const int util = shown.RowOf(QStringLiteral("util.c"));
    ASSERT_GE(util, 0);
    const U32 utilNo = ElfWrap::GetFileIndexByName(CProgramScope::PathOf("util.c"));
    // The expected count comes from ElfWrap itself, so this checks that the column shows that
    // figure, not the figure's correctness. The address is padded to eight digits; the size is
    // not.
    EXPECT_EQ(
        QStringList({shown.Cell(util, FilesModel::kColumnStatus), shown.Cell(util, FilesModel::kColumnInsts),
                     shown.Cell(util, FilesModel::kColumnAddress),
                     shown.Cell(util, FilesModel::kColumnSize)}),
        QStringList({"compiled", QString::number(ElfWrap::GetFileInstrCount(utilNo)), "000002E8", "0x16C"}));
    EXPECT_TRUE(IconIs(shown.Files()->index(util, 0).data(Qt::DecorationRole), "document-binary.png"));

    // A header without code of its own: address and size stay blank and the tip has no address
    // entry.
    const int header = shown.RowOf(QStringLiteral("KvtLayout.h"));
    ASSERT_GE(header, 0);
    EXPECT_EQ(QStringList({shown.Cell(header, FilesModel::kColumnStatus),
                           shown.Cell(header, FilesModel::kColumnAddress),
                           shown.Cell(header, FilesModel::kColumnSize)}),
              QStringList({"included", "", ""}));
    EXPECT_TRUE(IconIs(shown.Files()->index(header, 0).data(Qt::DecorationRole), "document-empty.png"));
    EXPECT_FALSE(
        shown.Files()->index(header, 0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("Address")));

    // By Address the files without code come first, at -1; then ascending addresses.
    shown.Proxy()->sort(FilesModel::kColumnAddress, Qt::AscendingOrder);
    // One below the -1 of files without code, so the first row passes the ascending check.
    qint64 previous = -2;
    bool sawCode = false;
    for (int row = 0; row < shown.Proxy()->rowCount(); ++row) {
        // The sort role gives the number behind the cell text. It is read as 64 bits, so -1 stays
        // distinct from the highest 32-bit address.
        const qint64 value =
            shown.Proxy()->index(row, FilesModel::kColumnAddress).data(kRoleSortValue).toLongLong();
        const bool code = !shown.Proxy()->index(row, FilesModel::kColumnAddress).data().toString().isEmpty();
        EXPECT_EQ(value == -1, !code) << row;
        EXPECT_LE(previous, value) << row;
        // After the first file with code, no file without code may appear.
        EXPECT_FALSE(sawCode && !code) << row;
        sawCode = sawCode || code;
        previous = value;
    }
    EXPECT_TRUE(sawCode);

    SaveWidgetPng(&shown.window, QStringLiteral("source_files"));
}

TEST(SourceFilesWindow, LocateOffersTheExtensionOfTheFileNameAndACancelChangesNothing)
{
    CProgramScope program;
    ShownFilesWindow shown;
    QSignalSpy located(&shown.window, &CSourceFilesWindow::FileLocated);
    CFileDialogRecorder recorder;
    // The extension is taken from the file name alone: the dots in "./" and "tests.d" do not
    // count, so a name without a dot becomes the whole filter, and startup.S gives *.S.
    for (const char* path : {"./tests/src/noext", "./tests.d/src/Makefile", "/src/startup.S"}) {
        // A null string is what Qt's file dialog returns on cancel.
        CScriptedPrompter::Get().ExpectFile(CScriptedPrompter::Kind::OpenFile, "Locate File", QString());
        shown.window.LocateFile(QLatin1String(path));
    }
    // An empty path opens no dialog: no answer is queued for it, and the recorder still holds
    // three filters below.
    shown.window.LocateFile(QString());
    EXPECT_EQ(recorder.filters,
              QStringList({"Source Files (noext)", "Source Files (Makefile)", "Source Files (*.S)"}));
    EXPECT_EQ(located.count(), 0);
}

TEST(SourceFilesWindow, ContextMenuNamesTheActionByTheRowAndDisconnectEmpties)
{
    for (bool resolved : {true, false}) {
        // Only one of the two is created per pass. Both are declared before the window, so the
        // window is destroyed while its program is still open.
        std::unique_ptr<CProgramScope> program;
        std::unique_ptr<CUnresolvedProgram> unresolved;
        if (resolved)
            program = std::make_unique<CProgramScope>();
        else
            unresolved = std::make_unique<CUnresolvedProgram>();
        ShownFilesWindow shown;
        // No current row: no menu.
        shown.window.Init();
        shown.window.OnContextMenuRequested(QPoint(5, 5));

        shown.window.SetCurrentIndex(
            shown.window.MapFromSource(shown.Files()->index(shown.RowOf("util.c"), 0)));
        CScriptedPrompter::Get().ExpectMenu(QString());
        shown.window.OnContextMenuRequested(QPoint(5, 5));
        // value(0) yields an empty string if no menu was recorded, so the comparison fails instead
        // of reading out of range.
        EXPECT_EQ(CScriptedPrompter::Get().lastMenuEntries.value(0),
                  resolved ? QStringLiteral("Open File") : QStringLiteral("Locate File"));

        shown.window.OnDeviceDisconnectDone();
        EXPECT_TRUE(shown.window.IsEmpty());
    }
}

TEST(SourceFilesWindow, RemoveRowsRefusesBadRangesAndRemovesWhatExists)
{
    CProgramScope program;
    ShownFilesWindow shown;
    shown.window.Init();
    FilesModel* files = shown.Files();
    // In Fatal mode a broken model signal or index ends the test run at once, so each removal
    // below is checked as it happens.
    QAbstractItemModelTester tester(files, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const int rows = files->rowCount();
    ASSERT_GT(rows, 4);
    // The path at index 3, which moves to index 1 when rows 1 and 2 are removed.
    const QString third = files->GetFile(files->index(3, 0)).path;
    const struct
    {
        int row;
        int count;
        bool removed;
        // Rows left after this case. The cases share one model, so their order matters. With 10
        // rows the three refusals leave 10, {1, 2} leaves 8, {7, 10} is cut to the single last row
        // and leaves 7, and {0, 1000} empties the list.
        int left;
    } cases[] = {
        {-1, 1, false, rows},           {0, 0, false, rows}, {rows, 1, false, rows}, {1, 2, true, rows - 2},
        {rows - 3, 10, true, rows - 3}, {0, 1000, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files->removeRows(c.row, c.count), c.removed) << c.row << " " << c.count;
        EXPECT_EQ(files->rowCount(), c.left) << c.row << " " << c.count;
        if (c.row == 1) {
            EXPECT_EQ(files->GetFile(files->index(1, 0)).path, third);
        }
    }
    // Outside the list: the default record.
    EXPECT_EQ(files->GetFile(files->index(0, 0)).startAddr, 0xFFFFFFFFu);
}
