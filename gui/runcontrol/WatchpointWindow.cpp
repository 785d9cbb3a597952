#include "gui/runcontrol/WatchpointWindow.h"

#include "gui/framework/NameListModel.h"

CWatchpointWindow::CWatchpointWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("WatchpointWindow"), flags)
{
    Gui::SetupEmptyView(this, {QStringLiteral("Address"), QStringLiteral("Access"), QStringLiteral("Size"),
                               QStringLiteral("Value"), QStringLiteral("State")});
}

CWatchpointWindow* CWatchpointWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CWatchpointWindow>(parent);
}

QWatchpoints CWatchpointWindow::FindMatchingWatchpoints(const QStringList& /*args*/)
{
    return QWatchpoints();
}

int CWatchpointWindow::SetWatchpointsOnDevice(const QWatchpoints& /*watchpoints*/)
{
    return -1;
}

int CWatchpointWindow::ClearWatchpointsOnDevice(const QWatchpoints& /*watchpoints*/)
{
    return -1;
}

void CWatchpointWindow::OnActionWpOpenDialogTriggered() {}
