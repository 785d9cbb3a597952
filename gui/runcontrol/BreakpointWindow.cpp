#include "gui/runcontrol/BreakpointWindow.h"

#include "app/NumberText.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "elf/ElfWrap.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/Look.h"
#include "gui/framework/MessageBox.h"
#include "script/Action.h"
#include "script/Plugin.h"
#include "ui_InputDialog.h"

#include <algorithm>

#include <QAction>

CBreakpointsDataModel::CBreakpointsDataModel(CModelViewWindow* window)
    : CNameListModel(window, {QStringLiteral("Location"), QStringLiteral("Address"), QStringLiteral("State"),
                              QStringLiteral("Type"), QStringLiteral("Condition"),
                              QStringLiteral("Skip Count"), QStringLiteral("Task Filter")})
{
    setObjectName(QStringLiteral("BreakpointsDataModel"));
}

namespace {

constexpr int kMaxDerivedAddrs = 256;

bool SameLine(const CSrcLoc& a, const CSrcLoc& b)
{
    return a.file == b.file && a.line == b.line;
}

bool HasCode(const CSrcLoc& location)
{
    QMutexLocker lock(&ElfWrapMutex());
    return ElfWrap::HasLineCode(location);
}

} // namespace

CBreakpoint* CBreakpointsDataModel::FindItem(const QString& location)
{
    m_found = CBreakpoint();
    QString text = location.trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
    bool isAddress = false;
    const U32 address = text.toUInt(&isAddress, 16);
    if (isAddress) {
        const DEVICE_BP bp = CDevice::GetInstance()->GetBreakpoint(address);
        if (!bp.occupied) return nullptr;
        m_found = properties.value(address);
        m_found.location = CSrcLoc();
        m_found.address = address;
        m_found.state = bp.state;
        m_found.type = bp.type;
        m_found.hitCount = bp.hitCount;
        return &m_found;
    }
    const CSrcLoc src = CSrcLoc::FromString(location);
    for (const CSrcLoc& known : srcLocs) {
        if (!SameLine(known, src)) continue;
        auto* window = qobject_cast<CBreakpointWindow*>(parent());
        const QList<U32> addrs = CBreakpointWindow::GetDerivedAddrs(known);
        m_found = addrs.isEmpty() ? CBreakpoint() : properties.value(addrs.first());
        m_found.location = known;
        m_found.address = addrs.isEmpty() ? 0 : addrs.first();
        m_found.state = window != nullptr ? window->GetSrcLocBPState(known) : BP_STATE_OFF;
        m_found.type = window != nullptr ? window->GetSrcLocBPType(known) : BP_TYPE_ANY;
        return &m_found;
    }
    return nullptr;
}

