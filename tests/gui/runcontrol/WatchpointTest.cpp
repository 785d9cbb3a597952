// The data-breakpoint record, its table model and its dialog over a program's debug information,
// without a target.
#include "GuiTest.h"
#include "ScopedSetting.h"
#include "ScriptedPrompter.h"
#include "app/ScriptConst.h"
#include "app/ValueText.h"
#include "device/DeviceBP.h"
#include "device/DeviceTestSupport.h"
#include "elf/ElfWrap.h"
#include "gui/framework/ModelCheck.h"
#include "gui/runcontrol/WatchpointDialog.h"
#include "gui/runcontrol/WatchpointWindow.h"
#include "gui/runcontrol/WatchpointsDataModel.h"
#include "script/Action.h"
#include "ui_WatchpointDialog.h"

#include <QAction>
#include <QPushButton>

#include <memory>

namespace {

// Fixture shared by the record and model tests, and the base of the dialog fixture. Record puts
// plain actions behind command ids, and each run lands in runs as a pair of id and arguments, so a
// test can check what would be sent without a target carrying it out.
class WatchpointTest : public DeviceTest
{
protected:
    void TearDown() override
    {
        // The links go first, while the actions they refer to still exist; deleting the actions
        // before unlinking would leave the command table pointing at freed objects. The debug file
        // is closed before the base fixture takes the device down.
        Action::UnlinkWindowActions(&recorders);
        qDeleteAll(recorders.findChildren<QAction*>());
        ElfWrap::Close();
        DeviceTest::TearDown();
    }
    // Returns void because a fatal assertion needs that. It only leaves this function, so callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well. Jobs are unlocked before the
    // result is checked, so a failed open does not leave them locked.
    void Open(const char* file)
    {
        device->LockJobs();
        const int opened = ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(file));
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
    }
    U32 Address(const char* name)
    {
        // One lock covers both the name lookup and the address lookup, so the symbol found cannot
        // go stale between the two calls.
        QMutexLocker lock(&ElfWrapMutex());
        return U32(
            ElfWrap::GetSymAddress(ElfWrap::FindSymbolByName(QLatin1String(name), true, true, true, true)));
    }
    // Links a stand-in action to the command that writes down the arguments of each run.
    void Record(int id)
    {
        // Owned by recorders, which is how TearDown finds it again through findChildren.
        auto* action = new QAction(&recorders);
        Action::LinkAction(action, id);
        Action::SetEnabled(action, true);
        // The arguments are read at the moment of the trigger, so each entry in runs keeps the
        // list that belonged to that run even if a later run replaces it. The lambda holds the
        // fixture pointer, which stays valid because TearDown deletes the actions.
        QObject::connect(action, &QAction::triggered, [this, id] { runs.append({id, Action::GetArgs(id)}); });
    }

    QObject recorders;
    QList<std::pair<int, QStringList>> runs;
};

// Builds on Defaults, so the address mask is 0, the value 0 and the value mask 0xFFFFFFFF unless a
// test changes them. Access and size differ from the defaults on purpose: Read/Write and Word
// instead of write only and auto.
CWatchpoint MakeWp(U32 address, U32 state, U32 access = AT_READ_WRITE, U32 size = AW_WORD)
{
    CWatchpoint wp = CWatchpoint::Defaults();
    wp.address = address;
    wp.state = state;
    wp.access = access;
    wp.size = size;
    wp.reserved = 1;
    return wp;
}

// ---- Record -------------------------------------------------------------------------------------

