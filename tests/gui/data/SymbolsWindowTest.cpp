// The symbols window base and the Global Data window over a program's debug information, without
// a target: the model's tree, per-item rates and formats, icons, drop, columns by language and the
// globals list.
#include "GuiTest.h"
#include "app/ValueText.h"
#include "device/DeviceTestSupport.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "files/SourceTextStore.h"
#include "gui/data/GlobalsWindow.h"
#include "gui/data/SymbolsDataModel.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/ModelCheck.h"
#include "script/Action.h"

#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QMimeData>
#include <QSignalSpy>
#include <QTreeView>

#include <memory>

namespace {

// Fixture for tests that need only a program's debug information. A test calls Open first and
// ShowGlobals second, since Init fills the list from the program that is open. The fixture owns
// just the host window: globals, model and tree are plain pointers set by ShowGlobals, and they
// must not be used once host is reset.
class SymbolsWindowTest : public DeviceTest
{
protected:
    void TearDown() override
    {
        // The window goes before the program is closed, so no view is left showing symbols of a
        // closed file.
        host.reset();
        ElfWrap::Close();
        TvFile::ClearFileFinder();
        DeviceTest::TearDown();
    }

    void Open(const char* file)
    {
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        CSourceTextStore::GetInstance();
        // The result is kept and checked only after the unlock: a failing ASSERT returns from this
        // function at once and would leave the jobs locked.
        device->LockJobs();
        const int opened = ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(file));
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
    }
    // The Global Data window docked and shown, filled from the program when asked.
    void ShowGlobals(bool init = true)
    {
        host = std::make_unique<QMainWindow>();
        host->resize(700, 500);
        // Qt parents own both objects: the dock belongs to host and the globals window to the
        // dock, so resetting host deletes them and nothing here may delete them by hand.
        auto* dock = new CDockWindow(host.get());
        dock->setObjectName(QStringLiteral("Global Data"));
        globals = new CGlobalsWindow(dock);
        dock->setWidget(globals);
        host->addDockWidget(Qt::LeftDockWidgetArea, dock);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        model = globals->GetSymbolsModel();
        tree = qobject_cast<QTreeView*>(globals->GetView());
        // With init false the list stays empty, so a test can attach its checkers first and call
        // Init itself.
        if (init) globals->Init();
    }
    // Gives an invalid index when no row has this name, which the removal checks rely on. The
    // index belongs to the source model, not to the view's proxy.
    QModelIndex Row(const char* name) { return globals->GetIndexOf(QLatin1String(name), Qt::CaseSensitive); }
    void Expand(const QModelIndex& source)
    {
        // QTreeView expands by the index of column 0 and knows only the proxy's indexes, so the
        // source index is moved to column 0 and mapped first.
        tree->expand(globals->MapFromSource(source.sibling(source.row(), 0)));
        QCoreApplication::processEvents();
    }
    ELF_SYM_HANDLE Handle(const char* name)
    {
        return ElfWrap::FindSymbolByName(QLatin1String(name), true, false, false, true);
    }

    std::unique_ptr<QMainWindow> host;
    CGlobalsWindow* globals = nullptr;
    CSymbolsDataModel* model = nullptr;
    QTreeView* tree = nullptr;
};

