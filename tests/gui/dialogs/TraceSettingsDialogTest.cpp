// The trace configuration dialog: the delay command texts, one Edit.SysVar per changed value and
// one probe command per OK, the remembered delays, and the groups of each trace source.
#include "gui/dialogs/TraceSettingsDialog.h"
#include "GuiTest.h"
#include "ScopedSetting.h"
#include "ScriptedPrompter.h"
#include "app/SysVar.h"
#include "device/TargetTestSupport.h"
#include "gui/source/CommandStubs.h"
#include "ui_TraceSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The probe commands the device ran for the dialog.
class CProbeCommandListener : public CDeviceEventListener
{
public:
    // Run compares this list as a whole, so a command sent twice or out of order shows up as well
    // as a missing one.
    void OnDeviceExecTarvoCmdDone(const char* command) override { done << QString::fromLatin1(command); }
    // The error text is dropped; Run reports failures by the command text alone.
    void OnDeviceExecTarvoCmdFailed(const char* command, char*) override
    {
        failed << QString::fromLatin1(command);
    }
    QStringList done;
    QStringList failed;
};

// Equal delays collapse into one TD value, as {0, 0, 0, 0} gives "TD = 0"; a single differing
// entry switches to numbered fields. The two-entry text ends in a space and the four-entry one
// does not. The comparison is exact, so both endings count.
TEST(TraceSettingsTexts, DelayCommandAndItemTexts)
{
    const struct
    {
        QList<int> delays;
        const char* command;
    } cases[] = {
        {{2000}, "TraceSampleAdjust TD = 2000"},
        {{-150, -150}, "TraceSampleAdjust TD = -150"},
        {{100, -50}, "TraceSampleAdjust TD0 = 100 TD1 = -50 "},
        {{0, 0, 0, 0}, "TraceSampleAdjust TD = 0"},
        {{1000, 2000, 3000, 4000}, "TraceSampleAdjust TD0 = 1000 TD1 = 2000 TD2 = 3000 TD3 = 4000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CTraceSettingsDialog::MakeDelayCommand(c.delays), c.command) << c.command;
    // Picoseconds become nanoseconds with two decimals: 50 gives "+0.05 ns". Zero carries no sign,
    // and the tests below must select combo entries by exactly this text.
    const struct
    {
        int ps;
        const char* text;
    } items[] = {
        {-5000, "-5.00 ns"}, {-50, "-0.05 ns"}, {0, "0.00 ns"}, {50, "+0.05 ns"}, {5000, "+5.00 ns"}};
    for (const auto& i : items)
        EXPECT_EQ(CTraceSettingsDialog::DelayText(i.ps), i.text);
}

class TraceSettingsTest : public TargetTest
{
protected:
    void SetUp() override
    {
        TargetTest::SetUp();
        SetSysVar(VAR_SWO_ENABLED, 0);
        SetSysVar(VAR_TRACE_PORT_WIDTH, 4);
        SetSysVar(VAR_SWO_SPEED, 2000000);
    }
    // The dialog goes first, while the variables and the target fixture beneath it are still in
    // place.
    void TearDown() override
    {
        dialog.reset();
        SetSysVar(VAR_SWO_ENABLED, 0);
        SetSysVar(VAR_TRACE_PORT_WIDTH, 4);
        TargetTest::TearDown();
    }
    // Writes the variable directly and not through Edit.SysVar, so the setup does not depend on
    // the stubbed command.
    static void SetSysVar(int id, U32 value) { SYSVAR_SetValue(SYSVAR_GetInfo(id), value, false); }
    // Made as the Edit.TraceSettings command makes it.
    void Make()
    {
        // The new dialog is built before the assignment destroys the previous one, so for a moment
        // both exist.
        dialog = std::make_unique<CTraceSettingsDialog>();
        dialog->Init();
        dialog->ConnectSignals();
        dialog->SetFromCurrent();
        dialog->LoadSettings();
        dialog->UpdateControls();
    }
    // Runs the dialog through the prompter with the changes, then the button; the probe commands
    // that were done.
    QStringList Run(const std::function<void(CTraceSettingsDialog*)>& change,
                    QDialogButtonBox::StandardButton button)
    {
        // A fresh listener for each run, so the result never holds commands of an earlier run.
        CProbeCommandListener listener;
        // The answers are queued before ExecDialog needs them, and their order matters: the change
        // must be made before the button ends the dialog.
        ScriptedPrompts().ExpectDialog(
            "Trace Configuration",
            {Answer::Inspect([&](QDialog*) { change(dialog.get()); }), Answer::Press(button)});
        Prompt::ExecDialog(dialog.get());
        // Both waits come before the listener is read; a command reported later would be missing
        // from the result.
        WaitIdle();
        Drain();
        EXPECT_TRUE(listener.failed.isEmpty()) << listener.failed.join(',').toStdString();
        return listener.done;
    }
    // The combo boxes count from 1 but the command fields from 0: comboBoxDelay2 holds what is
    // sent as TD1. Hidden or disabled rows are read too.
    QStringList Delays() const
    {
        QStringList texts;
        for (const char* name : {"comboBoxDelay1", "comboBoxDelay2", "comboBoxDelay3", "comboBoxDelay4"})
            texts << dialog->findChild<QComboBox*>(QLatin1String(name))->currentText();
        return texts;
    }

    // Tests expect +2.00 ns at their first opening, so delays stored by one test must not reach
    // the next.
    ScopedSetting delays{QStringLiteral("AppData/TraceSettingsDialog")};
    CCommandStubs commands{{{Action::CMD_EditSysVar, "Edit.SysVar"}}};
    std::unique_ptr<CTraceSettingsDialog> dialog;
};

TEST_F(TraceSettingsTest, OkSendsChangedValuesOnceAndTheDelaysAlways)
{
    // The runs below compare the probe commands that were done, so a failed connection ends the
    // test here.
    ASSERT_NO_FATAL_FAILURE(ConnectAndDownload(CM_ATTACH_HALT));
    Make();
    EXPECT_EQ(dialog->windowTitle(), "Trace Configuration");
    // The count matches -5.00 to +5.00 ns in steps of 0.05 ns: 10000 ps / 50 ps + 1 = 201.
    EXPECT_EQ(dialog->ui->comboBoxDelay1->count(), 201);
    // Nothing changed: no variable, but the delays of the first run (2.00 ns) once.
    EXPECT_EQ(Run([](CTraceSettingsDialog*) {}, QDialogButtonBox::Ok),
              QStringList{"TraceSampleAdjust TD = 2000"});
    EXPECT_TRUE(commands.ran.isEmpty());

    // Width 2 with different delays; the width is the only variable changed.
    Make();
    // Index 1 is width 2, so only two delays are sent. The click unchecks the identical box, which
    // is checked on opening; the second row can then differ while the first keeps 2000.
    EXPECT_EQ(Run(
                  [](CTraceSettingsDialog* d) {
                      d->ui->comboBoxTracePortWidth->setCurrentIndex(1);
                      d->ui->checkBoxIdenticalDelays->click();
                      d->ui->comboBoxDelay2->setCurrentText("-0.50 ns");
                  },
                  QDialogButtonBox::Ok),
              QStringList{"TraceSampleAdjust TD0 = 2000 TD1 = -500 "});
    EXPECT_EQ(commands.ran, QStringList{"Edit.SysVar VAR_TRACE_PORT_WIDTH,2"});
    commands.ran.clear();

    // SWO at speed 0: sent as "auto", and the source; the width combo still says 4.
    Make();
    // The -0.50 ns stored by the previous OK does not come back: opening checks the identical box
    // again, the rows follow the first one at 2.00 ns, and equal delays collapse to a single TD.
    EXPECT_EQ(Run(
                  [](CTraceSettingsDialog* d) {
                      d->ui->radioButtonTraceSourceSWO->click();
                      d->ui->spinBoxSWOSpeed->setValue(0);
                      EXPECT_EQ(d->ui->spinBoxSWOSpeed->text(), "auto");
                  },
                  QDialogButtonBox::Ok),
              QStringList{"TraceSampleAdjust TD = 2000"});
    // The list is compared in order: the speed goes out before the source is switched.
    EXPECT_EQ(commands.ran, (QStringList{"Edit.SysVar VAR_SWO_SPEED,auto", "Edit.SysVar VAR_SWO_ENABLED,1"}));
    commands.ran.clear();

    // Cancel: nothing at all.
    Make();
    // The click leaves a pending change, without which an empty result would prove nothing about
    // Cancel.
    EXPECT_TRUE(Run([](CTraceSettingsDialog* d) { d->ui->radioButtonTraceSourceSWO->click(); },
                    QDialogButtonBox::Cancel)
                    .isEmpty());
    EXPECT_TRUE(commands.ran.isEmpty());
}

TEST_F(TraceSettingsTest, DelaysAreRememberedOnOkOnly)
{
    Make();
    EXPECT_EQ(Delays(), (QStringList{"+2.00 ns", "+2.00 ns", "+2.00 ns", "+2.00 ns"}));
    // Rows 2 and 3 stay untouched, so the stored set has three distinct values and a mix-up of
    // rows would show.
    const auto change = [](CTraceSettingsDialog* d) {
        d->ui->checkBoxIdenticalDelays->click();
        d->ui->comboBoxDelay1->setCurrentText("+1.25 ns");
        d->ui->comboBoxDelay4->setCurrentText("-3.00 ns");
    };
    Run(change, QDialogButtonBox::Cancel);
    Make();
    EXPECT_EQ(Delays(), (QStringList{"+2.00 ns", "+2.00 ns", "+2.00 ns", "+2.00 ns"}));
    Run(change, QDialogButtonBox::Ok);
    Make();
    // Stored as they were; the check box, checked again on opening, makes the rows follow D0.
    EXPECT_EQ(Delays(), (QStringList{"+1.25 ns", "+1.25 ns", "+1.25 ns", "+1.25 ns"}));
    // With the box unchecked, loading again fills each row from its own stored value, which shows
    // that OK kept all four delays and not just the first.
    dialog->ui->checkBoxIdenticalDelays->setChecked(false);
    dialog->LoadSettings();
    EXPECT_EQ(Delays(), (QStringList{"+1.25 ns", "+2.00 ns", "+2.00 ns", "-3.00 ns"}));
}

TEST_F(TraceSettingsTest, SourceAndWidthShowTheirControls)
{
    Make();
    // A child widget counts as visible only while its window is shown, so the visibility checks
    // need the dialog on screen.
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto& ui = *dialog->ui;
    EXPECT_FALSE(ui.groupBoxSWOSettings->isVisible());
    EXPECT_TRUE(ui.frameDelay4->isVisible());
    // At width 4 the row is shown but disabled, because the identical box is checked.
    EXPECT_FALSE(ui.frameDelay2->isEnabled());
    // Index 0 leaves a single delay row, so the identical box has nothing to compare and is hidden
    // too.
    ui.comboBoxTracePortWidth->setCurrentIndex(0);
    EXPECT_FALSE(ui.frameDelay2->isVisible());
    EXPECT_FALSE(ui.checkBoxIdenticalDelays->isVisible());
    ui.comboBoxTracePortWidth->setCurrentIndex(1);
    EXPECT_TRUE(ui.frameDelay2->isVisible());
    EXPECT_FALSE(ui.frameDelay3->isVisible());
    ui.comboBoxTracePortWidth->setCurrentIndex(2);
    // The height must settle at width 4 before it is taken as the reference; a value read in
    // mid-layout could make the later shrink check meaningless.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dialog->height() == dialog->minimumSizeHint().height(); }, 30000));
    const int portHeight = dialog->height();

    ui.radioButtonTraceSourceSWO->click();
    EXPECT_TRUE(ui.groupBoxSWOSettings->isVisible());
    EXPECT_FALSE(ui.groupBoxTracePortWidth->isVisible());
    EXPECT_FALSE(ui.groupBoxTraceTiming->isVisible());
    // The dialog shrinks to its new contents once the layout delay has passed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->height() < portHeight; }, 30000));
    // Compared only now, after the SWO group has been shown and laid out.
    EXPECT_EQ(ui.labelSWOSpeed->width(), ui.labelPCSamplingRate->width());
    EXPECT_EQ(ui.labelSWOSpeed->width(), ui.labelTraceExceptions->width());
}

} // namespace
