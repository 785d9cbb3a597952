#pragma once

#include "gui/framework/ModelViewWindow.h"

// The functions window: the program's functions with their addresses and sizes.
class CFunctionsWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CFunctionsWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};
