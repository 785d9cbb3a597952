#pragma once

#include "app/Types.h"
#include "gui/framework/Dialog.h"

#include <QString>

#include <memory>

namespace Ui {
class DataGraphSettingsDialog;
}
class QShowEvent;

// "Data Graph Settings": the common sampling interval of the data graph. The interval shown and
// typed stands for the sampling frequency of the system variable VAR_HSS_SPEED (1,000,000 / Hz
// microseconds, the fastest choice "max" as 1 us); OK hands the choice on through Edit.SysVar, so
// the change is echoed like a typed command. GUI thread only.
class CDataGraphSettingsDialog : public CDialog
{
    Q_OBJECT

public:
    explicit CDataGraphSettingsDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CDataGraphSettingsDialog() override;

    // Runs modally through the prompter; true when accepted.
    bool Run();

    // The interval of a frequency in Hz as the combo box's items write it ("1 ms"); 0 ("max") is
    // "1 us".
    static QString FrequencyToIntervalText(U32 hertz);
    // The frequency choice of VAR_HSS_SPEED whose interval is the longest not above the given
    // one; false for 0 microseconds (no time).
    static bool IntervalToFrequency(U64 microseconds, U32* hertz);

    std::unique_ptr<Ui::DataGraphSettingsDialog> ui;

public slots:
    void showEvent(QShowEvent* event) override;
    void OnAccepted();
    void OnComboBoxSamplingIntervalTextChanged();

private:
    void FillComboBox();
};
