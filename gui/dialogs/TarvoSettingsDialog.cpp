/*
 * Summarizes the probe settings in three read-only lines and lets each be edited by a dialog of
 * its own. All edits go to m_settings, a private copy of the device's text taken in the
 * constructor; the device is not written here. A sub-dialog receives the whole text and yields the
 * fragment of one section, ReplaceXmlSection splices it in, and UpdateSummaries parses the copy
 * again to renew the lines and the OK button. The summaries are derived from the text, so each
 * change of m_settings has to be followed by UpdateSummaries.
 */
#include "gui/dialogs/TarvoSettingsDialog.h"

#include "app/ScriptConst.h"
#include "app/XmlDoc.h"
#include "device/Device.h"
#include "gui/dialogs/DeviceSelectionDialog.h"
#include "gui/dialogs/HostInterfaceDialog.h"
#include "gui/dialogs/TargetInterfaceDialog.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "ui_TarvoSettingsDialog.h"

#include <QCoreApplication>
#include <QPushButton>

#include <limits>

namespace {

// Head and tail of a fragment that find its section in the settings text.
constexpr qsizetype kSectionMarkLength = 14;
constexpr U32 kConnectUsb = 1;
constexpr U32 kConnectIp = 2;
constexpr U32 kTifJtag = 0;
constexpr U32 kTifSwd = 1;
// The dialog is this many target-device lines wide.
constexpr int kWidthInLines = 16;

// The settings text parsed once per summary; every value is looked up below the root, its own
// children first.
class CSettingsValues
{
public:
    // The text is encoded as UTF-8 for the parser, and Text() decodes it the same way, so names
    // with non-ASCII characters survive.
    explicit CSettingsValues(const QString& text)
    {
        const QByteArray data = text.toUtf8();
        m_doc.LoadData(data.constData(), U32(data.size()));
    }
    bool IsRead() const { return !m_doc.GetRoot().IsNull(); }
    // The default answers both for a missing element and, through GetUIntValue, for a value that
    // does not read as a number. The summaries therefore always have something to show.
    U32 Number(const char* name, U32 defaultValue) const
    {
        const CXmlNode node = Find(name);
        return node.IsNull() ? defaultValue : node.GetUIntValue(defaultValue);
    }
    // The element's text without double quotes, trimmed.
    QString Text(const char* name) const
    {
        const CXmlNode node = Find(name);
        if (node.IsNull()) return QString();
        QString text = QString::fromUtf8(node->value(), qsizetype(node->value_size()));
        return text.remove(QLatin1Char('"')).trimmed();
    }

private:
    // A text that could not be parsed has a null root; returning a null node for it lets Number
    // and Text treat it like a missing element.
    CXmlNode Find(const char* name) const
    {
        const CXmlNode root = m_doc.GetRoot();
        return root.IsNull() ? CXmlNode() : root.GetChild(name);
    }

    CXmlDoc m_doc;
};

// The interface speed of a value in kHz, as its frequency text.
QString KiloHertzText(U32 kiloHertz)
{
    // Computed in 64 bits because SpeedToText takes an int. 2147483 kHz still fits as 2147483000
    // Hz; from 2147484 kHz on, the number is shown in plain kHz.
    const U64 hertz = U64(kiloHertz) * 1000;
    if (hertz > U64(std::numeric_limits<int>::max()))
        return QString::number(kiloHertz) + QStringLiteral(" kHz");
    return QString::fromLatin1(Util::SpeedToText(int(hertz), true));
}

// Runs the interface dialog on the settings text: its fragment when accepted, else empty.
template <class Dialog> QString RunSectionDialog(QWidget* parent, const QString& settings)
{
    // The dialog type must offer SetSettings, GetResult and GetSettings. The empty string returned
    // after a cancel makes ReplaceXmlSection leave the text alone, so callers need no test of
    // their own.
    Dialog dialog(parent);
    dialog.SetSettings(settings);
    Prompt::ExecDialog(&dialog);
    return dialog.GetResult() == 1 ? dialog.GetSettings() : QString();
}

} // namespace

CTarvoSettingsDialog::CTarvoSettingsDialog(QWidget* parent)
    : CDialog(parent), ui(std::make_unique<Ui_TarvoSettingsDialog>()),
      m_settings(QString::fromUtf8(CDevice::GetInstance()->GetSettingsText()))
{
    Init();
    ConnectSignals();
    UpdateSummaries();
}

