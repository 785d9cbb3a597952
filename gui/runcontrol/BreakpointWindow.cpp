/*
 * Lists the breakpoints and carries out their changes and hits. A change is scheduled on the
 * device, whose table holds state and type; the window adds the source locations that were set
 * (m_srcLocs) and, in the model, the properties of each address. RebuildTable joins these three
 * into rows and runs again when the device reports a change, a halt or a new connection state. A
 * hit takes another path: DecideHit checks skip count, task and condition, and the target then
 * either stays halted or continues.
 */
#include "gui/runcontrol/BreakpointWindow.h"

#include "app/Log.h"
#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "app/SourceText.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/ItemDelegate.h"
#include "gui/framework/Look.h"
#include "gui/framework/MessageBox.h"
#include "gui/framework/TreeView.h"
#include "probe/TarvoApi.h"
#include "script/Action.h"
#include "script/Plugin.h"
#include "script/Project.h"

#include <algorithm>

#include <QAction>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>

namespace {

bool HasCode(const CSrcLoc& location)
{
    QMutexLocker lock(&ElfWrapMutex());
    return ElfWrap::HasLineCode(location);
}

} // namespace

CBreakpointWindow::CBreakpointWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("BreakpointWindow"), flags)
{
    m_confirmClear = true;
    m_contentsModifiable = true;
    m_clearOnHide = false;
    m_clearOnDisconnect = false;
    SetEmptyWindowText(QStringLiteral("No breakpoints set"), -1);
    SetEmptyWindowText(QStringLiteral("No breakpoints set"), STATE_RUNNING);
    SetTreeViewWhenShown([](CTreeView* view) {
        if (auto* delegate = qobject_cast<CItemDelegate*>(view->itemDelegate())) delegate->SetAttributes();
        view->setAcceptDrops(true);
        view->setDragDropMode(QAbstractItemView::DropOnly);
    });
    setAcceptDrops(true);
    m_breakpoints = new CBreakpointsDataModel(this);
    SetModelWhenShown(m_breakpoints);
    UpdateContent();
    // A location names the breakpoint: the column never cuts its longest text.
    SetColumnFitWidest(CBreakpointsDataModel::COL_LOCATION, true);

    resize(400, 200);
    setWindowIcon(Gui::GetIcon(QStringLiteral(":/Resources/Icons/breakpoint_win.png")));
    // Set and Clear share F9, Enable and Disable share F8. Qt triggers neither of two enabled
    // actions with the same key in one context, so at most one of each pair may be enabled at a
    // time.
    actionBpClear = MakeMainWindowAction("actionBpClear", "Clear", "Clear Breakpoint", "Clear Breakpoint",
                                         ":/Resources/Icons/breakpoint-clear-17.png", "F9", false);
    actionBpDisable =
        MakeMainWindowAction("actionBpDisable", "Disable", "Disable Breakpoint", "Disable Breakpoint",
                             ":/Resources/Icons/breakpoint-clear.png", "F8", false);
    actionBpOpenDialog = MakeMainWindowAction(
        "actionBpOpenDialog", "Set / Clear...", "Show Breakpoint Dialog", "Show Breakpoint Dialog",
        ":/Resources/Icons/breakpoint-16-plus-saturate.png", "Ctrl+Alt+B", false);
    actionBpClearAll = MakeMainWindowAction(
        "actionBpClearAll", "Clear All", "Clear All Breakpoints", "Clear All Breakpoints",
        ":/Resources/Icons/breakpoint_clearbroom.png", "Alt+B, Alt+X", false);
    actionBpSet = MakeMainWindowAction("actionBpSet", "Set", "Set Breakpoint", "Set Breakpoint",
                                       ":/Resources/Icons/breakpoint-16.png", "F9", false);
    actionBpEnable =
        MakeMainWindowAction("actionBpEnable", "Enable", "Enable Breakpoint", "Enable Breakpoint",
                             ":/Resources/Icons/breakpoint-16.png", "F8", false);
    actionBpEditDialog =
        MakeMainWindowAction("actionBpEditDialog", "Edit...", "Edit Breakpoint", "Edit Breakpoint",
                             ":/Resources/Icons/breakpoint-edit.png", "Ctrl+Alt+F8", false);
    setWindowTitle(QStringLiteral("Breakpoints"));
    m_typeMenuTimer = new QTimer(this);
    m_typeMenuTimer->setSingleShot(true);
    m_typeMenuTimer->setInterval(100);
    // Comes after the actions are made, because CreateConnections reads their pointers.
    CreateConnections();
    Action::LinkWindowActions(this);
    // The window's own key for clearing, in place of the command table's shortcut.
    if (actionWinClear != nullptr) actionWinClear->setShortcut(QKeySequence(QStringLiteral("r")));
    CustomizeAction(Action::CMD_WinAdd, actionWinAdd);
    // Added to the window itself, so that their shortcuts work in it.
    QList<QAction*> own{actionWinAdd,   actionBpSet,     actionBpClear,
                        actionBpEnable, actionBpDisable, actionBpEditDialog};
    for (int id : {Action::CMD_ViewSource, Action::CMD_ViewDisassembly})
        if (QAction* action = Action::GetQAction(id)) own.append(action);
    own.removeAll(nullptr);
    addActions(own);
    const auto separator = [this] {
        auto* line = new QAction(this);
        line->setSeparator(true);
        return line;
    };
    addActions({separator(), actionBpClearAll, separator(), actionBpOpenDialog});

    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(QStringLiteral("Breakpoints"));
    m_lastDialogInput = settings.value(QStringLiteral("LastDialogInput"), QStringLiteral("0")).toString();
    // The row actions stay disabled until a row is chosen; the dialog is always offered.
    Action::SetEnabled(actionBpOpenDialog, true);
    UpdateActionTexts();
}

