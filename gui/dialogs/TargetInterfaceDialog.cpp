/*
 * Shows one section of a probe settings text as controls and prints the controls back as a
 * fragment of that section. The constructor fills the speed list before it connects any signal,
 * then sets the OK state, so a new dialog is ready for SetSettings. That method copies a text into
 * the controls, the slots keep OK in step with the input, and GetSettings reads the controls
 * again. The controls themselves hold the state; beside them the dialog keeps just the result set
 * by the OK and Cancel slots.
 */
#include "gui/dialogs/TargetInterfaceDialog.h"

#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "app/SysVar.h"
#include "gui/dialogs/SettingsSection.h"
#include "gui/framework/Dialog.h"
#include "gui/framework/Look.h"
#include "ui_TargetInterfaceDialog.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QPushButton>

#include <algorithm>
#include <limits>

namespace {

constexpr U32 TIF_JTAG = 0;
constexpr U32 TIF_SWD = 1;
// The two speeds, in kHz, that GetSettings prints as a word instead of a number.
constexpr int SPEED_AUTO_KHZ = 0;
constexpr int SPEED_ADAPTIVE_KHZ = 65535;
// In Hz, unlike the two kHz values above, because it goes to SpeedToText unscaled.
constexpr int FALLBACK_SPEED_HZ = 1000000;
// Every device closer to TDO is taken to have an instruction register of this many bits.
constexpr int IR_BITS_PER_DEVICE = 4;

U32 DecimalOf(const QString& text, bool* ok = nullptr)
{
    return Util::TextToInteger<U32>(text, ok, 10);
}

} // namespace

CTargetInterfaceDialog::CTargetInterfaceDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui_TargetInterfaceDialog>())
{
    Init();
    ConnectSignals();
    UpdateControls();
}

CTargetInterfaceDialog::~CTargetInterfaceDialog() = default;

void CTargetInterfaceDialog::Init()
{
    ui->setupUi(this);
    Gui::SetupDialog(this);
    // Radio buttons exclude each other by default only among siblings; the group keeps a single
    // one checked wherever the form places them.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(ui->radioButtonSpeedAuto);
    group->addButton(ui->radioButtonSpeedAdaptive);
    group->addButton(ui->radioButtonSpeedManual);

    // Both labels get the width of the longer text plus 10 pixels, so the fields beside them start
    // at the same x.
    const QFontMetrics metrics(ui->labelDRPre->font());
    const int labelWidth = std::max(metrics.horizontalAdvance(ui->labelDRPre->text()),
                                    metrics.horizontalAdvance(ui->labelIRPre->text())) +
                           10;
    ui->labelDRPre->setFixedWidth(labelWidth);
    ui->labelIRPre->setFixedWidth(labelWidth);

    // The box has not been laid out yet, so it must take its own size before its height can serve
    // as the measure for the rows.
    ui->comboBoxSpeed->adjustSize();
    const int height = ui->comboBoxSpeed->height();
    ui->radioButtonSpeedAuto->setMinimumHeight(height + 2);
    ui->radioButtonSpeedAdaptive->setMinimumHeight(height + 2);
    ui->radioButtonSpeedManual->setMinimumHeight(height + 4);
    FillSpeedList();
}

void CTargetInterfaceDialog::FillSpeedList()
{
    // The first two choices are auto and adaptive, which the radio buttons stand for.
    ui->comboBoxSpeed->clear();
    const QList<U32> values = SYSVAR_GetChoiceValues(SYSVAR_GetInfo(VAR_TIF_SPEED));
    // The texts are made by the same SpeedToText call, with the same flag, as in SetSettings;
    // findText there matches whole texts and depends on this.
    for (qsizetype i = 2; i < values.size(); ++i)
        ui->comboBoxSpeed->addItem(QString::fromLatin1(Util::SpeedToText(int(values.at(i)), true)));
}

void CTargetInterfaceDialog::ConnectSignals()
{
    connect(ui->comboBoxDRPre, &QComboBox::currentIndexChanged, this,
            &CTargetInterfaceDialog::OnComboBoxDRPreItemChanged);
    connect(ui->lineEditIRPre, &QLineEdit::textChanged, this, &CTargetInterfaceDialog::OnTextBoxIRPreEdited);
    for (QRadioButton* button :
         {ui->radioButtonSpeedAuto, ui->radioButtonSpeedAdaptive, ui->radioButtonSpeedManual})
        connect(button, &QRadioButton::clicked, this, &CTargetInterfaceDialog::OnRadioButtonSpeedClicked);
    // Unchecking the scan chain makes a bad IRPre text irrelevant.
    connect(ui->groupBoxMultipleTargets, &QGroupBox::toggled, this, &CTargetInterfaceDialog::UpdateControls);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &CTargetInterfaceDialog::OnAcceptButtonClicked);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &CTargetInterfaceDialog::OnRejectButtonClicked);
}

// OK is enabled while the scan chain is off or the IRPre text reads as a decimal number. Whatever
// changes one of these two inputs has to end up here.
void CTargetInterfaceDialog::UpdateControls()
{
    bool ok = false;
    DecimalOf(ui->lineEditIRPre->text(), &ok);
    if (QDialogButtonBox* box = FindDialogButtonBox(this)) {
        if (QPushButton* button = box->button(QDialogButtonBox::Ok))
            button->setEnabled(!ui->groupBoxMultipleTargets->isChecked() || ok);
    }
}

