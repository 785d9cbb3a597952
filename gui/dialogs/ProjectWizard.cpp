/*
 * Leads the user through three pages and turns the answers into the script command lines of a new
 * project. Next and Back only move the page stack, whose change signal sets the titles and
 * buttons. Finish on the last page checks the values, stores the device name in m_pendingDevice
 * and asks the device object about it; the callback with that name then runs finish(), which emits
 * the lines and hides the wizard. An empty m_pendingDevice means that no answer is awaited, and
 * answers arriving then are dropped. Fields are restored in the constructor and stored in the
 * destructor.
 */
#include "gui/dialogs/ProjectWizard.h"

#include "app/App.h"
#include "app/ScriptConst.h"
#include "device/Device.h"
#include "files/FileFinder.h"
#include "files/TvFile.h"
#include "gui/data/RegisterWindow.h"
#include "gui/dialogs/DeviceSelectionDialog.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/MessageBox.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"
#include "script/Project.h"
#include "ui_ProjectWizard.h"

#include <QCloseEvent>
#include <QDir>
#include <QFontMetrics>
#include <QPushButton>
#include <QSettings>

namespace {

// Pages count from 0. kPageTitles needs a row for each index up to this one, because
// OnCurrentPageChanged uses it as the bound of that table.
constexpr int kLastPage = 2;
// Compared with what Script::ConstToInt makes of the host interface's text; another value leaves
// the host option alone.
constexpr int kHostUsb = 1;
constexpr int kHostIp = 2;

// One remembered answer: its key, the control that shows it and the value of a first run.
struct WIZARD_SETTING
{
    // The key inside the group that OpenWizardGroup opens.
    const char* key;
    // The control's object name in the form. A name that findChild does not find is skipped
    // silently, so a control renamed in the form must be renamed here too.
    const char* control;
    // Used only while the store has no such key; a stored empty text counts as an answer.
    const char* defaultValue;
};

// In the order they are read: the host option follows the host interface, whose change fills it.
constexpr WIZARD_SETTING kWizardSettings[] = {
    {"Device", "editBoxTargetDevice", ""},
    {"PeripheralFile", "editBoxTargetPeripherals", ""},
    {"TargetInterface", "comboBoxTargetInterface", "JTAG"},
    {"TifSpeed", "comboBoxTIFSpeed", "1 MHz"},
    {"HostInterface", "comboBoxHostInterface", "USB"},
    {"HostOption", "editBoxHostOption", ""},
    {"DataFile", "editBoxDataFile", ""},
};

// A file of the configuration folder named through its macro, so that the project file still
// finds it when the program is installed elsewhere; other paths as they are.
QString WithConfigDirMacro(const QString& path)
{
    // With the folder "/opt/cfg", "/opt/cfg/core.svd" becomes "$(ConfigDir)/core.svd".
    const QString macro = QStringLiteral("$(ConfigDir)");
    const QString config = TvFile::GetMacroPath(macro);
    if (path.isEmpty() || config.isEmpty()) return path;
    // The path may be spelled through a symbolic link or with the link resolved, so both forms of
    // the folder are tried. canonicalPath() is empty for a folder that does not exist.
    for (const QString& dir : {config, QDir(config).canonicalPath()}) {
        if (dir.isEmpty()) continue;
        // The closing slash keeps a sibling such as "/opt/cfg2/core.svd" from matching "/opt/cfg".
        const QString prefix = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
        if (path.startsWith(prefix)) return macro + QLatin1Char('/') + path.mid(prefix.size());
    }
    return path;
}

// One row per page, in the order of the page stack: title, then subtitle.
const char* const kPageTitles[][2] = {
    {"Target Device", "Choose a Target Device"},
    {"Connection Settings", "Choose a Target and Host Interface"},
    {"Data File", "Choose the Program to be debugged"},
};

// Leaves both groups open until the settings object is destroyed, so each caller passes a fresh
// one; a second call on the same object would nest the groups deeper.
void OpenWizardGroup(QSettings& settings, const QString& dialogName)
{
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(dialogName);
}

} // namespace

