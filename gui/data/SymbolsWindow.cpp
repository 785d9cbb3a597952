#include "gui/data/SymbolsWindow.h"

#include "gui/framework/NameListModel.h"

CSymbolsWindow::CSymbolsWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags)
    : CModelViewWindow(parent, name, flags)
{
    m_names = Gui::SetupEmptyView(this, {QStringLiteral("Name"), QStringLiteral("Value"),
                                         QStringLiteral("Address"), QStringLiteral("Type")});
}

CSymbol* CSymbolsWindow::GetSymbol(ELF_SYM_HANDLE /*handle*/)
{
    return nullptr;
}
