#include "gui/source/DisassemblyWindow.h"

#include "gui/framework/NameListModel.h"

CDisassemblyWindow::CDisassemblyWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("DisassemblyWindow"), flags)
{
    Gui::SetNoContentText(this);
}