TEST_F(WatchpointTest, ResolveReadsEachArgumentAndNamesTheOneThatFails)
{
    ASSERT_NO_FATAL_FAILURE(Open("cm4_o0_dw4.elf"));
    // With only an address given, the other fields take their default values, the state stays
    // unknown and reserved becomes 1. A literal address gives the result 0.
    CWatchpoint alone;
    ASSERT_EQ(alone.Resolve({QStringLiteral("0x100")}), 0);
    CWatchpoint expected = CWatchpoint::Defaults();
    expected.address = 0x100;
    expected.reserved = 1;
    EXPECT_EQ(alone, expected);
    EXPECT_EQ(alone.state, U32(BP_STATE_UNKNOWN));
    EXPECT_EQ(alone.access, U32(AT_WRITE_ONLY));

    // A failure returns the negated position of the bad argument, counted from 1: "mask" stands
    // second and gives -2, "many" stands fifth and gives -5. The texts before it are valid, so the
    // position really singles out one argument.
    const struct
    {
        QStringList args;
        int result;
    } failures[] = {
        {{"100", "mask"}, -2},
        {{"100", "0", "sideways"}, -3},
        {{"100", "0", "AT_READ_ONLY", "AW_BYTE", "many"}, -5},
        {{"no_such_thing_here"}, -1},
    };
    for (const auto& c : failures) {
        // Starts from a record unlike anything the arguments describe. In the first three cases
        // the address 100 parses well before the failure, so writing fields as they are read would
        // turn 0x42 into 0x100 and show up here.
        CWatchpoint wp = MakeWp(0x42, BP_STATE_ON);
        const CWatchpoint before = wp;
        EXPECT_EQ(wp.Resolve(c.args), c.result) << c.args.join(' ').toStdString();
        EXPECT_EQ(wp, before) << "a failure leaves the record alone";
    }

    CWatchpoint global;
    // A symbol changes two things compared with a literal address: the result is 1 instead of 0,
    // and the list goes straight from the name to the access type, with the address mask left out
    // and ending up 0. The access type may also be the displayed text instead of the constant's
    // name.
    ASSERT_EQ(global.Resolve({"g_counter", "Read/Write", "AW_WORD", "5", "0"}), 1);
    EXPECT_EQ(global.address, Address("g_counter"));
    EXPECT_EQ(global.addrMask, 0u);
    EXPECT_EQ(global.access, U32(AT_READ_WRITE));
    EXPECT_EQ(global.size, U32(AW_WORD));
    EXPECT_EQ(global.value, 5u);
    EXPECT_EQ(global.valueMask, 0u);
}

TEST_F(WatchpointTest, ArgumentListsRoundTripAndIdentityLeavesOutStateAndError)
{
    EXPECT_EQ(CWatchpoint::Defaults().ToArgList(),
              QStringList({"00000000", "0x00000000", "AT_WRITE_ONLY", "AW_AUTO", "0", "0xFFFFFFFF"}));
    // Every field that goes into the argument list gets a value other than its default, so a field
    // lost on the way out or back cannot pass unnoticed.
    CWatchpoint masked = MakeWp(0x20000010, BP_STATE_ON, AT_READ_ONLY, AW_HALF_WORD);
    masked.addrMask = 0x10;
    masked.value = 0x1234;
    masked.valueMask = 0xFF00;
    CWatchpoint back;
    ASSERT_EQ(back.Resolve(masked.ToArgList()), 0);
    // The resolved copy has an unknown state while the original is on, so this already relies on
    // the comparison skipping the state.
    EXPECT_TRUE(back.IsSameAs(masked));
    EXPECT_EQ(back.addrMask, 0x10u) << "the mask is hexadecimal, not octal";

    CWatchpoint failed = masked;
    failed.state = BP_STATE_DISABLED;
    failed.error = 0x80000002u;
    EXPECT_TRUE(failed.IsSameAs(masked));
    // State and error already differ at this point without breaking the match, so the size alone
    // is what makes the records different.
    failed.size = AW_BYTE;
    EXPECT_FALSE(failed.IsSameAs(masked));
}

// ---- Model --------------------------------------------------------------------------------------

