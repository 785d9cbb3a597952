/*
 * Loads the CPU and SWO clocks from system variables when the dialog is shown and hands the user's
 * choice back through getters; nothing here writes the clocks to those variables. Setting the CPU
 * clock schedules a device query, whose answer comes back later through SetCompatibleSWOSpeeds and
 * rebuilds the SWO list. The "Auto" boxes take precedence over the combo texts, and a clock of 0
 * means automatic. The control character box acts at once through a preference action, while the
 * port mask is read from the settings store at construction and written back at destruction.
 */
#include "gui/runcontrol/TerminalSettingsDialog.h"
#include "ui_TerminalSettingsDialog.h"

#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "app/SysVar.h"
#include "device/Device.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"

#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

constexpr char kPortMaskKey[] = "SWO Port Mask";

// A failed read gives 0 as well, which the callers take as an automatic clock or a preference that
// is off.
U32 TerminalSysVar(int id)
{
    U32 value = 0;
    return SYSVAR_GetValue(SYSVAR_GetInfo(id), &value) == 0 ? value : 0;
}

// The speed of a combo's text: 0xFFFFFFFF when the text is no speed.
U32 SpeedOfText(const QString& text)
{
    const int hz = Util::TextToSpeed(text.trimmed().toLatin1().constData());
    return hz < 0 ? 0xFFFFFFFFu : U32(hz);
}

// While instruction trace is on, or about to be, the device refuses SWO work (the measurement of
// the core clock among it) with an error: the dialog then asks it nothing.
bool SWOQuestionsAllowed()
{
    const CDevice* device = CDevice::GetInstance();
    return !device->IsSimpleTraceEnabled() && !device->IsSimpleTraceStarted();
}

// The constructor and the destructor both pass objectName(), so the object must keep its name in
// between or the mask is stored where the next start does not look.
void OpenDialogGroup(QSettings& settings, const QString& name)
{
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(name);
}

} // namespace

CTerminalSettingsDialog::CTerminalSettingsDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags), ui(std::make_unique<Ui::TerminalSettingsDialog>())
{
    ui->setupUi(this);
    Action::LinkWindowActions(this);
    Gui::SetupDialog(this);
    WidenButtons();
    // Sized before they are filled: room for a clock of nine digits.
    for (QComboBox* combo : {ui->comboBoxCpuClock, ui->comboBoxSWOClock})
        combo->setMinimumContentsLength(9);
    // Set before the signals are connected: otherwise showing the stored state would already
    // execute the preference action.
    ui->checkBoxSuppressControlChars->setChecked(TerminalSysVar(PREF_TERMINAL_NO_CONTROL_CHARS) != 0);
    connect(ui->checkBoxAutoSelectSWOClock, &QCheckBox::stateChanged, this,
            &CTerminalSettingsDialog::OnActionAutoSelectSWOSpeedTriggered);
    connect(ui->checkBoxAutoSelectCpuClock, &QCheckBox::stateChanged, this,
            &CTerminalSettingsDialog::OnActionAutoSelectCpuSpeedTriggered);
    connect(ui->checkBoxSuppressControlChars, &QCheckBox::stateChanged, this,
            &CTerminalSettingsDialog::OnActionSuppressControlCharsTriggered);

    QSettings settings;
    OpenDialogGroup(settings, objectName());
    const QVariant stored = settings.value(QLatin1String(kPortMaskKey));
    bool ok = false;
    const U32 mask = Util::TextToInteger<U32>(stored.toString(), &ok, 10);
    // A missing or unreadable entry leaves the mask at its default of 1.
    if (stored.isValid() && ok) m_swoPortMask = mask;

    resize(width(), minimumSizeHint().height());
}

// The mask is stored however the dialog was closed, since it is no part of the OK or Cancel
// choice.
CTerminalSettingsDialog::~CTerminalSettingsDialog()
{
    QSettings settings;
    OpenDialogGroup(settings, objectName());
    settings.setValue(QLatin1String(kPortMaskKey), m_swoPortMask);
}

bool CTerminalSettingsDialog::Exec()
{
    m_ownResult = -1;
    Prompt::ExecDialog(this);
    return GetResult() == 1;
}

// Gives the buttons one common minimum width, 5% above the widest size hint: 80 pixels become 84.
// The hint does not include the minimum width, so repeated calls do not add up.
void CTerminalSettingsDialog::WidenButtons()
{
    QList<QAbstractButton*> buttons = ui->buttonBox->buttons();
    int widest = 0;
    for (const QAbstractButton* button : buttons)
        widest = std::max(widest, button->sizeHint().width());
    for (QAbstractButton* button : buttons)
        button->setMinimumWidth(int(std::lround(widest * 1.05)));
}

void CTerminalSettingsDialog::SetFont(QFont font)
{
    Gui::SetWidgetFont(this, font);
    // The new font changes the buttons' size hints, so they are widened before the dialog's own
    // size is derived from its contents. A hint of 300 pixels then gives a width of 320.
    WidenButtons();
    resize(minimumSizeHint());
    resize(int(std::lround(sizeHint().width() * 1.0666)), minimumSizeHint().height());
}

