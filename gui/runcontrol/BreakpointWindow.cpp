#include "gui/runcontrol/BreakpointWindow.h"

#include "elf/ElfWrap.h"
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
    const bool exists = !m_currentLoc.IsNull() || m_currentAddress >= 0;
    const BP_STATES s = !m_currentLoc.IsNull()  ? GetSrcLocBPState(m_currentLoc)
                        : m_currentAddress >= 0 ? GetAddrBPState(U32(m_currentAddress))
                                                : BP_STATE_OFF;
    const bool derived = m_currentLoc.IsNull() && m_currentAddress >= 0 && s != BP_STATE_OFF &&
                         CBreakpointsDataModel::HasDerivedBP(m_breakpoints, U32(m_currentAddress));
    const struct
    {
        QAction* action;
        bool on;
    } rows[] = {
        {actionBpSet, exists && !derived && s == BP_STATE_OFF},
        {actionBpClear, exists && !derived && s != BP_STATE_OFF},
        {actionBpEnable, exists && (s == BP_STATE_DISABLED || s == BP_STATE_UNKNOWN)},
        {actionBpDisable, exists && (s == BP_STATE_ON || s == BP_STATE_UNKNOWN)},
        {actionBpEditDialog, exists && s != BP_STATE_OFF},
    };
    for (const auto& row : rows) {
        const int id = Action::GetIdByQAction(row.action);
        QAction* linked = id >= 0 ? Action::GetQAction(id) : row.action;
        for (QAction* action : {row.action, linked}) {
            if (action == nullptr) continue;
            action->setVisible(row.on);
            Action::SetEnabled(action, row.on);
        }
    }
}

QString CBreakpointWindow::GetCurrentLocationText() const
{
    if (!m_currentLoc.IsNull()) return m_currentLoc.ToString();
    if (m_currentAddress >= 0)
        return QStringLiteral("0x") +
               QString::number(U32(m_currentAddress), 16).toUpper().rightJustified(8, u'0');
    return QString();
}

void CBreakpointWindow::RunRowCommand(int addressCommand, int sourceCommand)
{
    const QString text = GetCurrentLocationText();
    if (text.isEmpty()) return;
    bool isNumber = false;
    text.toUInt(&isNumber, 16);
    Action::Execute(isNumber ? addressCommand : sourceCommand, text);
}

void CBreakpointWindow::OnActionBPSetTriggered()
{
    RunRowCommand(Action::CMD_BreakSet, Action::CMD_BreakSetOnSrc);
}

void CBreakpointWindow::OnActionBPClearTriggered()
{
    RunRowCommand(Action::CMD_BreakClear, Action::CMD_BreakClearOnSrc);
}

void CBreakpointWindow::OnActionBPEnableTriggered()
{
    RunRowCommand(Action::CMD_BreakEnable, Action::CMD_BreakEnableOnSrc);
}

void CBreakpointWindow::OnActionBPDisableTriggered()
{
    RunRowCommand(Action::CMD_BreakDisable, Action::CMD_BreakDisableOnSrc);
}
void CBreakpointWindow::OnActionBPEditDialogTriggered() {}
void CBreakpointWindow::OnActionBPOpenDialogTriggered(QWidget* /*parent*/) {}

void CBreakpointWindow::OnSrcLocSelected(CSrcLoc location, int /*flags*/)
{
    m_hasSelection = true;
    // A line without code stands for the next line with code, unless it carries a breakpoint.
    m_currentAddress = -1;
    if (ElfWrap::GetSrcLineAddr(location) >= 0)
        m_currentLoc = location;
    else
        m_currentLoc =
            GetSrcLocBPState(location) == BP_STATE_OFF ? ElfWrap::GetNextCodeLine(location) : CSrcLoc();
    UpdateActions();
}

void CBreakpointWindow::OnInstrSelected(I64 address)
{
    m_hasSelection = true;
    m_currentLoc = CSrcLoc();
    m_currentAddress = address;
    UpdateActions();
}
