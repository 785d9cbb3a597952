/*
 * Fills a group box with editors for a list of system variables and writes the user's changes
 * back. SetVariables gives the boolean ones a check box each and puts the rest behind a name combo
 * and a value combo. Picking a name runs OnItemSelected, which loads the value combo; a change
 * there or on a check box is stored and then run as a command. The updatesEnabled state of the
 * value combo is the guard between filling and editing, so the order in which updates go off and
 * on matters.
 */
#include "gui/framework/VariableBox.h"
#include "ui_VariableBox.h"

#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "gui/framework/ColorBox.h"
#include "gui/framework/Look.h"
#include "script/Action.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

// The record of an index the box edits: one with a current value and a parse function.
const SYSVAR_INFO* EditableVariable(int index)
{
    const SYSVAR_INFO* info = SYSVAR_GetInfo(index);
    if (!info || !info->value || !info->type || !info->type->Parse) return nullptr;
    return info;
}

// False when there is no default or the value cannot be read (SYSVAR_GetValue gives 0 on success),
// which leaves the reset button disabled.
bool DiffersFromDefault(const SYSVAR_INFO* info)
{
    U32 value = 0;
    return info->defaultValue && SYSVAR_GetValue(info, &value) == 0 && value != *info->defaultValue;
}

void RunPreference(const SYSVAR_INFO* info, const QString& valueText)
{
    Action::Execute(Action::CMD_EditPreference, QString::fromLatin1(info->name), valueText);
}

} // namespace

CVariableBox::CVariableBox(QWidget* parent) : QGroupBox(parent), ui(std::make_unique<Ui::VariableBox>())
{
    ui->setupUi(this);
    Action::LinkWindowActions(this);
    ui->frameCheckboxes->hide();
    CColorBox::FixRowHeight(ui->frameVariables, ui->comboBoxName);
    // Connected last, so index changes during the setup do not reach the slots.
    ConnectSignals();
}

// Defined here, where Ui::VariableBox is complete; the header has only its forward declaration,
// which unique_ptr cannot delete.
CVariableBox::~CVariableBox() = default;

void CVariableBox::ConnectSignals()
{
    connect(ui->buttonReset, SIGNAL(clicked()), this, SLOT(OnButtonResetClicked()));
    connect(ui->comboBoxName, SIGNAL(currentIndexChanged(int)), this, SLOT(OnItemSelected()));
    // The slot hangs on the index, not the text: typing alone applies nothing until the current
    // index changes.
    connect(ui->comboBoxValue, SIGNAL(currentIndexChanged(int)), this, SLOT(OnComboBoxValueTextChanged()));
}

int CVariableBox::GetVariableIndex()
{
    return CColorBox::GetItemId(ui->comboBoxName);
}

// Rebuilds both parts, so it can be called again with another list. Indexes without a record are
// dropped, and the given order is kept within each part.
void CVariableBox::SetVariables(QList<int> indexes)
{
    QList<int> switches;
    QList<int> others;
    for (int index : indexes) {
        const SYSVAR_INFO* info = SYSVAR_GetInfo(index);
        if (!info) continue;
        (SYSVAR_IsBoolean(info) ? switches : others).append(index);
    }

    // A box without updates keeps its value combo from applying what the fill selects.
    setUpdatesEnabled(false);

    QLayout* layout = ui->frameCheckboxes->layout();
    Gui::ClearLayout(layout);
    // The keys point to the boxes of the previous fill, so the map is emptied together with their
    // layout.
    checkBoxes.clear();
    for (int index : switches) {
        const SYSVAR_INFO* info = SYSVAR_GetInfo(index);
        QCheckBox* box = new QCheckBox(QString::fromLatin1(info->label), ui->frameCheckboxes);
        U32 value = 0;
        // A value that cannot be read shows as unchecked.
        box->setChecked(SYSVAR_GetValue(info, &value) == 0 && value != 0);
        checkBoxes[box] = index;
        layout->addWidget(box);
        // Connected after setChecked, so showing the stored value does not count as a change by
        // the user.
        connect(box, SIGNAL(stateChanged(int)), this, SLOT(OnCheckBoxStateChanged()));
    }
    ui->frameCheckboxes->adjustSize();
    ui->frameCheckboxes->setVisible(layout->count() > 0);

    // clear() and the first addItem move the current index and so reach OnItemSelected, but with
    // the box's updates off nothing it selects is applied.
    ui->comboBoxName->clear();
    for (int index : others)
        ui->comboBoxName->addItem(QLatin1Char(' ') + QString::fromLatin1(SYSVAR_GetInfo(index)->label),
                                  index);
    ui->frameVariables->setVisible(!others.isEmpty());

    // Has to run before updates come back on, or a stored value beyond the first choice would be
    // applied as an edit.
    OnItemSelected();
    setUpdatesEnabled(true);
}

