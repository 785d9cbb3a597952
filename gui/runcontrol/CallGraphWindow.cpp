#include "gui/runcontrol/CallGraphWindow.h"

#include "gui/framework/NameListModel.h"

CCallGraphWindow::CCallGraphWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("CallGraphWindow"), flags)
{
    Gui::SetupEmptyView(this,
                        {QStringLiteral("Function"), QStringLiteral("Stack"), QStringLiteral("Total Stack"),
                         QStringLiteral("Code"), QStringLiteral("Total Code"), QStringLiteral("Depth"),
                         QStringLiteral("Called From")});
}

CCallGraphWindow* CCallGraphWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CCallGraphWindow>(parent);
}

void CCallGraphWindow::ShowFunction(const QString& /*name*/) {}
