/*
 * Edits how the host reaches the probe, converting between the HostInterface section of a settings
 * text and the dialog's controls. SetSettings fills the controls and GetSettings prints them; in
 * between, each change runs UpdateControls, which shows the fields of the chosen connection and
 * enables OK by IsValid. showEvent adds remembered texts to fields still empty, so SetSettings
 * should run before the dialog is shown. Only OK stores the texts for the next time.
 */
#include "gui/dialogs/HostInterfaceDialog.h"

#include "app/NumberText.h"
#include "gui/dialogs/SettingsSection.h"
#include "gui/framework/Dialog.h"
#include "gui/framework/Look.h"
#include "ui_HostInterfaceDialog.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QPushButton>
#include <QSettings>

namespace {

// These values are written to the settings text as ConnectMode, so changing them would alter the
// meaning of stored settings.
constexpr U32 CONNECT_USB = 1;
constexpr U32 CONNECT_IP = 2;
// The host dialog sits this much left of the centre of the active window.
constexpr int HOST_DIALOG_SHIFT = 3;

const QString kHostNameKey = QStringLiteral("IP Address");
const QString kSerialNoKey = QStringLiteral("Serial Number");

// The groups nest, giving keys such as "AppData/<dialog name>/IP Address". They are not closed
// here, so each caller uses a QSettings object of its own and lets it go afterwards.
void OpenHostHistory(QSettings& settings, const QString& dialogName)
{
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(dialogName);
}

// The serial number of the field; ok tells whether the text is an unsigned 32-bit decimal number.
U32 SerialNumberOf(const QString& text, bool* ok)
{
    return Util::TextToInteger<U32>(text, ok, 10);
}

} // namespace

CHostInterfaceDialog::CHostInterfaceDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui_HostInterfaceDialog>())
{
    Init();
    ConnectSignals();
    UpdateControls();
}

CHostInterfaceDialog::~CHostInterfaceDialog() = default;

void CHostInterfaceDialog::Init()
{
    ui->setupUi(this);
    Gui::SetupDialog(this);
    // The widest usual address sets the field widths: if it measures 100 pixels, the host field
    // gets at least 120 and the serial number field at least 100.
    const int width =
        QFontMetrics(ui->lineEditHostName->font()).horizontalAdvance(QStringLiteral("999.999.999.999"));
    ui->lineEditHostName->setMinimumWidth(width + 20);
    ui->lineEditSerialNo->setMinimumWidth(width);
    // The layout must have been applied before the width of frameIP is read below.
    adjustSize();
    ui->frameUSB->setMinimumWidth(ui->frameIP->width() + 20);
    // Radio buttons exclude each other by themselves only under a common parent; the group makes
    // it hold wherever the two sit in the form.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(ui->radioButtonUSB);
    group->addButton(ui->radioButtonIP);
}

void CHostInterfaceDialog::ConnectSignals()
{
    connect(ui->lineEditSerialNo, &QLineEdit::textChanged, this,
            &CHostInterfaceDialog::OnTextBoxSerialNoEdited);
    connect(ui->lineEditHostName, &QLineEdit::textChanged, this,
            &CHostInterfaceDialog::OnTextBoxHostNameEdited);
    // clicked comes from the user and not from setChecked, so code that sets a radio button has to
    // call UpdateControls itself, as SetSettings does.
    connect(ui->radioButtonUSB, &QRadioButton::clicked, this,
            &CHostInterfaceDialog::OnRadioButtonHostIFClicked);
    connect(ui->radioButtonIP, &QRadioButton::clicked, this,
            &CHostInterfaceDialog::OnRadioButtonHostIFClicked);
    connect(ui->checkBoxUseSerialNo, &QCheckBox::stateChanged, this,
            &CHostInterfaceDialog::OnCheckboxUseSerialNoClicked);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &CHostInterfaceDialog::OnAcceptButtonClicked);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &CHostInterfaceDialog::OnRejectButtonClicked);
}

void CHostInterfaceDialog::UpdateControls()
{
    const bool tcp = ui->radioButtonIP->isChecked();
    // Hidden fields keep their contents, so switching between USB and IP and back loses nothing
    // typed.
    ui->lineEditSerialNo->setVisible(!tcp && ui->checkBoxUseSerialNo->isChecked());
    ui->checkBoxUseSerialNo->setVisible(!tcp);
    ui->lineEditHostName->setVisible(tcp);
    ui->labelHostName->setVisible(tcp);
    if (QDialogButtonBox* box = FindDialogButtonBox(this)) {
        if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setEnabled(IsValid());
    }
}