CBreakpointWindow::~CBreakpointWindow()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(QStringLiteral("Breakpoints"));
    settings.setValue(QStringLiteral("LastDialogInput"), m_lastDialogInput);
}

// SIGNAL and SLOT turn the names into strings that are matched at run time. A renamed slot
// therefore still compiles here and merely stops being called.
void CBreakpointWindow::CreateConnections()
{
    Connect(actionBpEnable, SIGNAL(triggered()), this, SLOT(OnActionBPEnableTriggered()));
    Connect(actionBpDisable, SIGNAL(triggered()), this, SLOT(OnActionBPDisableTriggered()));
    Connect(actionBpSet, SIGNAL(triggered()), this, SLOT(OnActionBPSetTriggered()));
    Connect(actionBpClear, SIGNAL(triggered()), this, SLOT(OnActionBPClearTriggered()));
    Connect(actionBpOpenDialog, SIGNAL(triggered()), this, SLOT(OnActionBPOpenDialogTriggered()));
    Connect(actionBpClearAll, SIGNAL(triggered()), this, SLOT(OnActionBPClearAllTriggered()));
    Connect(actionBpEditDialog, SIGNAL(triggered()), this, SLOT(OnActionBPEditDialogTriggered()));
}

CBreakpointWindow* CBreakpointWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CBreakpointWindow>(parent);
}

// Works for an active breakpoint only. A record with address 0 stands for no breakpoint, here as
// in DecideHit.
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

// Gives 0 when the plugin offers no such function. A filter naming an unknown task is 0 too, so
// the two compare equal and the hit passes, whereas a numeric filter such as 3 then holds it back.
int CurrentTaskId()
{
    const auto current = Plugin::GetApi().GetCurrentTaskId;
    return current != nullptr ? current() : 0;
}

} // namespace

// True lets the target stay halted, which is also the answer for an address without an active
// breakpoint. The checks run from skip count to task to condition, and the first that fails ends
// the decision. The condition is therefore evaluated, and its last value updated, only at hits
// that pass the other two.
bool CBreakpointWindow::DecideHit(U32 address)
{
    CBreakpoint bp = GetBreakpoint(address);
    if (bp.address == 0 || bp.state != BP_STATE_ON) return true;
    {
        QMutexLocker lock(&ElfWrapMutex());
        ElfWrap::SetScopePC(address);
    }
    // With a skip count of 2 the remainder is taken by 3, so hit counts 3, 6 and 9 go on to the
    // next check. The sum is made in 64 bits, where the largest skip count cannot overflow.
    if (bp.skipCount > 0 && bp.hitCount % (U64(bp.skipCount) + 1) != 0) return false;
    if (!bp.taskFilter.isEmpty() && TaskFilterId(bp.taskFilter) != CurrentTaskId()) return false;
    // The condition reads the target as it stands at this hit, not as the cache last saw it (the
    // cache may hear of the hit only after this window).
    CDeviceDataProvider::GetInstance()->Reset();
    const bool halt = bp.EvalCondition();
    // EvalCondition changed a local copy. Without writing the value back, trigger on change would
    // find no previous value at the next hit.
    const auto stored = m_breakpoints->properties.find(address);
    if (stored != m_breakpoints->properties.end()) stored->lastConditionValue = bp.lastConditionValue;
    return halt;
}

