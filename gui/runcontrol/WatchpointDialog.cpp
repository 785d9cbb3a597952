/*
 * Lets the user describe a data breakpoint, by expression or by address and mask, and turns the
 * fields into a CWatchpoint. Edits and mode switches lead to UpdateControls, which builds a trial
 * record with GetWatchpoint and enables OK only if that succeeds. A record in state
 * BP_STATE_UNKNOWN is the sign of failure throughout. The constructor fills the lists before it
 * connects signals and loads the stored fields, and the destructor stores them again.
 */
#include "gui/runcontrol/WatchpointDialog.h"

#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "app/TextUtil.h"
#include "device/DeviceBP.h"
#include "elf/ElfWrap.h"
#include "expr/Expression.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "ui_WatchpointDialog.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>

#include <algorithm>

namespace {

const char* const kWpDialogGroup = "AppData/DataBreakpointDialog";

// Dialog texts are hexadecimal, with or without "0x".
bool ReadHexField(const QString& text, U32* value)
{
    bool ok = false;
    // *value is written only on success, and "10" reads as 16.
    const U32 read = Util::TextToInteger<U32>(text, &ok, 16);
    if (ok) *value = read;
    return ok;
}

// Selects the item of that exact text, else the first item.
void SelectItemText(QComboBox* box, const QString& text)
{
    const int found = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->setCurrentIndex(std::max(found, 0));
}

QStringList ConstTexts(std::initializer_list<const char*> names)
{
    QStringList texts;
    for (const char* name : names)
        texts.append(QString::fromLatin1(Script::GetConstText(name)));
    return texts;
}

} // namespace

CWatchpointDialog::CWatchpointDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags), ui(std::make_unique<Ui::WatchpointDialog>())
{
    ui->setupUi(this);
    Gui::SetupDialog(this);

    // The items carry the script constants' own texts because GetWatchpoint turns the chosen text
    // back into a number with ConstToInt.
    ui->comboBoxAccessType->clear();
    ui->comboBoxAccessType->addItems(ConstTexts({"AT_READ_ONLY", "AT_WRITE_ONLY", "AT_READ_WRITE"}));
    ui->comboBoxAccessSize->clear();
    // The order matters: OnComboBoxExpressionTextChanged uses an object's byte size as the index,
    // so byte, half word and word must stay at 1, 2 and 3.
    ui->comboBoxAccessSize->addItems(ConstTexts({"AW_AUTO", "AW_BYTE", "AW_HALF_WORD", "AW_WORD"}));

    // The symbols a data breakpoint is usually put on: the locals with an address, then globals.
    QStringList names;
    {
        // The lock covers the symbol queries and the reading of their names; sorting and filling
        // the box need only the copied strings.
        QMutexLocker lock(&ElfWrapMutex());
        QSymHandles symbols = ElfWrap::GetLocalVars(false);
        symbols += ElfWrap::GetGlobalVarList();
        names = ElfWrap::GetSymNames(symbols);
    }
    names.removeAll(QString());
    CUtil::SortStringListCaseInsensitive(names);
    ui->comboBoxExpression->addItems(names);
    // Long symbol names would otherwise set the dialog's minimum width, so the box may shrink to
    // about a third of its size hint.
    ui->comboBoxExpression->setMinimumWidth(int(ui->comboBoxExpression->sizeHint().width() * 0.33));

    ui->editBoxAddress->setText(QStringLiteral("0"));
    ui->comboBoxAddrMask->setCurrentIndex(0);
    ui->editBoxValue->setText(QStringLiteral("0"));
    ui->comboBoxValueMask->setEditText(QStringLiteral("0"));
    ui->comboBoxExpression->setEditText(QStringLiteral("main"));
    ui->comboBoxAccessType->setCurrentIndex(0);
    ui->comboBoxAccessSize->setCurrentIndex(0);
    ui->radioButtonExpression->setChecked(true);
    ui->frameAddress->hide();
    ui->frameValue->hide();

    // The location and value grids line up.
    const int labelWidth = std::max(Gui::GetTextWidth(0, ui->labelAddress->text()),
                                    Gui::GetTextWidth(0, ui->labelAddrMask->text())) +
                           25;
    for (QLabel* label : {ui->labelAddress, ui->labelAddrMask, ui->labelValue, ui->labelValueMask})
        label->setFixedWidth(labelWidth);

    if (QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok)) {
        ok->setDefault(true);
        ok->setFocus();
    }

    // Connected only after the defaults are in place, so that no slot runs on a half-filled
    // dialog.
    connect(ui->radioButtonExpression, SIGNAL(toggled(bool)), this, SLOT(OnRadioGroupSelectionChanged()));
    connect(ui->radioButtonManual, SIGNAL(toggled(bool)), this, SLOT(OnRadioGroupSelectionChanged()));
    connect(ui->checkBoxIgnoreValue, SIGNAL(clicked()), this, SLOT(OnCheckboxIgnoreValueClicked()));
    // Connected ahead of OnInputFieldTextChanged because Qt calls slots in connection order: the
    // access size is preselected before the OK button's state is worked out.
    connect(ui->comboBoxExpression, SIGNAL(editTextChanged(QString)), this,
            SLOT(OnComboBoxExpressionTextChanged()));
    for (QComboBox* box : {ui->comboBoxExpression, ui->comboBoxAddrMask, ui->comboBoxAccessType,
                           ui->comboBoxAccessSize, ui->comboBoxValueMask})
        connect(box, SIGNAL(editTextChanged(QString)), this, SLOT(OnInputFieldTextChanged()));
    for (QLineEdit* edit : {ui->editBoxAddress, ui->editBoxValue})
        connect(edit, SIGNAL(textChanged(QString)), this, SLOT(OnInputFieldTextChanged()));
    LoadSettings();
    // Needed even though loading fires slots: setChecked on the ignore box emits no clicked
    // signal, so the value frame would not follow the stored setting.
    UpdateControls();

    adjustSize();
    resize(minimumSizeHint());
    // Starts from the smallest size and adds a tenth to the width only: a minimum width of 400
    // becomes 440.
    resize(int(width() * 1.1), minimumSizeHint().height());

    editMode = 0;
    setWindowTitle(QStringLiteral("Set Data Beakpoint"));
    ui->groupBoxDataLocation->setEnabled(true);
}

