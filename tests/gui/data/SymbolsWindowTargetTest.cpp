// The symbols windows' base, their model and the Global Data window on the simulated target:
// values read while rows are painted, children built on the first expansion, edits written back,
// data breakpoints on the current item, and the globals list of a program.
#include "GuiTest.h"
#include "MemoryWindowSupport.h"
#include "ScriptedPrompter.h"
#include "app/ConsoleLines.h"
#include "app/SysVar.h"
#include "device/RunHaltSupport.h"
#include "expr/SymbolTestSupport.h"
#include "gui/data/GlobalsWindow.h"
#include "gui/data/LocalsWindow.h"
#include "gui/data/SymbolsDataModel.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/Look.h"
#include "gui/framework/ModelCheck.h"
#include "gui/runcontrol/WatchpointDialog.h"
#include "gui/runcontrol/WatchpointWindow.h"
#include "script/Action.h"
#include "ui_WatchpointDialog.h"

#include <QMainWindow>
#include <QMimeData>
#include <QSignalSpy>
#include <QTreeView>

#include <memory>

namespace {

// Registered during static initialization, so it is in place before the tests are run. GoogleTest
// owns the environment and deletes it.
testing::Environment* const symbolsProviderFirst = testing::AddGlobalTestEnvironment(new CDataProviderFirst);

// Tests call StartProgram first and ShowGlobals second, because the window fills its list from the
// open debug information. Row, Expand, Read and Value then take indexes of the source model, and
// Word and RawRead look at target memory to confirm what the window wrote.
class SymbolsOnTarget : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        // The preference is global to the process, so TearDown sets it back to 0 for the tests
        // that follow.
        SetTextShown(1);
    }
    void TearDown() override
    {
        SetTextShown(0);
        // The windows go first, while the device is still there. Clearing the data breakpoints is
        // a job of its own, so it has to finish and its notifications be delivered before the base
        // class tears down.
        host.reset();
        device->ScheduleClearAllWatchpoints();
        WaitIdle();
        Drain();
        RunHaltTest::TearDown();
    }

    // The program downloaded, its debug information open, run to main.
    void StartProgram(const char* file)
    {
        CDemoFirmware program;
        ASSERT_TRUE(program.Load(file));
        // No job may use the symbols while Open replaces them. The result is kept in a variable
        // and asserted only after the unlock, since a failing ASSERT returns at once and would
        // leave the jobs locked.
        device->LockJobs();
        const int opened = ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(file));
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
        ConnectAndDownload(program);
        main = program.Symbol("main");
        // The address goes to both the device and the listener, and both must be set before the
        // reset that runs the program to it.
        SetBreakAtSymbol(main);
        listener.breakAt = main;
        Run(device->ScheduleReset(RM_BREAK_AT_SYMBOL));
        // The end of the reset job does not yet mean that the core has stopped, so the halt at
        // main is awaited through the listener.
        ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(" + CRunListener::Hex(main) + ",3)"); }))
            << Dump(listener);
        // Tests begin with an empty record; otherwise this halt could satisfy a later wait.
        listener.breakAt = 0;
        listener.Clear();
        ASSERT_TRUE(device->IsProgramStarted());
    }

    // The Global Data window docked in a host window, filled from the program.
    void ShowGlobals(int width = 700, int height = 500)
    {
        host = std::make_unique<QMainWindow>();
        host->resize(width, height);
        // The host owns the dock and the dock owns the globals window, so resetting host deletes
        // them all. The globals, model and tree pointers are borrowed and dangle after that.
        auto* dock = new CDockWindow(host.get());
        dock->setObjectName(QStringLiteral("Global Data"));
        dock->setWindowTitle(QStringLiteral("Global Data"));
        globals = new CGlobalsWindow(dock);
        dock->setWidget(globals);
        host->addDockWidget(Qt::LeftDockWidgetArea, dock);
        host->show();
        // Values are read when rows are painted, so the window has to be on screen before a test
        // waits for one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        globals->Init();
        globals->AutoSizeColumns(true);
        model = globals->GetSymbolsModel();
        tree = qobject_cast<QTreeView*>(globals->GetView());
        ASSERT_NE(tree, nullptr);
        ASSERT_FALSE(model->GetItems().isEmpty());
    }

    QModelIndex Row(const char* name, int column = 0)
    {
        // The result belongs to the source model, not to the proxy the view shows, so anything
        // handed to the view goes through MapFromSource first. An unknown name gives an invalid
        // index, and its sibling is invalid too.
        const QModelIndex index = globals->GetIndexOf(QLatin1String(name), Qt::CaseSensitive);
        return index.sibling(index.row(), column);
    }
    void Expand(const QModelIndex& source)
    {
        // Child rows hang on column 0, so an index in the value column is moved there before
        // expanding.
        tree->expand(globals->MapFromSource(source.sibling(source.row(), 0)));
        QCoreApplication::processEvents();
    }
    // Paints and delivers until the item's value has come.
    bool Read(const QModelIndex& source)
    {
        // Each round repaints to request the value and then handles events to receive it; state 1
        // means it has arrived. A row scrolled out of view is not painted, so the wait would time
        // out with false.
        return WaitFor([&] {
            globals->GetView()->viewport()->repaint();
            QCoreApplication::processEvents();
            return globals->GetItemState(source) == 1;
        });
    }
    QString Value(const QModelIndex& source)
    {
        return source.sibling(source.row(), CSymbolsDataModel::COL_VALUE).data().toString();
    }
    U32 Address(const char* name)
    {
        // The symbol tables are shared with the device jobs, so the lookup holds their mutex.
        QMutexLocker lock(&ElfWrapMutex());
        return U32(
            ElfWrap::GetSymAddress(ElfWrap::FindSymbolByName(QLatin1String(name), true, false, false, true)));
    }
    static U32 Word(U32 address)
    {
        // Read from target memory rather than from the model, and put together little-endian: the
        // bytes 4F 00 00 00 give 0x4F.
        const Bytes bytes = RawRead(address, 4);
        return U32(bytes[0]) | U32(bytes[1]) << 8 | U32(bytes[2]) << 16 | U32(bytes[3]) << 24;
    }
    void SetWord(U32 address, U32 value)
    {
        const U8 bytes[4] = {U8(value), U8(value >> 8), U8(value >> 16), U8(value >> 24)};
        Run(device->ScheduleWriteMem(address, 4, bytes, 0, AW_AUTO, 0));
    }

    // Character pointers and arrays show their texts.
    static void SetTextShown(U32 on) { SYSVAR_SetValue(SYSVAR_GetInfo(PREF_SHOW_CHAR_PTR_TEXT), on, false); }

    CRunListener listener;
    U32 main = 0;
    std::unique_ptr<QMainWindow> host;
    CGlobalsWindow* globals = nullptr;
    CSymbolsDataModel* model = nullptr;
    QTreeView* tree = nullptr;
};

