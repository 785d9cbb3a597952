#pragma once

#include "gui/framework/FieldsDialog.h"

// The data graph settings; it applies them itself when accepted.
class CDataGraphSettingsDialog : public CFieldsDialog
{
    Q_OBJECT

public:
    explicit CDataGraphSettingsDialog(QWidget* parent = nullptr);
};
