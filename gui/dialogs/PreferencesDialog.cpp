#include "gui/dialogs/PreferencesDialog.h"

CPreferencesDialog::CPreferencesDialog(QWidget* parent)
    : CFieldsDialog(parent, QStringLiteral("PreferencesDialog"), QStringLiteral("Preferences"))
{
}
