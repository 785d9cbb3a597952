#pragma once

#include "app/Types.h"
#include "gui/framework/Dialog.h"

#include <QFont>
#include <QList>

#include <memory>

namespace Ui {
class TerminalSettingsDialog;
}

// The terminal settings: the target's CPU clock and the SWO clock, each typed or chosen by the
// debugger ("Auto"), the suppression of control characters, and the SWO stimulus port mask,
// which has no control and lives in the settings store.
class CTerminalSettingsDialog : public CDialog
{
    Q_OBJECT

public:
    explicit CTerminalSettingsDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CTerminalSettingsDialog() override;

    // Runs the dialog modally through the prompter; true when it closed with OK.
    virtual bool Exec();

    std::unique_ptr<Ui::TerminalSettingsDialog> ui;

public slots:
    void SetFont(QFont font);
    // Selects (or appends) the clock and asks the device for the SWO clocks it allows.
    void SetCpuSpeed(U32 hz);
    // 0 when "Auto" is checked; else the typed speed, 0xFFFFFFFF when it is none.
    U32 GetCpuSpeed();
    void SetSWOSpeed(U32 hz);
    U32 GetSWOSpeed();
    void SetSWOPortMask(U32 mask) { m_swoPortMask = mask; }
    U32 GetSWOPortMask() { return m_swoPortMask; }
    void SetCompatibleSWOSpeeds(U32 cpuSpeed, QList<U32> speeds);
    void OnActionAutoSelectSWOSpeedTriggered();
    void OnActionAutoSelectCpuSpeedTriggered();
    void OnActionSuppressControlCharsTriggered();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void WidenButtons();

    U32 m_swoPortMask = 1;
};
