#include "gui/data/GenericMemoryDialog.h"

#include "app/NumberText.h"

#include <QLineEdit>

CGenericMemoryDialog::CGenericMemoryDialog(QWidget* parent)
    : CFieldsDialog(parent, QStringLiteral("GenericMemoryDialog"), QStringLiteral("Load Memory"))
{
    AddField(QStringLiteral("lineEditFile"), QStringLiteral("File:"));
    AddField(QStringLiteral("lineEditAddress"), QStringLiteral("Address:"));
}

bool CGenericMemoryDialog::ExecLoad(const QString& file)
{
    setWindowModality(Qt::WindowModal);
    findChild<QLineEdit*>(QStringLiteral("lineEditFile"))->setText(file);
    m_file.clear();
    m_address = 0;
    if (!Run()) return false;
    // The address is hexadecimal, with or without its prefix.
    const QString text = GetField(QStringLiteral("lineEditAddress"));
    U64 address = 0;
    const QString chosen = GetField(QStringLiteral("lineEditFile"));
    if (chosen.isEmpty() || !Util::ReadUnsigned(text, 0xFFFFFFFFull, &address, 16)) return false;
    m_file = chosen;
    m_address = U32(address);
    return true;
}
