#pragma once

#include "gui/framework/Dialog.h"

#include <QList>
#include <QString>

#include <memory>

class QComboBox;
class QTimer;
class Ui_TraceSettingsDialog;

// The dialog "Trace Configuration": trace through the parallel port (its width and a sampling
// delay per data line) or through SWO (its speed). OK writes the changed system variables with
// Edit.SysVar, sends the delays to the probe and remembers them. The caller runs Init,
// ConnectSignals, SetFromCurrent, LoadSettings and UpdateControls before showing it.
class CTraceSettingsDialog : public CDialog
{
    Q_OBJECT

public:
    explicit CTraceSettingsDialog(QWidget* parent = nullptr);
    ~CTraceSettingsDialog() override;

    void Init();
    void ConnectSignals();
    // The controls from the system variables; every delay at 0.00 ns, identical delays checked.
    void SetFromCurrent();
    void LoadSettings();
    void SaveSettings();
    // Edit.SysVar for each changed variable, then the delay command to the probe.
    void Apply();
    void UpdateControls();

    // The probe command for the delays (picoseconds) of the first data lines, one per line.
    static QString MakeDelayCommand(const QList<int>& delays);
    // The text of a delay item: nanoseconds with two decimals, "+" before positive values.
    static QString DelayText(int picoseconds);
    // The port width of the combo box, 1, 2 or 4.
    int GetPortWidth() const;

    std::unique_ptr<Ui_TraceSettingsDialog> ui;

public slots:
    void OnRadioButtonTraceSourceClicked();
    void OnRadioButtonTraceExceptionsClicked();
    void OnComboBoxTracePortWidthIndexChanged();
    void OnButtonOkClicked();
    void OnButtonApplyClicked();
    void OnButtonCancelClicked();
    void OnSpinBoxSWOSpeedValueChanged();
    void OnSpinBoxPCSamplingRateValueChanged();
    void OnCheckBoxIdenticalDelaysClicked();
    void OnComboBoxDelayValueChanged();
    void OnLayoutDelayTimerTimeout();
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int PreferredWidth() const;
    QList<QComboBox*> DelayBoxes() const;

    QTimer* m_layoutDelayTimer = nullptr;
};
