#pragma once

#include "app/Types.h"

#include <QDialog>
#include <QString>

#include <memory>

class Ui_TargetInterfaceDialog;

// The dialog "Target Interface Settings": JTAG or SWD, the interface speed (auto, adaptive or a
// fixed frequency of the speed variable's choices) and, for a JTAG scan chain of several devices,
// the target's position and the instruction-register bits before it. It reads and writes the
// TargetInterface section of the probe settings text.
class CTargetInterfaceDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CTargetInterfaceDialog(QWidget* parent = nullptr);
    ~CTargetInterfaceDialog() override;

    // Fills the controls from the TargetInterface section; values that match no item take the
    // first item (interface, position) or 1 MHz (speed).
    void SetSettings(const QString& settings);
    // The TargetInterface fragment of the controls, disabled ones included.
    QString GetSettings() const;
    // 1 after OK, else 0.
    int GetResult() const { return m_result; }

    std::unique_ptr<Ui_TargetInterfaceDialog> ui;

public slots:
    void OnComboBoxDRPreItemChanged();
    void OnTextBoxIRPreEdited();
    void OnRadioButtonSpeedClicked();
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Init();
    void ConnectSignals();
    void UpdateControls();
    void FillSpeedList();

    I32 m_result = 0;
};
