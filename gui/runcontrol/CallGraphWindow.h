#pragma once

#include "gui/framework/ModelViewWindow.h"

// The Call Graph window: the program's static call tree with stack usage.
class CCallGraphWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CCallGraphWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CCallGraphWindow* GetInstance(QWidget* parent = nullptr);

    // Shows the call tree of the function of that name.
    virtual void ShowFunction(const QString& name);
};
