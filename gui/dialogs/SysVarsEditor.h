#pragma once

#include "gui/framework/FieldsDialog.h"

// The system variables editor.
class CSysVarsEditor : public CFieldsDialog
{
    Q_OBJECT

public:
    explicit CSysVarsEditor(QWidget* parent = nullptr);
};
