#pragma once

#include "gui/framework/ModelViewWindow.h"

// The Call Stack window: the call frames of the halted program.
class CCallStackWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CCallStackWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CCallStackWindow* GetInstance(QWidget* parent = nullptr);

signals:
    void CallStackChanged();
};
