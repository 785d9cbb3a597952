#pragma once

#include "gui/framework/ModelViewWindow.h"

// The Instruction Trace window: the instructions the target executed, newest last.
class CInstrTraceWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CInstrTraceWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CInstrTraceWindow* GetInstance(QWidget* parent = nullptr);

    // The process-wide flag that a code window shows a traced instruction, not the PC.
    static bool IsBacktrace();
    static void SetBacktrace(bool on);

    // Flushes the device's trace buffer and forgets the traced instructions.
    virtual void ClearData();
    virtual void AddFirstDataChunk();
    // Selects the traced instruction at the row; -1 empties the selection.
    virtual void SelectItem(int row);
    // The address of the selected instruction; -1 when none is selected.
    virtual I64 GetSelectedInstrAddr();
    bool HasTraceSelection() const { return m_hasSelection; }
    bool IsBacktraceMode() const { return IsBacktrace(); }

private:
    bool m_hasSelection = false;
};
