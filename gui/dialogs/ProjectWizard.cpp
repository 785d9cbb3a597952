#include "gui/dialogs/ProjectWizard.h"

CProjectWizard::CProjectWizard(QWidget* parent)
    : CFieldsDialog(parent, QStringLiteral("ProjectWizard"), QStringLiteral("New Project Wizard"))
{
}
