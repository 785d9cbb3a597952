#include "gui/analysis/TimelineWindow.h"

#include "gui/framework/NameListModel.h"

CTimelineWindow::CTimelineWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("TimelineWindow"), flags)
{
    Gui::SetNoContentText(this);
}

CTimelineWindow* CTimelineWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CTimelineWindow>(parent);
}

void CTimelineWindow::Init() {}

void CTimelineWindow::SelectInst(I64) {}
