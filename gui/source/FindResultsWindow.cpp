#include "gui/source/FindResultsWindow.h"

#include "gui/framework/NameListModel.h"

CFindResultsWindow::CFindResultsWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("FindResultsWindow"), flags)
{
    Gui::SetupEmptyView(this, {QStringLiteral("File"), QStringLiteral("Line"), QStringLiteral("Text")});
}
