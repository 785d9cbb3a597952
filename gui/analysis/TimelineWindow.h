#pragma once

#include "gui/framework/Window.h"

// The Timeline window: the call frames of the traced instructions over time.
class CTimelineWindow : public CWindow
{
    Q_OBJECT

public:
    explicit CTimelineWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CTimelineWindow* GetInstance(QWidget* parent = nullptr);

    bool IsEmpty() override { return true; }
    virtual void Init();
    // Shows the trace position (a trace index; negative: the current PC).
    virtual void SelectInst(I64 index);
};
