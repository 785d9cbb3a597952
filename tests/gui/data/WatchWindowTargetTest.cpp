// The Watched Data window on the demo: adding, refusing, replacing and removing expressions, a
// local that resolves only inside its function, writes from elsewhere, the lists kept per program
// file, Edit.RefreshRate, the context menus, live refresh at each row's rate on the simulated
// target (driven by a set clock, never by waiting for ticks) and none over the GDB backend.
#include "DockedWindowSupport.h"
#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "device/DeviceDataProvider.h"
#include "device/StepSupport.h"
#include "gui/data/SymbolsDataModel.h"
#include "gui/data/WatchWindow.h"
#include "gui/framework/ModelCheck.h"
#include "gui/framework/TreeView.h"
#include "script/Action.h"
#include "script/Project.h"

#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

// Creates the device data provider before the first test starts, whichever test that is, since
// GoogleTest sets up its global environments ahead of all tests.
class CWatchProviderFirst : public testing::Environment
{
public:
    void SetUp() override { CDeviceDataProvider::GetInstance(); }
};
// Registration has to happen before RUN_ALL_TESTS, so it is done while this constant is
// initialized. GoogleTest takes ownership of the object and deletes it.
testing::Environment* const watchProviderFirst = testing::AddGlobalTestEnvironment(new CWatchProviderFirst);

// Where the set clock starts, in milliseconds. The live refresh test moves it by offsets from
// here.
constexpr qint64 kStart = 1000000;

// Fixture for a watch window working with a target. StartDemo shows the window and then starts the
// demo, stopped at the given address. Tests then add expressions and use ReadValue, RefreshRate
// and Menu to work the window as a user would. host owns the window, so watch, model and tree are
// valid only between ShowWatch and TearDown.
class WatchOnTarget : public StepTest
{
protected:
    void TearDown() override
    {
        watch = nullptr;
        // The window is destroyed first, while the program and the device it shows still exist;
        // the base class cleans up the device last.
        host.reset();
        ElfWrap::Close();
        StepTest::TearDown();
    }
    // The window docked in a host window before the target connects, as the program holds it.
    void ShowWatch()
    {
        host = std::make_unique<QMainWindow>();
        host->resize(760, 420);
        watch = AddDockedWindow<CWatchWindow>(host.get(), "Watched Data", Qt::LeftDockWidgetArea);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        model = watch->GetSymbolsModel();
        tree = qobject_cast<QTreeView*>(watch->GetView());
        ASSERT_NE(tree, nullptr);
        // The window asks for the time through this function, so assigning now moves its clock.
        // The function refers to the fixture, which outlives the window because TearDown resets
        // host.
        watch->SetClock([this] { return now; });
    }
    void StartDemo(U32 address = kDemoLoopHead)
    {
        ASSERT_NO_FATAL_FAILURE(ShowWatch());
        ASSERT_NO_FATAL_FAILURE(StartDemoAt(listener, address));
    }
    QModelIndex Row(const QString& text) { return watch->GetIndexOf(text, Qt::CaseSensitive); }
    // Text of one column in the row of this expression. A missing row gives an empty string, as an
    // invalid index has no data.
    QString Cell(const QString& text, int column)
    {
        const QModelIndex row = Row(text);
        return row.sibling(row.row(), column).data().toString();
    }
    // Paints and delivers until the row's value has come.
    QString ReadValue(const QString& text)
    {
        // Painting is what asks for a value, and it arrives later as an event, so each round
        // paints, handles events and tests the state; 1 means the value is there. The row is
        // looked up afresh each time, since an update may have moved it.
        const bool read = WaitFor([&] {
            watch->GetView()->viewport()->repaint();
            QCoreApplication::processEvents();
            return watch->GetItemState(Row(text)) == 1;
        });
        // A timeout returns a text that no value looks like, so the caller's comparison fails with
        // a readable message.
        return read ? Cell(text, CSymbolsDataModel::COL_VALUE) : QStringLiteral("(not read)");
    }
    // Runs Edit.RefreshRate's work with the arguments as the command carries them: its error.
    QString RefreshRate(const QStringList& args)
    {
        const int id = Action::CMD_EditRefreshRate;
        // Arguments and result are reset first, so nothing from the previous call of the same
        // command shows up in this one.
        Action::ClearArgs(id);
        Action::SetArgList(id, args);
        Action::SetResult(id, 0);
        watch->OnActionSetItemRefreshRateTriggered();
        return Action::GetError(id);
    }
    QStringList Menu(const QModelIndex& current)
    {
        // The current row decides which entries the menu offers; the click position below is the
        // same for every case.
        if (current.isValid())
            watch->SetCurrentIndex(watch->MapFromSource(current));
        else
            watch->ClearCurrentIndex();
        Script().ExpectMenu(QString());
        watch->OnContextMenuRequested(QPoint(5, 5));
        // Nothing pending means that the expected menu was really opened, so the entries returned
        // belong to this call.
        EXPECT_EQ(Script().PendingCount(), 0);
        return Script().lastMenuEntries;
    }
    static CScriptedPrompter& Script() { return CScriptedPrompter::Get(); }