TEST_F(SymbolsOnTarget, ChildrenComeWithTheFirstExpansionAndAPointersTargetAfterItsValue)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("cm4_o0_dw4.elf"));
    ASSERT_NO_FATAL_FAILURE(ShowGlobals());
    // Source model and proxy are both checked while the expansion below builds child rows.
    CModelCheck check(model);
    CModelCheck proxyCheck(globals->GetView()->model());

    const QModelIndex flags = Row("g_flags");
    ASSERT_TRUE(flags.isValid());
    // The number of children is known before they exist: seven rows are reported while GetSymbol
    // still returns null for the first of them.
    EXPECT_EQ(model->rowCount(flags), 7);
    EXPECT_EQ(model->GetSymbol(model->index(0, 0, flags)), nullptr);
    Expand(flags);
    const CSymbol* ready = model->GetSymbol(model->index(0, 0, flags));
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->GetName(), "ready");
    EXPECT_EQ(model->parent(model->index(0, 0, flags)), flags);
    ASSERT_TRUE(Read(model->index(1, 0, flags)));
    EXPECT_EQ(Value(model->index(1, 0, flags)), "5");
    EXPECT_EQ(Value(model->index(5, 0, flags)), "-3");

    // The object behind a pointer is read once the pointer's value is known.
    const QModelIndex control = Row("g_control");
    Expand(control);
    // The object pointed to is the pointer's single child at row 0. Its address is the pointer's
    // value, which is why its read depends on the read of its parent.
    const QModelIndex target = model->index(0, 0, control);
    ASSERT_NE(model->GetSymbol(target), nullptr);
    ASSERT_TRUE(Read(control));
    // While the pointer is being read its target waits; a pointer never read is asked for first.
    globals->SetItemState(control, 2, false);
    globals->ForgetItem(target, false);
    // False means that nothing was requested for the target. It stays in state 0 while the pointer
    // is in state 2, being read.
    EXPECT_FALSE(model->UpdateItem(target));
    EXPECT_EQ(globals->GetItemState(target), 0);
    globals->ForgetItem(control, true);
    EXPECT_FALSE(model->UpdateItem(target));
    // The call for the target has started a read of the pointer instead, so the pointer's state
    // has left 0 even though the call itself returned false.
    EXPECT_NE(globals->GetItemState(control), 0);
    // The order matters: the target can only be read after the pointer has its value again.
    ASSERT_TRUE(Read(control));
    ASSERT_TRUE(Read(target));
    EXPECT_EQ(model->GetPointerAncestors(target), QList<QModelIndex>{control});
}

