#pragma once

#include "app/Types.h"
#include "gui/framework/FieldsDialog.h"

// The terminal settings: the CPU clock and the SWO clock.
class CTerminalSettingsDialog : public CFieldsDialog
{
    Q_OBJECT

public:
    explicit CTerminalSettingsDialog(QWidget* parent = nullptr);

    // Runs the dialog; true when accepted with two valid speeds.
    virtual bool Exec();
    // The chosen speeds in Hz after an accepted run; 0 before.
    U32 GetSWOSpeed() const { return m_swoSpeed; }
    U32 GetCpuSpeed() const { return m_cpuSpeed; }

private:
    U32 m_swoSpeed = 0;
    U32 m_cpuSpeed = 0;
};
