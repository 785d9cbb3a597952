#pragma once

#include "device/DeviceEventListener.h"
#include "gui/framework/Dialog.h"

#include <QString>
#include <QStringList>

#include <memory>

class Ui_ProjectWizard;

// The dialog "New Project Wizard": the target device with an optional peripheral description
// file, the connection and an optional data file on three pages. Finishing asks the device thread
// for the device's core and hands the new project's command lines over with Finished. The last
// answers are kept in the settings store.
class CProjectWizard : public CDialog, public CDeviceEventListener
{
    Q_OBJECT

public:
    explicit CProjectWizard(QWidget* parent = nullptr);
    ~CProjectWizard() override;

    // The example address the host option takes when "IP" is chosen.
    static QString GetExampleIpAddress();

    void OnDeviceGetDeviceInfoDone(const char* name, char* coreName) override;
    void OnDeviceGetDeviceInfoFailed(const char* name) override;

    // True between Finish and the device's answer to it.
    bool IsWaitingForDevice() const { return !m_pendingDevice.isEmpty(); }

    std::unique_ptr<Ui_ProjectWizard> ui;

signals:
    void Finished(QStringList& commandLines);

public slots:
    void ValidatePageTargetSettings();
    void ValidatePageConnectionSettings();
    void ValidatePageDataFile();
    void finish(const char* deviceName, const char* coreName);
    // True when every value fits in a project script line; otherwise says which does not.
    bool CheckWritableValues();
    void accept() override;
    void reject() override;
    void OnCurrentPageChanged(int index);
    void OnButtonSelectDevicePressed();
    void OnButtonSelectDataFilePressed();
    void OnButtonSelectPeripheralsPressed();
    void OnComboBoxHostInterfaceItemChanged();
    void OnButtonNextPressed();
    void OnButtonBackPressed();
    void OnButtonFinishPressed();
    void OnButtonCancelPressed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* NextButton() const;
    QPushButton* BackButton() const;
    void LoadSettings();
    void SaveSettings();
    QString ChooseFile(const QString& start, const QString& filter);

    // The device name of the answer the wizard waits for; empty when it waits for none.
    QString m_pendingDevice;
};
