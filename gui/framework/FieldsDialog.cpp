/*
 * Builds a form whose text fields are told apart by object name alone: AddField puts the name on
 * the edit, and GetField searches the dialog's children for it, usually once Run has returned
 * true.
 */
#include "gui/framework/FieldsDialog.h"

#include "gui/framework/Prompter.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

CFieldsDialog::CFieldsDialog(QWidget* parent, const QString& objectName, const QString& title)
    : CDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    m_form = new QFormLayout();
    layout->addLayout(m_form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    EqualizeButtonWidths(buttons);
}

QLineEdit* CFieldsDialog::AddField(const QString& objectName, const QString& label, const QString& text)
{
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(objectName);
    m_form->addRow(label, edit);
    return edit;
}

QString CFieldsDialog::GetField(const QString& objectName) const
{
    const QLineEdit* edit = findChild<QLineEdit*>(objectName);
    // A missing field and a blank one both give an empty string, so the caller cannot tell them
    // apart; "  a b " comes back as "a b".
    return edit ? edit->text().trimmed() : QString();
}

bool CFieldsDialog::Run()
{
    return Prompt::ExecDialog(this) == QDialog::Accepted;
}
