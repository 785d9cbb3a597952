#pragma once

#include "gui/data/SymbolsWindow.h"

// The Local Data window: the local variables of the selected call frame. For now it lists nothing.
class CLocalsWindow : public CSymbolsWindow
{
    Q_OBJECT

public:
    explicit CLocalsWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CLocalsWindow* GetInstance(QWidget* parent = nullptr);

    // Empty without rows, connected or not.
    bool IsEmpty() override;
};
