#pragma once

#include "gui/framework/FieldsDialog.h"

// The trace settings dialog; it applies its settings itself when accepted.
class CTraceSettingsDialog : public CFieldsDialog
{
    Q_OBJECT

public:
    explicit CTraceSettingsDialog(QWidget* parent = nullptr);
};
