#include "gui/dialogs/TraceSettingsDialog.h"

CTraceSettingsDialog::CTraceSettingsDialog(QWidget* parent)
    : CFieldsDialog(parent, QStringLiteral("TraceSettingsDialog"), QStringLiteral("Trace Settings"))
{
}