TEST_F(WatchpointTest, ModelRowsTextsAndCheckBoxesFollowTheRecords)
{
    CWatchpointWindow window;
    CWatchpointsDataModel* model = window.GetWatchpointsModel();
    // Attached while the model is still empty, so that filling it is observed as well as the later
    // changes.
    CModelCheck check(model);
    // Access 7 and size 3 lie outside the named constants, and the unknown state gives the third
    // check box position. The value 200 reads differently in decimal and in hexadecimal, which the
    // display format check below needs.
    CWatchpoint odd = MakeWp(0x20000008, BP_STATE_UNKNOWN, 7, 3);
    odd.value = 200;
    model->SetWatchpoints({MakeWp(0x20000000, BP_STATE_ON), MakeWp(0x20000004, BP_STATE_DISABLED), odd});
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->columnCount(), 8);
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 0) << "flat";

    using M = CWatchpointsDataModel;
    const auto text = [&](int row, int column) { return model->index(row, column).data().toString(); };
    EXPECT_EQ(text(0, M::COL_ADDRESS), "20000000");
    EXPECT_EQ(text(0, M::COL_ACCESS_TYPE), "Read/Write");
    EXPECT_EQ(text(0, M::COL_ACCESS_SIZE), "Word");
    EXPECT_EQ(text(2, M::COL_ACCESS_TYPE), "") << "7 names no access type";
    EXPECT_EQ(text(2, M::COL_ACCESS_SIZE), "") << "3 names no size";
    EXPECT_EQ(model->index(0, M::COL_ON).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(model->index(1, M::COL_ON).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_EQ(model->index(2, M::COL_ON).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    EXPECT_TRUE(model->index(0, M::COL_ADDRESS).data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(model->index(2, M::COL_ADDRESS).data(Qt::DecorationRole).isValid());
    EXPECT_TRUE(model->index(0, M::COL_ON).flags() & Qt::ItemIsUserCheckable);
    // The mask joins both flags, so the address cell must have neither of them: it can be neither
    // ticked nor selected.
    EXPECT_FALSE(model->index(0, M::COL_ADDRESS).flags() & (Qt::ItemIsUserCheckable | Qt::ItemIsSelectable));
    EXPECT_TRUE(model->index(0, 0).data(Qt::ToolTipRole).toString().contains("Data BP @ 20000000"));

    // Only the match value follows the display format.
    QStringList hex;
    // Takes the texts of the odd row before the format changes, to compare column by column
    // afterwards. Its match value starts as 000000C8, since 12 * 16 + 8 = 200, and turns into 200.
    for (int column = 0; column < M::COL_COUNT; ++column)
        hex.append(text(2, column));
    window.SetDisplayFormat(DISPLAY_FORMAT_DEC);
    for (int column = 0; column < M::COL_COUNT; ++column) {
        if (column == M::COL_MATCH_VALUE)
            EXPECT_EQ(text(2, column), "200");
        else
            EXPECT_EQ(text(2, column), hex[column]) << column;
    }
    EXPECT_EQ(hex[M::COL_MATCH_VALUE], "000000C8");

    // An invalid index yields a record in the unknown state instead of failing, so callers have to
    // look at the state before using it.
    EXPECT_EQ(model->GetWatchpoint(QModelIndex()).state, U32(BP_STATE_UNKNOWN));
    EXPECT_EQ(window.SetWatchpointsOnDevice(QWatchpoints()), -1) << "no job for nothing";
    EXPECT_TRUE(window.FindWatchpoints({QStringLiteral("0x30000000")}).isEmpty());
    // Only an address is given, yet the row is found although its access and size are not the
    // defaults that Resolve fills in. The search therefore does not demand full identity.
    EXPECT_EQ(window.FindWatchpoints({QStringLiteral("0x20000004")}).size(), 1);
    for (int state : {CWindow::STATE_RUNNING, CWindow::STATE_HALTED, CWindow::STATE_NOT_CONNECTED})
        EXPECT_EQ(window.GetEmptyWindowText(state), "No data breakpoints set") << state;
    // Any column will do to reach the record; the row alone decides which one comes back.
    EXPECT_EQ(model->GetWatchpoint(model->index(1, 3)).address, 0x20000004u);
}

// Ticking a box is a request, not an edit: setData runs the enable or disable command with the
// record's argument list and reports success, while the model keeps the old state until new
// records are set.
TEST_F(WatchpointTest, TheCheckBoxRunsTheCommandAndLeavesTheRecord)
{
    Record(Action::CMD_BreakEnableOnData);
    Record(Action::CMD_BreakDisableOnData);
    CWatchpointWindow window;
    CWatchpointsDataModel* model = window.GetWatchpointsModel();
    CModelCheck check(model);
    model->SetWatchpoints({MakeWp(0x20000000, BP_STATE_ON), MakeWp(0x20000004, BP_STATE_DISABLED)});
    const QModelIndex disabled = model->index(1, CWatchpointsDataModel::COL_ON);
    EXPECT_TRUE(model->setData(disabled, int(Qt::Checked), Qt::CheckStateRole));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].first, int(Action::CMD_BreakEnableOnData));
    // The arguments equal those of the stored record, so the command can identify it by the same
    // texts that Resolve reads.
    EXPECT_EQ(runs[0].second, model->GetWatchpoint(disabled).ToArgList());
    EXPECT_EQ(runs[0].second.size(), 6);
    EXPECT_EQ(disabled.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked)) << "until the refresh";
    EXPECT_TRUE(model->setData(model->index(0, CWatchpointsDataModel::COL_ON), int(Qt::Unchecked),
                               Qt::CheckStateRole));
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[1].first, int(Action::CMD_BreakDisableOnData));
    // A valid cell outside the check role is accepted without running anything, whereas an invalid
    // index is refused. The count of runs stays at 2 after both.
    EXPECT_TRUE(model->setData(model->index(0, 0), 1, Qt::EditRole)) << "other cells change nothing";
    EXPECT_FALSE(model->setData(QModelIndex(), 1, Qt::EditRole));
    EXPECT_EQ(runs.size(), 2);
}

