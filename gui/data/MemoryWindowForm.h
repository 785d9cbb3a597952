#pragma once

#include "ui_MemoryWindow.h"

class QAction;

// The memory window's form: its widgets, made when the window is first shown, and its actions,
// made with the window (commands, shortcuts and menus reach them while it is hidden).
struct MemoryWindowForm : Ui::MemoryWindow
{
    QAction* actionMemoryView1ByteItems = nullptr;
    QAction* actionMemoryView2ByteItems = nullptr;
    QAction* actionMemoryView4ByteItems = nullptr;
    QAction* actionMemoryAccess1ByteItems = nullptr;
    QAction* actionMemoryAccess2ByteItems = nullptr;
    QAction* actionMemoryAccess4ByteItems = nullptr;
    QAction* actionMemoryFill = nullptr;
    QAction* actionMemoryLoad = nullptr;
    QAction* actionMemorySave = nullptr;
    QAction* actionMemoryViewAddress = nullptr;
    QAction* actionMemoryAutoRefresh = nullptr;
    QAction* actionMemoryShowToolbar = nullptr;
};
