#include "gui/runcontrol/TaskWindow.h"

CTaskWindow::CTaskWindow(QWidget* parent, Qt::WindowFlags flags)
    : CPluginWindow(parent, QStringLiteral("TaskWindow"), flags)
{
    SetPluginWindowId(0);
}