TEST_F(WatchpointTest, RemoveRowsTakesAMiddleRowOrEverythingByReset)
{
    CWatchpointWindow window;
    CWatchpointsDataModel* model = window.GetWatchpointsModel();
    CModelCheck check(model);
    // Distinct addresses make it visible which rows survive a removal.
    const QWatchpoints three{MakeWp(0x10, BP_STATE_ON), MakeWp(0x20, BP_STATE_ON), MakeWp(0x30, BP_STATE_ON)};
    model->SetWatchpoints(three);
    // A negative row and a count of zero are refused before anything is removed, so the next call
    // still finds all three rows.
    EXPECT_FALSE(model->removeRows(-1, 1));
    EXPECT_FALSE(model->removeRows(0, 0));
    EXPECT_TRUE(model->removeRows(1, 1));
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->GetWatchpoint(model->index(0, 0)).address, 0x10u);
    EXPECT_EQ(model->GetWatchpoint(model->index(1, 0)).address, 0x30u);
    // Two rows are left, so from row 1 only one can go: the count of 5 is cut to 1 and row 0
    // remains.
    EXPECT_TRUE(model->removeRows(1, 5)) << "a count past the end stops at the end";
    EXPECT_EQ(model->rowCount(), 1);
    model->SetWatchpoints(three);
    EXPECT_TRUE(model->removeRows(0, 3));
    EXPECT_EQ(model->rowCount(), 0);
}

// ---- Dialog -------------------------------------------------------------------------------------

class WatchpointDialogTest : public WatchpointTest
{
protected:
    // The base set-up has to come first, because Open locks the jobs of the device it creates. The
    // symbols must be loaded before a dialog can turn an expression into an address.
    void SetUp() override
    {
        WatchpointTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Open("cm4_o0_dw4.elf"));
    }
    static bool OkEnabled(CWatchpointDialog& dialog)
    {
        return dialog.ui->buttonBox->button(QDialogButtonBox::Ok)->isEnabled();
    }
    // The dialog's input outlives the dialog, even after a cancel, so without a guard on this
    // setting the input of one test could appear in the first-use state of another.
    ScopedSetting saved{QStringLiteral("AppData/DataBreakpointDialog")};
};