    CStepListener listener;
    std::unique_ptr<QMainWindow> host;
    CWatchWindow* watch = nullptr;
    CSymbolsDataModel* model = nullptr;
    QTreeView* tree = nullptr;
    qint64 now = kStart;
};

TEST_F(WatchOnTarget, AddsOnceReplacesAndRemoves)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    CModelCheck check(model);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Expression");
    for (const char* text : {"g_counter", "g_ticks", "g_counter * 2"})
        EXPECT_TRUE(watch->AddSymbol(QString::fromLatin1(text))) << text;
    // A text already in the list and a blank one are both refused with false, and the list below
    // shows that neither left a row.
    EXPECT_FALSE(watch->AddSymbol(QStringLiteral("g_ticks")));
    EXPECT_FALSE(watch->AddSymbol(QStringLiteral("  ")));
    EXPECT_EQ(watch->GetSymbolNames(), (QStringList{"g_counter", "g_ticks", "g_counter * 2"}));
    EXPECT_EQ(watch->GetWatchedTexts(), watch->GetSymbolNames());
    // The edit row follows the rows.
    EXPECT_EQ(model->rowCount(), 4);
    // Nobody has set a rate for this row: 2 Hz is what a new one starts with.
    EXPECT_EQ(Cell("g_counter * 2", CSymbolsDataModel::COL_REFRESH), "2 Hz");
    const QString counter = ReadValue(QStringLiteral("g_counter"));
    // The target is halted, so both reads see the same counter: if the first gives 7, the second
    // must give 14.
    EXPECT_EQ(ReadValue(QStringLiteral("g_counter * 2")), QString::number(counter.toLongLong() * 2));

    // Editing the first row's text moves it last; the same text changes nothing.
    watch->OnItemEdited(model->index(0, 0), QStringLiteral("g_counter"));
    EXPECT_EQ(watch->GetSymbolNames(), (QStringList{"g_counter", "g_ticks", "g_counter * 2"}));
    // Through the view's editor: the change waits until the editor has closed.
    EXPECT_TRUE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(0, CSymbolsDataModel::COL_TYPE)) & Qt::ItemIsEditable);
    // setData only accepts the text here. The list changes once events are handled, which is why
    // the new order is waited for.
    EXPECT_TRUE(model->setData(model->index(0, 0), QStringLiteral("g_result"), Qt::EditRole));
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return watch->GetSymbolNames().size() == 3 && watch->GetSymbolNames().last() == "g_result";
    }));
    // The edited g_counter is gone and its replacement stands last, so the other two have each
    // moved up one place.
    EXPECT_EQ(watch->GetSymbolNames(), (QStringList{"g_ticks", "g_counter * 2", "g_result"}));

    watch->Remove(QStringLiteral("g_counter * 2"));
    EXPECT_EQ(watch->GetWatchedTexts(), (QStringList{"g_ticks", "g_result"}));
    EXPECT_EQ(watch->GetSymbolNames(), watch->GetWatchedTexts());
    watch->Clear();
    EXPECT_TRUE(watch->GetWatchedTexts().isEmpty());
    // The one row left is the edit row, which Clear does not remove.
    EXPECT_EQ(model->rowCount(), 1);
}