CWatchpointDialog::~CWatchpointDialog()
{
    // Runs however the dialog was closed, so the fields of a cancelled dialog are stored too. The
    // form still exists here, as members are destroyed after this body.
    SaveSettings();
}

void CWatchpointDialog::LoadSettings()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kWpDialogGroup));
    // Only the manual choice needs setting; otherwise the constructor's choice of the expression
    // button stands.
    if (settings.value(QStringLiteral("Manual Data Location"), false).toBool())
        ui->radioButtonManual->setChecked(true);
    // Must come before the access size is restored: a changed expression preselects a size for its
    // object, which would overwrite the stored one.
    SelectItemText(ui->comboBoxExpression, settings.value(QStringLiteral("Symbol Name")).toString());
    ui->checkBoxIgnoreValue->setChecked(
        settings.value(QStringLiteral("Ingnore Value Conditon"), true).toBool());
    ui->editBoxAddress->setText(settings.value(QStringLiteral("Address"), QStringLiteral("0")).toString());
    ui->comboBoxAddrMask->setEditText(
        settings.value(QStringLiteral("Address Mask"), QStringLiteral("0")).toString());
    SelectItemText(ui->comboBoxAccessType, settings.value(QStringLiteral("Access Condition")).toString());
    SelectItemText(ui->comboBoxAccessSize, settings.value(QStringLiteral("Access Size")).toString());
    ui->editBoxValue->setText(settings.value(QStringLiteral("Value"), QStringLiteral("0")).toString());
    ui->comboBoxValueMask->setEditText(
        settings.value(QStringLiteral("Value Mask"), QStringLiteral("0xFFFFFFFF")).toString());
}

void CWatchpointDialog::SaveSettings()
{
    // The keys must match those in LoadSettings letter for letter, spelling included, or the load
    // falls back to its defaults.
    QSettings settings;
    settings.beginGroup(QLatin1String(kWpDialogGroup));
    settings.setValue(QStringLiteral("Manual Data Location"), ui->radioButtonManual->isChecked());
    settings.setValue(QStringLiteral("Symbol Name"), ui->comboBoxExpression->currentText());
    settings.setValue(QStringLiteral("Ingnore Value Conditon"), ui->checkBoxIgnoreValue->isChecked());
    settings.setValue(QStringLiteral("Address"), ui->editBoxAddress->text());
    settings.setValue(QStringLiteral("Address Mask"), ui->comboBoxAddrMask->currentText());
    settings.setValue(QStringLiteral("Access Condition"), ui->comboBoxAccessType->currentText());
    settings.setValue(QStringLiteral("Access Size"), ui->comboBoxAccessSize->currentText());
    settings.setValue(QStringLiteral("Value"), ui->editBoxValue->text());
    settings.setValue(QStringLiteral("Value Mask"), ui->comboBoxValueMask->currentText());
}

void CWatchpointDialog::SetAddress(U32 address)
{
    // Eight digits without a prefix, as 0x1F becomes "0000001F"; ReadHexField reads it back as
    // hexadecimal.
    ui->editBoxAddress->setText(QString::asprintf("%.8X", address));
}

// A text that is not in the symbol list is kept as typed, so any expression can be given, not just
// a listed name.
void CWatchpointDialog::SetExpression(const QString& text)
{
    const int found = ui->comboBoxExpression->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0)
        ui->comboBoxExpression->setCurrentIndex(found);
    else
        ui->comboBoxExpression->setEditText(text);
}