// The signals are connected before the settings are loaded, because loading relies on the host
// interface's change handler to set the option's label.
CProjectWizard::CProjectWizard(QWidget* parent) : CDialog(parent), ui(std::make_unique<Ui_ProjectWizard>())
{
    ui->setupUi(this);
    Gui::SetupDialog(this);
    setWindowTitle(QStringLiteral("New Project Wizard"));
    setWindowIcon(Gui::GetIcon(QStringLiteral("wand.png")));
    // The name comes from the device selection or the stored answers, not from typing.
    ui->editBoxTargetDevice->setReadOnly(true);
    Gui::SetBackgroundFromPalette(ui->editBoxTargetDevice, QPalette::Window);
    Gui::SetBackgroundFromPalette(ui->frameTitle, QPalette::Base);

    for (QToolButton* button :
         {ui->buttonSelectDevice, ui->buttonSelectPeripherals, ui->buttonSelectDataFile})
        button->setIcon(Gui::GetIcon(QStringLiteral("pencil.png")));
    // One text line plus 8 pixels: a line spacing of 16 limits the frames to 24.
    const int frameHeight = QFontMetrics(ui->editBoxTargetDevice->font()).lineSpacing() + 8;
    for (QFrame* frame : {ui->frameTargetDevice, ui->frameTargetPeripherals, ui->frameDataFile})
        frame->setMaximumHeight(frameHeight);
    BackButton()->setText(QStringLiteral("< &Back"));
    NextButton()->setText(QStringLiteral("&Next >"));
    // Enter in a field clicks the default button, and such a click emits released too, so the
    // keyboard moves through the pages as the mouse does.
    NextButton()->setDefault(true);
    NextButton()->setFocus();
    QFont bold = ui->labelTitle->font();
    bold.setBold(true);
    ui->labelTitle->setFont(bold);

    connect(ui->buttonSelectDevice, &QToolButton::released, this,
            &CProjectWizard::OnButtonSelectDevicePressed);
    connect(ui->buttonSelectPeripherals, &QToolButton::released, this,
            &CProjectWizard::OnButtonSelectPeripheralsPressed);
    connect(ui->buttonSelectDataFile, &QToolButton::released, this,
            &CProjectWizard::OnButtonSelectDataFilePressed);
    connect(BackButton(), &QPushButton::released, this, &CProjectWizard::OnButtonBackPressed);
    connect(NextButton(), &QPushButton::released, this, &CProjectWizard::OnButtonNextPressed);
    connect(ui->buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::released, this,
            &CProjectWizard::OnButtonCancelPressed);
    connect(ui->editBoxTargetDevice, &QLineEdit::textChanged, this,
            &CProjectWizard::ValidatePageTargetSettings);
    connect(ui->comboBoxHostInterface, &QComboBox::currentIndexChanged, this,
            &CProjectWizard::OnComboBoxHostInterfaceItemChanged);
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, &CProjectWizard::OnCurrentPageChanged);
    LoadSettings();
    ui->stackedWidget->setCurrentIndex(0);
    // Called directly because the stack emits no change when page 0 is already the current one;
    // the titles and buttons would then keep the form's texts.
    OnCurrentPageChanged(0);
}

// The body runs before ui is destroyed, so the controls can still be read. A cancelled wizard
// stores its answers as well.
CProjectWizard::~CProjectWizard()
{
    SaveSettings();
}

QString CProjectWizard::GetExampleIpAddress()
{
    return QStringLiteral("192.168.0.10");
}

// Next is the button box's Ok button under another text; on the last page it reads Finish.
QPushButton* CProjectWizard::NextButton() const
{
    return ui->buttonBox->button(QDialogButtonBox::Ok);
}

// Back is the button box's Yes button under another text.
QPushButton* CProjectWizard::BackButton() const
{
    return ui->buttonBox->button(QDialogButtonBox::Yes);
}