TEST_F(WatchOnTarget, ALocalHasItsValueOnlyInsideItsFunction)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    ASSERT_TRUE(watch->AddSymbol(QStringLiteral("v")));
    // An expression that does not resolve still has a symbol, but one without a type text; this is
    // how the tests tell the two apart.
    const auto isPlaceholder = [&] {
        const CSymbol* symbol = watch->GetSymbol(Row(QStringLiteral("v")));
        return symbol && symbol->GetTypeText().isEmpty();
    };
    EXPECT_TRUE(isPlaceholder());

    RunToAddr(listener, kDemoLeaf);
    // Update gets the program counter, which decides which locals are in scope. The new evaluation
    // follows later, hence the wait.
    watch->Update(device->GetCurrentPC());
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return !isPlaceholder();
    }));
    // The expected value comes from register 0 at the same stop, so the test does not depend on a
    // fixed number for v.
    EXPECT_EQ(ReadValue(QStringLiteral("v")), QString::number(Reg(0)));

    // Leaving the function must turn the row back into a placeholder instead of keeping the last
    // value.
    RunToAddr(listener, kDemoLoopHead);
    watch->Update(device->GetCurrentPC());
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return isPlaceholder();
    }));
}

TEST_F(WatchOnTarget, AWriteFromAnotherWindowIsReadAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    ASSERT_TRUE(watch->AddSymbol(QStringLiteral("g_counter")));
    // Strips U+2008, the narrow space that can separate groups of digits, so the text compares as
    // a plain number.
    const auto number = [&] { return ReadValue(QStringLiteral("g_counter")).remove(QChar(0x2008)); };
    // Makes sure the counter does not hold the new value already, as the final check would then
    // prove nothing.
    ASSERT_NE(number(), "4660");
    // Little-endian bytes of 0x1234, which is 4660 in decimal.
    const U8 bytes[4] = {0x34, 0x12, 0, 0};
    Run(device->ScheduleWriteMem(kDemoCounter, 4, bytes, 0, AW_AUTO, 0));
    // No update timer runs: the write itself brings the new value.
    EXPECT_EQ(number(), "4660");
}

// A member of an unnamed union (nested in one, in a base class) watched from its row: the new
// row's text names it as gdb does and shows the member's value.
TEST_F(WatchOnTarget, AWatchAddedFromAMemberOfAnUnnamedUnionWatchesThatMember)
{
    ASSERT_NO_FATAL_FAILURE(ShowWatch());
    // This test needs its own program, so it shows the window and starts the fixture separately
    // instead of calling StartDemo. The window still comes first.
    ASSERT_NO_FATAL_FAILURE(StartFixtureAt(listener, "values_cpp.elf", 0x72));
    ASSERT_TRUE(watch->AddSymbol(QStringLiteral("g_last")));
    QModelIndex row = Row(QStringLiteral("g_last"));
    const QString holder = QStringLiteral("<<anonymous>_0>");
    // The way down from the pointer: its element [0], the group of inherited members, two unnamed
    // unions one inside the other, and then the member high. holder is listed twice for the two
    // unions.
    for (const QString& name : {QStringLiteral("[0]"), QString::fromLatin1(CSymbol::kInheritedMembers),
                                holder, holder, QStringLiteral("high")}) {
        // The row is opened before its children are searched, and events are handled so that they
        // are in the model.
        tree->expand(watch->MapFromSource(row));
        QCoreApplication::processEvents();
        QModelIndex next;
        // Searches the direct children only and stops at the first one with the name.
        for (int r = 0; r < model->rowCount(row) && !next.isValid(); ++r)
            if (watch->GetSymbol(model->index(r, 0, row))->GetName() == name) next = model->index(r, 0, row);
        ASSERT_TRUE(next.isValid()) << name.toStdString();
        row = next;
    }
    const QString path = watch->GetSymbol(row)->GetExpression();
    // The steps through the base class and the unnamed unions leave no trace in the expression;
    // only the pointer step shows, as an arrow.
    EXPECT_EQ(path, "g_last->high");
    ASSERT_TRUE(watch->AddSymbol(path));
    // gdb: print g_last->high gives 41136.
    EXPECT_EQ(ReadValue(path).remove(QChar(0x2008)), "41136");
}

