#pragma once

#include "gui/runcontrol/PluginWindow.h"

// Plugin window 0: the task list of the RTOS.
class CTaskWindow : public CPluginWindow
{
    Q_OBJECT

public:
    explicit CTaskWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};
