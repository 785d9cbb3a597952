#pragma once

#include "gui/data/SymbolsWindow.h"

// The Global Data window: the program's global variables.
class CGlobalsWindow : public CSymbolsWindow
{
    Q_OBJECT

public:
    explicit CGlobalsWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CGlobalsWindow* GetInstance(QWidget* parent = nullptr);

    // Fills the window from the program.
    virtual void Init();

signals:
    void Watch(const CSymbol& symbol);
};
