/*
 * Edits the trace source, the port width, the SWO speed and the sampling delays of the trace data
 * lines. The constructor only creates the form object, so Init has to run before any other method;
 * SetFromCurrent then fills the controls and the delay lists, and LoadSettings selects the stored
 * delays in them. Most slots lead to UpdateControls, which shows what fits the chosen source and
 * width. OK and Apply both send the changes and store the delays, while Cancel does neither.
 * Delays are kept in QSettings; the other values live in system variables.
 */
#include "gui/dialogs/TraceSettingsDialog.h"

#include "app/ScriptConst.h"
#include "app/SysVar.h"
#include "device/Device.h"
#include "gui/framework/Look.h"
#include "script/Action.h"
#include "ui_TraceSettingsDialog.h"

#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kDelayMinPs = -5000;
constexpr int kDelayMaxPs = 5000;
constexpr int kDelayStepPs = 50;
// (0 + 5000) / 50 = 100, the middle of the 201 entries from -5000 to 5000 ps.
constexpr int kDelayZeroIndex = (0 - kDelayMinPs) / kDelayStepPs;
constexpr int kDefaultDelayPs = 2000;
constexpr int kLayoutDelayMs = 5;
// Indexed by the entry of the port width box; SetFromCurrent maps a width back to its index and
// has to follow the same order.
constexpr int kPortWidths[] = {1, 2, 4};
constexpr double kPreferredWidthFactor = 1.3333;

U32 CurrentValue(int id)
{
    // Starts at 0, so a variable whose value is not delivered reads as 0.
    U32 value = 0;
    SYSVAR_GetValue(SYSVAR_GetInfo(id), &value);
    return value;
}

void SetSysVar(const char* name, const QString& text)
{
    Action::Execute(Action::CMD_EditSysVar, QString::fromLatin1(name), text);
}

// The groups are not closed here: they stay open for the caller's reads and writes and end with
// its local QSettings object. The dialog's object name is part of the key, so renaming the form
// would lose track of stored delays.
void OpenTraceGroup(QSettings& settings, const QString& dialogName)
{
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(dialogName);
}

} // namespace

CTraceSettingsDialog::CTraceSettingsDialog(QWidget* parent)
    : CDialog(parent), ui(std::make_unique<Ui_TraceSettingsDialog>())
{
}

CTraceSettingsDialog::~CTraceSettingsDialog() = default;

void CTraceSettingsDialog::Init()
{
    ui->setupUi(this);
    // ConnectSignals and showEvent use the timer, so it has to exist before either runs.
    m_layoutDelayTimer = new QTimer(this);
    m_layoutDelayTimer->setSingleShot(true);
    m_layoutDelayTimer->setInterval(kLayoutDelayMs);
    Gui::SetupDialog(this);
    // A spin box shows its special text at its minimum. With a minimum of 0, the speed 0 appears
    // as "auto".
    ui->spinBoxSWOSpeed->setMinimum(0);
    ui->spinBoxSWOSpeed->setSpecialValueText(QStringLiteral("auto"));
}

