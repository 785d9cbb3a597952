#pragma once

#include "elf/ElfWrap.h"
#include "gui/data/SymbolsWindow.h"

// The Global Data window: every global variable of the program, each address once. It also finds
// the globals that a function names in its source text, for the local data window. One instance
// for the process. GUI thread only.
class CGlobalsWindow : public CSymbolsWindow
{
    Q_OBJECT

public:
    explicit CGlobalsWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CGlobalsWindow* GetInstance(QWidget* parent = nullptr);

    void ConnectSignals() override;

public slots:
    // Fills the window from the program's global variables.
    virtual void Init();
    // The globals of the function's own source file that its source text names.
    virtual QSymHandles GetGlobalVars(ELF_SYM_HANDLE function);
    void OnContextMenuRequested(QPoint point) override;
};
