// The breakpoint properties dialog: a record in, the edited record out, the task entries of the
// RTOS plugin, the extra-actions group and the inputs stored on OK.
#include "gui/runcontrol/BreakpointDialog.h"
#include "ScriptedPrompter.h"
#include "device/DeviceBP.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "script/plugin/PluginTree.h"
#include "ui_BreakpointDialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the breakpoint dialog without a user. A CBreakpoint goes in through SetBreakpoint, the
// tests work the widgets through the dialog's ui pointer or through scripted answers, and the
// outcome is read from GetBreakpoint, GetResult or QSettings. The task entries exist as soon as a
// dialog is constructed, so a test that needs them loads the plugin first. The settings group
// outlives a dialog and is therefore removed before and after each test.
const QString kDialogGroup = QStringLiteral("AppData/BreakpointDialog");

class BreakpointDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The dialog asks the window's model whether an address is derived.
        window.reset(CBreakpointWindow::GetInstance());
        // A SkipCount key left by an earlier run would make the contains checks after Escape and
        // Cancel fail.
        QSettings().remove(kDialogGroup);
    }
    void TearDown() override { QSettings().remove(kDialogGroup); }

    // Takes ownership of the object GetInstance returns, so it is deleted with the fixture, after
    // TearDown has run.
    std::unique_ptr<CBreakpointWindow> window;
};