TEST_F(WatchOnTarget, EachProgramFileGetsItsOwnListBack)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    const QString demo = ElfWrap::GetElfFilePath();
    const QString other = QStringLiteral(ZELVO_FIRMWARE_DIR "/cm4_o0_dw4.elf");
    watch->AddSymbols(QStringList{"g_counter", "g_ticks"});
    // As the main window switches files: the project names the next file before the rows go.
    const auto switchTo = [&](const QString& next) {
        CProject::Instance()->SetProgramFileTime(next);
        // The key comes from the file that is still open, so the state has to be saved before Open
        // replaces that file.
        watch->SaveViewState(int(CProject::GetProgramPathKey(ElfWrap::GetElfFilePath())));
        watch->Clear();
        // The device's jobs are held off while the program file is exchanged.
        device->LockJobs();
        ASSERT_EQ(ElfWrap::Open(next), 0);
        device->UnlockJobs();
        watch->RestoreViewState(int(CProject::GetProgramPathKey(next)), 0);
    };
    ASSERT_NO_FATAL_FAILURE(switchTo(other));
    // The other file has not been watched before, so it starts empty and does not inherit the
    // demo's rows.
    EXPECT_TRUE(watch->GetWatchedTexts().isEmpty());
    EXPECT_EQ(watch->GetFileKey(), int(CProject::GetProgramPathKey(other)));
    ASSERT_TRUE(watch->AddSymbol(QStringLiteral("g_sink")));
    // A row removed in the other file rebuilds that file's rows only.
    ASSERT_TRUE(watch->AddSymbol(QStringLiteral("g_text")));
    watch->Remove(QStringLiteral("g_text"));
    ASSERT_NO_FATAL_FAILURE(switchTo(demo));
    // The demo's rows return in their old order, untouched by what was added and removed under the
    // other file.
    EXPECT_EQ(watch->GetSymbolNames(), (QStringList{"g_counter", "g_ticks"}));
    ASSERT_NO_FATAL_FAILURE(switchTo(other));
    EXPECT_EQ(watch->GetSymbolNames(), QStringList{"g_sink"});
    CProject::Instance()->SetProgramFileTime(QString());
}

