#include "gui/analysis/DataGraphSettingsDialog.h"

CDataGraphSettingsDialog::CDataGraphSettingsDialog(QWidget* parent)
    : CFieldsDialog(parent, QStringLiteral("DataGraphSettingsDialog"), QStringLiteral("Data Graph Settings"))
{
}