TEST_F(SymbolsWindowTest, TheModelStaysConsistentThroughExpansionSetSymbolsRemovalAndReset)
{
    ASSERT_NO_FATAL_FAILURE(Open("cm4_o0_dw4.elf"));
    ASSERT_NO_FATAL_FAILURE(ShowGlobals(false));
    // Both checkers are in place before Init, one on the source model and one on the model the
    // view uses, so the first fill is covered as well as the later changes.
    CModelCheck check(model);
    CModelCheck proxyCheck(globals->GetView()->model());
    globals->Init();
    ASSERT_GT(model->rowCount(), 5);
    EXPECT_EQ(model->objectName(), "SymbolsDataModel");
    for (const char* name : {"g_flags", "g_word", "g_matrix", "g_packet", "g_origin", "_HALVIK_KVT"}) {
        ASSERT_TRUE(Row(name).isValid()) << name;
        Expand(Row(name));
    }
    // Opens a second level: the row at position 1 under g_matrix and the row at position 0 under
    // g_packet.
    Expand(model->index(1, 0, Row("g_matrix")));
    Expand(model->index(0, 0, Row("g_packet")));
    globals->ExpandAll();
    globals->CollapseAll();
    // CollapseAll closed everything, so one row is opened again to have an expanded item while
    // SetSymbols works on the list.
    Expand(Row("g_flags"));

    QSymbolList symbols;
    for (const CSymbol* item : model->GetItems())
        symbols.append(*item);
    // SetSymbols reports whether anything changed: the same list gives false, and moving one
    // symbol by 8 bytes is enough to give true.
    EXPECT_FALSE(globals->SetSymbols(symbols));
    // The row number also serves as the position in symbols, because the list was filled in the
    // order of the model's top-level items.
    const int row = Row("g_flags").row();
    ELF_SYM_LOC moved = symbols[row].GetLocation();
    moved.address += 8;
    symbols[row].SetDataLocation(moved);
    EXPECT_TRUE(globals->SetSymbols(symbols));
    Expand(Row("g_flags"));

    // This count is the reference for the rest: two removals, one by name and one by index, give
    // rows - 1 and rows - 2, and Init after Clear brings both removed globals back.
    const int rows = model->rowCount();
    globals->RemoveSymbol(QStringLiteral("g_word"));
    EXPECT_EQ(model->rowCount(), rows - 1);
    EXPECT_FALSE(Row("g_word").isValid());
    globals->RemoveSymbol(Row("g_matrix"));
    EXPECT_EQ(model->rowCount(), rows - 2);
    globals->Clear();
    EXPECT_EQ(model->rowCount(), 0);
    globals->Init();
    EXPECT_EQ(model->rowCount(), rows);
}

TEST_F(SymbolsWindowTest, RatesFormatsAndIconLetters)
{
    ASSERT_NO_FATAL_FAILURE(Open("globals_cm4.elf"));
    ASSERT_NO_FATAL_FAILURE(ShowGlobals());
    const QModelIndex value = Row("g_value");
    // Pairs of the rate asked for and the rate kept: 3 becomes 2, 7 becomes 5 and -4 becomes 0,
    // while 1, 2 and 5 stay. All are set on the same row in this order, so the last one leaves the
    // "5 Hz" checked below.
    const struct
    {
        int rate;
        int stored;
    } rates[] = {{3, 2}, {7, 5}, {-4, 0}, {1, 1}, {2, 2}, {5, 5}};
    for (const auto& r : rates) {
        globals->SetItemRefreshRate(value, r.rate);
        EXPECT_EQ(globals->GetItemRefreshRate(value), r.stored) << r.rate;
    }
    EXPECT_EQ(value.sibling(value.row(), CSymbolsDataModel::COL_REFRESH).data().toString(), "5 Hz");
    const QModelIndex pair = Row("g_pair");
    // A row that was given no rate answers -1 and shows "Off", while an invalid index answers 0.
    EXPECT_EQ(globals->GetItemRefreshRate(pair), -1);
    EXPECT_EQ(pair.sibling(pair.row(), CSymbolsDataModel::COL_REFRESH).data().toString(), "Off");
    EXPECT_EQ(globals->GetItemRefreshRate(QModelIndex()), 0);
    Expand(pair);
    const QModelIndex target = model->index(0, 0, pair);
    EXPECT_EQ(globals->GetItemRefreshRate(target), -1);
    // The child has no rate of its own, so it follows its parent: -1 before this call and 2 after
    // it.
    globals->SetItemRefreshRate(pair, 2);
    EXPECT_EQ(globals->GetItemRefreshRate(target), 2);
    // Kept by expression: back with the item.
    globals->RemoveSymbol(QStringLiteral("g_pair"));
    globals->AddSymbol(QStringLiteral("g_pair"));
    EXPECT_EQ(globals->GetItemRefreshRate(Row("g_pair")), 2);

    // No format has been set yet, so these are the defaults chosen for each symbol.
    const struct
    {
        const char* name;
        int format;
        char letter;
    } kinds[] = {{"g_name", DISPLAY_FORMAT_HEX, 'g'},
                 {"g_log", DISPLAY_FORMAT_HEX, 'g'},
                 {"count", DISPLAY_FORMAT_DEC, 'g'},
                 {"k_limit", DISPLAY_FORMAT_DEC, 'c'}};
    for (const auto& k : kinds) {
        const QModelIndex index = Row(k.name);
        ASSERT_TRUE(index.isValid()) << k.name;
        EXPECT_EQ(globals->GetItemDisplayFormat(index), k.format) << k.name;
        EXPECT_EQ(globals->GetItemIconLetter(index), k.letter) << k.name;
    }
    Expand(Row("g_bits"));
    EXPECT_EQ(globals->GetItemIconLetter(model->index(1, 0, Row("g_bits"))), 'm');
    EXPECT_EQ(globals->GetItemIconLetter(QModelIndex()), 0);
    // The icon's size follows the row height, less 4 pixels: a row of 20 would give 16.
    const FONT_INFO member = globals->GetItemIconFontInfo(model->index(1, 0, Row("g_bits")));
    EXPECT_EQ(member.flags, 12u);
    EXPECT_EQ(member.pixelSize, globals->GetRowHeight() - 4);

    // A click names the item by its id, which finds it again.
    QSignalSpy selected(globals, &CWindow::SymbolSelected);
    // The click handler takes an index of the view's model, hence the mapping from the source row.
    globals->OnItemClicked(globals->MapFromSource(Row("g_bits")));
    // Fatal, because reading the first signal below needs at least one to be recorded.
    ASSERT_EQ(selected.size(), 1);
    const U64 id = selected.at(0).at(0).toULongLong();
    EXPECT_EQ(id, model->GetSymbol(Row("g_bits"))->GetId());
    EXPECT_EQ(globals->GetSymbol(id), model->GetSymbol(Row("g_bits")));

    // The item's own format, then the window's, then the default by kind.
    globals->SetItemDisplayFormat(Row("count"), DISPLAY_FORMAT_BINARY, false);
    EXPECT_EQ(globals->GetItemDisplayFormat(Row("count")), DISPLAY_FORMAT_BINARY);
    // The counter row was given no format of its own, so the window's applies to it, unlike count
    // above.
    globals->SetDisplayFormat(DISPLAY_FORMAT_HEX);
    EXPECT_EQ(globals->GetItemDisplayFormat(Row("counter")), DISPLAY_FORMAT_HEX);
}