void CTargetInterfaceDialog::SetSettings(const QString& settings)
{
    CXmlDoc doc;
    const CXmlNode section = SettingsSection::Find(doc, settings, "TargetInterface");
    const auto number = [&section](const char* name) { return SettingsSection::GetNumber(section, name, 0); };

    const U32 tif = number("TargetIF");
    const QString tifText = tif == TIF_JTAG  ? QStringLiteral("JTAG")
                            : tif == TIF_SWD ? QStringLiteral("SWD")
                                             : QString();
    const int tifItem = ui->comboBoxTargetIF->findText(tifText, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ui->comboBoxTargetIF->setCurrentIndex(std::max(tifItem, 0));

    // Adaptive is tested first, so it wins if a text sets both flags. GetSettings cannot set both,
    // since the radio buttons are exclusive.
    if (number("UseAdaptive") != 0)
        ui->radioButtonSpeedAdaptive->setChecked(true);
    else if (number("UseMaxSpeed") != 0)
        ui->radioButtonSpeedAuto->setChecked(true);
    else
        ui->radioButtonSpeedManual->setChecked(true);

    // "auto" and "adaptive" read as 0, whose text "auto" is no item.
    const U64 hz = U64(number("Speed")) * 1000;
    int speedItem = -1;
    if (hz <= U64(std::numeric_limits<int>::max()))
        speedItem = ui->comboBoxSpeed->findText(QString::fromLatin1(Util::SpeedToText(int(hz), true)),
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (speedItem < 0)
        speedItem =
            ui->comboBoxSpeed->findText(QString::fromLatin1(Util::SpeedToText(FALLBACK_SPEED_HZ, true)),
                                        Qt::MatchExactly | Qt::MatchCaseSensitive);
    ui->comboBoxSpeed->setCurrentIndex(std::max(speedItem, 0));

    ui->groupBoxMultipleTargets->setChecked(number("MultipleTargets") != 0);
    // The position goes before IRPre, because changing it runs OnComboBoxDRPreItemChanged, which
    // overwrites the IRPre text. With DRPre 2 and IRPre 9 the slot may write 8 first, and the line
    // below then puts the stored 9 back. In the opposite order the stored value would be lost.
    const int position = ui->comboBoxDRPre->findText(QString::number(number("DRPre")),
                                                     Qt::MatchExactly | Qt::MatchCaseSensitive);
    ui->comboBoxDRPre->setCurrentIndex(std::max(position, 0));
    ui->lineEditIRPre->setText(QString::number(number("IRPre")));
    // Setting a control to what it already holds emits no change signal, so the OK state is
    // refreshed here in any case.
    UpdateControls();
}

QString CTargetInterfaceDialog::GetSettings() const
{
    const SCRIPT_CONST_INFO* tif = Script::FindConst(ui->comboBoxTargetIF->currentText());
    // The speed comes from the list even when auto or adaptive is checked; those two are recorded
    // by the UseAdaptive and UseMaxSpeed flags. An entry worth 1000000 Hz is thus written as 1000
    // under all three radio buttons, and the fixed choice is still there when the dialog is next
    // opened.
    const int kHz = Util::TextToSpeed(ui->comboBoxSpeed->currentText().toUtf8().constData()) / 1000;
    QByteArray speed = QByteArray::number(kHz);
    if (kHz == SPEED_AUTO_KHZ)
        speed = QByteArrayLiteral("auto");
    else if (kHz == SPEED_ADAPTIVE_KHZ)
        speed = QByteArrayLiteral("adaptive");
    return SettingsSection::Print(
        "TargetInterface",
        {{"TargetIF", SettingsSection::HexText(tif ? U32(tif->value) : 0)},
         {"DRPre", SettingsSection::HexText(DecimalOf(ui->comboBoxDRPre->currentText()))},
         {"IRPre", SettingsSection::HexText(DecimalOf(ui->lineEditIRPre->text()))},
         {"MultipleTargets", SettingsSection::FlagText(ui->groupBoxMultipleTargets->isChecked())},
         {"Speed", speed},
         {"UseAdaptive", SettingsSection::FlagText(ui->radioButtonSpeedAdaptive->isChecked())},
         {"UseMaxSpeed", SettingsSection::FlagText(ui->radioButtonSpeedAuto->isChecked())}});
}

void CTargetInterfaceDialog::showEvent(QShowEvent* event)
{
    // The size has to be final before the move, since centering depends on it.
    QDialog::showEvent(event);
    adjustSize();
    move(Gui::CenterOnActiveWindow(this));
}

void CTargetInterfaceDialog::OnComboBoxDRPreItemChanged()
{
    // A new position replaces whatever was typed in IRPre by an estimate: position 3 gives 4 * 3 =
    // 12 bits. The user can still correct it afterwards.
    const int position = Util::TextToInteger<int>(ui->comboBoxDRPre->currentText());
    ui->lineEditIRPre->setText(QString::number(IR_BITS_PER_DEVICE * position));
    UpdateControls();
}

void CTargetInterfaceDialog::OnTextBoxIRPreEdited()
{
    UpdateControls();
}

void CTargetInterfaceDialog::OnRadioButtonSpeedClicked()
{
    UpdateControls();
}

void CTargetInterfaceDialog::OnAcceptButtonClicked()
{
    // The result is stored before accept() ends the modal run, so the caller finds it as soon as
    // the dialog returns. Escape calls reject() directly, without the slot below, and relies on
    // the field starting at 0.
    m_result = 1;
    accept();
}

void CTargetInterfaceDialog::OnRejectButtonClicked()
{
    m_result = 0;
    reject();
}