// Returns 0 when the expression yields a symbol with an address, else -1 with both outputs
// untouched. Either pointer may be null.
int CWatchpointDialog::ResolveExpression(U32* size, U32* address)
{
    const QString text = ui->comboBoxExpression->currentText();
    if (text.isEmpty()) return -1;
    CExpression expression;
    if (expression.Compile(text) != 0) return -1;
    expression.Evaluate();
    const CSymbol& symbol = expression.GetResultSymbol();
    if (symbol.IsEmpty()) return -1;
    const I64 at = symbol.GetAddress();
    // 0xFFFFFFFF counts as no address, just like a negative result.
    if (at == I64(0xFFFFFFFF) || at < 0) return -1;
    if (size) *size = symbol.GetSize();
    if (address) *address = U32(at);
    return 0;
}

void CWatchpointDialog::UpdateControls()
{
    ui->frameAddress->setVisible(ui->radioButtonManual->isChecked());
    ui->frameExpression->setVisible(ui->radioButtonExpression->isChecked());
    ui->frameValue->setVisible(!ui->checkBoxIgnoreValue->isChecked());
    // The trial record is built anew on each call, so in expression mode every edit compiles and
    // evaluates the expression again.
    if (QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(GetWatchpoint().state != BP_STATE_UNKNOWN);
}

void CWatchpointDialog::AdjustSize()
{
    // Painting is held back until the new height is set, so the intermediate layout does not
    // flicker.
    setUpdatesEnabled(false);
    UpdateControls();
    // Showing or hiding a frame only posts layout work; it has to be handled before
    // minimumSizeHint gives the new height. The width stays as the user left it.
    QApplication::processEvents();
    resize(width(), minimumSizeHint().height());
    QApplication::processEvents();
    setUpdatesEnabled(true);
}

// Builds the record from the fields now shown. A field that cannot be read gives Defaults, whose
// state is BP_STATE_UNKNOWN, while a complete record has BP_STATE_ON; callers tell them apart by
// the state.
CWatchpoint CWatchpointDialog::GetWatchpoint()
{
    CWatchpoint wp;
    if (ui->radioButtonExpression->isChecked()) {
        U32 size = 0;
        if (ResolveExpression(&size, &wp.address) != 0) return CWatchpoint::Defaults();
    } else if (ui->radioButtonManual->isChecked()) {
        if (!ReadHexField(ui->editBoxAddress->text(), &wp.address) ||
            !ReadHexField(ui->comboBoxAddrMask->currentText(), &wp.addrMask))
            return CWatchpoint::Defaults();
    }
    const int access = Script::ConstToInt(ui->comboBoxAccessType->currentText());
    if (access < 0 || access >= 256) return CWatchpoint::Defaults();
    wp.access = U32(access);
    // Unlike the access type, a size text that is not a known constant does not fail the record
    // but becomes 0.
    wp.size = U32(std::max(0, Script::ConstToInt(ui->comboBoxAccessSize->currentText())));
    // A value of 0 under a mask of all ones stands for no value condition. The hidden value fields
    // are not read, so bad text in them cannot disable OK.
    if (ui->checkBoxIgnoreValue->isChecked()) {
        wp.value = 0;
        wp.valueMask = 0xFFFFFFFF;
    } else if (!ReadHexField(ui->editBoxValue->text(), &wp.value) ||
               !ReadHexField(ui->comboBoxValueMask->currentText(), &wp.valueMask)) {
        return CWatchpoint::Defaults();
    }
    wp.error = 0;
    wp.reserved = 1;
    wp.state = BP_STATE_ON;
    return wp;
}

void CWatchpointDialog::OnRadioGroupSelectionChanged()
{
    // Both radio buttons are connected, so one switch between them runs this twice; the second run
    // finds the same state.
    AdjustSize();
}

void CWatchpointDialog::OnCheckboxIgnoreValueClicked()
{
    AdjustSize();
}

void CWatchpointDialog::OnComboBoxExpressionTextChanged()
{
    U32 size = 0;
    // Text that does not resolve, such as a half-typed name, leaves the chosen size alone.
    if (ResolveExpression(&size, nullptr) != 0) return;
    // Sizes 0 to 3 are the items' own indexes; a word-sized or 3-byte object takes Word.
    int item = 0;
    if (size < 4)
        item = int(size);
    else if (size == 4)
        item = 3;
    // An object above 4 bytes, such as an 8-byte one, keeps item 0, AW_AUTO.
    ui->comboBoxAccessSize->setCurrentIndex(item);
}

void CWatchpointDialog::OnInputFieldTextChanged()
{
    // Typing neither shows nor hides a frame, so the resizing in AdjustSize is not needed here.
    UpdateControls();
}