// Finishes a hit that the device left open for a decision. The target is continued only while the
// halt sequence is still in progress; if that has ended meanwhile, nothing is done.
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
    return ElfWrap::GetLineBreakAddrs(location);
}

CBreakpoint CBreakpointWindow::GetBreakpoint(U32 address)
{
    return m_breakpoints->GetBreakpoint(address);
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

// Combines the states of all addresses of the line. An address without a device entry counts as
// off, so a line with one active and one free address gives BP_STATE_UNKNOWN, as does a mix of
// active and disabled. A line without code, or one not set as a source breakpoint, is off.
BP_STATES CBreakpointWindow::GetSrcLocBPState(const CSrcLoc& location)
{
    if (location.IsNull() || !HasCode(location) || !IsSrcLocSet(location)) return BP_STATE_OFF;
    const QList<U32> addrs = GetSrcLocAddrs(location);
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

// Differing types give BP_TYPE_ANY, the same answer as for no code or no address, so a caller
// cannot tell these cases apart.
BP_TYPES CBreakpointWindow::GetSrcLocBPType(const CSrcLoc& location)
{
    if (location.IsNull() || !HasCode(location)) return BP_TYPE_ANY;
    const QList<U32> addrs = GetSrcLocAddrs(location);
    if (addrs.isEmpty()) return BP_TYPE_ANY;
    CDevice* device = CDevice::GetInstance();
    const BP_TYPES type = device->GetBreakpoint(addrs.first()).type;
    for (int i = 1; i < addrs.size(); ++i)
        if (device->GetBreakpoint(addrs[i]).type != type) return BP_TYPE_ANY;
    return type;
}

void CBreakpointWindow::SetAllBPsType(BP_TYPES type)
{
    // The rows are looked up again by their location texts, as the type command does; a source
    // row by its numeric location, which names its file whatever other file has the same name.
    const CBreakpointsDataModel::Rows rows = m_breakpoints->GetRows();
    // Works on its own copy of the row list. A source row with mixed states passes
    // BP_STATE_UNKNOWN on to SetSrcLocBP, which then changes the type and leaves each address its
    // state.
    for (const CBreakpointItem::Ptr& row : rows) {
        const CBreakpointItem* found = m_breakpoints->FindItem(
            row->isSrcRow ? row->location.ToString() : CBreakpointItem::GetLocationText(*row, false, true));
        if (found == nullptr) continue;
        if (found->isSrcRow)
            SetSrcLocBP(found->location, BP_STATES(found->state), type);
        else
            SetAddrBP(found->address, BP_STATES(found->state), type);
    }
}

// Applies to all addresses of the line or to none: with no address, or more than kMaxDerivedAddrs,
// nothing is scheduled and the location is not recorded.
void CBreakpointWindow::SetSrcLocBP(const CSrcLoc& location, BP_STATES state, BP_TYPES type)
{
    if (location.IsNull()) return;
    const QList<U32> addrs = GetSrcLocAddrs(location);
    if (addrs.isEmpty() || addrs.size() > kMaxDerivedAddrs) return;
    CDevice* device = CDevice::GetInstance();
    device->ScheduleDisassInst(U32(addrs.size()), addrs.constData());
    // A line names the innermost function at each of its places: a stop there hides nothing.
    if (state == BP_STATE_ON) device->SetBreakLocationFuncs(U32(addrs.size()), addrs.constData(), nullptr);
    if (state == BP_STATE_UNKNOWN) {
        // Each address keeps its state; only the type changes.
        for (U32 address : addrs)
            device->ScheduleSetBreakpoint(address, device->GetBreakpoint(address).state, type);
    } else if (addrs.size() == 1) {
        device->ScheduleSetBreakpoint(addrs.first(), state, type);
    } else {
        device->ScheduleSetBreakpoints(U32(addrs.size()), addrs.constData(), state, type);
    }
    // The key is made from file and line alone, so setting a line again replaces its entry, and
    // ClearSrcLocBP can remove it with a key made the same way.
    m_srcLocs.insert(CSrcLoc(location.file, location.line), location);
}

void CBreakpointWindow::ClearSrcLocBP(const CSrcLoc& location)
{
    if (location.IsNull()) return;
    const QList<U32> addrs = GetSrcLocAddrs(location);
    if (addrs.size() > kMaxDerivedAddrs) return;
    // Removed even when the line has no address, so that a location whose code is gone can still
    // leave the list.
    m_srcLocs.remove(CSrcLoc(location.file, location.line));
    if (!addrs.isEmpty())
        CDevice::GetInstance()->ScheduleClearBreakpoints(U32(addrs.size()), addrs.constData());
}

void CBreakpointWindow::SetAddrBP(I64 address, BP_STATES state, BP_TYPES type)
{
    // BP_STATE_UNKNOWN describes several addresses that differ and has no meaning for a single
    // one. The negative address is how callers pass on a failed lookup.
    if (address < 0 || state == BP_STATE_UNKNOWN) return;
    CDevice::GetInstance()->ScheduleSetBreakpoint(U32(address), state, type);
}

// Each address gets its own copy of the properties. The last condition value is thus tracked per
// address, and a change seen at one does not affect the others.
void CBreakpointWindow::SetSrcLocBPProperties(const CSrcLoc& location, const CBreakpoint& properties)
{
    for (U32 address : GetSrcLocAddrs(location))
        SetAddrBPProperties(address, properties);
}

namespace {

// Console and message-box texts alone need no decision on the hit.
bool NeedsEvaluation(const CBreakpoint& bp)
{
    return bp.skipCount >= 1 || !bp.taskFilter.isEmpty() || !bp.condition.isEmpty();
}

} // namespace

// Replaces the whole stored record, last condition value included. A record from the dialog has no
// previous value, so trigger on change starts afresh after an edit.
void CBreakpointWindow::SetAddrBPProperties(I64 address, const CBreakpoint& properties)
{
    if (address < 0 || m_breakpoints == nullptr) return;
    // Under the device's list lock: a clear job may move the entry meanwhile.
    CDevice::GetInstance()->SetBPEvaluateFlag(U32(address), NeedsEvaluation(properties));
    m_breakpoints->properties.insert(U32(address), properties);
    RebuildTable();
    UpdateActions();
}

// ---- Rows ------------------------------------------------------------------------------------------

QList<U32> CBreakpointWindow::GetSrcLocAddrs(const CSrcLoc& location)
{
    return GetDerivedAddrs(location);
}

// Builds one row for a code address, used both at top level and as a child of a source row;
// callSite selects the child's way of finding a location. A negative address gives a blank row,
// which RebuildTable drops. The index in the parent is provisional and set by whoever lists the
// row.
CBreakpointItem CBreakpointWindow::MakeAddrItem(I64 address, U32 state, U32 type, bool callSite)
{
    CBreakpointItem row;
    if (address < 0) return row;
    row.address = address;
    row.state = state;
    row.type = type;
    row.indexInParent = 0;
    const U32 at = U32(address);
    {
        QMutexLocker lock(&ElfWrapMutex());
        if (callSite) {
            // A child row names the place its code was inlined at, else its function's line.
            const ELF_SYM_HANDLE function = ElfWrap::GetFuncAtAddr(at, false);
            if (function != 0) {
                row.location = ElfWrap::GetSymCallLoc(function);
                if (row.location.IsNull())
                    row.location =
                        ElfWrap::GetLastSrcLocAtAddr(U32(ElfWrap::GetSymAddrRange(function).start));
            }
            if (row.location.IsNull()) row.location = ElfWrap::GetLastSrcLocAtAddr(at);
        } else if (ElfWrap::HasSourceFileAtAddr(at)) {
            row.location = ElfWrap::GetLastSrcLocAtAddr(at);
        }
    }
    row.context = ICACHE_GetInstText(address).trimmed();
    const CBreakpointProperties properties = GetBreakpoint(at).GetProperties();
    row.condition = properties.condition;
    if (properties.triggerOnChange && !properties.condition.isEmpty())
        row.condition += QStringLiteral(" (trigger on change)");
    row.taskFilter = properties.GetTaskFilterText();
    row.skipCount = properties.skipCount;
    row.permittedImpl = GetTypeText(type);
    // Only an active breakpoint is looked up in the probe; otherwise the column stays empty.
    if (state == BP_STATE_ON) row.actualImpl = GetImplText(GetProbeImplFlags(at));
    return row;
}

// Makes the row of a source location together with a child for each derived address. Condition,
// task filter, skip count and type are taken from the first child and replaced by a marker as soon
// as another child differs: "<multiple>" for texts, -1 for the skip count.
CBreakpointItem CBreakpointWindow::MakeSrcLocItem(const CSrcLoc& location, U32 state)
{
    CBreakpointItem row;
    if (location.IsNull() || location.file == 0xFFFFFFFF) return row;
    row.location = location;
    row.isSrcRow = true;
    row.state = state;
    const QList<U32> addrs = GetSrcLocAddrs(location);
    row.address = addrs.isEmpty() ? 0 : addrs.first();
    // A line of a file that is not loaded shows the text it showed before.
    row.context = GetSrcLineText(location).trimmed();
    if (!row.context.isEmpty())
        m_lineTexts.insert(U32(row.address), row.context);
    else
        row.context = m_lineTexts.value(U32(row.address));
    CDevice* device = CDevice::GetInstance();
    for (U32 address : addrs) {
        const DEVICE_BP entry = device->GetBreakpoint(address);
        auto child = std::make_shared<CBreakpointItem>(MakeAddrItem(address, entry.state, entry.type, true));
        child->indexInParent = int(row.children.size());
        row.children.append(child);
    }
    const QString multiple = QStringLiteral("<multiple>");
    // The children's values where they agree.
    bool typesDiffer = row.children.isEmpty();
    if (!row.children.isEmpty()) {
        const CBreakpointItem& first = *row.children.first();
        row.condition = first.condition;
        row.taskFilter = first.taskFilter;
        row.skipCount = first.skipCount;
        row.type = first.type;
        for (const CBreakpointItem::Ptr& child : std::as_const(row.children)) {
            if (child->condition != first.condition) row.condition = multiple;
            if (child->taskFilter != first.taskFilter) row.taskFilter = multiple;
            if (child->skipCount != first.skipCount) row.skipCount = -1;
            if (child->type != first.type) typesDiffer = true;
        }
        if (typesDiffer) row.type = BP_TYPE_ANY;
    }
    row.permittedImpl = typesDiffer ? multiple : GetTypeText(row.type);
    // The placement of the children that are on: common, differing or none.
    I64 flags = -2;
    for (const CBreakpointItem::Ptr& child : std::as_const(row.children)) {
        if (child->state != BP_STATE_ON) continue;
        const I64 childFlags = GetProbeImplFlags(U32(child->address));
        // Here -2 means no active child yet and -1 means they differ. The flags are 32 bits wide
        // and widened unsigned, so they equal neither mark: children with 2, 2 and 4 lead to 2, 2
        // and -1, and once reached, -1 stays.
        flags = flags == -2 || flags == childFlags ? childFlags : -1;
    }
    row.actualImpl = GetImplText(flags);
    return row;
}

QString CBreakpointWindow::GetTypeText(I64 type)
{
    static const char* const kNames[] = {"BP_TYPE_ANY", "BP_TYPE_HARD", "BP_TYPE_SOFT"};
    if (type < 0) return QStringLiteral("<multiple>");
    return type < 3 ? QString::fromLatin1(Script::GetConstText(kNames[type])) : QString();
}

// Takes the marks -2 (none active) and -1 (differing) from MakeSrcLocItem besides real flags. The
// bits are tested in this order, so flash wins if several are set.
QString CBreakpointWindow::GetImplText(I64 flags)
{
    if (flags < -1) return QString();
    if (flags == -1) return QStringLiteral("<multiple>");
    if (flags & TARVO_BP_TYPE_SW_FLASH) return QStringLiteral("Soft (Flash)");
    if (flags & TARVO_BP_TYPE_SW_RAM) return QStringLiteral("Soft (RAM)");
    if (flags & TARVO_BP_TYPE_HW) return QStringLiteral("Hard");
    // Not placed yet: no word at all.
    return QString();
}

// Zero stands for every case without an answer: not connected, no probe handle for the address, or
// a failed call. GetImplText turns it into an empty text.
U32 CBreakpointWindow::GetProbeImplFlags(U32 address)
{
    CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected()) {
        App::LogMessage("GetTarvoBPInfo: not connected", MSG_INFO | MSG_TO_STDOUT | MSG_TO_LOGFILE);
        return 0;
    }
    // The probe answers from its own copy of the table, never waiting for a probe call of the
    // device thread.
    const U32 handle = device->FindProbeBPHandle(address);
    if (handle == 0) return 0;
    TARVO_BP_INFO info;
    memset(&info, 0, sizeof(info));
    info.u32Size = TARVO_BP_INFO_SIZE;
    info.u32Handle = handle;
    if (TARVOARM_GetBPInfoEx(-1, &info) < 0) return 0;
    // Flags are used only if the answer is about the handle asked for.
    return info.u32Handle == handle ? info.u32ImplFlags : 0;
}

namespace {

// Whether two top-level rows stand for the same breakpoint across rebuilds.
bool IsSameBreakpointRow(const CBreakpointItem& a, const CBreakpointItem& b)
{
    // A source row and an address row can carry the same address, as a source row holds its first
    // derived one, so the kind is compared first. Source rows then match by file and line, because
    // their addresses may change with the program.
    if (a.isSrcRow != b.isSrcRow) return false;
    return a.isSrcRow ? a.location.file == b.location.file && a.location.line == b.location.line
                      : a.address == b.address;
}

} // namespace

// Builds all rows anew from the device table, the source locations and the stored properties, then
// swaps them into the model. The order matters: the derived addresses have to be known before
// address rows are made, and the view is saved before the reset and restored after it.
void CBreakpointWindow::RebuildTable()
{
    if (m_breakpoints == nullptr) return;
    CDevice* device = CDevice::GetInstance();
    DEVICE_BP entries[CDevice::kMaxBreakpoints];
    const int count = device->GetBreakpoints(entries);
    QList<U32> listed;
    for (int i = 0; i < count; ++i)
        if (entries[i].address != 0) listed.append(entries[i].address);
    // With no entry left in the device the source locations are forgotten too, which is how they
    // go after all breakpoints were cleared.
    if (listed.isEmpty())
        m_srcLocs.clear();
    else
        device->ScheduleDisassInst(U32(listed.size()), listed.constData());

    // A probe entry made again by a type change or an enable starts without the flag.
    for (int i = 0; i < count; ++i) {
        const auto stored = m_breakpoints->properties.constFind(entries[i].address);
        if (stored != m_breakpoints->properties.constEnd() && NeedsEvaluation(*stored) &&
            !entries[i].evaluate)
            device->SetBPEvaluateFlag(entries[i].address, true);
    }

    // Addresses that belong to a source location appear as its children only. Without this set
    // they would be listed a second time as rows of their own.
    QSet<U32> derived;
    for (const CSrcLoc& location : std::as_const(m_srcLocs))
        for (U32 address : GetSrcLocAddrs(location))
            derived.insert(address);

    CBreakpointsDataModel::Rows built;
    // Refuses blank rows, such as MakeAddrItem and MakeSrcLocItem return for input they cannot
    // use.
    const auto add = [&](const CBreakpointItem& row) {
        if (row.state == 0xFFFFFFFF) return;
        if (row.address < 0 && (row.location.IsNull() || row.location.file == 0xFFFFFFFF)) return;
        built.append(std::make_shared<CBreakpointItem>(row));
    };
    for (int i = 0; i < count; ++i) {
        if (entries[i].address == 0 || derived.contains(entries[i].address)) continue;
        add(MakeAddrItem(entries[i].address, entries[i].state, entries[i].type, false));
    }
    for (const CSrcLoc& location : std::as_const(m_srcLocs))
        add(MakeSrcLocItem(location, GetSrcLocBPState(location)));

    // Rows that were listed before keep their places; new rows follow in the order built.
    CBreakpointsDataModel::Rows rows;
    // Old rows A, B, C and newly built C, D, A give A, C, D: B is gone and D is new. Each match is
    // taken out of the built list, so it cannot be used twice and what remains is exactly the new
    // rows.
    for (const CBreakpointItem::Ptr& old : m_breakpoints->GetRows()) {
        for (qsizetype i = 0; i < built.size(); ++i) {
            if (!IsSameBreakpointRow(*old, *built[i])) continue;
            rows.append(built.takeAt(i));
            break;
        }
    }
    rows.append(built);
    // Counts parents and children in one run: a first row with two children gets 0, they get 1 and
    // 2, and the next row gets 3.
    U32 sequence = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rows[i]->indexInParent = int(i);
        rows[i]->sequence = sequence++;
        for (const CBreakpointItem::Ptr& child : rows[i]->children)
            child->sequence = sequence++;
    }

    // A model reset makes the view lose its current item and expanded rows, hence the saving
    // before and restoring after it. This overwrites the view part stored under key 0 at each
    // rebuild.
    SaveViewPart(0);
    m_breakpoints->BeginReset();
    m_breakpoints->SetRows(rows);
    CBreakpointsDataModel::LinkParents(rows);
    m_breakpoints->PruneBreakpoints();
    m_breakpoints->EndReset();
    emit ContentChanged();
    RestoreViewPart(0, 0);
}