// Each value goes into its control as if the user had entered it, so the change handlers run. With
// "IP" stored, the host interface's handler first puts in the example address, then the HostOption
// row replaces it with the stored one.
void CProjectWizard::LoadSettings()
{
    QSettings settings;
    // The object name is part of the group, so this needs setupUi to have run, and SaveSettings
    // must see the same name.
    OpenWizardGroup(settings, objectName());
    for (const WIZARD_SETTING& s : kWizardSettings) {
        const QString value = settings.value(QLatin1String(s.key), QLatin1String(s.defaultValue)).toString();
        QWidget* control = findChild<QWidget*>(QLatin1String(s.control));
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->setText(value);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // An editable combo left at -1 shows an empty field rather than a stale text.
            combo->setCurrentIndex(combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive));
            if (combo->currentIndex() < 0 && combo->isEditable()) combo->setEditText(QString());
        }
    }
}

// Walks the same table as LoadSettings, so a new row there is both stored and restored. Combo
// boxes are stored by text, which keeps the answer valid when their entries change order.
void CProjectWizard::SaveSettings()
{
    QSettings settings;
    OpenWizardGroup(settings, objectName());
    for (const WIZARD_SETTING& s : kWizardSettings) {
        const QWidget* control = findChild<QWidget*>(QLatin1String(s.control));
        if (const auto* edit = qobject_cast<const QLineEdit*>(control))
            settings.setValue(QLatin1String(s.key), edit->text());
        else if (const auto* combo = qobject_cast<const QComboBox*>(control))
            settings.setValue(QLatin1String(s.key), combo->currentText());
    }
}

// The device is the one required answer; OnButtonFinishPressed also returns without it.
void CProjectWizard::ValidatePageTargetSettings()
{
    NextButton()->setEnabled(!ui->editBoxTargetDevice->text().isEmpty());
}

// Every combination of the connection fields and the data file is accepted.
void CProjectWizard::ValidatePageConnectionSettings() {}

void CProjectWizard::ValidatePageDataFile() {}

void CProjectWizard::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    Gui::CenterOnParent(this);
    ValidatePageTargetSettings();
}

void CProjectWizard::closeEvent(QCloseEvent* event)
{
    // The title bar's close button closes, without QDialog's reject, which does nothing here.
    event->accept();
}

// Next is an Ok button, whose click makes the button box emit accepted. Were that tied to
// QDialog's accept, the first Next would close the wizard; finish() ends it instead.
void CProjectWizard::accept() {}

// Escape reaches QDialog's reject, so it does nothing here. The Cancel button has its own handler.
void CProjectWizard::reject() {}

// The stack reports -1 when it has no page, hence the range check before the table is read. Index
// 2 shows "Data File" with Finish and an enabled Back; index 0 disables Back and ties Next to the
// device name.
void CProjectWizard::OnCurrentPageChanged(int index)
{
    if (index >= 0 && index <= kLastPage) {
        ui->labelTitle->setText(QLatin1String(kPageTitles[index][0]));
        ui->labelSubTitle->setText(QLatin1String(kPageTitles[index][1]));
    }
    NextButton()->setText(index == kLastPage ? QStringLiteral("&Finish") : QStringLiteral("&Next >"));
    if (index == 0)
        ValidatePageTargetSettings();
    else
        NextButton()->setEnabled(true);
    BackButton()->setEnabled(index >= 1);
}

// Goes from page 0 to 1 to 2, and a press on page 2 finishes. The new page's titles and buttons
// follow from the stack's signal.
void CProjectWizard::OnButtonNextPressed()
{
    const int index = ui->stackedWidget->currentIndex();
    if (index < kLastPage)
        ui->stackedWidget->setCurrentIndex(index + 1);
    else
        OnButtonFinishPressed();
}

void CProjectWizard::OnButtonBackPressed()
{
    const int index = ui->stackedWidget->currentIndex();
    if (index >= 1) ui->stackedWidget->setCurrentIndex(index - 1);
}

