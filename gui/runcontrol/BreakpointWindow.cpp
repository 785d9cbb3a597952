#include "gui/runcontrol/BreakpointWindow.h"

#include "script/Action.h"

#include <QAction>

CBreakpointsDataModel::CBreakpointsDataModel(CModelViewWindow* window)
    : CNameListModel(window, {QStringLiteral("Location"), QStringLiteral("Address"), QStringLiteral("State"),
                              QStringLiteral("Type"), QStringLiteral("Condition"),
                              QStringLiteral("Skip Count"), QStringLiteral("Task Filter")})
{
    setObjectName(QStringLiteral("BreakpointsDataModel"));
}

CBreakpoint* CBreakpointsDataModel::FindItem(const QString& /*location*/)
{
    return nullptr;
}

bool CBreakpointsDataModel::HasDerivedBP(CBreakpointsDataModel* /*model*/, U32 /*address*/)
{
    return false;
}

CBreakpointWindow::CBreakpointWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("BreakpointWindow"), flags)
{
    m_breakpoints = new CBreakpointsDataModel(this);
    Gui::SetupListView(this, m_breakpoints);
    const struct
    {
        QAction** action;
        const char* name;
        const char* text;
        const char* slot;
    } actions[] = {
        {&actionBpSet, "actionBpSet", "Set Breakpoint", SLOT(OnActionBPSetTriggered())},
        {&actionBpClear, "actionBpClear", "Clear Breakpoint", SLOT(OnActionBPClearTriggered())},
        {&actionBpEnable, "actionBpEnable", "Enable Breakpoint", SLOT(OnActionBPEnableTriggered())},
        {&actionBpDisable, "actionBpDisable", "Disable Breakpoint", SLOT(OnActionBPDisableTriggered())},
        {&actionBpEditDialog, "actionBpEditDialog", "Edit Breakpoint...",
         SLOT(OnActionBPEditDialogTriggered())},
    };
    for (const auto& a : actions) {
        *a.action = new QAction(QString::fromLatin1(a.text), this);
        (*a.action)->setObjectName(QString::fromLatin1(a.name));
        Connect(*a.action, SIGNAL(triggered()), this, a.slot);
    }
    Action::LinkWindowActions(this);
}

CBreakpointWindow* CBreakpointWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CBreakpointWindow>(parent);
}

void CBreakpointWindow::ExecBPExtraActions(U32 /*address*/) {}

BP_STATES CBreakpointWindow::GetAddrBPState(U32 /*address*/)
{
    return BP_STATE_OFF;
}

BP_TYPES CBreakpointWindow::GetAddrBPType(U32 /*address*/)
{
    return BP_TYPE_ANY;
}

BP_STATES CBreakpointWindow::GetSrcLocBPState(const CSrcLoc& /*location*/)
{
    return BP_STATE_OFF;
}

BP_TYPES CBreakpointWindow::GetSrcLocBPType(const CSrcLoc& /*location*/)
{
    return BP_TYPE_ANY;
}

bool CBreakpointWindow::IsAddrBP(U32 /*address*/, BP_STATES /*state*/, BP_TYPES /*type*/)
{
    return false;
}

void CBreakpointWindow::SetAllBPsType(BP_TYPES /*type*/) {}
void CBreakpointWindow::SetSrcLocBP(const CSrcLoc& /*location*/, BP_STATES /*state*/, BP_TYPES /*type*/) {}
void CBreakpointWindow::ClearSrcLocBP(const CSrcLoc& /*location*/) {}
void CBreakpointWindow::SetAddrBP(U32 /*address*/, BP_STATES /*state*/, BP_TYPES /*type*/) {}
void CBreakpointWindow::SetSrcLocBPProperties(const CSrcLoc& /*location*/, const CBreakpoint& /*properties*/)
{
}
void CBreakpointWindow::SetAddrBPProperties(U32 /*address*/, const CBreakpoint& /*properties*/) {}

void CBreakpointWindow::UpdateActions()
{
    CModelViewWindow::UpdateActions();
}

void CBreakpointWindow::OnActionBPSetTriggered() {}
void CBreakpointWindow::OnActionBPClearTriggered() {}
void CBreakpointWindow::OnActionBPEnableTriggered() {}
void CBreakpointWindow::OnActionBPDisableTriggered() {}
void CBreakpointWindow::OnActionBPEditDialogTriggered() {}
void CBreakpointWindow::OnActionBPOpenDialogTriggered(QWidget* /*parent*/) {}

void CBreakpointWindow::OnSrcLocSelected(CSrcLoc /*location*/, int /*flags*/)
{
    m_hasSelection = true;
}

void CBreakpointWindow::OnInstrSelected(I64 /*address*/)
{
    m_hasSelection = true;
}
