// The terminal settings dialog: the clock combos, their "Auto" boxes with and without SWO
// support, and the port mask in the settings store.
#include "ScopedSetting.h"
#include "ScriptedPrompter.h"
#include "TerminalSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace {

// Searches the whole tree below the parent, as findChild does by default, for an object of this
// name that is also a T. A miss is reported with the name sought but does not end the test, so the
// caller still gets the null pointer.
template <class T> T* Child(QObject* parent, const char* name)
{
    T* child = parent->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

using Jobs = std::vector<std::string>;

// Each test gets a fresh terminal window from the base fixture, and the helpers work on the dialog
// which that window owns, not on a separate one.
class TerminalSettingsTest : public TerminalTest
{
protected:
    CTerminalSettingsDialog* Dialog() { return terminal->GetSettingsDialog(); }
    QComboBox* Cpu() { return Child<QComboBox>(Dialog(), "comboBoxCpuClock"); }
    QComboBox* Swo() { return Child<QComboBox>(Dialog(), "comboBoxSWOClock"); }
    // Reads the list entries only: text typed into the edit field that is not in the list does not
    // appear here.
    static QStringList Items(const QComboBox* combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }
};

TEST_F(TerminalSettingsTest, FormAndDefaults)
{
    CTerminalSettingsDialog* dialog = Dialog();
    EXPECT_EQ(dialog->objectName(), "TerminalSettingsDialog");
    EXPECT_EQ(dialog->windowTitle(), "Terminal Settings");
    EXPECT_TRUE(Child<QCheckBox>(dialog, "checkBoxAutoSelectCpuClock")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(dialog, "checkBoxAutoSelectSWOClock")->isChecked());
    EXPECT_EQ(dialog->GetCpuSpeed(), 0u);
    EXPECT_EQ(dialog->GetSWOSpeed(), 0u);
    // The box mirrors a system variable, so it is compared with the current value and not with a
    // fixed default.
    EXPECT_EQ(Child<QCheckBox>(dialog, "checkBoxSuppressControlChars")->isChecked(),
              Var(PREF_TERMINAL_NO_CONTROL_CHARS) != 0);
    const QList<QAbstractButton*> buttons = Child<QDialogButtonBox>(dialog, "buttonBox")->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->minimumWidth(), buttons[1]->minimumWidth());
    EXPECT_GT(buttons[0]->minimumWidth(), buttons[0]->sizeHint().width());
}

