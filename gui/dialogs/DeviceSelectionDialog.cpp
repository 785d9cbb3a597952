#include "gui/dialogs/DeviceSelectionDialog.h"

#include "gui/framework/Look.h"

#include <QLineEdit>

CDeviceSelectionDialog::CDeviceSelectionDialog(QWidget* parent)
    : CFieldsDialog(parent, QStringLiteral("DeviceSelectionDialog"), QStringLiteral("Target Device Settings"))
{
    AddField(QStringLiteral("lineEditDevice"), QStringLiteral("Device:"));
}

DEVICE_SELECTION CDeviceSelectionDialog::Exec(bool bigEndian, const QString& deviceName)
{
    findChild<QLineEdit*>(QStringLiteral("lineEditDevice"))->setText(deviceName);
    DEVICE_SELECTION selection;
    selection.bigEndian = bigEndian;
    if (!Run()) return selection;
    selection.deviceName = GetField(QStringLiteral("lineEditDevice"));
    selection.accepted = !selection.deviceName.isEmpty();
    return selection;
}

DEVICE_SELECTION ShowDeviceSelectionDialog(QString& /*selectionXml*/, bool bigEndian,
                                           const QString& deviceName)
{
    CDeviceSelectionDialog dialog(Gui::GetMainWindow());
    return dialog.Exec(bigEndian, deviceName);
}
