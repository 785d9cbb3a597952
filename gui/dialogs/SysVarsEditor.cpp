#include "gui/dialogs/SysVarsEditor.h"

CSysVarsEditor::CSysVarsEditor(QWidget* parent)
    : CFieldsDialog(parent, QStringLiteral("SysVarsEditor"), QStringLiteral("System Variables"))
{
}