// ---- Device events and window operations -----------------------------------------------------------

void CBreakpointWindow::OnDeviceConnectDone(CONNECT_MODES /*mode*/)
{
    RebuildTable();
    Repaint();
    UpdateActions();
}

void CBreakpointWindow::OnDeviceDisconnectDone()
{
    RebuildTable();
    Reset();
    CWindow::OnDeviceDisconnectDone();
}

void CBreakpointWindow::OnDeviceHaltDone(U32 /*pc*/, HALT_REASONS /*reason*/)
{
    OnDeviceBPStateChanged();
}

void CBreakpointWindow::OnDeviceResetDone(U32 pc, RESET_MODES mode)
{
    CModelViewWindow::OnDeviceResetDone(pc, mode);
    UpdateActions();
    // The probe holds the table again from the start: the hit counts start again too.
    DEVICE_JOB job{};
    job.type = JT_RESET_BPS;
    CDevice::GetInstance()->ScheduleJob(&job);
}

void CBreakpointWindow::OnDeviceBPStateChanged()
{
    RebuildTable();
    UpdateActions();
}

// Leaves m_srcLocs alone, as the clearing is only scheduled here; RebuildTable empties it once the
// device lists no entries.
void CBreakpointWindow::Clear()
{
    CDevice::GetInstance()->ScheduleClearAllBreakpoints();
    m_lineTexts.clear();
}