TEST_F(WatchOnTarget, EditRefreshRateTable)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    ASSERT_TRUE(watch->AddSymbol(QStringLiteral("g_counter")));
    const QModelIndex row = Row(QStringLiteral("g_counter"));
    EXPECT_EQ(watch->GetItemRefreshRate(row), 2);
    // The cases run in order on one row, and each starts from the rate the last one left. A case
    // with an error therefore expects the 5 that "100" was reduced to. Other numbers are adjusted
    // too, such as 3 to 2; "off" works in either case, and a "Hz" suffix is accepted.
    const struct
    {
        QStringList args;
        int rate;
        const char* error;
    } cases[] = {
        {{"g_counter", "5"}, 5, ""},
        {{"g_counter", "1"}, 1, ""},
        {{"g_counter", "5 Hz"}, 5, ""},
        {{"g_counter", "off"}, 0, ""},
        {{"g_counter", "3"}, 2, ""},
        {{"g_counter", "OFF"}, 0, ""},
        {{"g_counter", "100"}, 5, ""},
        // An unreadable rate leaves the row as it was.
        {{"g_counter", "fast"}, 5, "invalid parameter: fast"},
        {{"g_counter", "0b1"}, 5, "invalid parameter: 0b1"},
        {{"g_count", "1"}, 5, "invalid parameter: g_count"},
        {{"g_counter"}, 5, "wrong parameter count"},
        {{"g_counter", "1", "2"}, 5, "wrong parameter count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(',').toStdString());
        EXPECT_EQ(RefreshRate(c.args), QString::fromLatin1(c.error));
        EXPECT_EQ(watch->GetItemRefreshRate(Row(QStringLiteral("g_counter"))), c.rate);
        // Only a wrong number of arguments is also checked for a result of -1; for the other
        // errors the test looks at the message alone.
        if (QString::fromLatin1(c.error) == "wrong parameter count") {
            EXPECT_EQ(Action::GetResult(Action::CMD_EditRefreshRate), -1);
        }
    }
    // An empty rate is asked for.
    Script().ExpectDialog(QStringLiteral("Refresh Rate"),
                          {Answer::Type(QStringLiteral("1")), Answer::Press(QDialogButtonBox::Ok)});
    EXPECT_EQ(RefreshRate({"g_counter", ""}), "");
    // Shows that the dialog did appear and used up its scripted answers.
    EXPECT_EQ(Script().PendingCount(), 0);
    EXPECT_EQ(watch->GetItemRefreshRate(Row(QStringLiteral("g_counter"))), 1);
    EXPECT_EQ(Cell(QStringLiteral("g_counter"), CSymbolsDataModel::COL_REFRESH), "1 Hz");
}

TEST_F(WatchOnTarget, MenusOfAMemberATopLevelRowAndEmptySpace)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    ASSERT_TRUE(watch->AddSymbol(QStringLiteral("_HALVIK_KVT")));
    const QModelIndex top = Row(QStringLiteral("_HALVIK_KVT"));
    // The top-level row is opened so that it has a member row to ask for below.
    tree->expand(watch->MapFromSource(top));
    QCoreApplication::processEvents();
    const QModelIndex member = model->index(0, 0, top);
    ASSERT_NE(watch->GetSymbol(member), nullptr);
    // A watched root starts its members' paths.
    EXPECT_EQ(watch->GetSymbol(member)->GetExpression(),
              "_HALVIK_KVT." + watch->GetSymbol(member)->GetName());

    const QStringList onTop = Menu(top);
    EXPECT_EQ(onTop.value(0), "Remove");
    EXPECT_TRUE(onTop.contains("Display As")) << onTop.join('|').toStdString();
    EXPECT_TRUE(onTop.contains("Refresh Rate")) << onTop.join('|').toStdString();
    // mid with the size less 2 takes the last two entries, which close the menu on a row just as
    // they do on empty space.
    EXPECT_EQ(onTop.mid(onTop.size() - 2), (QStringList{"Watch...", "Clear"}));

    const QStringList onMember = Menu(member);
    // Only a watched expression can be removed; a member belongs to its root and goes with it.
    EXPECT_FALSE(onMember.contains("Remove")) << onMember.join('|').toStdString();
    EXPECT_TRUE(onMember.contains("Display As")) << onMember.join('|').toStdString();

    const QStringList empty = Menu(QModelIndex());
    // Without the entries for a row, the menu must not begin with the separator that would have
    // followed them.
    EXPECT_NE(empty.value(0), "-");
    EXPECT_FALSE(empty.contains("Remove"));
    EXPECT_FALSE(empty.contains("Display As"));
    // This entry concerns the whole window, so it is offered without a current row, unlike
    // "Display As".
    EXPECT_TRUE(empty.contains("Display All As"));
    EXPECT_EQ(empty.mid(empty.size() - 2), (QStringList{"Watch...", "Clear"}));
}

