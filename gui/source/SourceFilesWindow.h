#pragma once

#include "gui/framework/ModelViewWindow.h"

// The source files window: the program's source files with their sizes and states.
class CSourceFilesWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CSourceFilesWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};
