#include "gui/source/SourceFilesWindow.h"

#include "gui/framework/NameListModel.h"

CSourceFilesWindow::CSourceFilesWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("SourceFilesWindow"), flags)
{
    Gui::SetupEmptyView(this, {QStringLiteral("File"), QStringLiteral("#Insts"), QStringLiteral("Address"),
                               QStringLiteral("Size"), QStringLiteral("Status"), QStringLiteral("Path")});
}
