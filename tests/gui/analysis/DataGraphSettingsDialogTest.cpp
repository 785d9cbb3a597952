// The data graph settings dialog: the interval it shows for each sampling frequency, the frequency
// each interval text sends, the OK button while the text is no time, and OK, Cancel and Escape run
// through the prompter.
#include "gui/analysis/DataGraphSettingsDialog.h"
#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "app/SysVar.h"
#include "script/Action.h"
#include "ui_DataGraphSettingsDialog.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// The arguments of every Edit.SysVar triggered while it lives.
struct SettingsSysVarCatcher
{
    QObject holder;
    QList<QStringList> runs;
    SettingsSysVarCatcher()
    {
        // The action is a child of holder and linked to the command, so triggering Edit.SysVar
        // lands in the lambda, which copies the arguments into runs.
        auto* command = new QAction(&holder);
        Action::LinkAction(command, Action::CMD_EditSysVar);
        QObject::connect(command, &QAction::triggered,
                         [this] { runs.append(Action::GetArgs(Action::CMD_EditSysVar)); });
    }
    // Runs before the members are destroyed, so holder and its action still exist while they are
    // unlinked.
    ~SettingsSysVarCatcher() { Action::UnlinkWindowActions(&holder); }
};

// VAR_HSS_SPEED set for the test and restored after it.
class DataGraphSettings : public testing::Test
{
protected:
    void SetUp() override { SYSVAR_GetValue(Speed(), &m_saved); }
    void TearDown() override { SYSVAR_SetValue(Speed(), m_saved, false); }
    static const SYSVAR_INFO* Speed() { return SYSVAR_GetInfo(VAR_HSS_SPEED); }
    static void SetSpeed(U32 hertz) { SYSVAR_SetValue(Speed(), hertz, false); }
    static U32 CurrentSpeed()
    {
        U32 value = 0;
        SYSVAR_GetValue(Speed(), &value);
        return value;
    }
    static DialogAction Retype(const QString& text)
    {
        // The text is captured by value because the closure runs later, while the dialog is open.
        return [text](QDialog* dialog) {
            // The edit opens holding the current interval, such as "1 ms"; clearing it first
            // leaves only the typed text to be parsed.
            dialog->findChild<QComboBox*>("comboBoxSamplingInterval")->lineEdit()->clear();
            Answer::Type(text)(dialog);
        };
    }

    U32 m_saved = 1000;
};

TEST_F(DataGraphSettings, EveryFrequencyChoiceShowsItsInterval)
{
    // The interval is 1000000 / hertz in whole microseconds, shown in the largest unit that
    // divides it: 500 Hz gives 2000 us, so "2 ms". 3 Hz truncates to 333333 us, and 0 has no
    // quotient and stands for 1 us.
    const struct
    {
        U32 hertz;
        const char* text;
    } cases[] = {{1, "1 s"},       {2, "500 ms"},    {5, "200 ms"},     {10, "100 ms"}, {20, "50 ms"},
                 {50, "20 ms"},    {100, "10 ms"},   {200, "5 ms"},     {500, "2 ms"},  {1000, "1 ms"},
                 {2000, "500 us"}, {5000, "200 us"}, {10000, "100 us"}, {0, "1 us"},    {3, "333333 us"}};
    for (const auto& c : cases)
        EXPECT_EQ(CDataGraphSettingsDialog::FrequencyToIntervalText(c.hertz), c.text) << c.hertz;
    // Every choice of the variable is in the table.
    for (U32 choice : SYSVAR_GetChoiceValues(Speed())) {
        bool listed = false;
        for (const auto& c : cases)
            listed = listed || c.hertz == choice;
        EXPECT_TRUE(listed) << choice;
    }
}

TEST_F(DataGraphSettings, AnIntervalSendsTheLongestChoiceNotAboveIt)
{
    // For 250 us the 200 us choice (5000 Hz) is the longest that fits, and 999999 us just misses 1
    // s and falls to 500 ms (2 Hz). Below 100 us only the 1 us choice, value 0, is left.
    const struct
    {
        U64 us;
        U32 hertz;
    } cases[] = {{1, 0},        {99, 0},      {100, 10000}, {199, 10000}, {200, 5000},
                 {250, 5000},   {1000, 1000}, {1500, 1000}, {999999, 2},  {1000000, 1},
                 {10000000, 1}, {500000, 2},  {2000, 500},  {10, 0}};
    for (const auto& c : cases) {
        // A value no row expects, so a call that returns true without writing its output fails the
        // comparison.
        U32 hertz = 12345;
        EXPECT_TRUE(CDataGraphSettingsDialog::IntervalToFrequency(c.us, &hertz)) << c.us;
        EXPECT_EQ(hertz, c.hertz) << c.us;
    }
    U32 untouched = 12345;
    // No choice is as short as zero, so the call must fail and leave the output as it was.
    EXPECT_FALSE(CDataGraphSettingsDialog::IntervalToFrequency(0, &untouched));
    EXPECT_EQ(untouched, 12345u);
}