// Does not look at the breakpoints: the window counts as empty only while there is neither a
// connection nor a project file.
bool CBreakpointWindow::IsEmpty()
{
    if (CDevice::GetInstance()->IsConnected()) return false;
    return CProject::Instance()->GetFilePath().isEmpty();
}

bool CBreakpointWindow::IsFlat()
{
    if (m_breakpoints == nullptr) return false;
    const CBreakpointsDataModel::Rows& rows = m_breakpoints->GetRows();
    return std::none_of(rows.begin(), rows.end(),
                        [](const CBreakpointItem::Ptr& row) { return !row->children.isEmpty(); });
}

void CBreakpointWindow::SaveViewState(int key)
{
    // The rows are shared, so they stay alive here after a rebuild has put others into the model.
    // RestoreViewState sets the breakpoints again from them.
    m_savedRows = m_breakpoints != nullptr ? m_breakpoints->GetRows() : CBreakpointsDataModel::Rows();
    SaveViewPart(key);
}

// Clears all breakpoints and sets the saved ones again, fitted to the program as it is now. A
// source line without code moves to the next line that has some. An address row becomes a source
// breakpoint if its address maps to a line, else it moves to the next line address. Only then is
// the view restored.
void CBreakpointWindow::RestoreViewState(int key, int skipFlags)
{
    CDevice::GetInstance()->ScheduleClearAllBreakpoints();
    for (const CBreakpointItem::Ptr& row : std::as_const(m_savedRows)) {
        const BP_STATES state = BP_STATES(row->state);
        const BP_TYPES type = BP_TYPES(row->type);
        if (row->isSrcRow) {
            CSrcLoc location = row->location;
            // HasCode takes the ELF lock itself and has released it by the time the lock is taken
            // below.
            if (!HasCode(location)) {
                QMutexLocker lock(&ElfWrapMutex());
                location = ElfWrap::GetNextCodeLine(location);
            }
            SetSrcLocBP(location, state, type);
            continue;
        }
        if (row->address < 0) continue;
        CSrcLoc mapped;
        I64 next = -1;
        {
            QMutexLocker lock(&ElfWrapMutex());
            mapped = ElfWrap::GetLastSrcLocAtAddr(U32(row->address));
            if (mapped.IsNull()) next = ElfWrap::GetNextLineAddr(U32(row->address));
        }
        if (!mapped.IsNull())
            SetSrcLocBP(mapped, state, type);
        else
            SetAddrBP(next, state, type);
    }
    RestoreViewPart(key, skipFlags);
}