TEST_F(SymbolsWindowTest, GlobalsListEachAddressAndEachConstantNameOnce)
{
    ASSERT_NO_FATAL_FAILURE(Open("globals_cm4.elf"));
    ASSERT_NO_FATAL_FAILURE(ShowGlobals());
    QStringList names = globals->GetSymbolNames();
    EXPECT_EQ(names.count("k_limit"), 1);
    // The alias pair: the first of the program's list stands for both.
    EXPECT_EQ(names.count("g_value") + names.count("g_alias"), 1) << names.join(' ').toStdString();
    for (const char* name : {"count", "counter", "g_bits", "g_log", "g_name", "g_pair", "g_other"})
        EXPECT_EQ(names.count(QLatin1String(name)), 1) << name;
    QSet<I64> addresses;
    for (const CSymbol* item : globals->GetSymbols()) {
        // Constants are exempt from the check for a repeated address. Their address is still
        // recorded below, so an ordinary variable listed later with the same one would fail.
        if (item->GetConstant().isEmpty()) {
            EXPECT_FALSE(addresses.contains(item->GetAddress())) << item->GetName().toStdString();
        }
        addresses.insert(item->GetAddress());
    }
}

TEST_F(SymbolsWindowTest, AFunctionNamesOnlyWholeNamesOfItsOwnFile)
{
    ASSERT_NO_FATAL_FAILURE(Open("globals_cm4.elf"));
    ASSERT_NO_FATAL_FAILURE(ShowGlobals());
    // The function's file is open, as the source window holds it while the program is stepped.
    const QString path = ElfWrap::GetFilePath(ElfWrap::GetFileIndexByName(QStringLiteral("globals.c")));
    QFile file(QStringLiteral(ZELVO_SOURCE_DIR "/tests/firmware/src/globals.c"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The text is stored under the path from the program's debug information, not the path it was
    // read from, so that looking up the function's file finds it.
    CSourceTextStore::GetInstance().Set(path, QString::fromUtf8(file.readAll()));
    // Goes from the function's name to its handle, then to the globals its text mentions, and back
    // to names for comparing.
    const auto named = [&](const char* function) {
        return ElfWrap::GetSymNames(globals->GetGlobalVars(Handle(function)));
    };
    EXPECT_EQ(named("UsesCounter"), QStringList{"counter"});
    // g_other lies in the other file, though the function's callee reads it.
    EXPECT_EQ(named("UsesCount"), QStringList{"count"});
    // A function whose file is not open has no text to search.
    EXPECT_TRUE(named("OtherTotal").isEmpty());
    EXPECT_TRUE(globals->GetGlobalVars(0).isEmpty());
    CSourceTextStore::GetInstance().Close(path);
    // Closing the text empties the answer again, so it depends on the text being open at the time
    // of the call and not on the earlier result.
    EXPECT_TRUE(named("UsesCount").isEmpty());
}

TEST_F(SymbolsWindowTest, ADropRunsWindowAddAndAnUnknownNameShowsOutOfScope)
{
    ASSERT_NO_FATAL_FAILURE(Open("cm4_o0_dw4.elf"));
    ASSERT_NO_FATAL_FAILURE(ShowGlobals());
    QObject owner;
    auto* add = new QAction(&owner);
    add->setObjectName(QStringLiteral("WindowAdd"));
    Action::LinkAction(add, Action::CMD_WindowAdd);
    Action::SetEnabled(add, true);
    QList<QStringList> runs;
    // Notes the command's arguments at the moment it is triggered; one entry in runs stands for
    // one run.
    QObject::connect(add, &QAction::triggered, [&] { runs << Action::GetArgs(Action::CMD_WindowAdd); });

    QMimeData mime;
    mime.setText(QStringLiteral("g_counter"));
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The globals window only drags.
    globals->OnDragDrop(&drop);
    EXPECT_TRUE(runs.isEmpty());
    // The same event is refused before this line and accepted after it, so the view's drag mode
    // decides. The command then gets the window's name and the dropped text.
    globals->GetView()->setDragDropMode(QAbstractItemView::DragDrop);
    globals->OnDragDrop(&drop);
    EXPECT_EQ(runs, QList<QStringList>{QStringList({"Global Data", "g_counter"})});
    // The action dies with owner at the end of the test, so its link to the command is removed
    // first.
    Action::UnlinkWindowActions(&owner);

    const int rows = model->rowCount();
    // An unknown name is not refused: it gets a row at the end, whose index equals the old row
    // count.
    EXPECT_TRUE(globals->AddSymbol(QStringLiteral("no_such_name")));
    ASSERT_EQ(model->rowCount(), rows + 1);
    const QModelIndex unknown = model->index(rows, 0);
    EXPECT_EQ(unknown.data().toString(), "no_such_name");
    EXPECT_EQ(unknown.sibling(rows, CSymbolsDataModel::COL_LOCATION).data().toString(), "<outofscope>");
    // A second placeholder of the name has its own place in the list, so its own id.
    globals->AddSymbol(QStringLiteral("no_such_name"));
    EXPECT_EQ(model->rowCount(), rows + 2);
    // Adding a symbol that is already listed, rather than its name, creates no further row.
    globals->AddSymbol(*model->GetSymbol(unknown));
    EXPECT_EQ(model->rowCount(), rows + 2);
}

TEST_F(SymbolsWindowTest, AccessAndNamespaceShowForCppOnly)
{
    ASSERT_NO_FATAL_FAILURE(Open("cpp_dw4_types.elf"));
    ASSERT_NO_FATAL_FAILURE(ShowGlobals());
    QHeaderView* header = tree->header();
    // C++ comes twice, around C, so the columns must return after being hidden and not merely
    // start out visible.
    const struct
    {
        ELF_SRC_LANG language;
        bool shown;
    } languages[] = {{ELF_SRC_LANG_CPP, true}, {ELF_SRC_LANG_C, false}, {ELF_SRC_LANG_CPP, true}};
    for (const auto& l : languages) {
        globals->SetSrcLanguage(l.language);
        for (int column : {CSymbolsDataModel::COL_ACCESS, CSymbolsDataModel::COL_NAMESPACE}) {
            EXPECT_EQ(!header->isSectionHidden(column), l.shown) << column;
            EXPECT_EQ(globals->IsColumnHideable(column), l.shown) << column;
        }
        // The refresh column stays hidden under both languages, as there is no target here.
        EXPECT_TRUE(header->isSectionHidden(CSymbolsDataModel::COL_REFRESH));
    }
    // Looks through all top-level rows, because the position of the one in namespace outer is not
    // fixed.
    QStringList namespaces;
    for (int row = 0; row < model->rowCount(); ++row)
        namespaces << model->index(row, CSymbolsDataModel::COL_NAMESPACE).data().toString();
    EXPECT_TRUE(namespaces.contains("outer")) << namespaces.join(',').toStdString();
}

} // namespace
