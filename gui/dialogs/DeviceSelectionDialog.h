#pragma once

#include "app/Types.h"

#include <QDialog>
#include <QModelIndex>
#include <QPoint>
#include <QString>

#include <memory>

class CDeviceDataModel;
class CDeviceDataProxyModel;
class Ui_DeviceSelectionDialog;

// The choice of the target device selection dialog.
struct DEVICE_SELECTION
{
    bool accepted = false;
    bool bigEndian = false;
    I32 coreIndex = 0;
    U32 deviceIndex = 0xFFFFFFFF; // none
    QString deviceName;           // empty when none was chosen
};

// The target device selection dialog, "Target Device Settings": the devices of the probe library's
// database in a table with a row of filters on top, the endianness and the core index. A device is
// chosen by a click or by moving the current cell with the keys; the choice shows only through
// the model's colours.
class CDeviceSelectionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CDeviceSelectionDialog(QWidget* parent = nullptr);
    ~CDeviceSelectionDialog() override;

    CDeviceDataModel* GetModel() const { return m_model; }
    // Hands the model the accepted families and cores and the database's devices, which loads
    // every device once.
    void OfferDatabaseDevices();
    CDeviceDataProxyModel* GetProxyModel() const { return m_proxy; }

    // The device's TargetDevice fragment: five lines joined by line feeds, the name unescaped in
    // double quotes.
    QString GetSelectionXml() const;
    // Reads DeviceName, CoreIndex and Endian from a settings text and selects them.
    void SetSelectionXml(const QString& xml);
    // Selects the device (-1: none), shows its name and makes its row current.
    void SelectDevice(int device);
    void SelectDeviceByName(const QString& name);
    // Brings the device's row to the middle of the view; nothing when it has no row.
    void ScrollToDevice(int device);
    void SetFont(const QFont& font);
    DEVICE_SELECTION GetResult() const { return m_result; }

    std::unique_ptr<Ui_DeviceSelectionDialog> ui;

public slots:
    void OnButtonAcceptClicked();
    void OnButtonRejectClicked();
    void OnTableClicked(QPoint pos, int button);
    void OnTableDoubleClicked(QPoint pos, int button);
    void OnTableSelectionChanged(QModelIndex current, QModelIndex previous);
    void OnLabelSelectedDeviceClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ConnectSignals();
    // Selects the device of a row of the view; the filter row leaves the selection alone.
    void SelectRow(const QModelIndex& viewIndex);

    // Set by a press that moves the current cell, so the move it causes is not taken twice.
    bool m_mouseFlag = false;
    CDeviceDataProxyModel* m_proxy = nullptr;
    CDeviceDataModel* m_model = nullptr;
    DEVICE_SELECTION m_result;
};

// Runs the target device selection dialog modally over the database's devices whose core is
// offered. A non-empty selection text (the probe settings, or a TargetDevice fragment) preselects
// its device, core and endianness and, when accepted, is replaced by the new fragment; an empty
// one stays empty and the endianness default applies. A device name preselects over the text.
DEVICE_SELECTION ShowDeviceSelectionDialog(QString& selectionXml, bool bigEndian, const QString& deviceName);
