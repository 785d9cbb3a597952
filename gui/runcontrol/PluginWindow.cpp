#include "gui/runcontrol/PluginWindow.h"

#include "gui/framework/NameListModel.h"
#include "script/Plugin.h"

CPluginWindow::CPluginWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags)
    : CModelViewWindow(parent, name, flags)
{
    Gui::SetupEmptyView(this, {});
}

QString CPluginWindow::GetDefaultWindowName(int id)
{
    return Plugin::GetDefaultWindowName(id);
}

int CPluginWindow::GetPluginWindowId()
{
    return m_pluginWindowId;
}

void CPluginWindow::SetPluginWindowId(int id)
{
    m_pluginWindowId = id;
    setWindowTitle(GetDefaultWindowName(id));
}

QString CPluginWindow::GetName()
{
    return GetDefaultWindowName(m_pluginWindowId);
}

U32 CPluginWindow::GetWindowId() const
{
    return U32(m_pluginWindowId);
}

U32 CPluginWindow::GetListViewId() const
{
    return Plugin::FoldListViewId(GetView());
}

int CPluginWindow::GetRowCount() const
{
    return 0;
}

int CPluginWindow::GetColumnCount() const
{
    return 0;
}

QString CPluginWindow::GetItemText(int /*row*/, int /*column*/) const
{
    return QString();
}

int CPluginWindow::FindItem(const QString& /*text*/) const
{
    return -1;
}

void CPluginWindow::Invoke(const QString& /*command*/, const QVariant& /*arg1*/, const QVariant& /*arg2*/,
                           const QVariant& /*arg3*/)
{
}

void CPluginWindow::Clear()
{
    CModelViewWindow::Clear();
}
