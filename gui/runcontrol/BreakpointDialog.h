#pragma once

#include "gui/framework/Dialog.h"
#include "gui/runcontrol/Breakpoint.h"

#include <memory>

class QTimer;

namespace Ui {
class BreakpointDialog;
}

// "Breakpoint Properties": edits one code breakpoint record (permitted implementation, state,
// condition and trigger mode, skip count, task filter, extra actions). It changes no breakpoint
// itself: the caller fills it, runs it and applies the record it returns. The inputs of an
// accepted dialog are stored under "AppData/BreakpointDialog".
class CBreakpointDialog : public CDialog
{
    Q_OBJECT

public:
    explicit CBreakpointDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBreakpointDialog() override;

    void SetBreakpoint(const CBreakpoint& bp);
    // A new record from the controls: the given record's address and location, hit count 0 and
    // no previous condition value.
    CBreakpoint GetBreakpoint() const;
    // Shows or hides the extra-actions fields; hidden, the group keeps room for its title only.
    void SetExtraActionsVisible(bool visible);

    std::unique_ptr<Ui::BreakpointDialog> ui;

public slots:
    void OnCheckBoxExtraActionsStateChanged();
    void OnCheckBoxEnabledStateChanged();
    void OnSizeUpdateTimerTimeout();

public:
    void accept() override;
    QTimer* GetSizeUpdateTimer() const { return m_sizeUpdateTimer; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillTaskEntries();
    void FillTypeEntries();
    void SaveSettings();

    // Re-lays the dialog out after the extra-actions group was switched; single shot, 100 ms.
    QTimer* m_sizeUpdateTimer = nullptr;
    CBreakpoint m_bp;
};