CTarvoSettingsDialog::~CTarvoSettingsDialog() = default;

void CTarvoSettingsDialog::Init()
{
    ui->setupUi(this);
    Gui::SetupDialog(this);
    // The lines take the window's background and are read-only, but stay enabled so that their
    // text is not greyed out and can still be selected and copied.
    for (QLineEdit* edit : {ui->editBoxTargetDevice, ui->editBoxTargetInterface, ui->editBoxHostInterface}) {
        Gui::SetBackgroundFromPalette(edit, QPalette::Window);
        edit->setReadOnly(true);
        edit->setEnabled(true);
    }
    const int height = Gui::GetLineHeight(0) + 8;
    for (QFrame* frame : {ui->frameTargetDevice, ui->frameTargetInterface, ui->frameHostInterface})
        frame->setMaximumHeight(height);
    // Focus given to the dialog goes to its buttons rather than to one of the read-only lines.
    setFocusProxy(ui->buttonBox);
}

void CTarvoSettingsDialog::ConnectSignals()
{
    connect(ui->buttonSelectDevice, &QToolButton::clicked, this,
            &CTarvoSettingsDialog::OnButtonSelectDeviceClicked);
    connect(ui->buttonSelectHostIF, &QToolButton::clicked, this,
            &CTarvoSettingsDialog::OnButtonSelectHostInterfaceClicked);
    connect(ui->buttonSelectTargetIF, &QToolButton::clicked, this,
            &CTarvoSettingsDialog::OnButtonSelectTargetInterfaceClicked);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Every way of closing ends in one of these, so the flag always tells how it closed.
    connect(this, &QDialog::accepted, this, &CTarvoSettingsDialog::OnButtonAcceptClicked);
    connect(this, &QDialog::rejected, this, &CTarvoSettingsDialog::OnButtonRejectClicked);
}

QString CTarvoSettingsDialog::GetSettingsXml() const
{
    return m_settings;
}

void CTarvoSettingsDialog::SetSettingsXml(const QString& settings)
{
    m_settings = settings;
    UpdateSummaries();
}

int CTarvoSettingsDialog::GetResult()
{
    return m_accepted;
}

int CTarvoSettingsDialog::ReplaceXmlSection(const QString& fragment)
{
    if (fragment.isEmpty()) return -1;
    // The marks have to lie in the parts of a section that stay the same when its values change.
    // For a fragment that starts with "<TargetInterface", the head is "<TargetInterfa".
    const QString head = fragment.left(kSectionMarkLength);
    const QString tail = fragment.right(kSectionMarkLength);
    const qsizetype start = m_settings.indexOf(head);
    if (start < 0) return -1;
    // A stray tail before the head would cut the text instead of replacing the section.
    const qsizetype end = m_settings.lastIndexOf(tail);
    if (end < start) return -1;
    // The length runs from the start of the head to the end of the tail. With the head at 100 and
    // the tail at 300, 300 + 14 - 100 = 214 characters are replaced.
    m_settings.replace(start, end + tail.size() - start, fragment);
    return 0;
}

QString CTarvoSettingsDialog::GetHostInterfaceSummary() const
{
    const CSettingsValues values(m_settings);
    const U32 mode = values.Number("ConnectMode", kConnectUsb);
    if (mode == kConnectUsb) {
        QString text = QStringLiteral("USB");
        if (values.Number("UseSerialNo", 0) != 0)
            text += QStringLiteral(": SN=") + QString::number(values.Number("USBSerialNo", 0));
        return text;
    }
    if (mode == kConnectIp) return QStringLiteral("TCP/IP: ") + values.Text("HostName");
    // An unknown mode gives an empty summary, which makes IsComplete false and so disables OK.
    return QString();
}

QString CTarvoSettingsDialog::GetTargetInterfaceSummary() const
{
    // For a JTAG chain with auto speed, DRPre 1 and IRPre 4 the result is "JTAG: auto speed,
    // DRPre=1, IRPRE=4". The Speed element is looked at only when neither speed flag is set.
    const CSettingsValues values(m_settings);
    const U32 tif = values.Number("TargetIF", kTifSwd);
    QString text = tif == kTifJtag  ? QStringLiteral("JTAG")
                   : tif == kTifSwd ? QStringLiteral("SWD")
                                    : QString();
    text += QStringLiteral(": ");
    if (values.Number("UseMaxSpeed", 0) != 0)
        text += QStringLiteral("auto speed");
    else if (values.Number("UseAdaptive", 0) != 0)
        text += QStringLiteral("adaptive speed");
    else
        text += KiloHertzText(values.Number("Speed", 0));
    if (values.Number("MultipleTargets", 0) != 0) {
        text += QStringLiteral(", DRPre=") + QString::number(values.Number("DRPre", 0)) +
                QStringLiteral(", IRPRE=") + QString::number(values.Number("IRPre", 0));
    }
    return text;
}