TEST_F(TerminalSettingsTest, CpuAndSwoSpeedEdges)
{
    CTerminalSettingsDialog* dialog = Dialog();
    CDeviceTestAccess::SetConnected(true);
    // 0 on an empty combo changes nothing there and still asks for speeds.
    EXPECT_EQ(JobsOf([&] { dialog->SetCpuSpeed(0); }), Jobs{"GetSWOSpeeds(0)"});
    EXPECT_EQ(Cpu()->count(), 0);
    EXPECT_EQ(JobsOf([&] { dialog->SetCpuSpeed(72000000); }), Jobs{"GetSWOSpeeds(72000000)"});
    // With 8000000 added, setting 72000000 again has to select the entry already there: the list
    // stays at two entries, yet the compatible speeds are asked for once more.
    JobsOf([&] { dialog->SetCpuSpeed(8000000); });
    EXPECT_EQ(JobsOf([&] { dialog->SetCpuSpeed(72000000); }), Jobs{"GetSWOSpeeds(72000000)"});
    EXPECT_EQ(Items(Cpu()), QStringList({"72000000", "8000000"}));
    EXPECT_EQ(Cpu()->currentText(), "72000000");
    CDeviceTestAccess::SetConnected(false);

    // The SWO clock: 0 selects the first entry; an unlisted speed shows without joining the list.
    Child<QCheckBox>(dialog, "checkBoxAutoSelectSWOClock")->setChecked(false);
    // Index 0 is now 6000000 and index 1 is 3000000, which the selections below rely on.
    dialog->SetCompatibleSWOSpeeds(0, {6000000, 3000000});
    dialog->SetSWOSpeed(3000000);
    EXPECT_EQ(Swo()->currentIndex(), 1);
    dialog->SetSWOSpeed(0);
    EXPECT_EQ(Swo()->currentIndex(), 0);
    dialog->SetSWOSpeed(1500000);
    EXPECT_EQ(Swo()->currentText(), "1500000");
    EXPECT_EQ(Swo()->count(), 2);
    EXPECT_EQ(dialog->GetSWOSpeed(), 1500000u);
    // Typed 12345 against a list without it, then with "Auto".
    Swo()->setEditText(QStringLiteral("12345"));
    // Without "Auto", a refill keeps what the user typed and does not add it to the new list.
    dialog->SetCompatibleSWOSpeeds(0, {4000000, 2000000});
    EXPECT_EQ(Swo()->currentText(), "12345");
    EXPECT_EQ(Items(Swo()), QStringList({"4000000", "2000000"}));
    // The new list holds 12345 as its second entry, so the typed text turns into a selection of
    // index 1.
    dialog->SetCompatibleSWOSpeeds(0, {2000000, 12345});
    EXPECT_EQ(Swo()->currentIndex(), 1);
    Child<QCheckBox>(dialog, "checkBoxAutoSelectSWOClock")->setChecked(true);
    EXPECT_FALSE(Swo()->isEnabled());
    // With "Auto" on, the refill moves to the first entry although 12345 is still listed, and the
    // speed reads as 0 and not as the 6000000 selected.
    dialog->SetCompatibleSWOSpeeds(0, {6000000, 12345});
    EXPECT_EQ(Swo()->currentIndex(), 0);
    EXPECT_EQ(dialog->GetSWOSpeed(), 0u);
    // Text that is no speed.
    Child<QCheckBox>(dialog, "checkBoxAutoSelectCpuClock")->setChecked(false);
    Cpu()->setEditText(QStringLiteral("0b101"));
    EXPECT_EQ(dialog->GetCpuSpeed(), 0xFFFFFFFFu);
    // A number with a unit is accepted: 48 MHz reads as 48 * 1000000.
    Cpu()->setEditText(QStringLiteral("48 MHz"));
    EXPECT_EQ(dialog->GetCpuSpeed(), 48000000u);
}

