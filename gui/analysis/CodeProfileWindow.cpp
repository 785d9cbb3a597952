#include "gui/analysis/CodeProfileWindow.h"

#include "gui/analysis/Profile.h"

CCodeProfileDataModel::CCodeProfileDataModel(CModelViewWindow* window)
    : CNameListModel(window, {QStringLiteral("Name"), QStringLiteral("Coverage"), QStringLiteral("Load"),
                              QStringLiteral("Exec Count"), QStringLiteral("Instructions")})
{
    setObjectName(QStringLiteral("CodeProfileDataModel"));
}

void CCodeProfileDataModel::SetAddrRanges(U32 key, const QList<CAddrRange>& ranges)
{
    m_ranges.insert(key, ranges);
}

void CCodeProfileDataModel::Rebuild() {}

CCodeProfileWindow::CCodeProfileWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("CodeProfileWindow"), flags)
{
    m_profile = new CCodeProfileDataModel(this);
    Gui::SetupListView(this, m_profile);
}

CCodeProfileWindow* CCodeProfileWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CCodeProfileWindow>(parent);
}

void CCodeProfileWindow::Init() {}

void CCodeProfileWindow::ClearData()
{
    Profile::ResetCounts();
}

void CCodeProfileWindow::StartReadTimer(int /*milliseconds*/) {}
void CCodeProfileWindow::RemoveAllFilters() {}

void CCodeProfileWindow::ResetExecCounters()
{
    Profile::ResetCounts();
}
