#pragma once

#include "app/Types.h"
#include "gui/framework/Dialog.h"

#include <QString>

#include <memory>

class Ui_TarvoSettingsDialog;

// The dialog "Tarvo Settings": the probe's identity while connected and one summary each of the
// target device, the target interface and the host interface, each edited by its own dialog. It
// works on a copy of the device's probe settings text; the caller hands the result on.
class CTarvoSettingsDialog : public CDialog
{
    Q_OBJECT

public:
    explicit CTarvoSettingsDialog(QWidget* parent = nullptr);
    ~CTarvoSettingsDialog() override;

    // The edited copy of the probe settings text.
    QString GetSettingsXml() const;
    // Replaces the copy (and refreshes the summaries).
    void SetSettingsXml(const QString& settings);
    // 1 after OK, 0 after Cancel or any other way of closing.
    int GetResult() override;

    // Puts the fragment in place of its section: from the first occurrence of its first 14
    // characters to the last occurrence of its last 14. 0 when replaced; -1 with the text left as
    // it is when the head is missing, or the tail is missing or lies before the head.
    int ReplaceXmlSection(const QString& fragment);

    QString GetHostInterfaceSummary() const;
    QString GetTargetInterfaceSummary() const;
    QString GetTargetDeviceSummary() const;
    void UpdateSummaries();
    bool IsComplete() const;

    std::unique_ptr<Ui_TarvoSettingsDialog> ui;

public slots:
    void OnButtonSelectDeviceClicked();
    void OnButtonSelectHostInterfaceClicked();
    void OnButtonSelectTargetInterfaceClicked();
    void OnButtonAcceptClicked();
    void OnButtonRejectClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Init();
    void ConnectSignals();

    I32 m_accepted = 0;
    QString m_settings;
};
