#include "gui/dialogs/TarvoSettingsDialog.h"

CTarvoSettingsDialog::CTarvoSettingsDialog(QWidget* parent)
    : CFieldsDialog(parent, QStringLiteral("TarvoSettingsDialog"), QStringLiteral("Tarvo Settings"))
{
}

QString CTarvoSettingsDialog::GetSettingsXml()
{
    return QString();
}
