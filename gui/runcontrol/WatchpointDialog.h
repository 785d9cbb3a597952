#pragma once

#include "app/Watchpoint.h"
#include "gui/framework/Dialog.h"

#include <memory>

namespace Ui {
class WatchpointDialog;
}

// The dialog that enters one data breakpoint: a location (an expression whose address is taken,
// or a manual address and mask), the access type and size, and an optional value condition.
// Everything typed is hexadecimal. OK is enabled only while the input makes a valid record. The
// last input is remembered under "AppData/DataBreakpointDialog", also when cancelled.
class CWatchpointDialog : public CDialog
{
    Q_OBJECT

public:
    explicit CWatchpointDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWatchpointDialog() override;

    // The fields as a record; the default record (state BP_STATE_UNKNOWN) when any shown field
    // is not valid.
    CWatchpoint GetWatchpoint();
    void SetAddress(U32 address);
    void SetExpression(const QString& text);
    // Size and address of the object the expression names: 0, or -1 when it names nothing with
    // a memory address.
    int ResolveExpression(U32* size, U32* address);
    void UpdateControls();
    // UpdateControls, then the height follows the frames shown.
    void AdjustSize();

    std::unique_ptr<Ui::WatchpointDialog> ui;
    int editMode = 0;

public slots:
    void OnRadioGroupSelectionChanged();
    void OnCheckboxIgnoreValueClicked();
    void OnComboBoxExpressionTextChanged();
    void OnInputFieldTextChanged();

private:
    void LoadSettings();
    void SaveSettings();
};
