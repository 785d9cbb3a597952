#include "gui/analysis/DataGraphWindow.h"

#include "gui/framework/NameListModel.h"

CDataGraphWindow::CDataGraphWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("DataGraphWindow"), flags)
{
    // Window.Add and Window.Remove change the list.
    m_contentsModifiable = true;
    m_names =
        Gui::SetupEmptyView(this, {QStringLiteral("Expression"), QStringLiteral("Value"),
                                   QStringLiteral("Min"), QStringLiteral("Max"), QStringLiteral("Average")});
}

CDataGraphWindow* CDataGraphWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CDataGraphWindow>(parent);
}

void CDataGraphWindow::Add(QString expression)
{
    m_names->AddName(expression);
}

void CDataGraphWindow::Remove(QString expression)
{
    m_names->RemoveName(expression);
}

QStringList CDataGraphWindow::GetExpressions() const
{
    return m_names->GetNames();
}

void CDataGraphWindow::SetPreference(int id, int value)
{
    if (id == kPrefSamplingSpeed) m_samplingSpeed = value;
    CModelViewWindow::SetPreference(id, value);
}
