// The breakpoint window's commands and menus on the simulated target running the demo: which
// actions the current row offers, the commands they run (recorded in place of the main window's
// command slots), the Set/Clear and properties dialogs, the type menu, clicks and drops.
#include "BreakpointWindowSupport.h"
#include "ScriptedPrompter.h"
#include "app/ConsoleLines.h"
#include "gui/framework/Colors.h"
#include "gui/framework/MessageBox.h"
#include "gui/runcontrol/BreakpointDialog.h"
#include "ui_BreakpointDialog.h"

#include <QDialogButtonBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

namespace {

class BreakpointCommandsTest : public BreakpointWindowTest
{
protected:
    void SetUp() override
    {
        // These settings outlive a window and a test. Removing them before the base set-up lets
        // each test begin with the defaults, such as the dialog input "0".
        QSettings().remove(QStringLiteral("AppData/Breakpoints"));
        BreakpointWindowTest::SetUp();
        // Drops the lines logged during set-up, so that a test counts only its own.
        CConsoleLines::Take();
    }
    void TearDown() override
    {
        // The base tear-down comes first, so that settings written up to its end are removed too.
        BreakpointWindowTest::TearDown();
        QSettings().remove(QStringLiteral("AppData/Breakpoints"));
    }
    // One digit for each action in the order Set, Clear, Enable, Disable, Edit, and 1 only if the
    // action is both visible and enabled. "01011" thus offers Clear, Disable and Edit.
    QString Visible() const
    {
        QString shown;
        for (QAction* a : {window->actionBpSet, window->actionBpClear, window->actionBpEnable,
                           window->actionBpDisable, window->actionBpEditDialog})
            shown += a->isVisible() && a->isEnabled() ? u'1' : u'0';
        return shown;
    }
};

TEST_F(BreakpointCommandsTest, ALineWithoutCodeOffersTheNextCodeLineAndSaysSo)
{
    // Both forms of the command are recorded, so a Set that went by address instead of by source
    // line would show up in ran.
    CBreakCommandRecorder recorder({Action::CMD_BreakSetOnSrc, Action::CMD_BreakSet});
    const CSrcLoc blank = DemoLine(43);
    CSrcLoc next;
    {
        // The lock covers the two ELF queries alone and is released before the window is driven.
        QMutexLocker lock(&ElfWrapMutex());
        ASSERT_FALSE(ElfWrap::HasLineCode(blank));
        next = ElfWrap::GetNextCodeLine(blank);
    }
    ASSERT_FALSE(next.IsNull());
    window->OnSrcLocSelected(blank);
    EXPECT_EQ(Visible(), "10000");
    // Offered for another window's selection: the text says what it acts on.
    EXPECT_EQ(window->actionBpSet->text(), "Set Breakpoint");
    EXPECT_EQ(window->actionBpEditDialog->text(), "Edit Breakpoint...");
    EXPECT_EQ(window->actionBpClearAll->text(), "Clear All Breakpoint");
    window->actionBpSet->trigger();
    // The command carries the replacement line, while the console message below names the line
    // that was asked for.
    EXPECT_EQ(recorder.ran, QStringList({"Break.SetOnSrc " + next.ToString()}));
    const QList<CConsoleLines::Line> lines = CConsoleLines::Take();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, "Cannot set breakpoint on source location \"demo.c:43\". Setting breakpoint on "
                             "next code line \"" +
                                 next.GetDisplayText() + "\" instead.");
    EXPECT_EQ(lines[0].colour, Gui::GetColor(Gui::COLOR_LOGGING_ERROR).rgba());

    // A line with code sets without a word; chosen in this window, the texts lose the suffix.
    window->SetOwnSelection(true);
    // Here next has code itself, so the same trigger needs no replacement and must leave the
    // console empty.
    window->OnSrcLocSelected(next);
    window->actionBpSet->trigger();
    EXPECT_TRUE(CConsoleLines::Take().isEmpty());
    // Set again directly before the texts are rebuilt, so that the short texts do not depend on
    // what the selection and the trigger did to the flag.
    window->SetOwnSelection(true);
    window->UpdateActionTexts();
    EXPECT_EQ(window->actionBpSet->text(), "Set");
    EXPECT_EQ(window->actionBpEditDialog->text(), "Edit...");
    EXPECT_EQ(window->actionBpClearAll->text(), "Clear All");
}

