#include "gui/data/LocalsWindow.h"

#include "gui/framework/NameListModel.h"

CLocalsWindow::CLocalsWindow(QWidget* parent, Qt::WindowFlags flags)
    : CSymbolsWindow(parent, QStringLiteral("LocalsWindow"), flags)
{
    m_localSymbols = true;
    Gui::SetNoContentText(this);
    UpdateContent();
}

CLocalsWindow* CLocalsWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CLocalsWindow>(parent);
}

bool CLocalsWindow::IsEmpty()
{
    return CModelViewWindow::IsEmpty();
}