// Only the fields of the chosen connection count. The host may be any non-empty text; no address
// format is checked. A serial number matters only with its box ticked: 4294967295 passes,
// 4294967296 and an empty field do not.
bool CHostInterfaceDialog::IsValid() const
{
    if (ui->radioButtonIP->isChecked()) return !ui->lineEditHostName->text().isEmpty();
    if (!ui->checkBoxUseSerialNo->isChecked()) return true;
    bool ok = false;
    SerialNumberOf(ui->lineEditSerialNo->text(), &ok);
    return ok;
}

void CHostInterfaceDialog::SetSettings(const QString& settings)
{
    CXmlDoc doc;
    const CXmlNode section = SettingsSection::Find(doc, settings, "HostInterface");
    const U32 mode = SettingsSection::GetNumber(section, "ConnectMode", CONNECT_USB);
    const U32 serialNo = SettingsSection::GetNumber(section, "USBSerialNo", 0);
    const U32 useSerialNo = SettingsSection::GetNumber(section, "UseSerialNo", 0);
    // Any mode but IP selects USB, yet only the exact USB mode fills in the serial number. A
    // missing number becomes "0", which is not empty, so LoadHistory leaves it alone; in IP mode
    // the field stays as it was and may take the remembered one.
    if (mode != CONNECT_IP) {
        ui->radioButtonUSB->setChecked(true);
        if (mode == CONNECT_USB) {
            ui->checkBoxUseSerialNo->setChecked(useSerialNo != 0);
            ui->lineEditSerialNo->setText(QString::number(serialNo));
        }
    } else {
        ui->radioButtonIP->setChecked(true);
        ui->lineEditHostName->setText(SettingsSection::GetText(section, "HostName"));
    }
    UpdateControls();
}

// Works for controls that are not valid too: a serial number that cannot be read is written as 0.
QString CHostInterfaceDialog::GetSettings() const
{
    bool ok = false;
    const U32 serialNo = SerialNumberOf(ui->lineEditSerialNo->text(), &ok);
    return SettingsSection::Print(
        "HostInterface",
        {{"ConnectMode", SettingsSection::HexText(ui->radioButtonIP->isChecked() ? CONNECT_IP : CONNECT_USB)},
         {"USBSerialNo", SettingsSection::HexText(ok ? serialNo : 0)},
         {"HostName", ui->lineEditHostName->text().toUtf8()},
         {"UseSerialNo", SettingsSection::FlagText(ui->checkBoxUseSerialNo->isChecked())}});
}

void CHostInterfaceDialog::LoadHistory()
{
    // The remembered texts only fill what the settings left empty: replacing the configured host
    // or serial number would change them on an OK without the user retyping them.
    QSettings settings;
    OpenHostHistory(settings, objectName());
    if (ui->lineEditHostName->text().isEmpty())
        ui->lineEditHostName->setText(settings.value(kHostNameKey).toString());
    // Filling a field emits textChanged, so UpdateControls runs and OK follows the remembered
    // text.
    if (ui->lineEditSerialNo->text().isEmpty())
        ui->lineEditSerialNo->setText(settings.value(kSerialNoKey).toString());
}

// Both texts are stored, the hidden one included, and an emptied field overwrites what was
// remembered.
void CHostInterfaceDialog::SaveHistory()
{
    QSettings settings;
    OpenHostHistory(settings, objectName());
    settings.setValue(kHostNameKey, ui->lineEditHostName->text());
    settings.setValue(kSerialNoKey, ui->lineEditSerialNo->text());
}

void CHostInterfaceDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    LoadHistory();
    if (QWidget* parent = parentWidget()) {
        // Asking for height 0 yields the smallest height the layout allows. The position is
        // computed last because centring needs the final size.
        resize(parent->width(), 0);
        resize(width(), height() + 2);
    } else {
        resize(0, 0);
    }
    move(Gui::CenterOnActiveWindow(this, HOST_DIALOG_SHIFT));
}

void CHostInterfaceDialog::OnTextBoxSerialNoEdited()
{
    UpdateControls();
}

void CHostInterfaceDialog::OnTextBoxHostNameEdited()
{
    UpdateControls();
}

void CHostInterfaceDialog::OnCheckboxUseSerialNoClicked()
{
    UpdateControls();
}

void CHostInterfaceDialog::OnRadioButtonHostIFClicked()
{
    UpdateControls();
}

void CHostInterfaceDialog::OnAcceptButtonClicked()
{
    // The history is written only on this path, so cancelled edits are not remembered.
    m_result = 1;
    SaveHistory();
    accept();
}

void CHostInterfaceDialog::OnRejectButtonClicked()
{
    // Resets the value in case the same dialog object was accepted before.
    m_result = 0;
    reject();
}
