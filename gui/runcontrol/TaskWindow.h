#pragma once

#include "gui/runcontrol/PluginWindow.h"

// Plugin window 0, "Tasks": one row per task of the target's RTOS, the running task's first cell
// marked with an icon by the plugin. Selecting another task's row makes the registers the RTOS
// saved for it the debugger's execution state, so the other windows show that task; selecting the
// running task's row gives the CPU's own registers back. GUI thread only.
class CTaskWindow : public CPluginWindow
{
    Q_OBJECT

public:
    explicit CTaskWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The first row whose first cell has an icon; -1 when none.
    int GetActiveTaskRow() const override;
    // The row the user selected last; -1 for none.
    int GetSelectedRow() const override { return m_selectedRow; }

    // The window colours its rows itself: the framework marks no current row.
    bool IsCurrentRow(const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void OnSelectionChanged(QModelIndex current, QModelIndex previous) override;
    // A halt or a step forgets the selection, so the next one starts from the CPU's state; the
    // plugin host refills the table after a halt.
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceStepped(U32 pc) override;
    // The tasks change while the target runs: the table empties until the next halt.
    void OnDeviceResumeDone(RESUME_MODES mode) override;

private:
    // Selected and running: the PC row's colour; selected only: the call site's; others: the base.
    void ColorRows();
    // Schedules the execution state of the row's task: the plugin's saved registers for a task
    // that is not running, the CPU's own for the running one.
    void SelectTask(int row);

    int m_selectedRow = -1;
    bool m_focusingView = false;
};