// Stops at the first value refused, so the message names a single value and the wizard stays open
// for a correction.
bool CProjectWizard::CheckWritableValues()
{
    // A value the project script cannot hold is refused here, never written cut down.
    const QString values[] = {ui->editBoxTargetDevice->text(),     ui->comboBoxHostInterface->currentText(),
                              ui->editBoxHostOption->text(),       ui->comboBoxTargetInterface->currentText(),
                              ui->comboBoxTIFSpeed->currentText(), ui->editBoxTargetPeripherals->text(),
                              ui->editBoxDataFile->text()};
    for (const QString& value : values) {
        // A trial only: the line is thrown away, and a null result means that the value cannot be
        // written. Each value is tried alone to find out which one is at fault.
        if (!CProject::FormatCommandLine(Action::CMD_SetDevice, {value}).isNull()) continue;
        // The value is escaped so that a "<" or "&" in it is shown as typed where the message is
        // read as HTML.
        MsgBox::Show(QStringLiteral("New Project Wizard"),
                     QStringLiteral("A project file cannot hold a double quote or a line break: ") +
                         value.toHtmlEscaped(),
                     0, QString(), QDialogButtonBox::Ok);
        return false;
    }
    return true;
}

void CProjectWizard::OnButtonFinishPressed()
{
    // One request at a time: a second Finish would finish the wizard twice.
    if (IsWaitingForDevice()) return;
    const QString device = ui->editBoxTargetDevice->text();
    if (device.isEmpty()) return;
    if (!CheckWritableValues()) return;
    // Set before the request, so that an answer arriving during the call already finds the wizard
    // waiting.
    m_pendingDevice = device;
    if (CDevice::GetInstance()->ScheduleGetDeviceInfo(device.toUtf8().constData()) < 0) {
        // No answer will come: finish as after a failed request.
        m_pendingDevice.clear();
        // The core name "auto" stands in when the device's own core is not known.
        finish(device.toUtf8().constData(), "auto");
    }
}

// Clearing the pending name makes both device callbacks ignore an answer that arrives later, which
// would otherwise finish a cancelled wizard. The result is set by hand because reject() is empty.
void CProjectWizard::OnButtonCancelPressed()
{
    m_pendingDevice.clear();
    setResult(QDialog::Rejected);
    hide();
}

void CProjectWizard::OnDeviceGetDeviceInfoDone(const char* name, char* coreName)
{
    // Only the awaited device counts: while waiting for one name, an answer for another leaves the
    // request open.
    if (!IsWaitingForDevice() || QString::fromUtf8(name) != m_pendingDevice) return;
    // Cleared before finish(), so receivers of Finished no longer see the wizard waiting.
    m_pendingDevice.clear();
    finish(name, coreName);
}

// A failed request still gives a project, with "auto" in place of the core name.
void CProjectWizard::OnDeviceGetDeviceInfoFailed(const char* name)
{
    if (!IsWaitingForDevice() || QString::fromUtf8(name) != m_pendingDevice) return;
    m_pendingDevice.clear();
    finish(name, "auto");
}

// Expects values that passed CheckWritableValues. The lines run from the device through the
// connection to the description files, with the data file last; empty files get no line.
void CProjectWizard::finish(const char* deviceName, const char* coreName)
{
    using namespace Action;
    // This path was not among the values checked earlier. If it cannot be written, add() leaves
    // its line out.
    const QString coreFile = WithConfigDirMacro(
        CRegisterWindow::GetInstance()->GetSVDFilePathForCore(QString::fromUtf8(coreName)));
    const QString peripherals = ui->editBoxTargetPeripherals->text();
    const QString dataFile = ui->editBoxDataFile->text();

    // Each value written so that the script reads it back unchanged; the values were checked
    // before the device was asked for.
    QStringList lines;
    const auto add = [&lines](int id, const QStringList& args) {
        const QString line = CProject::FormatCommandLine(id, args);
        if (!line.isNull()) lines << line;
    };
    add(CMD_SetDevice, {QString::fromUtf8(deviceName)});
    add(CMD_SetHostInterface, {ui->comboBoxHostInterface->currentText(), ui->editBoxHostOption->text()});
    add(CMD_SetTargetInterface, {ui->comboBoxTargetInterface->currentText()});
    add(CMD_SetTIFSpeed, {ui->comboBoxTIFSpeed->currentText()});
    if (!coreFile.isEmpty()) add(CMD_ProjAddSvdFile, {coreFile});
    if (!peripherals.isEmpty()) add(CMD_ProjAddSvdFile, {peripherals});
    if (!dataFile.isEmpty()) add(CMD_FileOpen, {dataFile});

    // The list is a local passed by reference, so a receiver must copy what it wants to keep
    // before it returns. The result is set only after the receivers have run.
    emit Finished(lines);
    setResult(QDialog::Accepted);
    hide();
}

