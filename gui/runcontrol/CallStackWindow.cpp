#include "gui/runcontrol/CallStackWindow.h"

#include "gui/framework/NameListModel.h"

CCallStackWindow::CCallStackWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("CallStackWindow"), flags)
{
    Gui::SetupEmptyView(this,
                        {QStringLiteral("Function"), QStringLiteral("Stack Frame"), QStringLiteral("Source"),
                         QStringLiteral("PC"), QStringLiteral("Return Address")});
}

CCallStackWindow* CCallStackWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CCallStackWindow>(parent);
}