void CTraceSettingsDialog::ConnectSignals()
{
    connect(ui->comboBoxTracePortWidth, &QComboBox::currentIndexChanged, this,
            &CTraceSettingsDialog::OnComboBoxTracePortWidthIndexChanged);
    connect(ui->spinBoxSWOSpeed, &QDoubleSpinBox::valueChanged, this,
            &CTraceSettingsDialog::OnSpinBoxSWOSpeedValueChanged);
    connect(ui->spinBoxPCSamplingRate, &QDoubleSpinBox::valueChanged, this,
            &CTraceSettingsDialog::OnSpinBoxPCSamplingRateValueChanged);
    // clicked is emitted for user actions but not by setChecked. Selecting a source in code
    // therefore does not refresh the visible groups; UpdateControls has to be called for that.
    for (QRadioButton* button : {ui->radioButtonTraceSourcePort, ui->radioButtonTraceSourceSWO})
        connect(button, &QRadioButton::clicked, this, &CTraceSettingsDialog::OnRadioButtonTraceSourceClicked);
    for (QRadioButton* button : {ui->radioButtonTraceExceptionsYes, ui->radioButtonTraceExceptionsNo})
        connect(button, &QRadioButton::clicked, this,
                &CTraceSettingsDialog::OnRadioButtonTraceExceptionsClicked);
    for (QComboBox* box : DelayBoxes())
        connect(box, &QComboBox::currentIndexChanged, this,
                &CTraceSettingsDialog::OnComboBoxDelayValueChanged);
    connect(ui->checkBoxIdenticalDelays, &QCheckBox::clicked, this,
            &CTraceSettingsDialog::OnCheckBoxIdenticalDelaysClicked);
    connect(m_layoutDelayTimer, &QTimer::timeout, this, &CTraceSettingsDialog::OnLayoutDelayTimerTimeout);
    // OK applies through accept only, so one OK sends each command once.
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &CTraceSettingsDialog::OnButtonOkClicked);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &CTraceSettingsDialog::OnButtonCancelClicked);
    if (QPushButton* apply = ui->buttonBox->button(QDialogButtonBox::Apply))
        connect(apply, &QPushButton::clicked, this, &CTraceSettingsDialog::OnButtonApplyClicked);
}

QList<QComboBox*> CTraceSettingsDialog::DelayBoxes() const
{
    return {ui->comboBoxDelay1, ui->comboBoxDelay2, ui->comboBoxDelay3, ui->comboBoxDelay4};
}

// Gives 2000 as "+2.00 ns", 0 as "0.00 ns" and -50 as "-0.05 ns". Two decimals keep neighbouring
// 50 ps steps distinct, which matters because LoadSettings finds an entry by its text. Changing
// the format would make stored delays unfindable.
QString CTraceSettingsDialog::DelayText(int picoseconds)
{
    const QString sign = picoseconds > 0 ? QStringLiteral("+") : QString();
    return sign + QString::number(picoseconds / 1000.0, 'f', 2) + QStringLiteral(" ns");
}

void CTraceSettingsDialog::SetFromCurrent()
{
    const U32 width = CurrentValue(VAR_TRACE_PORT_WIDTH);
    // Any width other than 1 or 2 selects the third entry, 4 lines.
    ui->comboBoxTracePortWidth->setCurrentIndex(width == 1 ? 0 : width == 2 ? 1 : 2);
    ui->spinBoxSWOSpeed->setValue(double(CurrentValue(VAR_SWO_SPEED) / 1000));
    if (CurrentValue(VAR_SWO_ENABLED) != 0)
        ui->radioButtonTraceSourceSWO->setChecked(true);
    else
        ui->radioButtonTraceSourcePort->setChecked(true);
    for (QComboBox* box : DelayBoxes()) {
        // Clearing and refilling would emit index changes and run UpdateControls on half-filled
        // boxes.
        const QSignalBlocker blocker(box);
        box->clear();
        // Each entry carries its delay in ps as data, which Apply reads.
        for (int ps = kDelayMinPs; ps <= kDelayMaxPs; ps += kDelayStepPs)
            box->addItem(DelayText(ps), ps);
        box->setCurrentIndex(kDelayZeroIndex);
    }
    ui->checkBoxIdenticalDelays->setChecked(true);
}

void CTraceSettingsDialog::LoadSettings()
{
    QSettings settings;
    OpenTraceGroup(settings, objectName());
    const QList<QComboBox*> boxes = DelayBoxes();
    for (int i = 0; i < boxes.size(); ++i) {
        const QString text =
            settings.value(QStringLiteral("DelayD%1").arg(i), DelayText(kDefaultDelayPs)).toString();
        // The entries must already be there, so SetFromCurrent has to run first. A stored text
        // that matches no entry leaves the box as it is; a missing one counts as 2000 ps, entry
        // (2000 + 5000) / 50 = 140.
        const int index = boxes[i]->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) boxes[i]->setCurrentIndex(index);
    }
}

