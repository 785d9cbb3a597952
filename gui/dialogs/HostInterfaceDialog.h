#pragma once

#include "app/Types.h"

#include <QDialog>
#include <QString>

#include <memory>

class Ui_HostInterfaceDialog;

// The dialog "Host Interface Settings": how the host reaches the probe, over USB (optionally by
// its serial number) or over TCP/IP by address. It reads and writes the HostInterface section of
// the probe settings text; the last serial number and address typed are remembered.
class CHostInterfaceDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CHostInterfaceDialog(QWidget* parent = nullptr);
    ~CHostInterfaceDialog() override;

    // Fills the controls from the HostInterface section of the settings text; a text without the
    // section reads as USB without serial number.
    void SetSettings(const QString& settings);
    // The HostInterface fragment of the controls, hidden ones included.
    QString GetSettings() const;
    // 1 after OK, else 0.
    int GetResult() const { return m_result; }
    bool IsValid() const;

    std::unique_ptr<Ui_HostInterfaceDialog> ui;

public slots:
    void OnTextBoxSerialNoEdited();
    void OnTextBoxHostNameEdited();
    void OnCheckboxUseSerialNoClicked();
    void OnRadioButtonHostIFClicked();
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Init();
    void ConnectSignals();
    void UpdateControls();
    void LoadHistory();
    void SaveHistory();

    I32 m_result = 0;
};
