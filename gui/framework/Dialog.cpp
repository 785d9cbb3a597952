/*
 * Keeps Escape apart from a button's answer through a second result, and evens out button widths.
 */
#include "gui/framework/Dialog.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>

CDialog::CDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

int CDialog::GetResult()
{
    return m_ownResult != -1 ? m_ownResult : result();
}

void CDialog::EqualizeButtonWidths(QDialogButtonBox* box)
{
    if (!box) return;
    // Size hints of 60, 75 and 80 give all three buttons a minimum of 80.
    int width = 0;
    for (const QAbstractButton* button : box->buttons())
        width = std::max(width, button->sizeHint().width());
    for (QAbstractButton* button : box->buttons())
        button->setMinimumWidth(width);
}

void CDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Set before close(), so handlers run by the closing already get 2 from GetResult().
        m_ownResult = 2;
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

QDialogButtonBox* FindDialogButtonBox(QWidget* widget)
{
    return widget ? widget->findChild<QDialogButtonBox*>(QString(), Qt::FindChildrenRecursively) : nullptr;
}