TEST_F(SymbolsOnTarget, PathsIdsAndSetSymbols)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("cm4_o0_dw4.elf"));
    ASSERT_NO_FATAL_FAILURE(ShowGlobals());
    CModelCheck check(model);
    CModelCheck proxyCheck(globals->GetView()->model());
    const QModelIndex matrix = Row("g_matrix");
    Expand(matrix);
    // Twelve rows [0,0] to [2,3].
    const CSymbol* element = model->GetSymbol(model->index(11, 0, matrix));
    ASSERT_NE(element, nullptr);
    // A path must match an item's full expression exactly. Spaces, a prefix, an index out of
    // range, a partly indexed array and an empty text all find nothing. Row 11 is [2][3] because 2
    // * 4 + 3 = 11.
    const struct
    {
        const char* path;
        const CSymbol* found;
    } paths[] = {
        {"g_matrix[2][3]", element},
        {"g_matrix [2] [3]", nullptr},
        {"g_mat", nullptr},
        {"g_matrix[2][4]", nullptr},
        {"g_matrix[2]", nullptr},
        {"g_matrixx", nullptr},
        {"", nullptr},
    };
    for (const auto& p : paths)
        EXPECT_EQ(globals->GetSymbol(QLatin1String(p.path)), p.found) << p.path;
    EXPECT_EQ(globals->GetSymbol(QStringLiteral("g_matrix")), model->GetSymbol(matrix));
    // Found by id, also below the top level.
    EXPECT_EQ(globals->GetSymbol(U64(element->GetId())), element);
    // Id 0 belongs to no item.
    EXPECT_EQ(globals->GetSymbol(U64(0)), nullptr);

    // The same names and places change nothing; a moved item is taken, its rows below forgotten.
    QSymbolList same;
    // Copies are taken so that the list handed back is independent of the items the model holds.
    for (const CSymbol* item : model->GetItems())
        same.append(*item);
    EXPECT_FALSE(globals->SetSymbols(same));
    const int row = matrix.row();
    // The list ends at the matrix's row and its earlier entries are default symbols. Only the
    // filled entry is to change the model; the row count checked below shows that the items beyond
    // the end stay.
    QSymbolList moved(row + 1);
    ELF_SYM_LOC elsewhere = same.at(row).GetLocation();
    elsewhere.address += 0x100;
    moved[row] = same.at(row);
    moved[row].SetDataLocation(elsewhere);
    // A persistent index follows its row through model changes and turns invalid when the row is
    // removed, which shows that the children were dropped.
    QPersistentModelIndex child(model->index(2, 0, matrix));
    ASSERT_TRUE(child.isValid());
    EXPECT_TRUE(globals->SetSymbols(moved));
    EXPECT_FALSE(child.isValid());
    EXPECT_EQ(model->GetItems().at(row)->GetAddress(), I64(elsewhere.address));
    EXPECT_EQ(model->rowCount(), same.size());
    // Applying the same move again finds the address already in place, so it reports no change.
    EXPECT_FALSE(globals->SetSymbols(moved));
}

