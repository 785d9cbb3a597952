#include "gui/source/SourceWindow.h"

#include "gui/framework/NameListModel.h"

CSourceWindow::CSourceWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("SourceWindow"), flags)
{
    Gui::SetNoContentText(this);
}