// Each case passes through SetBreakpoint, an optional edit of the widgets, GetBreakpoint and its
// own check. The plugin is loaded before the first dialog is built, because one case looks up the
// Main entry.
TEST_F(BreakpointDialogTest, RecordsComeBackAsEdited)
{
    CPluginTree tree;
    ASSERT_TRUE(Plugin::Load(tree.Copy("complete"))) << Plugin::GetLastError().toStdString();
    // U+2008 separates groups of three digits in the displayed counts: 1500 reads 1, separator,
    // 500.
    const QChar group(0x2008);
    const struct
    {
        const char* name;
        CBreakpoint in;
        // Null when the record has to survive the dialog untouched; the loop tests for that before
        // calling.
        std::function<void(Ui::BreakpointDialog&)> edit;
        std::function<void(const CBreakpoint&)> check;
    } cases[] = {
        {"grouped skip count",
         [] {
             CBreakpoint bp;
             // From 1000 up the displayed text contains a separator, so this passes only if the
             // dialog can read its own grouped text back as 1500.
             bp.skipCount = 1500;
             return bp;
         }(),
         nullptr, [](const CBreakpoint& bp) { EXPECT_EQ(bp.skipCount, 1500); }},
        {"id filter unchanged",
         [] {
             CBreakpoint bp;
             // This is the id of Idle, 536871424 in decimal. The filter must return in the
             // spelling it had, not as the task's name or a decimal number.
             bp.taskFilter = "0x20000200";
             return bp;
         }(),
         nullptr, [](const CBreakpoint& bp) { EXPECT_EQ(bp.taskFilter, "0x20000200"); }},
        {"entry gives the name",
         {},
         [](Ui::BreakpointDialog& ui) {
             // findData searches the item data, which is the bare name, while the visible text is
             // "Main (536871168)". The returned filter is the data, not the text.
             ui.comboBoxTaskFilter->setCurrentIndex(ui.comboBoxTaskFilter->findData("Main"));
         },
         [](const CBreakpoint& bp) { EXPECT_EQ(bp.taskFilter, "Main"); }},
        {"none gives no filter",
         [] {
             CBreakpoint bp;
             bp.taskFilter = "Idle";
             return bp;
         }(),
         [](Ui::BreakpointDialog& ui) { ui.comboBoxTaskFilter->setCurrentIndex(0); },
         [](const CBreakpoint& bp) { EXPECT_TRUE(bp.taskFilter.isEmpty()); }},
        {"off comes back on",
         [] {
             CBreakpoint bp;
             // Of the three states tried here and below, only disabled comes back unchanged; off
             // and hidden both return as on.
             bp.state = BP_STATE_OFF;
             return bp;
         }(),
         nullptr, [](const CBreakpoint& bp) { EXPECT_EQ(bp.state, U32(BP_STATE_ON)); }},
        {"hidden comes back on",
         [] {
             CBreakpoint bp;
             bp.state = BP_STATE_ON_HIDDEN;
             return bp;
         }(),
         nullptr, [](const CBreakpoint& bp) { EXPECT_EQ(bp.state, U32(BP_STATE_ON)); }},
        {"disabled stays",
         [] {
             CBreakpoint bp;
             bp.state = BP_STATE_DISABLED;
             return bp;
         }(),
         nullptr, [](const CBreakpoint& bp) { EXPECT_EQ(bp.state, U32(BP_STATE_DISABLED)); }},
        {"unchecked extra actions return nothing",
         {},
         [](Ui::BreakpointDialog& ui) {
             // The texts are typed before the group is unchecked, so it is the group's check
             // state, and not empty edits, that must blank both texts in the result.
             ui.lineEditConsoleText->setText("typed");
             ui.lineEditMsgBoxText->setText("typed too");
             ui.groupBoxExtraActions->setChecked(false);
         },
         [](const CBreakpoint& bp) {
             EXPECT_TRUE(bp.consoleText.isEmpty());
             EXPECT_TRUE(bp.messageBoxText.isEmpty());
         }},
        {"fresh counts, kept texts and place",
         [] {
             CBreakpoint bp;
             bp.address = 0x1A2;
             bp.location = CSrcLoc(3, 54);
             // The 7 and the 3 are run-time values that must not pass through: the result has to
             // carry the values of a fresh record, 0 hits and all ones for the last condition
             // value.
             bp.hitCount = 7;
             bp.lastConditionValue = 3;
             bp.condition = "g_counter > 2";
             bp.triggerOnChange = true;
             bp.type = BP_TYPE_SOFT;
             bp.consoleText = "halted";
             return bp;
         }(),
         nullptr,
         [](const CBreakpoint& bp) {
             EXPECT_EQ(bp.hitCount, 0u);
             EXPECT_EQ(bp.lastConditionValue, ~U64(0));
             EXPECT_EQ(bp.address, 0x1A2u);
             EXPECT_EQ(bp.location, CSrcLoc(3, 54));
             EXPECT_EQ(bp.condition, "g_counter > 2");
             EXPECT_TRUE(bp.triggerOnChange);
             EXPECT_EQ(bp.type, U32(BP_TYPE_SOFT));
             EXPECT_EQ(bp.consoleText, "halted");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog per case keeps one case's edits out of the next.
        CBreakpointDialog dialog;
        dialog.SetBreakpoint(c.in);
        if (c.edit) c.edit(*dialog.ui);
        c.check(dialog.GetBreakpoint());
    }

    CBreakpointDialog dialog;
    CBreakpoint bp;
    bp.skipCount = 1500;
    bp.taskFilter = "0x20000200";
    dialog.SetBreakpoint(bp);
    EXPECT_EQ(dialog.ui->lineEditSkipCount->text(), QString("1") + group + "500");
    // The id is not matched to the Idle entry even though the plugin lists that task; the box
    // shows the filter text as it came.
    EXPECT_EQ(dialog.ui->comboBoxTaskFilter->currentText(), "0x20000200");
    // Text that is not a number gives a skip count of 0, not the 1500 set before.
    dialog.ui->lineEditSkipCount->setText("many");
    EXPECT_EQ(dialog.GetBreakpoint().skipCount, 0);
}

TEST_F(BreakpointDialogTest, TaskEntriesComeFromThePluginWithTheCurrentTaskMarked)
{
    {
        // This dialog is built before the plugin is loaded and shows the minimum, "none" alone.
        // The entries are checked on a second dialog built after loading.
        CBreakpointDialog dialog;
        ASSERT_EQ(dialog.ui->comboBoxTaskFilter->count(), 1);
        EXPECT_EQ(dialog.ui->comboBoxTaskFilter->itemText(0), "none");
    }
    CPluginTree tree;
    ASSERT_TRUE(Plugin::Load(tree.Copy("complete"))) << Plugin::GetLastError().toStdString();
    CBreakpointDialog dialog;
    QComboBox* box = dialog.ui->comboBoxTaskFilter;
    QStringList texts;
    QStringList marked;
    for (int i = 0; i < box->count(); ++i) {
        texts.append(box->itemText(i));
        // The current task is recognised by its icon. The data is collected instead of the text,
        // so the mark is compared as "Main" without the id.
        if (!box->itemIcon(i).isNull()) marked.append(box->itemData(i).toString());
    }
    EXPECT_EQ(texts, QStringList({"none", "Idle (536871424)", "Main (536871168)", "Timer (536871680)"}));
    EXPECT_EQ(box->itemData(0).toString(), QString());
    // The plugin reports Main as the current task.
    EXPECT_EQ(marked, QStringList({"Main"}));
    QStringList types;
    for (int i = 0; i < dialog.ui->comboBoxType->count(); ++i)
        types.append(dialog.ui->comboBoxType->itemText(i));
    EXPECT_EQ(types, QStringList({"Any", "Hard", "Soft"}));
}

// The OK run has to come last: it stores SkipCount, and the two runs before it check that this key
// is absent.
TEST_F(BreakpointDialogTest, EscapeAppliesNothingAndOnlyOkStoresTheInputs)
{
    CBreakpoint bp;
    bp.condition = "x == 1";
    bp.skipCount = 2;
    {
        CBreakpointDialog dialog;
        dialog.SetBreakpoint(bp);
        // The answer is registered before ExecDialog, since the dialog has already been closed by
        // the time that call returns.
        ScriptedPrompts().ExpectDialog("Breakpoint Properties", {Answer::Escape()});
        Prompt::ExecDialog(&dialog);
        // The result tells the three ways out apart: 2 for Escape, 0 for Cancel and 1 for OK.
        EXPECT_EQ(dialog.GetResult(), 2);
        EXPECT_FALSE(QSettings().contains(kDialogGroup + "/SkipCount"));
    }
    {
        CBreakpointDialog dialog;
        dialog.SetBreakpoint(bp);
        ScriptedPrompts().ExpectDialog("Breakpoint Properties", {Answer::Press(QDialogButtonBox::Cancel)});
        Prompt::ExecDialog(&dialog);
        EXPECT_EQ(dialog.GetResult(), 0);
        EXPECT_FALSE(QSettings().contains(kDialogGroup + "/SkipCount"));
    }
    CBreakpointDialog dialog;
    dialog.SetBreakpoint(bp);
    ScriptedPrompts().ExpectDialog("Breakpoint Properties", {Answer::Press(QDialogButtonBox::Ok)});
    Prompt::ExecDialog(&dialog);
    EXPECT_EQ(dialog.GetResult(), 1);
    QSettings settings;
    settings.beginGroup(kDialogGroup);
    EXPECT_EQ(settings.value("RecentExpressionsList").toStringList(), QStringList({"x == 1"}));
    EXPECT_EQ(settings.value("SkipCount").toString(), "2");
    EXPECT_EQ(settings.value("DoTriggerOnChange").toBool(), false);
    EXPECT_EQ(settings.value("FilterTaskID").toString(), QString());
}

TEST_F(BreakpointDialogTest, ExtraActionsFoldAfterTheTimer)
{
    CBreakpointDialog dialog;
    CBreakpoint bp;
    // One non-empty extra text is enough for SetBreakpoint to check the group and leave the
    // message box frame unfolded.
    bp.messageBoxText = "Stopped";
    dialog.SetBreakpoint(bp);
    dialog.show();
    EXPECT_TRUE(dialog.ui->groupBoxExtraActions->isChecked());
    EXPECT_EQ(dialog.ui->lineEditMsgBoxText->text(), "Stopped");
    EXPECT_FALSE(dialog.ui->frameMessageBox->isHidden());

    // A click starts the timer; the group folds when it runs out, not before, and the dialog
    // shrinks with it.
    const int openHeight = dialog.height();
    dialog.ui->groupBoxExtraActions->setChecked(false);
    // setChecked does not emit clicked, so the slot is called by hand in place of the click.
    dialog.OnCheckBoxExtraActionsStateChanged();
    EXPECT_TRUE(dialog.GetSizeUpdateTimer()->isActive());
    EXPECT_FALSE(dialog.ui->frameMessageBox->isHidden());
    QElapsedTimer limit;
    limit.start();
    // The timer can fire only while events are processed. The 30 second limit turns a timer that
    // never stops into failed checks instead of a hang.
    while (dialog.GetSizeUpdateTimer()->isActive() && limit.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(dialog.ui->frameMessageBox->isHidden());
    EXPECT_TRUE(dialog.ui->frameConsoleText->isHidden());
    EXPECT_TRUE(dialog.ui->groupBoxExtraActions->isFlat());
    EXPECT_LT(dialog.height(), openHeight);
    // The folded group is capped at the check box's height hint plus five percent, cut to a whole
    // number: a hint of 20 gives 21.
    EXPECT_EQ(dialog.ui->groupBoxExtraActions->maximumHeight(),
              int(1.05 * dialog.ui->checkBoxEnabled->sizeHint().height()));

    dialog.ui->groupBoxExtraActions->setChecked(true);
    // The timeout handler is called directly, so unfolding is checked without waiting for the
    // timer.
    dialog.OnSizeUpdateTimerTimeout();
    EXPECT_FALSE(dialog.ui->frameMessageBox->isHidden());
    EXPECT_FALSE(dialog.ui->groupBoxExtraActions->isFlat());
}

} // namespace