TEST_F(WatchpointDialogTest, FirstUseThroughSetOpensOnAnEmptyExpressionWithOkDisabled)
{
    Record(Action::CMD_BreakSetOnData);
    CWatchpointWindow window;
    // Each variable starts with the opposite of what is expected, or with an empty text where a
    // name is expected. If the inspection never ran, the checks below would fail instead of
    // passing by accident.
    bool expressionMode = false;
    bool ok = true;
    QString expression = QStringLiteral("x");
    QString access;
    QString size;
    bool ignored = false;
    // The answers are queued before the dialog is opened, because the call that opens it returns
    // only after the dialog has closed. They apply in order: look first, then press the button.
    CScriptedPrompter::Get().ExpectDialog(QStringLiteral("Set Data Beakpoint"),
                                          {Answer::Inspect([&](QDialog* d) {
                                               auto* dialog = static_cast<CWatchpointDialog*>(d);
                                               expressionMode =
                                                   dialog->ui->radioButtonExpression->isChecked();
                                               ok = OkEnabled(*dialog);
                                               expression = dialog->ui->comboBoxExpression->currentText();
                                               access = dialog->ui->comboBoxAccessType->currentText();
                                               size = dialog->ui->comboBoxAccessSize->currentText();
                                               ignored = dialog->ui->checkBoxIgnoreValue->isChecked();
                                           }),
                                           Answer::Press(QDialogButtonBox::Cancel)});
    // An empty symbol name together with the address -1 means there is nothing to preset.
    window.OnActionWpOpenDialogTriggered(nullptr, QString(), -1, false);
    EXPECT_TRUE(expressionMode);
    EXPECT_FALSE(ok);
    EXPECT_EQ(expression, "");
    EXPECT_EQ(access, "Read Only");
    EXPECT_EQ(size, "Auto Access");
    EXPECT_TRUE(ignored);
    EXPECT_TRUE(runs.isEmpty());

    // Accepted: the command gets the record as six hexadecimal texts.
    CScriptedPrompter::Get().ExpectDialog(QStringLiteral("Set Data Beakpoint"),
                                          {Answer::Inspect([&](QDialog* d) {
                                               auto* dialog = static_cast<CWatchpointDialog*>(d);
                                               dialog->SetExpression(QStringLiteral("g_counter"));
                                           }),
                                           Answer::Press(QDialogButtonBox::Ok)});
    window.OnActionWpOpenDialogTriggered(nullptr, QString(), -1, false);
    ASSERT_EQ(runs.size(), 1);
    // Access stays at the first-use Read Only, while the size became Word through the expression.
    // The ignored value appears as 0x0 with a full mask. The texts differ in form from ToArgList,
    // which writes the address without 0x and the value as plain 0.
    EXPECT_EQ(runs[0].second, QStringList({QString::asprintf("0x%.8X", Address("g_counter")), "0x00000000",
                                           "AT_READ_ONLY", "AW_WORD", "0x0", "0xFFFFFFFF"}));
}

TEST_F(WatchpointDialogTest, TheExpressionProposesItsAccessSize)
{
    CWatchpointDialog dialog;
    const struct
    {
        const char* expression;
        const char* size;
    } cases[] = {{"g_origin.x", "HalfWord"}, {"g_counter", "Word"}, {"g_flags", "Auto Access"}};
    for (const auto& c : cases) {
        // Index 1 is Byte, which none of the cases expects. Resetting to it each time proves that
        // the size came from the new expression and was not left over from the previous one.
        dialog.ui->comboBoxAccessSize->setCurrentIndex(1);
        dialog.SetExpression(QLatin1String(c.expression));
        EXPECT_EQ(dialog.ui->comboBoxAccessSize->currentText(), c.size) << c.expression;
        EXPECT_TRUE(OkEnabled(dialog)) << c.expression;
    }
    // Numbers and sums can be evaluated but name no object in memory, so they count as unusable
    // just like an unknown symbol or an empty text. The record then reports the unknown state,
    // where a usable one reports on.
    for (const char* nothing : {"5", "1+2", "no_such_symbol", ""}) {
        dialog.SetExpression(QLatin1String(nothing));
        EXPECT_FALSE(OkEnabled(dialog)) << nothing;
        EXPECT_EQ(dialog.GetWatchpoint().state, U32(BP_STATE_UNKNOWN)) << nothing;
    }
}

