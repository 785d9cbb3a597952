#pragma once

#include "app/Types.h"
#include "gui/framework/FieldsDialog.h"

// The choice of the target device selection dialog.
struct DEVICE_SELECTION
{
    bool accepted = false;
    bool bigEndian = false;
    I32 coreIndex = 0;
    U32 deviceIndex = 0xFFFFFFFF; // none
    QString deviceName;           // empty when the user cancelled
};

// The target device selection dialog, "Target Device Settings".
class CDeviceSelectionDialog : public CFieldsDialog
{
    Q_OBJECT

public:
    explicit CDeviceSelectionDialog(QWidget* parent = nullptr);

    // Runs the dialog with the device name preselected; the choice.
    DEVICE_SELECTION Exec(bool bigEndian, const QString& deviceName);
};

// Runs the target device selection dialog modally. The selection text is the probe settings'
// device fragment (empty: none); it stays as it is. The name is empty when the user cancelled.
DEVICE_SELECTION ShowDeviceSelectionDialog(QString& selectionXml, bool bigEndian, const QString& deviceName);