void CTerminalSettingsDialog::SetCpuSpeed(U32 hz)
{
    QComboBox* combo = ui->comboBoxCpuClock;
    const int found = combo->findText(QString::number(hz), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0) {
        combo->setCurrentIndex(found);
    } else if (hz != 0) {
        combo->addItem(QString::number(hz));
        combo->setCurrentIndex(combo->count() - 1);
    }
    if (SWOQuestionsAllowed()) CDevice::GetInstance()->ScheduleGetCompatibleSWOSpeeds(hz);
}

U32 CTerminalSettingsDialog::GetCpuSpeed()
{
    // The box decides, because the disabled combo may still show a clock.
    if (ui->checkBoxAutoSelectCpuClock->isChecked()) return 0;
    return SpeedOfText(ui->comboBoxCpuClock->currentText());
}

void CTerminalSettingsDialog::SetSWOSpeed(U32 hz)
{
    QComboBox* combo = ui->comboBoxSWOClock;
    if (hz == 0 && combo->count() > 0) {
        combo->setCurrentIndex(0);
        return;
    }
    const int found = combo->findText(QString::number(hz), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0)
        combo->setCurrentIndex(found);
    else
        combo->setEditText(QString::number(hz));
}

U32 CTerminalSettingsDialog::GetSWOSpeed()
{
    if (ui->checkBoxAutoSelectSWOClock->isChecked()) return 0;
    return SpeedOfText(ui->comboBoxSWOClock->currentText());
}

void CTerminalSettingsDialog::SetCompatibleSWOSpeeds(U32, QList<U32> speeds)
{
    // Read before the list is cleared, which would lose the typed text. Text that is no speed
    // falls back to the system variable.
    U32 chosen = GetSWOSpeed();
    if (chosen == 0xFFFFFFFFu) chosen = TerminalSysVar(VAR_SWO_SPEED);
    QComboBox* combo = ui->comboBoxSWOClock;
    combo->clear();
    for (U32 speed : speeds)
        combo->addItem(QString::number(speed));
    if (ui->checkBoxAutoSelectSWOClock->isChecked()) {
        combo->setCurrentIndex(0);
        return;
    }
    // With speeds 4000000, 2000000 and 1000000, a choice of 1000000 selects index 2, while 1500000
    // stays as typed text although the device did not offer it.
    const int found = int(speeds.indexOf(chosen));
    if (found >= 0)
        combo->setCurrentIndex(found);
    else
        combo->setEditText(QString::number(chosen));
}

void CTerminalSettingsDialog::showEvent(QShowEvent* event)
{
    Gui::CenterOnParent(this);
    const U32 cpuSpeed = TerminalSysVar(VAR_SWO_CPU_SPEED);
    const U32 swoSpeed = TerminalSysVar(VAR_SWO_SPEED);
    SetCpuSpeed(cpuSpeed);
    SetSWOSpeed(swoSpeed);
    const bool swo = CDevice::GetInstance()->IsSWOCapable();
    // Must come before the automatic handling below, which disables the combos again where "Auto"
    // is checked.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{ui->comboBoxCpuClock, ui->comboBoxSWOClock,
                                         ui->checkBoxAutoSelectCpuClock, ui->checkBoxAutoSelectSWOClock})
        widget->setEnabled(swo);
    if (swo) {
        if (cpuSpeed == 0) ui->checkBoxAutoSelectCpuClock->setChecked(true);
        if (swoSpeed == 0 || ui->comboBoxSWOClock->count() == 0)
            ui->checkBoxAutoSelectSWOClock->setChecked(true);
        // Called directly because setChecked emits stateChanged only on a change: a box already
        // checked would neither start a measurement nor disable its combo.
        OnActionAutoSelectCpuSpeedTriggered();
        if (ui->checkBoxAutoSelectSWOClock->isChecked()) ui->comboBoxSWOClock->setCurrentIndex(0);
        ui->comboBoxSWOClock->setEnabled(!ui->checkBoxAutoSelectSWOClock->isChecked());
    } else {
        ui->comboBoxCpuClock->clear();
        ui->comboBoxSWOClock->clear();
    }
    CDialog::showEvent(event);
}

void CTerminalSettingsDialog::OnActionAutoSelectCpuSpeedTriggered()
{
    const bool automatic = ui->checkBoxAutoSelectCpuClock->isChecked();
    // The measured clock arrives later: the terminal window passes it to SetCpuSpeed while
    // VAR_SWO_CPU_SPEED is 0.
    if (automatic && CDevice::GetInstance()->IsProgramStarted() && SWOQuestionsAllowed())
        CDevice::GetInstance()->ScheduleMeasureCoreSpeed();
    ui->comboBoxCpuClock->setEnabled(!automatic);
}

void CTerminalSettingsDialog::OnActionAutoSelectSWOSpeedTriggered()
{
    const bool automatic = ui->checkBoxAutoSelectSWOClock->isChecked();
    // The first entry is what the disabled combo shows, and it remains as the starting point when
    // "Auto" is unchecked.
    if (automatic) ui->comboBoxSWOClock->setCurrentIndex(0);
    ui->comboBoxSWOClock->setEnabled(!automatic);
}

// Takes effect immediately, so closing the dialog with Cancel does not undo it.
void CTerminalSettingsDialog::OnActionSuppressControlCharsTriggered()
{
    Action::Execute(Action::CMD_EditPreference, QStringLiteral("PREF_TERMINAL_NO_CONTROL_CHARS"),
                    ui->checkBoxSuppressControlChars->isChecked() ? QStringLiteral("1")
                                                                  : QStringLiteral("0"));
}