TEST_F(SymbolsOnTarget, ValueEditsWriteTheFieldsBitsTextsAsBytesAndNothingWhenUnchanged)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("globals_cm4.elf"));
    ASSERT_NO_FATAL_FAILURE(ShowGlobals());
    const QModelIndex bits = Row("g_bits");
    Expand(bits);
    // Row 1 is a field three bits wide at bit 4, the layout that is put back further down.
    const QModelIndex field = model->index(1, CSymbolsDataModel::COL_VALUE, bits);
    ASSERT_TRUE(Read(field.sibling(1, 0)));
    ASSERT_EQ(Word(Address("g_bits")), 0x0Fu);
    // Only the low three bits of 12 (4) reach bits 4 to 6.
    EXPECT_TRUE(model->setData(field, QStringLiteral("12"), Qt::EditRole));
    // The edit only schedules a write. The job has to finish and its notifications be delivered
    // before memory is compared: 12 & 7 = 4, 4 << 4 = 0x40, and the low bits 0x0F are kept, giving
    // 0x4F.
    WaitIdle();
    Drain();
    EXPECT_EQ(Word(Address("g_bits")), 0x4Fu);

    // A field the debug information places outside 64 bits is refused with a line, nothing written.
    CSymbol* symbol = model->GetSymbol(field);
    ASSERT_NE(symbol, nullptr);
    // Too wide, starting past the end, and running over it (60 + 8 = 68). In the last pair the
    // 32-bit sum wraps, 0xFFFFFFFF + 2 = 1, so a check that simply adds offset and width would let
    // it through.
    const struct
    {
        U32 offset;
        U32 width;
    } hostile[] = {{0, 65}, {64, 1}, {60, 8}, {0xFFFFFFFF, 2}};
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.width);
        CSymbolTestAccess::SetBitField(*symbol, h.offset, h.width);
        // Each case starts with an empty console, so exactly one line must come from its own
        // refusal.
        CConsoleLines::Reset();
        EXPECT_FALSE(model->setData(field, QStringLiteral("1"), Qt::EditRole));
        const QList<CConsoleLines::Line> lines = CConsoleLines::Take();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].text.contains(QLatin1String("does not fit in 64 bits")))
            << lines[0].text.toStdString();
        WaitIdle();
        Drain();
        EXPECT_EQ(Word(Address("g_bits")), 0x4Fu);
    }
    // Gives the symbol its real place back.
    CSymbolTestAccess::SetBitField(*symbol, 4, 3);

    const QModelIndex value = Row("g_value", CSymbolsDataModel::COL_VALUE);
    ASSERT_TRUE(Read(value.sibling(value.row(), 0)));
    // "7" is a valid number but the value already held, so it is not written; "seven" and the
    // empty text are no numbers. "0x20" comes last, as after it 7 would no longer be the unchanged
    // value.
    const struct
    {
        const char* text;
        bool written;
    } edits[] = {{"7", false}, {"seven", false}, {"", false}, {"0x20", true}};
    for (const auto& e : edits) {
        EXPECT_EQ(model->setData(value, QLatin1String(e.text), Qt::EditRole), e.written) << e.text;
        WaitIdle();
        Drain();
    }
    EXPECT_EQ(Word(Address("g_value")), 0x20u);

    // A text entered for a character pointer lands where it points, ended by a zero.
    const QModelIndex name = Row("g_name", CSymbolsDataModel::COL_VALUE);
    ASSERT_TRUE(Read(name.sibling(name.row(), 0)));
    // The pointer is read before the edit, because the text is expected at the address it held
    // then. Six bytes are compared: five letters and the closing zero.
    const U32 text = Word(Address("g_name"));
    EXPECT_TRUE(model->setData(name, QStringLiteral("hello"), Qt::EditRole));
    WaitIdle();
    Drain();
    EXPECT_EQ(RawRead(text, 6), (Bytes{'h', 'e', 'l', 'l', 'o', 0}));
}

