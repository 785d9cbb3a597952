#include "gui/source/FunctionsWindow.h"

#include "gui/framework/NameListModel.h"

CFunctionsWindow::CFunctionsWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("FunctionsWindow"), flags)
{
    Gui::SetupEmptyView(this, {QStringLiteral("Name"), QStringLiteral("Address"), QStringLiteral("Size"),
                               QStringLiteral("#Insts"), QStringLiteral("Source")});
}