// Scroll positions and expanded rows are read and set only on a view that exists and is shown.
bool CBreakpointWindow::CanKeepViewState()
{
    return m_view != nullptr && m_breakpoints != nullptr && isVisible() && IsEnabled();
}

// Records expanded rows by address, so they are found again after rows have moved, but the current
// row by its position. The view works on mapped indexes, so each one is converted between view and
// model.
void CBreakpointWindow::SaveViewPart(int key)
{
    if (!CanKeepViewState()) return;
    auto* tree = qobject_cast<QTreeView*>(m_view);
    VIEW_PART part;
    const CBreakpointsDataModel::Rows& rows = m_breakpoints->GetRows();
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (tree != nullptr && !rows[i]->children.isEmpty() &&
            tree->isExpanded(MapFromSource(m_breakpoints->index(int(i), 0))))
            part.expanded.append(U32(rows[i]->address));
    part.horizontalScroll = m_view->horizontalScrollBar()->sliderPosition();
    part.verticalScroll = m_view->verticalScrollBar()->sliderPosition();
    const QModelIndex current = MapToSource(m_view->currentIndex());
    if (const CBreakpointItem* row = CBreakpointsDataModel::ItemOf(current)) {
        // A child is stored as its parent's position plus its own, since its index counts only
        // within the parent.
        if (row->parent != nullptr) {
            part.currentRow = row->parent->indexInParent;
            part.currentChild = row->indexInParent;
        } else {
            part.currentRow = row->indexInParent;
        }
    }
    m_viewParts.insert(U32(key), part);
}

