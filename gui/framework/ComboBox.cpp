/*
 * Lists a combo box's item texts and, when the index changes, caches that item's icon for the
 * frame.
 */
#include "gui/framework/ComboBox.h"

#include <QComboBox>

CComboBox::CComboBox(QComboBox* comboBox, QWidget* parent) : QFrame(parent), m_comboBox(comboBox) {}

QStringList CComboBox::GetItemTexts(const QComboBox* comboBox)
{
    QStringList texts;
    if (!comboBox) return texts;
    for (int i = 0; i < comboBox->count(); ++i)
        texts.append(comboBox->itemText(i));
    return texts;
}

void CComboBox::OnCurrentIndexChanged(int index)
{
    if (!m_comboBox) return;
    // Index -1, no current item, leaves a null pixmap.
    m_pixmap = m_comboBox->itemIcon(index).pixmap(16, QIcon::Normal, QIcon::Off);
    update();
}