// Each showing refills the clocks from the system variables; without SWO support the combos empty.
TEST_F(TerminalSettingsTest, ShowingWithAndWithoutSwoSupport)
{
    CTerminalSettingsDialog* dialog = Dialog();
    SetVar(VAR_SWO_CPU_SPEED, 0);
    SetVar(VAR_SWO_SPEED, 0);
    dialog->SetCompatibleSWOSpeeds(0, {6000000, 3000000});
    // Both boxes are cleared by hand first, so finding them checked inside the dialog proves that
    // the showing set them from the zero variables.
    Child<QCheckBox>(dialog, "checkBoxAutoSelectSWOClock")->setChecked(false);
    Child<QCheckBox>(dialog, "checkBoxAutoSelectCpuClock")->setChecked(false);
    // The answers are queued before Exec, which returns only once the dialog is closed: the
    // inspection runs while it is open, then the button press ends it.
    CScriptedPrompter::Get().ExpectDialog(
        QStringLiteral("Terminal Settings"),
        {Answer::Inspect([&](QDialog*) {
             EXPECT_TRUE(Child<QCheckBox>(dialog, "checkBoxAutoSelectCpuClock")->isChecked());
             EXPECT_TRUE(Child<QCheckBox>(dialog, "checkBoxAutoSelectSWOClock")->isChecked());
             EXPECT_TRUE(Child<QCheckBox>(dialog, "checkBoxAutoSelectSWOClock")->isEnabled());
             EXPECT_FALSE(Swo()->isEnabled());
             EXPECT_EQ(Swo()->currentIndex(), 0);
         }),
         Answer::Press(QDialogButtonBox::Ok)});
    EXPECT_TRUE(dialog->Exec());
    EXPECT_EQ(dialog->GetSWOSpeed(), 0u);

    // A clock set by hand shows unchecked... as long as it is listed. Each combo's text field fits
    // nine digits.
    SetVar(VAR_SWO_CPU_SPEED, 64000000);
    // 3000000 is the second entry of the list given above, so it counts as listed.
    SetVar(VAR_SWO_SPEED, 3000000);
    Child<QCheckBox>(dialog, "checkBoxAutoSelectSWOClock")->setChecked(false);
    Child<QCheckBox>(dialog, "checkBoxAutoSelectCpuClock")->setChecked(false);
    // Asks the style for the edit field alone, since the combo's full width also covers the frame
    // and the arrow. The editable flag is copied because a style may lay out an editable combo
    // differently.
    const auto fieldWidth = [](QComboBox* combo) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.rect = combo->rect();
        return combo->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
            .width();
    };
    CScriptedPrompter::Get().ExpectDialog(
        QStringLiteral("Terminal Settings"),
        {Answer::Inspect([&](QDialog*) {
             for (QComboBox* combo : {Cpu(), Swo()})
                 EXPECT_GE(fieldWidth(combo),
                           combo->fontMetrics().horizontalAdvance(QStringLiteral("250000000")))
                     << combo->objectName().toStdString();
         }),
         Answer::Press(QDialogButtonBox::Cancel)});
    // Cancel makes Exec return false, but the getters below still give the clocks that the showing
    // loaded from the variables.
    EXPECT_FALSE(dialog->Exec());
    EXPECT_EQ(dialog->GetCpuSpeed(), 64000000u);
    EXPECT_EQ(dialog->GetSWOSpeed(), 3000000u);

    // The base fixture's SetUp turns SWO support on again, so this does not carry over into the
    // next test.
    CDeviceTestAccess::SetSWOCapable(false);
    CScriptedPrompter::Get().ExpectDialog(
        QStringLiteral("Terminal Settings"),
        {Answer::Inspect([&](QDialog*) {
             EXPECT_EQ(Cpu()->count(), 0);
             EXPECT_EQ(Swo()->count(), 0);
             EXPECT_FALSE(Cpu()->isEnabled());
             EXPECT_FALSE(Child<QCheckBox>(dialog, "checkBoxAutoSelectSWOClock")->isEnabled());
         }),
         Answer::Escape()});
    EXPECT_FALSE(dialog->Exec());
    // Escape leaves 2 as the result, which differs from QDialog::Rejected (0).
    EXPECT_EQ(dialog->GetResult(), 2);
    // The fixture does not reset these variables, so the test puts them back to 0 for those that
    // follow.
    SetVar(VAR_SWO_CPU_SPEED, 0);
    SetVar(VAR_SWO_SPEED, 0);
}

TEST_F(TerminalSettingsTest, PortMaskSurvivesARestart)
{
    // Declared before both dialogs, so it is destroyed after the second one.
    ScopedSetting stored(QStringLiteral("AppData/TerminalSettingsDialog/SWO Port Mask"));
    {
        // The inner scope destroys the first dialog before the second is built, as a restart
        // would. The second can then get the mask only from the store, and 5 cannot be mistaken
        // for the default of 1.
        CTerminalSettingsDialog first;
        EXPECT_EQ(first.GetSWOPortMask(), 1u);
        first.SetSWOPortMask(0x5);
    }
    CTerminalSettingsDialog second;
    EXPECT_EQ(second.GetSWOPortMask(), 5u);
    // The window's SWO start takes the mask of its dialog.
    Dialog()->SetSWOPortMask(0x3);
    CDeviceTestAccess::SetConnected(true);
    std::vector<DEVICE_JOB> starts;
    // JobsOf reports only arg0, while the mask travels in arg2, so the job is taken from the queue
    // here. The lock keeps it from running before it is copied, and cancelling before the unlock
    // keeps it from running afterwards.
    device->LockJobs();
    terminal->StartSWO();
    starts = CDeviceTestAccess::QueuedJobs(JT_START_SWO_TRACE);
    device->CancelJobs(JT_ANY, 4);
    device->UnlockJobs();
    CDeviceTestAccess::SetConnected(false);
    // Has to be fatal, because the next line indexes the first element.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].arg2, 3u);
}

} // namespace
