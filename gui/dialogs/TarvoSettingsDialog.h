#pragma once

#include "gui/framework/FieldsDialog.h"

// The probe settings dialog: host interface, target interface and target device.
class CTarvoSettingsDialog : public CFieldsDialog
{
    Q_OBJECT

public:
    explicit CTarvoSettingsDialog(QWidget* parent = nullptr);

    // The probe settings text after the user's changes; empty when there are none.
    virtual QString GetSettingsXml();
};
