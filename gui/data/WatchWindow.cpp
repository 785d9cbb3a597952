#include "gui/data/WatchWindow.h"

#include "gui/framework/NameListModel.h"

CWatchWindow::CWatchWindow(QWidget* parent, Qt::WindowFlags flags)
    : CSymbolsWindow(parent, QStringLiteral("WatchWindow"), flags)
{
    // Window.Add and Window.Remove change the list.
    m_contentsModifiable = true;
    // The list of names stands in for the evaluated items.
    m_names = Gui::SetupEmptyView(this, {QStringLiteral("Name"), QStringLiteral("Value"),
                                         QStringLiteral("Address"), QStringLiteral("Type")});
}

CWatchWindow* CWatchWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CWatchWindow>(parent);
}

void CWatchWindow::Add(QString expression)
{
    m_names->AddName(expression);
}

void CWatchWindow::Remove(QString expression)
{
    m_names->RemoveName(expression);
}

QStringList CWatchWindow::GetExpressions() const
{
    return m_names->GetNames();
}

bool CWatchWindow::IsEmpty()
{
    return CModelViewWindow::IsEmpty();
}

void CWatchWindow::AddSymbol(const CSymbol& /*symbol*/) {}
