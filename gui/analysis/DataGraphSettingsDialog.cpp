/*
 * Lets the user pick the sampling interval, while the setting behind it, VAR_HSS_SPEED, holds a
 * frequency in hertz. The stored frequency is turned into interval text for the combo box when the
 * dialog is built. Each edit of that text decides whether OK is enabled, and accepting turns the
 * text back into one of the setting's own choices and hands it to the EditSysVar command.
 */
#include "gui/analysis/DataGraphSettingsDialog.h"
#include "ui_DataGraphSettingsDialog.h"

#include "app/NumberText.h"
#include "app/SysVar.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"

#include <QPushButton>

#include <algorithm>

namespace {

constexpr U64 kMicrosecondsPerSecond = 1000000;

// The interval of one sampling choice; "max" (0 Hz) samples as fast as the probe can, shown as 1 us.
U64 SettingsIntervalOf(U32 hertz)
{
    // Whole microseconds, rounded down: 3 Hz gives 333333. Above 1 MHz the division gives 0, which
    // the lower bound lifts to 1.
    return hertz == 0 ? 1 : std::max<U64>(1, kMicrosecondsPerSecond / hertz);
}

} // namespace

CDataGraphSettingsDialog::CDataGraphSettingsDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags), ui(std::make_unique<Ui::DataGraphSettingsDialog>())
{
    ui->setupUi(this);
    Action::LinkWindowActions(this);
    Gui::SetupDialog(this);
    FillComboBox();
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &CDataGraphSettingsDialog::OnAccepted);
    connect(ui->comboBoxSamplingInterval, &QComboBox::editTextChanged, this,
            &CDataGraphSettingsDialog::OnComboBoxSamplingIntervalTextChanged);
    // The combo box was filled before its signal was connected, so the state of OK is set once by
    // hand.
    OnComboBoxSamplingIntervalTextChanged();
    resize(width(), minimumSizeHint().height());
}

CDataGraphSettingsDialog::~CDataGraphSettingsDialog() = default;

bool CDataGraphSettingsDialog::Run()
{
    m_ownResult = -1;
    return Prompt::ExecDialog(this) == QDialog::Accepted;
}

QString CDataGraphSettingsDialog::FrequencyToIntervalText(U32 hertz)
{
    // "1ms" becomes "1 ms": the unit apart from the number, as in the items.
    QString text = Util::FormatDuration(SettingsIntervalOf(hertz), true);
    qsizetype unit = 0;
    // Without a letter in the text the space lands at its end.
    while (unit < text.size() && !text.at(unit).isLetter())
        ++unit;
    text.insert(unit, QLatin1Char(' '));
    return text;
}

// Picks the longest choice interval that does not exceed the one asked for, so sampling is never
// slower than requested: with choices of 100 and 1000 Hz (10000 and 1000 us), 5000 us gives 1000
// Hz. When every choice is longer, the result is false and *hertz stays untouched.
bool CDataGraphSettingsDialog::IntervalToFrequency(U64 microseconds, U32* hertz)
{
    if (microseconds == 0) return false;
    bool found = false;
    U64 best = 0;
    for (U32 choice : SYSVAR_GetChoiceValues(SYSVAR_GetInfo(VAR_HSS_SPEED))) {
        const U64 interval = SettingsIntervalOf(choice);
        if (interval <= microseconds && (!found || interval > best)) {
            found = true;
            best = interval;
            *hertz = choice;
        }
    }
    return found;
}

void CDataGraphSettingsDialog::FillComboBox()
{
    QComboBox* combo = ui->comboBoxSamplingInterval;
    U32 hertz = 0;
    if (SYSVAR_GetValue(SYSVAR_GetInfo(VAR_HSS_SPEED), &hertz) < 0) return;
    const QString text = FrequencyToIntervalText(hertz);
    const int item = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A frequency whose text matches no item is still shown, as free text.
    if (item >= 0)
        combo->setCurrentIndex(item);
    else
        combo->setEditText(text);
}

void CDataGraphSettingsDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    Gui::CenterOnParent(this);
}

void CDataGraphSettingsDialog::OnAccepted()
{
    U32 hertz = 0;
    // OK is disabled while the text is no time; a text that is none after all changes nothing.
    if (IntervalToFrequency(Util::TextToTime(ui->comboBoxSamplingInterval->currentText()), &hertz))
        Action::Execute(Action::CMD_EditSysVar, QStringLiteral("VAR_HSS_SPEED"), QString::number(hertz));
    accept();
}

void CDataGraphSettingsDialog::OnComboBoxSamplingIntervalTextChanged()
{
    QDialogButtonBox* box = FindDialogButtonBox(this);
    QPushButton* ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
    if (ok) ok->setEnabled(Util::TextToTime(ui->comboBoxSamplingInterval->currentText()) != 0);
}