QString CTarvoSettingsDialog::GetTargetDeviceSummary() const
{
    const CSettingsValues values(m_settings);
    QString text = values.Text("DeviceName");
    const U32 core = values.Number("CoreIndex", 0);
    // Core 0 is also the default for a missing element, so it is left out; index 1 appends ", Core
    // #1".
    if (core != 0) text += QStringLiteral(", Core #") + QString::number(core);
    return text;
}

void CTarvoSettingsDialog::UpdateSummaries()
{
    ui->editBoxHostInterface->setText(GetHostInterfaceSummary());
    ui->editBoxTargetInterface->setText(GetTargetInterfaceSummary());
    ui->editBoxTargetDevice->setText(GetTargetDeviceSummary());
    // The defaults above say nothing of a text that could not be read: the device line tells.
    ui->editBoxTargetDevice->setPlaceholderText(CSettingsValues(m_settings).IsRead()
                                                    ? QString()
                                                    : QStringLiteral("The probe settings could not be read"));
    // OK is set last because IsComplete reads the lines just written. The placeholder is not part
    // of text(), so an unreadable text still counts as an empty device line.
    if (QDialogButtonBox* box = FindDialogButtonBox(this)) {
        if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setEnabled(IsComplete());
    }
}

bool CTarvoSettingsDialog::IsComplete() const
{
    return !ui->editBoxHostInterface->text().isEmpty() && !ui->editBoxTargetInterface->text().isEmpty() &&
           !ui->editBoxTargetDevice->text().isEmpty();
}

void CTarvoSettingsDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    CDevice* device = CDevice::GetInstance();
    ui->line->hide();
    ui->frameTarvoInfo->setVisible(device->IsConnected());
    QString model = QString::fromLatin1(device->GetFirmwareString());
    // The firmware string is cut before the word "compiled", so what follows it is not shown with
    // the model; without that word the whole string stays.
    const qsizetype compiled = model.indexOf(QStringLiteral("compiled"));
    if (compiled >= 0) model.truncate(compiled);
    ui->labelModel->setText(model.trimmed());
    ui->labelSerialNo->setText(QString::number(device->GetSerialNumber()));
    ui->labelDLLVersion->setText(device->GetTarvoLibVersionString());
    ui->buttonBox->setFocus();
    // The width is derived from the height of the device frame, which is right only after the
    // layout has run. The dialog is therefore shrunk to its minimum, with pending events handled
    // in between; user input is held back so that no click arrives halfway. A frame 30 pixels high
    // gives a width of 16 * 30 = 480. Centering comes last, as it needs the final size.
    adjustSize();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    resize(0, 0);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    resize(kWidthInLines * ui->frameTargetDevice->height(), height());
    move(Gui::CenterOnActiveWindow(this));
}

void CTarvoSettingsDialog::OnButtonSelectDeviceClicked()
{
    // The variable has two roles: it goes in as the whole settings text and, after an accepted
    // choice, is used as the fragment to splice in.
    QString selection = m_settings;
    const DEVICE_SELECTION chosen = ShowDeviceSelectionDialog(selection, false, QString());
    if (chosen.accepted) ReplaceXmlSection(selection);
    UpdateSummaries();
}

void CTarvoSettingsDialog::OnButtonSelectHostInterfaceClicked()
{
    ReplaceXmlSection(RunSectionDialog<CHostInterfaceDialog>(this, m_settings));
    UpdateSummaries();
}

void CTarvoSettingsDialog::OnButtonSelectTargetInterfaceClicked()
{
    ReplaceXmlSection(RunSectionDialog<CTargetInterfaceDialog>(this, m_settings));
    UpdateSummaries();
}

void CTarvoSettingsDialog::OnButtonAcceptClicked()
{
    // QDialog emits accepted after it has hidden itself, and its close event rejects only a
    // visible dialog. The close() below thus does not lead to a rejection that would reset the
    // flag.
    m_accepted = 1;
    close();
}

void CTarvoSettingsDialog::OnButtonRejectClicked()
{
    m_accepted = 0;
    close();
}