TEST_F(WatchpointDialogTest, ManualAddressMaskAndValueConditionMakeTheRecord)
{
    CWatchpointDialog dialog;
    dialog.ui->radioButtonManual->setChecked(true);
    // The dialog is never shown, so isVisible would be false for every child. isVisibleTo asks
    // whether the frame would appear once the dialog does.
    EXPECT_TRUE(dialog.ui->frameAddress->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.ui->frameExpression->isVisibleTo(&dialog));
    dialog.ui->editBoxAddress->setText(QStringLiteral("0x100"));
    dialog.ui->comboBoxAddrMask->setCurrentIndex(
        dialog.ui->comboBoxAddrMask->findText(QStringLiteral("000000FF")));
    CWatchpoint wp = dialog.GetWatchpoint();
    EXPECT_EQ(wp.address, 0x100u);
    EXPECT_EQ(wp.addrMask, 0xFFu);
    EXPECT_EQ(wp.state, U32(BP_STATE_ON));
    EXPECT_EQ(wp.reserved, 1u);
    EXPECT_TRUE(OkEnabled(dialog));

    // G is no hexadecimal digit, so OK goes off; the bare 100 that follows is fine without a 0x
    // prefix.
    dialog.ui->editBoxAddress->setText(QStringLiteral("10G"));
    EXPECT_FALSE(OkEnabled(dialog));
    dialog.ui->editBoxAddress->setText(QStringLiteral("100"));
    EXPECT_TRUE(OkEnabled(dialog));

    // The box starts ticked, so this click unticks it and brings up the value fields; the second
    // click further down hides them again.
    dialog.ui->checkBoxIgnoreValue->click();
    EXPECT_TRUE(dialog.ui->frameValue->isVisibleTo(&dialog));
    dialog.ui->editBoxValue->setText(QStringLiteral("5"));
    dialog.ui->comboBoxValueMask->setEditText(QStringLiteral("0"));
    wp = dialog.GetWatchpoint();
    EXPECT_EQ(wp.value, 5u);
    EXPECT_EQ(wp.valueMask, 0u);
    dialog.ui->editBoxValue->setText(QStringLiteral("five"));
    EXPECT_FALSE(OkEnabled(dialog));
    // The field still holds the unreadable "five", but ticking the box takes it out of the check.
    // The record falls back to value 0 and mask 0xFFFFFFFF, the same pair Defaults has.
    dialog.ui->checkBoxIgnoreValue->click();
    EXPECT_TRUE(OkEnabled(dialog)) << "a hidden value field does not count";
    wp = dialog.GetWatchpoint();
    EXPECT_EQ(wp.value, 0u);
    EXPECT_EQ(wp.valueMask, 0xFFFFFFFFu);
}

TEST_F(WatchpointDialogTest, CancelStillStoresTheInputAndAPresetSymbolsSizeWins)
{
    {
        // The block ends the first dialog's life before the second is built, so the second can
        // only get these inputs from the saved setting.
        CWatchpointDialog dialog;
        dialog.ui->radioButtonManual->setChecked(true);
        dialog.ui->editBoxAddress->setText(QStringLiteral("1234"));
        dialog.ui->comboBoxAccessType->setCurrentIndex(2);
        dialog.ui->comboBoxAccessSize->setCurrentIndex(1);
        dialog.reject();
    }
    {
        CWatchpointDialog dialog;
        EXPECT_TRUE(dialog.ui->radioButtonManual->isChecked());
        EXPECT_EQ(dialog.ui->editBoxAddress->text(), "1234");
        EXPECT_EQ(dialog.ui->comboBoxAccessType->currentText(), "Read/Write");
        EXPECT_EQ(dialog.ui->comboBoxAccessSize->currentText(), "Byte");
    }
    CWatchpointWindow window;
    QString size;
    bool expressionMode = false;
    CScriptedPrompter::Get().ExpectDialog(QStringLiteral("Set Data Beakpoint"),
                                          {Answer::Inspect([&](QDialog* d) {
                                               auto* dialog = static_cast<CWatchpointDialog*>(d);
                                               size = dialog->ui->comboBoxAccessSize->currentText();
                                               expressionMode =
                                                   dialog->ui->radioButtonExpression->isChecked();
                                           }),
                                           Answer::Press(QDialogButtonBox::Cancel)});
    // The saved input says manual mode and Byte, but a preset symbol overrides both: the dialog
    // opens in expression mode with the size taken from the symbol.
    window.OnActionWpOpenDialogTriggered(nullptr, QStringLiteral("g_origin"), Address("g_origin"), false);
    EXPECT_TRUE(expressionMode) << "one symbol of that name";
    EXPECT_EQ(size, "Word") << "the 4-byte structure, not the saved Byte";
}

} // namespace