TEST_F(SymbolsOnTarget, ACharArrayReadsOneTextReadAndOnlyRowsOnScreenAreRead)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("globals_cm4.elf"));
    // Room for about three rows.
    ASSERT_NO_FATAL_FAILURE(ShowGlobals(500, 4 * (Gui::GetLineHeight(Gui::FONT_ITEM_NAME) + 3) + 60));
    const QList<QModelIndex> shown = globals->GetRowsToUpdate(0);
    ASSERT_FALSE(shown.isEmpty());
    // If the window showed every row, the loop over the rows off screen would check nothing.
    ASSERT_LT(shown.size(), model->rowCount());
    for (const QModelIndex& index : shown)
        EXPECT_TRUE(Read(index)) << index.data().toString().toStdString();
    // State 0 means never read: waiting for the visible rows must not have requested any other.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (!shown.contains(index)) {
            EXPECT_EQ(globals->GetItemState(index), 0) << row;
        }
    }

    const QModelIndex log = Row("g_log");
    // g_log has to be on screen first, or Read would wait in vain. Its text is cut after ten
    // digits and the 22 letters a to v, 32 characters in all.
    tree->scrollTo(globals->MapFromSource(log));
    ASSERT_TRUE(Read(log));
    // The text stops after 32 characters, marked as cut.
    EXPECT_EQ(model->GetSymbol(log)->GetStringText(), "0123456789abcdefghijklmnopqrstuv...");
}

TEST_F(SymbolsOnTarget, TheLastWrittenLocationIsTakenWhileRunningOthersAreDropped)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("globals_cm4.elf"));
    ASSERT_NO_FATAL_FAILURE(ShowGlobals());
    const QModelIndex value = Row("g_value");
    const QModelIndex other = Row("g_other");
    ASSERT_TRUE(Read(value));
    ASSERT_TRUE(Read(other));
    // This edit makes g_value the last written location, which the rest of the test depends on.
    ASSERT_TRUE(model->setData(value.sibling(value.row(), 1), QStringLiteral("9"), Qt::EditRole));
    WaitIdle();
    Drain();
    Run(device->ScheduleContinue(GO_USER));
    // The filter on updates applies while the target runs, so the test goes on only once it has
    // left the halt.
    ASSERT_TRUE(WaitFor([&] { return !device->IsHalted(); }));

    U8 five[4] = {5, 0, 0, 0};
    const ELF_SYM_LOC valueLoc = model->GetSymbol(value)->GetLocation();
    const ELF_SYM_LOC otherLoc = model->GetSymbol(other)->GetLocation();
    EXPECT_TRUE(globals->IsAcceptingUpdates(valueLoc));
    EXPECT_FALSE(globals->IsAcceptingUpdates(otherLoc));
    // The answers are handed in directly, without a read from the target. g_value changes to 5,
    // while g_other keeps the 3 it had.
    globals->OnDeviceReadLocDone(valueLoc, 4, five);
    globals->OnDeviceReadLocDone(otherLoc, 4, five);
    EXPECT_EQ(Value(value), "5");
    EXPECT_EQ(Value(other), "3");
}