TEST_F(BreakpointCommandsTest, MixedStatesOfferBothAndDerivedRowsNeitherSetNorClear)
{
    CBreakCommandRecorder recorder({Action::CMD_BreakEnableOnSrc, Action::CMD_BreakDisableOnSrc,
                                    Action::CMD_BreakEnable, Action::CMD_BreakDisable});
    const CSrcLoc line = DemoLine(54);
    // The source line covers two addresses, and each gets a row of its own, so the parent and its
    // children can be selected separately.
    const QList<U32> derived = UseEveryRow(line);
    ASSERT_EQ(derived.size(), 2);
    window->SetSrcLocBP(line, BP_STATE_ON, BP_TYPE_ANY);
    window->SetAddrBP(kDemoLeaf, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    // Follows a Settle because the line's breakpoint must be in place before one of its addresses
    // is changed. With derived[0] on and derived[1] disabled the two disagree, which makes the
    // line's own state BP_STATE_UNKNOWN.
    window->SetAddrBP(derived[1], BP_STATE_DISABLED, BP_TYPE_ANY);
    Settle();
    ASSERT_EQ(window->GetSrcLocBPState(line), BP_STATE_UNKNOWN);

    window->OnSrcLocSelected(line);
    EXPECT_EQ(Visible(), "01111");
    // Enable and Disable share Shift+F9, and only one may hold it at a time. When both are
    // offered, as in "01111", Enable gets it.
    EXPECT_TRUE(window->actionBpDisable->shortcut().isEmpty());
    EXPECT_EQ(window->actionBpEnable->shortcut(), QKeySequence("Shift+F9"));
    EXPECT_EQ(window->actionBpClear->shortcut(), QKeySequence("F9"));

    window->OnInstrSelected(kDemoLeaf);
    EXPECT_EQ(Visible(), "01011");
    // For a breakpoint that is on, Enable is not offered, so the key passes to Disable.
    EXPECT_EQ(window->actionBpDisable->shortcut(), QKeySequence("Shift+F9"));

    // A child of the source row: its own state, no Set or Clear of the line's code.
    window->OnInstrSelected(derived[1]);
    // The disabled child offers Enable and Edit; the other child, which is on, offers Disable and
    // Edit.
    EXPECT_EQ(Visible(), "00101");
    window->OnInstrSelected(derived[0]);
    EXPECT_EQ(Visible(), "00011");
    window->actionBpDisable->trigger();
    // A child is addressed by its instruction, so the command is the address form with eight
    // hexadecimal digits, not the source form used for the whole line.
    EXPECT_EQ(recorder.ran, QStringList({QString::asprintf("Break.Disable 0x%.8X", derived[0])}));

    // Shift+F9 in the window enables the mixed line.
    recorder.ran.clear();
    // Qt matches a shortcut only in the active window, so the window is shown, activated and
    // focused before the key is sent.
    window->show();
    window->activateWindow();
    window->GetView()->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The focus may have made the first row current: the selection comes after it.
    window->OnSrcLocSelected(line);
    QTest::keyClick(window->GetView(), Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_EQ(recorder.ran, QStringList({"Break.EnableOnSrc " + line.ToString()}));
}

TEST_F(BreakpointCommandsTest, SetClearDialogFollowsTheTypingAndRemembersItsInput)
{
    CBreakCommandRecorder recorder({Action::CMD_BreakSet, Action::CMD_BreakSetOnSrc, Action::CMD_BreakClear,
                                    Action::CMD_BreakClearOnSrc});
    window->SetAddrBP(kDemoLeaf, BP_STATE_DISABLED, BP_TYPE_ANY);
    window->SetAddrBP(kDemoMain, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    EXPECT_EQ(window->GetLastDialogInput(), "0");
    // Found by its standard role and not by its text, because the dialog changes the caption
    // between Set and Clear.
    const auto ok = [](QDialog* dialog) { return FindDialogButtonBox(dialog)->button(QDialogButtonBox::Ok); };
    // Sends single key presses, so the dialog sees the edits a user would make. The field is
    // cleared first because it opens with the last input.
    const auto type = [](QDialog* dialog, const QString& text) {
        QLineEdit* edit = dialog->findChild<QLineEdit*>();
        edit->clear();
        QTest::keyClicks(edit, text);
    };
    QStringList seen;
    // The script is queued before the dialog is opened, since that call does not return until the
    // dialog has closed. The answers are used in order: the inspection types, then Ok is pressed.
    ScriptedPrompts().ExpectDialog("Set/Clear Breakpoint",
                                   {Answer::Inspect([&](QDialog* dialog) {
                                        EXPECT_EQ(dialog->findChild<QLineEdit*>()->text(), "0");
                                        const auto look = [&](const QString& text) {
                                            type(dialog, text);
                                            // Writes the text, the caption of the Ok button, and +
                                            // or - for whether it can be pressed. A name that
                                            // resolves to nothing, as no_such_function, leaves the
                                            // button disabled.
                                            seen.append(text + ":" + ok(dialog)->text() +
                                                        (ok(dialog)->isEnabled() ? "+" : "-"));
                                        };
                                        look("0x80");
                                        look("no_such_function");
                                        // Typed last, so this is the text the Ok press acts on and
                                        // the one the window remembers.
                                        look("0x50");
                                    }),
                                    Answer::Press(QDialogButtonBox::Ok)});
    window->OnActionBPOpenDialogTriggered(window.get());
    EXPECT_EQ(seen, QStringList({"0x80:Clear+", "no_such_function:Set-", "0x50:Set+"}));
    // Every state but 0 clears.
    EXPECT_EQ(recorder.ran, QStringList({"Break.Clear 0x50"}));
    EXPECT_EQ(window->GetLastDialogInput(), "0x50");

    ScriptedPrompts().ExpectDialog("Set/Clear Breakpoint",
                                   {Answer::Inspect([&](QDialog* dialog) { type(dialog, "Leaf"); }),
                                    Answer::Press(QDialogButtonBox::Ok)});
    window->OnActionBPOpenDialogTriggered(window.get());
    // A function name is passed on as typed to the source form of the command, where the number
    // 0x50 went to the address form.
    EXPECT_EQ(recorder.ran.last(), "Break.ClearOnSrc Leaf");
    ScriptedPrompts().ExpectDialog("Set/Clear Breakpoint", {Answer::Press(QDialogButtonBox::Cancel)});
    window->OnActionBPOpenDialogTriggered(window.get());
    // Cancel runs nothing: the two commands are those of the two dialogs closed with Ok.
    EXPECT_EQ(recorder.ran.size(), 2);

    // The window built again proposes the last input.
    window.reset();
    // Built only after the old window is gone, so the proposed text has to come from storage that
    // outlives a window.
    window = std::make_unique<CSeamedBreakpointWindow>();
    EXPECT_EQ(window->GetLastDialogInput(), "Leaf");
}

TEST_F(BreakpointCommandsTest, EditEndsInBreakEditWithTheDialogsRecord)
{
    CBreakCommandRecorder recorder({Action::CMD_BreakEdit});
    window->SetAddrBP(kDemoLeaf, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    window->OnInstrSelected(kDemoLeaf);
    // Leaving the dialog with Escape must run no command, which is checked before the accepted
    // edit adds its record.
    ScriptedPrompts().ExpectDialog("Breakpoint Properties", {Answer::Escape()});
    window->OnActionBPEditDialogTriggered();
    EXPECT_TRUE(recorder.ran.isEmpty());

    ScriptedPrompts().ExpectDialog("Breakpoint Properties",
                                   {Answer::Inspect([](QDialog* dialog) {
                                        // The cast is unchecked and relies on the scripted title
                                        // having matched the properties dialog.
                                        auto* edit = static_cast<CBreakpointDialog*>(dialog);
                                        edit->ui->comboBoxExpression->setEditText("g_counter > 2");
                                        edit->ui->radioButtonTriggerWhenChanged->setChecked(true);
                                        edit->ui->lineEditSkipCount->setText("3");
                                        // The enum value serves as the index, so the entries of
                                        // the combo box must keep the order of the breakpoint
                                        // types.
                                        edit->ui->comboBoxType->setCurrentIndex(BP_TYPE_HARD);
                                        edit->ui->groupBoxExtraActions->setChecked(true);
                                        edit->ui->lineEditConsoleText->setText("hit");
                                    }),
                                    Answer::Press(QDialogButtonBox::Ok)});
    window->OnActionBPEditDialogTriggered();
    // The fields are the address without 0x, the expression, 1 for the trigger on change, the skip
    // count 3, an empty field, the console text and another empty field.
    EXPECT_EQ(recorder.ran, QStringList({"Break.Edit 00000050,g_counter > 2,1,3,,hit,"}));
    // The joined text cannot show where one argument ends, since a comma could belong to the
    // expression; the count proves that the empty fields are passed as arguments of their own.
    EXPECT_EQ(Action::GetArgs(Action::CMD_BreakEdit).size(), 7);
    Settle();
    // The record has no field for the type, and the command is merely recorded here. The dialog
    // must therefore have set the type on the device itself.
    EXPECT_EQ(device->GetBreakpoint(kDemoLeaf).type, BP_TYPE_HARD);
}

TEST_F(BreakpointCommandsTest, TypeMenuSetsTheTypeAndTheClosingClickOpensNoOther)
{
    CBreakCommandRecorder recorder(
        {Action::CMD_BreakSetType, Action::CMD_ViewSource, Action::CMD_ViewDisassembly});
    window->SetAddrBP(kDemoLeaf, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    const QModelIndex cell = Model()->index(0, CBreakpointsDataModel::COL_PERMITTED_IMPL);
    ScriptedPrompts().ExpectMenu("Hard");
    window->OnItemClicked(cell);
    EXPECT_EQ(ScriptedPrompts().lastMenuEntries, QStringList({"Any", "Hard", "Soft"}));
    EXPECT_EQ(recorder.ran, QStringList({"Break.SetType 0x00000050,BP_TYPE_HARD"}));
    // No event ran since: the timer still holds the menu shut.
    ASSERT_TRUE(window->GetTypeMenuTimer()->isActive());
    // No menu answer is scripted for this click, so it must return without asking for one.
    window->OnItemClicked(cell);
    EXPECT_EQ(ScriptedPrompts().PendingCount(), 0);

    recorder.ran.clear();
    for (int column : {0, 1, 3, 7})
        window->OnItemDoubleClicked(Model()->index(0, column));
    // Four double clicks leave three records, each ending in a space because the commands are run
    // without arguments.
    EXPECT_EQ(recorder.ran, QStringList({"View.Disassembly ", "View.Source ", "View.Source "}));
}

TEST_F(BreakpointCommandsTest, DropsMenusAndClearAll)
{
    CBreakCommandRecorder recorder({Action::CMD_BreakSet, Action::CMD_BreakClearAll});
    QMimeData data;
    data.setText("Leaf");
    // The event keeps a pointer to data and not a copy, so the second setText changes what the
    // same event delivers when it is dropped again.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    window->OnDragDrop(&drop);
    data.setText("no_such_function");
    window->OnDragDrop(&drop);
    // The dropped name is resolved to its address before the command runs. The unknown name adds
    // no record.
    EXPECT_EQ(recorder.ran, QStringList({"Break.Set 0x00000050"}));

    // The recorder only noted the Break.Set of the drop, so the device has no breakpoint yet; this
    // one is set directly and is the single one counted below.
    window->SetAddrBP(kDemoLeaf, BP_STATE_ON, BP_TYPE_ANY);
    Settle();
    recorder.ran.clear();
    // The title is derived from the action, as the window's own question is, so the script matches
    // whatever text the action has at that moment.
    ScriptedPrompts().ExpectDialog(MsgBox::GetClearTitle(window->actionBpClearAll),
                                   {Answer::Press(QDialogButtonBox::No)});
    window->OnActionBPClearAllTriggered();
    EXPECT_TRUE(recorder.ran.isEmpty());
    EXPECT_EQ(device->GetBreakpointCount(), 1);

    // The row's menu: what the row offers, then the window's own entries.
    window->OnItemClicked(Model()->index(0, 1));
    // The view shows the rows through a mapped model: the click handler takes an index of the
    // source model, but the current index has to be translated first.
    window->SetCurrentIndex(window->MapFromSource(Model()->index(0, 1)));
    ScriptedPrompts().ExpectMenu("");
    window->OnContextMenuRequested(QPoint(5, 5));
    const QStringList entries = ScriptedPrompts().lastMenuEntries;
    for (const char* entry : {"Clear", "Disable", "Edit...", "Set / Clear...", "Clear All"})
        EXPECT_TRUE(entries.contains(entry)) << entries.join('|').toStdString();
    // contains compares whole entries, so "Set / Clear..." does not count as "Set". Both are
    // absent because the row's breakpoint is already set and on.
    for (const char* entry : {"Set", "Enable"})
        EXPECT_FALSE(entries.contains(entry)) << entries.join('|').toStdString();
}

} // namespace