// A cancelled selection changes nothing. An accepted one replaces the device and looks for a
// matching description file.
void CProjectWizard::OnButtonSelectDevicePressed()
{
    QString selection;
    const DEVICE_SELECTION chosen =
        ShowDeviceSelectionDialog(selection, false, ui->editBoxTargetDevice->text());
    if (!chosen.accepted) return;
    // The text change runs ValidatePageTargetSettings, which enables Next.
    ui->editBoxTargetDevice->setText(chosen.deviceName);
    // The old file belonged to the previous device; the field stays empty when none matches the
    // new one.
    ui->editBoxTargetPeripherals->clear();
    QStringList files =
        TvFile::FindFiles(App::GetPeripheralsDir(), {QStringLiteral("*.svd"), QStringLiteral("*.xml")}, true);
    // The file system lists in no fixed order; sorted, the same tree always gives the same file.
    files.sort();
    // The first match wins. The name is looked for in the whole path with its case, so a folder
    // named after the device matches too.
    for (const QString& file : files) {
        if (!file.contains(chosen.deviceName, Qt::CaseSensitive)) continue;
        QString shown = file;
        // With the program in "/opt/app", "/opt/app/Peripherals/X.svd" is shown as
        // "$(InstallDir)/Peripherals/X.svd".
        const QString appDir = App::GetAppDir();
        if (!appDir.isEmpty() && shown.startsWith(appDir))
            shown = QStringLiteral("$(InstallDir)") + shown.mid(appDir.size());
        ui->editBoxTargetPeripherals->setText(shown);
        break;
    }
}

// Both callers take an empty result as no choice and keep their field.
QString CProjectWizard::ChooseFile(const QString& start, const QString& filter)
{
    return Prompt::GetOpenFileName(this, QStringLiteral("Open File"), App::GetDefaultDirOfFile(start),
                                   filter);
}

void CProjectWizard::OnButtonSelectPeripheralsPressed()
{
    const QString field = ui->editBoxTargetPeripherals->text();
    // An empty field passes the pattern "*.svd" instead of a path to find the starting folder.
    const QString path = ChooseFile(field.isEmpty() ? QStringLiteral("*.svd") : field,
                                    QStringLiteral("Svd Files (*.svd *.xml)"));
    if (!path.isEmpty()) ui->editBoxTargetPeripherals->setText(path);
}

void CProjectWizard::OnButtonSelectDataFilePressed()
{
    const QString path =
        ChooseFile(ui->editBoxDataFile->text(),
                   QStringLiteral("Data Files (*.bin *.mot *.srec *.hex *.elf *.out *.axf)"));
    if (!path.isEmpty()) ui->editBoxDataFile->setText(path);
}

// Runs on a change of entry, by the user or by LoadSettings. It discards the old option: going
// from IP to USB and back gives the example address, not the one typed before.
void CProjectWizard::OnComboBoxHostInterfaceItemChanged()
{
    // Decided by the entry's text, so the order of the entries in the form does not matter.
    const int value = Script::ConstToInt(ui->comboBoxHostInterface->currentText());
    if (value == kHostUsb) {
        ui->labelHostOption->setText(QStringLiteral("Serial No"));
        ui->editBoxHostOption->clear();
    } else if (value == kHostIp) {
        ui->labelHostOption->setText(QStringLiteral("IP Address"));
        ui->editBoxHostOption->setText(GetExampleIpAddress());
    }
}