TEST_F(SymbolsOnTarget, F9SetsThroughTheDataBreakpointWindowAndClearsTheItemsOneRecord)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("cm4_o0_dw4.elf"));
    ASSERT_NO_FATAL_FAILURE(ShowGlobals());
    globals->ReloadWatchpoints();
    const QModelIndex counter = Row("g_counter");
    const U32 address = Address("g_counter");
    globals->SetCurrentIndex(globals->MapFromSource(counter));
    QWidget* view = globals->GetView();
    QApplication::setActiveWindow(host.get());
    view->setFocus();
    globals->UpdateActions();
    ASSERT_TRUE(globals->actionSymSetWatchpoint->isVisible());
    EXPECT_FALSE(globals->actionSymClearWatchpoint->isVisible());

    // The data breakpoint dialog opens on the item's expression, its size proposed.
    CWatchpointWindow::GetInstance(nullptr);
    QString expression;
    QString size;
    // The answers are queued before the action is triggered, because the dialog opens during the
    // trigger call. Cancel closes it without setting a data breakpoint, so the next step starts
    // with none on the item.
    CScriptedPrompter::Get().ExpectDialog(QStringLiteral("Set Data Beakpoint"),
                                          {Answer::Inspect([&](QDialog* dialog) {
                                               auto* wp = qobject_cast<CWatchpointDialog*>(dialog);
                                               ASSERT_NE(wp, nullptr);
                                               expression = wp->ui->comboBoxExpression->currentText();
                                               size = wp->ui->comboBoxAccessSize->currentText();
                                               EXPECT_EQ(wp->GetWatchpoint().address, address);
                                           }),
                                           Answer::Press(QDialogButtonBox::Cancel)});
    globals->actionSymSetWatchpoint->trigger();
    // Zero pending shows that the dialog really opened and was answered; without it the texts
    // would just be empty.
    EXPECT_EQ(CScriptedPrompter::Get().PendingCount(), 0);
    EXPECT_EQ(expression, "g_counter");
    EXPECT_EQ(size, "Word");

    // One on the item and one elsewhere: the icon shows, Clear removes the item's record only.
    ASSERT_EQ(ScheduleWatchpointJob(device, JT_SET_WPS,
                                    {MakeWatchpoint(address, BP_STATE_ON, 1, 4),
                                     MakeWatchpoint(Address("g_word"), BP_STATE_ON, 1, 4)}),
              0);
    WaitIdle();
    Drain();
    EXPECT_TRUE(globals->IsWatchpointSet(*model->GetSymbol(counter)));
    // Copies of one pixmap share a cache key, so equal keys mean the row shows this very icon
    // without comparing pixels.
    EXPECT_EQ(counter.data(Qt::DecorationRole).value<QPixmap>().cacheKey(),
              Gui::GetPixmap(QStringLiteral("watchpoint-small.png"), true).cacheKey());
    // Set is offered only for an item without a data breakpoint, Edit and Clear only for one that
    // has it.
    ASSERT_TRUE(globals->actionSymClearWatchpoint->isVisible());
    EXPECT_TRUE(globals->actionSymEditWatchpoint->isVisible());
    EXPECT_FALSE(globals->actionSymSetWatchpoint->isVisible());
    // Starts as false, so the test also fails if the dialog never opens. When editing, the
    // location group is disabled: the data breakpoint stays on its item.
    bool locationLocked = false;
    CScriptedPrompter::Get().ExpectDialog(QStringLiteral("Edit Data Breakpoint"),
                                          {Answer::Inspect([&](QDialog* dialog) {
                                               auto* wp = qobject_cast<CWatchpointDialog*>(dialog);
                                               ASSERT_NE(wp, nullptr);
                                               locationLocked = !wp->ui->groupBoxDataLocation->isEnabled();
                                           }),
                                           Answer::Press(QDialogButtonBox::Cancel)});
    globals->actionSymEditWatchpoint->trigger();
    EXPECT_EQ(CScriptedPrompter::Get().PendingCount(), 0);
    EXPECT_TRUE(locationLocked);

    globals->actionSymClearWatchpoint->trigger();
    // Clearing runs as a device job, so the result is awaited. The device's own list then shows
    // that the record on g_word survived.
    ASSERT_TRUE(WaitFor([&] { return !globals->IsWatchpointSet(*model->GetSymbol(counter)); }));
    const std::vector<WP> left = ListedWatchpoints(device);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].address, Address("g_word"));
    EXPECT_NE(counter.data(Qt::DecorationRole).value<QPixmap>().cacheKey(),
              Gui::GetPixmap(QStringLiteral("watchpoint-small.png"), true).cacheKey());
    globals->UpdateActions();
    EXPECT_TRUE(globals->actionSymSetWatchpoint->isVisible());
}

TEST_F(SymbolsOnTarget, KeyRepeatHoldsBackTheGlobalsButNotAWindowWithLocals)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("cm4_o0_dw4.elf"));
    ASSERT_NO_FATAL_FAILURE(ShowGlobals());
    CLocalsWindow locals;
    locals.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&locals));
    // The instance has to exist before the first key is sent, or that key would pass unnoticed.
    CInput::GetInstance();
    const auto key = [](bool repeat) {
        // The last argument marks the press as an auto-repeat, as when a key is held down.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier, QString(), repeat);
        QCoreApplication::sendEvent(qApp, &press);
    };
    // The order matters: a repeated F10 makes the globals refuse updates, and the plain press
    // after it must make them accept again. The locals window accepts them in both cases.
    const struct
    {
        bool repeat;
        bool globalsTake;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        key(c.repeat);
        EXPECT_EQ(globals->IsAcceptingUpdates(), c.globalsTake) << c.repeat;
        EXPECT_TRUE(locals.IsAcceptingUpdates()) << c.repeat;
    }
}

} // namespace