TEST_F(WatchOnTarget, LiveRowsAreReadAtTheirRatesWhileRunning)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    // Live refresh depends on this ability, so the test stops here if the simulated target lacks
    // it.
    ASSERT_TRUE(device->CanAccessMemWhileRunning());
    EXPECT_FALSE(watch->GetHeaderView()->isSectionHidden(CSymbolsDataModel::COL_REFRESH));
    watch->AddSymbols(QStringList{"g_counter", "g_ticks", "g_result"});
    EXPECT_EQ(RefreshRate({"g_counter", "5"}), "");
    EXPECT_EQ(RefreshRate({"g_ticks", "1"}), "");
    EXPECT_EQ(RefreshRate({"g_result", "off"}), "");
    // The rates are set, but the target is halted: the timer waits until it runs.
    EXPECT_FALSE(watch->GetLiveTimer()->isActive());

    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !device->IsHalted(); }));
    ASSERT_TRUE(watch->GetLiveTimer()->isActive());
    // The timer ticks every 20 ms, well under the 200 ms period of the fastest rate, and on each
    // tick the window picks the rows that are due.
    EXPECT_EQ(watch->GetLiveTimer()->interval(), 20);
    // The live flag marks every row while the target runs, even the one whose rate is off.
    for (const CSymbol* item : watch->GetSymbols())
        EXPECT_TRUE(item->IsLiveFlagSet());

    // A row that is not due keeps the state it was given; a due row is read again.
    const QStringList texts{"g_counter", "g_ticks", "g_result"};
    // Gives each row the marker state 3, sets the clock and runs the timer's handler by hand. Rows
    // whose state is no longer 3 were picked for reading, and their texts are returned in the
    // order of texts.
    const auto tick = [&](qint64 at) {
        for (const QString& text : texts)
            watch->SetItemState(Row(text), 3, false);
        now = at;
        watch->OnLiveUpdateTimerTimeout();
        QStringList read;
        for (const QString& text : texts)
            if (watch->GetItemState(Row(text)) != 3) read << text;
        return read;
    };
    // The first tick reads both rows that have a rate; g_result is off and is never listed.
    EXPECT_EQ(tick(kStart), (QStringList{"g_counter", "g_ticks"}));
    // At 5 Hz the period is 200 ms, so 150 is too early and 250 is due. At 450 exactly 200 ms have
    // passed since that read, which is not yet enough. At 1001 the 1 Hz row has waited more than
    // its 1000 ms, and g_counter is 751 ms past its last read.
    EXPECT_EQ(tick(kStart + 150), QStringList());
    EXPECT_EQ(tick(kStart + 250), QStringList{"g_counter"});
    EXPECT_EQ(tick(kStart + 450), QStringList());
    EXPECT_EQ(tick(kStart + 1001), (QStringList{"g_counter", "g_ticks"}));
    // The 5 Hz row's values come while the target runs.
    EXPECT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return watch->GetItemState(Row(QStringLiteral("g_counter"))) == 1;
    }));
    // An Off row is not read by painting either.
    watch->SetItemState(Row(QStringLiteral("g_result")), 0, false);
    watch->GetView()->viewport()->repaint();
    // State 0 has to survive the repaint; for a row with a rate, painting would have started a
    // read.
    EXPECT_EQ(watch->GetItemState(Row(QStringLiteral("g_result"))), 0);

    // Nothing is read while a cell is edited.
    const QModelIndex counterRow = Row(QStringLiteral("g_counter"));
    const QModelIndex value = counterRow.sibling(counterRow.row(), CSymbolsDataModel::COL_VALUE);
    tree->setFocus();
    // The value cell is made current first, because F2 opens the editor on the current cell.
    tree->setCurrentIndex(watch->MapFromSource(value));
    QTest::keyClick(tree, Qt::Key_F2);
    QCoreApplication::processEvents();
    ASSERT_TRUE(static_cast<CTreeView*>(tree)->IsEditing());
    // By now both rows with a rate are long overdue, so only the open editor can be holding them
    // back.
    EXPECT_EQ(tick(kStart + 5000), QStringList());
    // A deferred evaluation that comes due meanwhile waits for the edit to end.
    watch->OnUpdateTimerTimeout();
    EXPECT_TRUE(static_cast<CTreeView*>(tree)->IsEditing());
    // The key goes to the widget with the focus, which is the cell's editor and not the tree.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(static_cast<CTreeView*>(tree)->IsEditing());

    // A halt stops the timer and reads every row once. The device counts as halted before its
    // event reaches the window: the wait ends once the window heard it.
    Run(device->ScheduleHalt());
    EXPECT_TRUE(WaitFor([&] { return device->IsHalted() && !watch->GetLiveTimer()->isActive(); }));
    for (const CSymbol* item : watch->GetSymbols())
        EXPECT_FALSE(item->IsLiveFlagSet());
    // An off rate stops reads only while the target runs: once halted, g_result gets its value
    // like the others.
    for (const QString& text : texts)
        EXPECT_NE(ReadValue(text), "(not read)") << text.toStdString();
}

