#pragma once

#include "gui/framework/ModelViewWindow.h"

class CNameListModel;
class CSymbol;

// The base of the global, local and watched data windows: a tree of symbol items.
class CSymbolsWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    CSymbolsWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = Qt::WindowFlags());

    // The item of the symbol; null when the window holds none.
    virtual CSymbol* GetSymbol(ELF_SYM_HANDLE handle);

protected:
    CNameListModel* m_names = nullptr;
};