void CVariableBox::OnItemSelected()
{
    const SYSVAR_INFO* info = SYSVAR_GetInfo(GetVariableIndex());
    if (!info) return;
    QComboBox* combo = ui->comboBoxValue;
    // The combo's own flag covers insertItems, which moves the index from -1 to 0. Turning it on
    // again has no effect while the whole box has its updates off.
    combo->setUpdatesEnabled(false);
    combo->clear();
    const bool selection = SYSVAR_IsSelection(info);
    if (selection) {
        combo->insertItems(0, SYSVAR_GetChoiceNames(info));
        // With the box's own updates on (the user picked a name) a selection other than the first
        // item applies the value.
        combo->setUpdatesEnabled(true);
        const QString text = SYSVAR_GetValueText(info);
        const int current = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (current >= 0) combo->setCurrentIndex(current);
        // Shows the value's text even when no choice equals it.
        if (QLineEdit* edit = combo->lineEdit()) edit->setText(text);
    } else {
        combo->setUpdatesEnabled(true);
    }
    if (QLineEdit* edit = combo->lineEdit()) edit->setReadOnly(selection);
    ui->comboBoxName->setToolTip(QString::fromLatin1(info->description));
    ui->buttonReset->setEnabled(DiffersFromDefault(info));
}

void CVariableBox::OnComboBoxValueTextChanged()
{
    QComboBox* combo = ui->comboBoxValue;
    // An empty combo is being cleared and one without updates is being filled; neither is an edit.
    if (combo->count() == 0 || !combo->updatesEnabled()) return;
    const SYSVAR_INFO* info = EditableVariable(GetVariableIndex());
    if (!info) return;
    const QString text = combo->lineEdit() ? combo->lineEdit()->text().trimmed() : combo->currentText();
    // A text with a space inside is quoted to stay one argument of the command; a single word goes
    // as it is.
    const QString commandText = text.contains(QLatin1Char(' ')) ? Util::Quote(text) : text;
    const QByteArray bytes = commandText.toUtf8();
    info->type->Parse(info, 0, bytes.constData());
    // The text before quoting is compared with the choices. A typed value that is no choice name
    // goes through Parse alone.
    if (SYSVAR_GetChoiceNames(info).contains(text)) SYSVAR_SetText(info, bytes.constData(), 1);
    ui->buttonReset->setEnabled(DiffersFromDefault(info));
    RunPreference(info, commandText);
}

void CVariableBox::OnCheckBoxStateChanged()
{
    // The box is found through sender(), so a direct call finds none and returns.
    const auto found = checkBoxes.constFind(qobject_cast<QCheckBox*>(sender()));
    if (found == checkBoxes.cend()) return;
    const SYSVAR_INFO* info = EditableVariable(found.value());
    if (!info) return;
    const bool checked = found.key()->isChecked();
    SYSVAR_SetValue(info, checked ? 1 : 0, true);
    RunPreference(info, checked ? QStringLiteral("yes") : QStringLiteral("no"));
}

// Works through the value combo: selecting the default's item fires its index signal, and
// OnComboBoxValueTextChanged stores and runs the change like a user's choice. If no item carries
// the default's text, nothing happens.
void CVariableBox::OnButtonResetClicked()
{
    const SYSVAR_INFO* info = EditableVariable(GetVariableIndex());
    if (!info || !info->defaultValue) return;
    const int index = ui->comboBoxValue->findText(SYSVAR_GetValueText(info, *info->defaultValue),
                                                  Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) ui->comboBoxValue->setCurrentIndex(index);
}
