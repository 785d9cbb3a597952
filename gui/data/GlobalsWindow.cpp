#include "gui/data/GlobalsWindow.h"

#include "gui/framework/NameListModel.h"

CGlobalsWindow::CGlobalsWindow(QWidget* parent, Qt::WindowFlags flags)
    : CSymbolsWindow(parent, QStringLiteral("GlobalsWindow"), flags)
{
}

CGlobalsWindow* CGlobalsWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CGlobalsWindow>(parent);
}

void CGlobalsWindow::Init() {}