TEST_F(DataGraphSettings, TheComboShowsTheCurrentFrequencyAsItemOrText)
{
    // An item of -1 marks an interval missing from the list: 500 Hz appears only as edit text.
    const struct
    {
        U32 hertz;
        int item;
        const char* text;
    } cases[] = {{1000, 3, "1 ms"}, {0, 0, "1 us"}, {1, 6, "1 s"}, {10000, 2, "100 us"}, {500, -1, "2 ms"}};
    for (const auto& c : cases) {
        SetSpeed(c.hertz);
        CDataGraphSettingsDialog dialog;
        QComboBox* combo = dialog.ui->comboBoxSamplingInterval;
        // Checked for 500 Hz too: showing an unlisted interval must not add an item.
        EXPECT_EQ(combo->count(), 8);
        EXPECT_EQ(combo->currentText(), c.text) << c.hertz;
        if (c.item >= 0) {
            EXPECT_EQ(combo->currentIndex(), c.item) << c.hertz;
        } else {
            EXPECT_EQ(combo->findText(c.text), -1);
        }
    }
    CDataGraphSettingsDialog dialog;
    EXPECT_EQ(dialog.objectName(), "DataGraphSettingsDialog");
    EXPECT_EQ(dialog.windowTitle(), "Data Graph Settings");
    EXPECT_EQ(dialog.ui->groupBoxSamplingInterval->title(), "Sampling Interval");
    EXPECT_EQ(dialog.GetResult(), 0) << "QDialog's result while the own one is unset";
}

TEST_F(DataGraphSettings, OkIsDisabledWhileTheTextIsNoTime)
{
    CDataGraphSettingsDialog dialog;
    QPushButton* ok = dialog.ui->buttonBox->button(QDialogButtonBox::Ok);
    QComboBox* combo = dialog.ui->comboBoxSamplingInterval;
    EXPECT_TRUE(ok->isEnabled());
    // "0.5 us" is refused like zero, being under one microsecond, while a decimal comma, a number
    // without a unit and an interval beyond the longest choice are accepted.
    const struct
    {
        const char* text;
        bool enabled;
    } cases[] = {{"", false},      {"fast", false},  {"0 us", false}, {"-5 ms", false}, {"0.5 us", false},
                 {"250 us", true}, {"2,5 ms", true}, {"3", true},     {"10 s", true}};
    for (const auto& c : cases) {
        combo->setEditText(QString::fromLatin1(c.text));
        EXPECT_EQ(ok->isEnabled(), c.enabled) << c.text;
    }
}

// OK sends the choice's value as decimal text; Cancel and Escape send nothing.
TEST_F(DataGraphSettings, OkSendsTheChoiceCancelAndEscapeNothing)
{
    SetSpeed(1000);
    SettingsSysVarCatcher sysVar;
    const struct
    {
        const char* typed;
        const char* sent;
    } cases[] = {{"250 us", "5000"}, {"100 us", "10000"}, {"50 us", "0"}, {"2 s", "1"}, {"7 ms", "200"}};
    // "7 ms" is sent as 200, since 5 ms fits and 10 ms is too long; "2 s" is sent as 1, the
    // slowest choice.
    for (const auto& c : cases) {
        CDataGraphSettingsDialog dialog;
        // The answers must be queued before Run, which takes them from the prompter while the
        // dialog is open.
        ScriptedPrompts().ExpectDialog("Data Graph Settings",
                                       {Retype(c.typed), Answer::Press(QDialogButtonBox::Ok)});
        EXPECT_TRUE(dialog.Run()) << c.typed;
        EXPECT_EQ(dialog.GetResult(), 1);
        // Stops the test here if nothing was sent, because takeLast needs a non-empty list.
        ASSERT_FALSE(sysVar.runs.isEmpty()) << c.typed;
        EXPECT_EQ(sysVar.runs.takeLast(), QStringList({"VAR_HSS_SPEED", c.sent})) << c.typed;
    }
    // Each pass took one entry, so an empty list means that each OK sent the command exactly once.
    EXPECT_TRUE(sysVar.runs.isEmpty());

    {
        // The typed interval is valid and differs from the current one, so only the Cancel can be
        // why nothing is sent.
        CDataGraphSettingsDialog dialog;
        ScriptedPrompts().ExpectDialog("Data Graph Settings",
                                       {Retype("100 us"), Answer::Press(QDialogButtonBox::Cancel)});
        EXPECT_FALSE(dialog.Run());
        EXPECT_EQ(dialog.GetResult(), 0);
    }
    {
        CDataGraphSettingsDialog dialog;
        ScriptedPrompts().ExpectDialog("Data Graph Settings", {Retype("100 us"), Answer::Escape()});
        EXPECT_FALSE(dialog.Run());
        // Escape leaves 2 where Cancel leaves 0, though Run returns false for both.
        EXPECT_EQ(dialog.GetResult(), 2);
    }
    EXPECT_TRUE(sysVar.runs.isEmpty());
    // Still the starting value even after the five OKs: the dialog only triggers the command, and
    // the catcher records it without setting the variable.
    EXPECT_EQ(CurrentSpeed(), 1000u);
    EXPECT_EQ(ScriptedPrompts().PendingCount(), 0);
}

} // namespace