void CTraceSettingsDialog::SaveSettings()
{
    QSettings settings;
    OpenTraceGroup(settings, objectName());
    const QList<QComboBox*> boxes = DelayBoxes();
    for (int i = 0; i < boxes.size(); ++i)
        settings.setValue(QStringLiteral("DelayD%1").arg(i), boxes[i]->currentText());
}

int CTraceSettingsDialog::GetPortWidth() const
{
    const int index = ui->comboBoxTracePortWidth->currentIndex();
    // With nothing selected the index is -1; the clamp turns that into the first entry, width 1.
    return kPortWidths[std::clamp(index, 0, 2)];
}

QString CTraceSettingsDialog::MakeDelayCommand(const QList<int>& delays)
{
    QString text = QStringLiteral("TraceSampleAdjust ");
    if (delays.isEmpty()) return text;
    // Equal delays are sent as one value for all lines: 2000 four times gives "TraceSampleAdjust
    // TD = 2000". If the second is 1950, the command reads "TraceSampleAdjust TD0 = 2000 TD1 =
    // 1950 TD2 = 2000 TD3 = 2000".
    const bool equal = std::all_of(delays.begin(), delays.end(), [&](int d) { return d == delays.front(); });
    if (equal) return text + QStringLiteral("TD = ") + QString::number(delays.front());
    for (int i = 0; i < delays.size(); ++i) {
        text += QStringLiteral("TD%1 = %2").arg(i).arg(delays[i]);
        if (i < 3) text += QLatin1Char(' ');
    }
    return text;
}

void CTraceSettingsDialog::Apply()
{
    const U32 swo = ui->radioButtonTraceSourceSWO->isChecked() ? 1 : 0;
    // The box holds kHz and the variable Hz. The conversion drops a fraction of a kHz before
    // multiplying, so 2000 becomes 2000000.
    const U32 speedHz = U32(ui->spinBoxSWOSpeed->value()) * 1000;
    const int width = GetPortWidth();
    // Variables are written only when they differ, so pressing Apply again without a change runs
    // no edit command for them.
    if (speedHz != CurrentValue(VAR_SWO_SPEED))
        SetSysVar("VAR_SWO_SPEED", QString::fromLatin1(Util::SpeedToText(int(speedHz), true)));
    if (swo != CurrentValue(VAR_SWO_ENABLED)) SetSysVar("VAR_SWO_ENABLED", QString::number(swo));
    if (U32(width) != CurrentValue(VAR_TRACE_PORT_WIDTH))
        SetSysVar("VAR_TRACE_PORT_WIDTH", QString::number(width));
    // The boxes list their items' delays as data, so no text is read back as a number.
    QList<int> delays;
    const QList<QComboBox*> boxes = DelayBoxes();
    // Only as many delays as the port has lines are sent; the boxes beyond the width are hidden
    // and do not count.
    for (int i = 0; i < width; ++i)
        delays << boxes[i]->currentData().toInt();
    CDevice::GetInstance()->ScheduleExecTarvoCmd(MakeDelayCommand(delays).toLatin1().constData());
}