bool CBreakpointsDataModel::HasDerivedBP(CBreakpointsDataModel* model, U32 address)
{
    if (model == nullptr) return false;
    for (const CSrcLoc& location : model->srcLocs)
        if (CBreakpointWindow::GetDerivedAddrs(location).contains(address)) return true;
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

void CBreakpointWindow::ExecBPExtraActions(U32 address)
{
    const CBreakpoint bp = GetBreakpoint(address);
    if (bp.address == 0 || bp.state != BP_STATE_ON) return;
    if (!bp.consoleText.isEmpty())
        CConsoleWindow::Print(bp.consoleText, Gui::GetColor(Gui::COLOR_LOGGING_SCRIPT), false);
    if (!bp.messageBoxText.isEmpty())
        MsgBox::Show(QStringLiteral("Breakpoint Triggered"), bp.messageBoxText, 0, QString(),
                     QDialogButtonBox::Ok);
}

namespace {

// The task a filter names: a number in any C base, else the task of that name (0 when none).
int TaskFilterId(const QString& filter)
{
    bool isNumber = false;
    const U32 id = Util::TextToInteger<U32>(filter, &isNumber);
    return isNumber ? int(id) : Plugin::GetTaskId(filter);
}

int CurrentTaskId()
{
    const auto current = Plugin::GetApi().GetCurrentTaskId;
    return current != nullptr ? current() : 0;
}

} // namespace

bool CBreakpointWindow::DecideHit(U32 address)
{
    CBreakpoint bp = GetBreakpoint(address);
    if (bp.address == 0 || bp.state != BP_STATE_ON) return true;
    {
        QMutexLocker lock(&ElfWrapMutex());
        ElfWrap::SetScopePC(address);
    }
    if (bp.skipCount > 0 && bp.hitCount % (U64(bp.skipCount) + 1) != 0) return false;
    if (!bp.taskFilter.isEmpty() && TaskFilterId(bp.taskFilter) != CurrentTaskId()) return false;
    // The condition reads the target as it stands at this hit, not as the cache last saw it (the
    // cache may hear of the hit only after this window).
    CDeviceDataProvider::GetInstance()->Reset();
    const bool halt = bp.EvalCondition();
    const auto stored = m_breakpoints->properties.find(address);
    if (stored != m_breakpoints->properties.end()) stored->lastConditionValue = bp.lastConditionValue;
    return halt;
}

void CBreakpointWindow::OnDeviceEvalBPCondition(U32 address)
{
    CDevice* device = CDevice::GetInstance();
    if (DecideHit(address)) {
        device->OnHalted();
    } else if (device->IsHaltSequenceInProgress()) {
        device->Continue();
    }
}

QList<U32> CBreakpointWindow::GetDerivedAddrs(const CSrcLoc& location)
{
    QList<U32> addrs;
    QMutexLocker lock(&ElfWrapMutex());
    for (U32 address : ElfWrap::GetSrcLineAddrs(location))
        if (ElfWrap::IsAddrMapped(address)) addrs.append(address);
    std::sort(addrs.begin(), addrs.end());
    return addrs;
}

CBreakpoint CBreakpointWindow::GetBreakpoint(U32 address)
{
    CBreakpoint bp = m_breakpoints->properties.value(address);
    const DEVICE_BP entry = CDevice::GetInstance()->GetBreakpoint(address);
    bp.address = entry.address;
    bp.type = entry.type;
    bp.state = entry.state;
    bp.hitCount = entry.hitCount;
    return bp;
}

BP_STATES CBreakpointWindow::GetAddrBPState(U32 address)
{
    return CDevice::GetInstance()->GetBreakpoint(address).state;
}

BP_TYPES CBreakpointWindow::GetAddrBPType(U32 address)
{
    return CDevice::GetInstance()->GetBreakpoint(address).type;
}

bool CBreakpointWindow::IsAddrBP(U32 address, BP_STATES state, BP_TYPES type)
{
    const DEVICE_BP entry = CDevice::GetInstance()->GetBreakpoint(address);
    return entry.state == state && entry.type == type;
}

BP_STATES CBreakpointWindow::GetSrcLocBPState(const CSrcLoc& location)
{
    if (location.IsNull() || !HasCode(location)) return BP_STATE_OFF;
    const bool known = std::any_of(m_breakpoints->srcLocs.begin(), m_breakpoints->srcLocs.end(),
                                   [&](const CSrcLoc& l) { return SameLine(l, location); });
    if (!known) return BP_STATE_OFF;
    const QList<U32> addrs = GetDerivedAddrs(location);
    if (addrs.isEmpty()) return BP_STATE_OFF;
    CDevice* device = CDevice::GetInstance();
    const DEVICE_BP first = device->GetBreakpoint(addrs.first());
    const BP_STATES state = first.occupied ? first.state : BP_STATE_OFF;
    for (int i = 1; i < addrs.size(); ++i) {
        const DEVICE_BP other = device->GetBreakpoint(addrs[i]);
        if ((other.occupied ? other.state : BP_STATE_OFF) != state) return BP_STATE_UNKNOWN;
    }
    return state;
}

BP_TYPES CBreakpointWindow::GetSrcLocBPType(const CSrcLoc& location)
{
    if (location.IsNull() || !HasCode(location)) return BP_TYPE_ANY;
    const QList<U32> addrs = GetDerivedAddrs(location);
    if (addrs.isEmpty()) return BP_TYPE_ANY;
    CDevice* device = CDevice::GetInstance();
    const BP_TYPES type = device->GetBreakpoint(addrs.first()).type;
    for (int i = 1; i < addrs.size(); ++i)
        if (device->GetBreakpoint(addrs[i]).type != type) return BP_TYPE_ANY;
    return type;
}

void CBreakpointWindow::SetAllBPsType(BP_TYPES type)
{
    const QList<CSrcLoc> locations = m_breakpoints->srcLocs;
    for (const CSrcLoc& location : locations)
        SetSrcLocBP(location, GetSrcLocBPState(location), type);
    DEVICE_BP entries[CDevice::kMaxBreakpoints];
    const int count = CDevice::GetInstance()->GetBreakpoints(entries);
    for (int i = 0; i < count; ++i) {
        if (CBreakpointsDataModel::HasDerivedBP(m_breakpoints, entries[i].address)) continue;
        SetAddrBP(entries[i].address, entries[i].state, type);
    }
}

void CBreakpointWindow::SetSrcLocBP(const CSrcLoc& location, BP_STATES state, BP_TYPES type)
{
    if (location.IsNull()) return;
    const QList<U32> addrs = GetDerivedAddrs(location);
    if (addrs.isEmpty() || addrs.size() > kMaxDerivedAddrs) return;
    CDevice* device = CDevice::GetInstance();
    device->ScheduleDisassInst(U32(addrs.size()), addrs.constData());
    if (state == BP_STATE_UNKNOWN) {
        // Each address keeps its state; only the type changes.
        for (U32 address : addrs)
            device->ScheduleSetBreakpoint(address, device->GetBreakpoint(address).state, type);
    } else if (addrs.size() == 1) {
        device->ScheduleSetBreakpoint(addrs.first(), state, type);
    } else {
        device->ScheduleSetBreakpoints(U32(addrs.size()), addrs.constData(), state, type);
    }
    QList<CSrcLoc>& known = m_breakpoints->srcLocs;
    if (std::none_of(known.begin(), known.end(), [&](const CSrcLoc& l) { return SameLine(l, location); }))
        known.append(location);
}

void CBreakpointWindow::ClearSrcLocBP(const CSrcLoc& location)
{
    if (location.IsNull()) return;
    const QList<U32> addrs = GetDerivedAddrs(location);
    if (addrs.size() > kMaxDerivedAddrs) return;
    m_breakpoints->srcLocs.removeIf([&](const CSrcLoc& l) { return SameLine(l, location); });
    if (!addrs.isEmpty())
        CDevice::GetInstance()->ScheduleClearBreakpoints(U32(addrs.size()), addrs.constData());
}

void CBreakpointWindow::SetAddrBP(U32 address, BP_STATES state, BP_TYPES type)
{
    if (state == BP_STATE_UNKNOWN) return;
    CDevice::GetInstance()->ScheduleSetBreakpoint(address, state, type);
}

void CBreakpointWindow::SetSrcLocBPProperties(const CSrcLoc& location, const CBreakpoint& properties)
{
    for (U32 address : GetDerivedAddrs(location))
        SetAddrBPProperties(address, properties);
}

void CBreakpointWindow::SetAddrBPProperties(U32 address, const CBreakpoint& properties)
{
    const bool evaluate =
        properties.skipCount >= 1 || !properties.taskFilter.isEmpty() || !properties.condition.isEmpty();
    CDevice::GetInstance()->SetBPEvaluateFlag(address, evaluate);
    m_breakpoints->properties.insert(address, properties);
    UpdateActions();
}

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
void CBreakpointWindow::OnActionBPOpenDialogTriggered(QWidget* parent)
{
    QString text;
    {
        CInputDialog dialog(parent);
        dialog.SetTitle(QStringLiteral("Set/Clear Breakpoint"));
        dialog.ui->labelText->setText(QStringLiteral("Location:"));
        dialog.ui->lineEdit->setText(m_lastDialogInput);
        dialog.setWindowIcon(Gui::GetIcon(QStringLiteral("breakpoint-16-plus-saturate.png")));
        const QString tip = QStringLiteral("Source Location Descriptor, Function or Address");
        dialog.ui->labelText->setToolTip(tip);
        dialog.ui->lineEdit->setToolTip(tip);
        text = dialog.GetText();
    }
    if (text.isEmpty()) return;
    int kind = -1;
    I64 address = -1;
    {
        QMutexLocker lock(&ElfWrapMutex());
        address = ElfWrap::ResolveTextToAddr(text, &kind);
    }
    if (address < 0) return;
    m_lastDialogInput = text;
    emit InstrSelected(address);
    const bool set = CDevice::GetInstance()->GetBreakpoint(U32(address)).state == BP_STATE_OFF;
    const int command = kind == 0 ? (set ? Action::CMD_BreakSet : Action::CMD_BreakClear)
                                  : (set ? Action::CMD_BreakSetOnSrc : Action::CMD_BreakClearOnSrc);
    Action::SetArgs(command, text);
    Action::Trigger(command);
}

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