// In skipFlags 0x2 leaves out the expansion and 0x4 the scrolling, while 0 restores both. Rows are
// expanded first, because open children add to the height that the scroll range covers.
void CBreakpointWindow::RestoreViewPart(int key, int skipFlags)
{
    const auto found = m_viewParts.constFind(U32(key));
    if (found == m_viewParts.constEnd() || !CanKeepViewState()) return;
    const VIEW_PART& part = *found;
    auto* tree = qobject_cast<QTreeView*>(m_view);
    if ((skipFlags & 0x2) == 0 && tree != nullptr) {
        QList<U32> expanded = part.expanded;
        const CBreakpointsDataModel::Rows& rows = m_breakpoints->GetRows();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i]->children.isEmpty()) continue;
            // Each address once: two rows of one address are not both the row that was open.
            if (expanded.removeOne(U32(rows[i]->address)))
                tree->expand(MapFromSource(m_breakpoints->index(int(i), 0)));
        }
    }
    if ((skipFlags & 0x4) == 0) {
        // The scroll ranges follow the new rows only after a layout.
        m_view->doItemsLayout();
        m_view->horizontalScrollBar()->setValue(part.horizontalScroll);
        m_view->verticalScrollBar()->setValue(part.verticalScroll);
    }
    // The row may no longer exist after breakpoints were removed. The index is then invalid and
    // the current item is left as it is.
    QModelIndex current = m_breakpoints->index(part.currentRow, 0);
    if (current.isValid() && part.currentChild >= 0)
        current = m_breakpoints->index(part.currentChild, 0, current);
    if (current.isValid()) m_view->setCurrentIndex(MapFromSource(current));
}