void CTraceSettingsDialog::UpdateControls()
{
    if (QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok)) ok->setEnabled(true);
    const bool swo = ui->radioButtonTraceSourceSWO->isChecked();
    ui->groupBoxSWOSettings->setVisible(swo);
    ui->groupBoxTracePortWidth->setVisible(!swo);
    ui->groupBoxTraceTiming->setVisible(!swo);
    const int width = GetPortWidth();
    // Width 1 shows the first delay alone, width 2 adds the second, and width 4 shows all four.
    // The check box for identical delays makes sense from two lines on.
    ui->frameDelay2->setVisible(width > 1);
    ui->frameDelay3->setVisible(width > 2);
    ui->frameDelay4->setVisible(width > 2);
    ui->checkBoxIdenticalDelays->setVisible(width >= 2);
    const bool identical = ui->checkBoxIdenticalDelays->isChecked();
    const QList<QComboBox*> boxes = DelayBoxes();
    for (int i = 1; i < boxes.size(); ++i) {
        // Frames are found by object name, with index 1 belonging to "frameDelay2". The result is
        // used directly, so these names have to stay the same in the form.
        findChild<QFrame*>(QStringLiteral("frameDelay%1").arg(i + 1))->setEnabled(!identical);
        if (identical) {
            // The following boxes take the first one's entry. Without the blocker each of these
            // changes would call UpdateControls again from within itself.
            const QSignalBlocker blocker(boxes[i]);
            boxes[i]->setCurrentIndex(boxes[0]->currentIndex());
        }
    }
}

int CTraceSettingsDialog::PreferredWidth() const
{
    const QCheckBox* box = ui->checkBoxIdenticalDelays;
    const int hint = box != nullptr ? box->sizeHint().width() : sizeHint().width();
    // The product is cut to whole pixels: a hint of 150 gives 199.
    return int(hint * kPreferredWidthFactor);
}

void CTraceSettingsDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    resize(PreferredWidth(), minimumSizeHint().height());
    move(Gui::CenterOnActiveWindow(this));
    // The size is set once more when the timer fires, after the event loop has had time to settle
    // the layout.
    m_layoutDelayTimer->start();
}

void CTraceSettingsDialog::resizeEvent(QResizeEvent* event)
{
    CDialog::resizeEvent(event);
    int width = 0;
    // The width comes from the size hints, not from the current widths, so repeated resizing does
    // not make the labels grow.
    for (const QLabel* label : {ui->labelSWOSpeed, ui->labelPCSamplingRate, ui->labelTraceExceptions})
        width = std::max(width, label->sizeHint().width());
    for (QLabel* label : {ui->labelSWOSpeed, ui->labelPCSamplingRate, ui->labelTraceExceptions})
        label->setFixedWidth(width);
}

void CTraceSettingsDialog::accept()
{
    // Applying happens before the base class closes the dialog, so each path that ends in accept()
    // sends and stores the values first.
    Apply();
    SaveSettings();
    CDialog::accept();
}

void CTraceSettingsDialog::OnRadioButtonTraceSourceClicked()
{
    UpdateControls();
    // The groups just shown or hidden change the minimum height; the delayed resize lets the
    // dialog shrink or grow to it.
    m_layoutDelayTimer->start();
}

void CTraceSettingsDialog::OnRadioButtonTraceExceptionsClicked()
{
    UpdateControls();
}

void CTraceSettingsDialog::OnComboBoxTracePortWidthIndexChanged()
{
    UpdateControls();
    m_layoutDelayTimer->start();
}

void CTraceSettingsDialog::OnButtonOkClicked()
{
    accept();
}

void CTraceSettingsDialog::OnButtonApplyClicked()
{
    // The same two steps as in accept(), but the dialog stays open.
    Apply();
    SaveSettings();
}

void CTraceSettingsDialog::OnButtonCancelClicked()
{
    reject();
}

void CTraceSettingsDialog::OnSpinBoxSWOSpeedValueChanged()
{
    UpdateControls();
}

void CTraceSettingsDialog::OnSpinBoxPCSamplingRateValueChanged()
{
    UpdateControls();
}

void CTraceSettingsDialog::OnCheckBoxIdenticalDelaysClicked()
{
    UpdateControls();
}

void CTraceSettingsDialog::OnComboBoxDelayValueChanged()
{
    UpdateControls();
}

void CTraceSettingsDialog::OnLayoutDelayTimerTimeout()
{
    // Activating the layout makes it recompute now, so the minimum height read next belongs to the
    // controls visible at this moment.
    if (layout() != nullptr) layout()->activate();
    resize(PreferredWidth(), minimumSizeHint().height());
}