TEST_F(WatchOnTarget, HostileTextsArePlaceholders)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    const QString longText = QString(20000, u'a');
    // 5000 brackets on each side of a name that would resolve on its own, so it is the depth that
    // turns this text into a placeholder.
    const QString nested = QString(5000, u'(') + QStringLiteral("g_counter") + QString(5000, u')');
    const QString deref = QString(3000, u'*') + QStringLiteral("g_counter");
    watch->AddSymbols(QStringList{longText, nested, deref, QStringLiteral("g_counter[")});
    // All four texts are kept as rows although none of them resolves.
    ASSERT_EQ(watch->GetWatchedTexts().size(), 4);
    for (const QString& text : watch->GetWatchedTexts()) {
        const CSymbol* symbol = watch->GetSymbol(Row(text));
        ASSERT_NE(symbol, nullptr);
        EXPECT_TRUE(symbol->GetTypeText().isEmpty()) << text.left(40).toStdString();
    }
    // Evaluates the rows again, directly and through the deferred timer, and no row may be lost on
    // the way.
    watch->Update(0);
    watch->OnUpdateTimerTimeout();
    EXPECT_EQ(watch->GetSymbolNames().size(), 4);
}

// Over the GDB backend to QEMU, which cannot read memory while the CPU runs: no Refresh column,
// no live refresh and no rate submenu.
class WatchOverGdb : public WatchOnTarget
{
protected:
    void TearDown() override
    {
        WatchOnTarget::TearDown();
        // The server goes last, so it is still there while the base class takes down the window
        // and the device.
        m_server.reset();
    }
    std::unique_ptr<CGdbTestServer> m_server;
};

TEST_F(WatchOverGdb, NoLiveRefresh)
{
    std::string why;
    m_server = SelectQemu(device, &why);
    // Without a usable QEMU the test is skipped with the reason given, not failed.
    if (!m_server) GTEST_SKIP() << why;
    Drain();
    ASSERT_NO_FATAL_FAILURE(ShowWatch());
    ConnectAndStartAtMain(listener);
    ASSERT_TRUE(device->IsConnected());
    ASSERT_FALSE(device->CanAccessMemWhileRunning());
    // Unlike in StartDemo, the program file is opened here explicitly, after the connection, so
    // that g_counter can be resolved.
    ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")), 0);
    ASSERT_TRUE(watch->AddSymbol(QStringLiteral("g_counter")));
    EXPECT_TRUE(watch->GetHeaderView()->isSectionHidden(CSymbolsDataModel::COL_REFRESH));
    EXPECT_FALSE(watch->IsLiveMode());
    EXPECT_FALSE(Menu(Row(QStringLiteral("g_counter"))).contains("Refresh Rate"));
    // The command still succeeds without an error, although the column and the submenu are hidden.
    EXPECT_EQ(RefreshRate({"g_counter", "5"}), "");
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !device->IsHalted(); }));
    EXPECT_FALSE(watch->GetLiveTimer()->isActive());
    // Halts the CPU again, so that the tear-down does not start with a running target.
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return device->IsHalted(); }));
}

} // namespace
