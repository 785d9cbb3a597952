#include "gui/analysis/DisassemblyExportDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

CDisassemblyExportDialog::CDisassemblyExportDialog(QWidget* parent)
    : CFieldsDialog(parent, QStringLiteral("DisassemblyExportDialog"), QStringLiteral("Export Disassembly"))
{
    AddField(QStringLiteral("lineEditStart"), QStringLiteral("Start address:"));
    AddField(QStringLiteral("lineEditEnd"), QStringLiteral("End address:"));
    m_functions = new QComboBox(this);
    m_functions->setObjectName(QStringLiteral("comboBoxFunction"));
    if (auto* form = findChild<QFormLayout*>()) form->addRow(QStringLiteral("Function:"), m_functions);
}

void CDisassemblyExportDialog::SetAddressRange(U32 start, U32 end)
{
    findChild<QLineEdit*>(QStringLiteral("lineEditStart"))->setText(QString::asprintf("0x%X", start));
    findChild<QLineEdit*>(QStringLiteral("lineEditEnd"))->setText(QString::asprintf("0x%X", end));
}
