/*
 * Lets the user pick a colour from the table and change or reset it. Both buttons end in SetColor,
 * which stores the value, refreshes the controls and then runs the Edit.Color action.
 * OnCurrentColorChanged is the one place that brings the controls in line with the table, so it
 * runs after a change of selection, of the item list or of a value.
 */
#include "gui/framework/ColorBox.h"
#include "ui_ColorBox.h"

#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"

#include <QColorDialog>
#include <QMap>

CColorBox::CColorBox(QWidget* parent) : QGroupBox(parent), ui(std::make_unique<Ui::ColorBox>())
{
    ui->setupUi(this);
    Action::LinkWindowActions(this);
    FixRowHeight(ui->frameOuter, ui->comboBoxColor);
    ConnectSignals();
}

CColorBox::~CColorBox() = default;

void CColorBox::ConnectSignals()
{
    connect(ui->buttonSelectColor, SIGNAL(clicked()), this, SLOT(OnButtonSelectColorClicked()));
    connect(ui->buttonResetColor, SIGNAL(clicked()), this, SLOT(OnButtonResetColorClicked()));
    connect(ui->comboBoxColor, SIGNAL(currentIndexChanged(int)), this, SLOT(OnCurrentColorChanged()));
}

int CColorBox::GetItemId(const QComboBox* combo)
{
    if (!combo || combo->currentIndex() < 0) return -1;
    // The form's placeholder items carry no id.
    const QVariant id = combo->currentData(Qt::UserRole);
    // An invalid variant would convert to 0, which is the id of a real colour, hence the check.
    return id.isValid() ? id.toInt() : -1;
}

void CColorBox::FixRowHeight(QFrame* row, const QComboBox* combo)
{
    row->setFixedHeight(qMax(Gui::GetLineHeight(Gui::FONT_APP) + 10, combo->sizeHint().height() + 2));
}

void CColorBox::SetColors(QList<int> ids)
{
    QComboBox* combo = ui->comboBoxColor;
    combo->clear();
    // Equal display names make one item, which edits the id listed last.
    QMap<QString, int> byName;
    // The map also sorts the items by display name, whatever the order of the ids.
    for (int id : ids)
        byName[QString::fromLatin1(Gui::GetColorInfo(id).displayName)] = id;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        combo->addItem(it.key(), it.value());
    // Adding the first item to the empty combo already ran this slot, but with only that item
    // present. This call sets the fonts of all items, and handles an empty list.
    OnCurrentColorChanged();
}

int CColorBox::GetColorIndex()
{
    return GetItemId(ui->comboBoxColor);
}

void CColorBox::OnCurrentColorChanged()
{
    QComboBox* combo = ui->comboBoxColor;
    const bool hasItems = combo->count() > 0;
    combo->setEnabled(hasItems);
    ui->frameColorChooser->setEnabled(hasItems);
    if (!hasItems) {
        Gui::SetBackgroundFromPalette(ui->editBoxColor, QPalette::Window);
        return;
    }
    // Bold marks the modified colours. Every item is redone, not just the current one.
    for (int i = 0; i < combo->count(); ++i) {
        QFont font = combo->font();
        font.setBold(Gui::IsColorModified(unsigned(combo->itemData(i).toInt())));
        combo->setItemData(i, font, Qt::FontRole);
    }
    combo->update();

    const int id = GetColorIndex();
    if (id < 0) return;
    ui->buttonResetColor->setEnabled(Gui::IsColorModified(unsigned(id)));
    combo->setToolTip(QString::fromLatin1(Gui::GetColorInfo(id).description));
    Gui::SetBackgroundColor(ui->editBoxColor, Gui::GetColor(id)); // black past the table
}

void CColorBox::OnButtonSelectColorClicked()
{
    const int id = GetColorIndex();
    if (id < 0) return;
    QColorDialog* dialog = new QColorDialog(Gui::GetColor(id), this);
    dialog->setModal(true);
    dialog->setWindowIcon(Gui::GetIcon(QStringLiteral("paint-can-medium.png")));
    // The dialog is deleted only after its chosen colour has been read; any result but Accepted
    // changes nothing.
    if (Prompt::ExecDialog(dialog) == QDialog::Accepted) SetColor(id, dialog->selectedColor());
    delete dialog;
}

void CColorBox::SetColor(int id, QColor colour)
{
    if (id >= 0 && id < Gui::COLOR_COUNT) Gui::SetColorValue(id, colour.rgb() | 0xFF000000u, true);
    OnCurrentColorChanged();
    // The action gets the table name and the resolved colour, for example COLOR_PC_ACTIVE and
    // "#77ff6d".
    Action::Execute(Action::CMD_EditColor, QString::fromLatin1(Gui::GetColorInfo(id).name),
                    Gui::GetColor(id).name());
}

void CColorBox::OnButtonResetColorClicked()
{
    const int id = GetColorIndex();
    if (id < 0) return;
    // ResetColor restores the table rows first, so GetColor below yields the default; SetColor
    // then adds the refresh and the action.
    Gui::ResetColor(unsigned(id));
    SetColor(id, Gui::GetColor(id));
}
