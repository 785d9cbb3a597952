/*
 * Lets the user choose a font id in a combo and change or reset its font. Each combo item carries
 * its id as data, which the handlers read back before acting. Both buttons end in SetFont, which
 * updates the font table, refreshes the display and runs the edit command.
 */
#include "gui/framework/FontBox.h"
#include "ui_FontBox.h"

#include "app/TextUtil.h"
#include "gui/framework/ColorBox.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"

#include <QFontDialog>

namespace {

// Ids past the table's user fonts never count as changed.
bool IsFontChanged(int id)
{
    return id >= 0 && id < Gui::FONT_COUNT && Gui::IsFontDifferent(Gui::GetFont(id), Gui::GetDefaultFont(id));
}

} // namespace

CFontBox::CFontBox(QWidget* parent) : QGroupBox(parent), ui(std::make_unique<Ui::FontBox>())
{
    ui->setupUi(this);
    Action::LinkWindowActions(this);
    Gui::SetBackgroundFromPalette(ui->editBoxFont, QPalette::Window);
    ConnectSignals();
}

CFontBox::~CFontBox() = default;

void CFontBox::ConnectSignals()
{
    connect(ui->buttonSelectFont, SIGNAL(clicked()), this, SLOT(OnButtonSelectFontClicked()));
    connect(ui->buttonResetFont, SIGNAL(clicked()), this, SLOT(OnButtonResetFontClicked()));
    connect(ui->comboBoxFont, SIGNAL(currentIndexChanged(int)), this, SLOT(OnCurrentFontChanged()));
}

void CFontBox::SetFontIds(QList<int> ids)
{
    QComboBox* combo = ui->comboBoxFont;
    combo->clear();
    for (int id : ids)
        combo->addItem(QLatin1Char(' ') + QString::fromLatin1(Gui::GetFontInfo(id).displayName), id);
    CColorBox::FixRowHeight(ui->frameOuter, combo);
    // Adding the first item already fires this slot, but later items leave the current index
    // alone, so only this call gives them their weight.
    OnCurrentFontChanged();
}

void CFontBox::OnCurrentFontChanged()
{
    QComboBox* combo = ui->comboBoxFont;
    const bool hasItems = combo->count() > 0;
    combo->setEnabled(hasItems);
    ui->frameFontChooser->setEnabled(hasItems);
    for (int i = 0; i < combo->count(); ++i) {
        QFont font = combo->font();
        // Changed fonts stand out in bold: 80 on the old scale becomes 783 for Qt, and 50 becomes
        // 400.
        font.setWeight(QFont::Weight(Gui::ToQtWeight(IsFontChanged(combo->itemData(i).toInt()) ? 80 : 50)));
        combo->setItemData(i, font, Qt::FontRole);
    }
    combo->update();

    const int id = CColorBox::GetItemId(combo);
    if (id < 0) return;
    ui->editBoxFont->setText(QLatin1Char(' ') + Gui::GetFontText(id));
    ui->buttonResetFont->setEnabled(IsFontChanged(id));
    combo->setToolTip(QString::fromLatin1(Gui::GetFontInfo(id).description));
}

void CFontBox::OnButtonSelectFontClicked()
{
    const int id = CColorBox::GetItemId(ui->comboBoxFont);
    if (id < 0) return;
    QFontDialog* dialog = new QFontDialog(Gui::GetFont(id), this);
    dialog->setModal(true);
    dialog->resize(dialog->width(), int(dialog->height() * 1.5));
    if (Prompt::ExecDialog(dialog) == QDialog::Accepted) SetFont(id, dialog->selectedFont());
    delete dialog;
}

// The font comes by value because a reset passes a reference into the font table, whose entry
// Gui::SetFont may erase.
void CFontBox::SetFont(int id, QFont font)
{
    if (id >= 0) Gui::SetFont(id, font, true);
    OnCurrentFontChanged();
    // The text is read back from the table, and simplified() turns "Courier,  10pt,  Bold" into
    // "Courier, 10pt, Bold".
    Action::Execute(Action::CMD_EditFont, QString::fromLatin1(Gui::GetFontInfo(id).name),
                    Util::Quote(Gui::GetFontText(id).simplified()));
}

void CFontBox::OnButtonResetFontClicked()
{
    const int id = CColorBox::GetItemId(ui->comboBoxFont);
    if (id < 0) {
        OnCurrentFontChanged();
        return;
    }
    // Dropping the override first makes GetFont return the default, so SetFont stores no new
    // override and just refreshes and runs the command.
    Gui::RemoveFont(unsigned(id));
    SetFont(id, Gui::GetFont(id));
}
