#pragma once

#include "gui/framework/Window.h"

// The disassembly window: the program's instructions around the PC.
class CDisassemblyWindow : public CWindow
{
    Q_OBJECT

public:
    explicit CDisassemblyWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    bool IsEmpty() override { return true; }
};
