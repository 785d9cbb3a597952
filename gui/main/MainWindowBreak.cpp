// The Break commands: code breakpoints by source location or address, data breakpoints by address
// or symbol, their properties and implementation types. They resolve the argument text, leave a
// short error with the command when it does not fit and hand the change to the breakpoint windows
// or the device; the windows learn of it through the device's breakpoint events.

#include "gui/main/MainWindow.h"
#include "gui/main/MainWindowForm.h"
#include "gui/main/SessionText.h"

#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "app/Watchpoint.h"
#include "device/Device.h"
#include "elf/ElfWrap.h"
#include "gui/framework/Look.h"
#include "gui/framework/MessageBox.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/runcontrol/WatchpointWindow.h"
#include "script/Action.h"

#include <QToolButton>

using namespace Action;

namespace {

// Code breakpoint commands meet in BreakOnSrc and BreakClearOnSrc, data breakpoint commands in
// OnActionBreakSetOnData. Code text is tried first as a source location, which goes to the
// breakpoint window as a row, and only then as addresses, which become device jobs. Commands such
// as CMD_BreakSet pass through ForwardBreakToSrc, which lends their arguments to a twin command
// and copies its error back. A toolbar click leaves its command in m_toolbarCommand, and the slot
// that takes it shows a dialog or asks for confirmation instead of using stored arguments. ElfWrap
// lookups run under the ELF mutex, which is released before a window or the device is called.
constexpr const char* kInvalidParameter = "invalid parameter";

// Pads to eight hex digits, so address 0x80 appears in an error as 0x00000080.
QString AddrText(U32 address)
{
    return QString::asprintf("0x%.8X", address);
}

// The location text as a source location: valid when it names a file and a line.
bool ReadSrcLoc(const QString& text, CSrcLoc* location)
{
    *location = CSrcLoc::FromString(text);
    return location->file != 0xFFFFFFFF && (location->file != 0 || location->line != 0);
}

// The location text as code breakpoint addresses (a number, a symbol or a declaration line, or a
// function: each of its copies past its prologue and each of its inlined calls, as many as the
// device's list holds); false with the command's error set when it names none. functions, when
// given, takes the function each address's location names.
bool ReadAddresses(int id, const QString& text, QList<U32>* addresses, QSymHandles* functions = nullptr)
{
    {
        // The lock lives only for this block, so it is already released when the error is set
        // below.
        QMutexLocker lock(&ElfWrapMutex());
        *addresses = ElfWrap::ResolveTextToBreakAddrs(text, functions);
    }
    if (addresses->isEmpty()) {
        SetError(id, QLatin1String(kInvalidParameter));
        return false;
    }
    if (addresses->size() > CDevice::kMaxBreakpoints) addresses->resize(CDevice::kMaxBreakpoints);
    // Both lists are cut to one length because callers hand them to the device with a single
    // count, entry i of one belonging to entry i of the other.
    if (functions) functions->resize(addresses->size());
    return true;
}

// One job for the addresses: a single breakpoint, or the list.
void ScheduleSet(CDevice* device, const QList<U32>& addresses, BP_STATES state, BP_TYPES type)
{
    // The list call is kept for two or more addresses; an empty list schedules nothing.
    if (addresses.size() == 1)
        device->ScheduleSetBreakpoint(addresses.first(), state, type);
    else if (!addresses.isEmpty())
        device->ScheduleSetBreakpoints(U32(addresses.size()), addresses.constData(), state, type);
}

} // namespace

// ---- The toolbar marker -----------------------------------------------------------------------------

void CMainWindow::OnToolbarActionTriggered()
{
    // sender() is only meaningful while a signal is being delivered. A plain call outside of one
    // gets null here and leaves the marker as it was.
    auto* button = qobject_cast<QToolButton*>(sender());
    if (button == nullptr || button->defaultAction() == nullptr) return;
    const int id = GetIdByQAction(button->defaultAction());
    // These are the commands whose slots have a separate path for a toolbar click. A click on
    // another button does not touch the marker.
    if (id == CMD_BreakSetOnSrc || id == CMD_BreakSetOnData || id == CMD_BreakClearAll ||
        id == CMD_BreakClearAllOnData)
        m_toolbarCommand = id;
}

// Taking the marker resets it to -1, so one click is honoured once and the next trigger of the
// same command runs with its arguments. A marker that belongs to another command stays in place.
bool CMainWindow::TakeToolbarMarker(int id)
{
    if (m_toolbarCommand != id) return false;
    m_toolbarCommand = -1;
    return true;
}

// ---- Code breakpoints by source location or address ------------------------------------------------

void CMainWindow::BreakOnSrc(int id, BP_STATES state, bool withType)
{
    // The error of the previous run goes first, because the success paths below return without
    // writing one and ForwardBreakToSrc copies whatever is left.
    SetError(id, QString());
    if (!CheckParamCount(id, -1)) return;
    const QStringList args = GetArgs(id);
    const QString text = args.value(0);
    const bool setting = id == CMD_BreakSetOnSrc || id == CMD_BreakSetOnSrcEx;
    // The session's default type counts only for setting. Enabling and disabling read the type the
    // breakpoint has now and pass that on.
    BP_TYPES type = BP_TYPES(Session::SysVarValue(VAR_BREAKPOINT_TYPE));
    if (withType) {
        const int value = Script::ConstToInt(args.value(1));
        // A value of 3 is refused here, with the argument's text attached to the error.
        // CMD_BreakSetType accepts a wider range, up to 255.
        if (value < 0 || value > 2) {
            SetError(id, QLatin1String(kInvalidParameter), args.value(1));
            return;
        }
        type = BP_TYPES(value);
    }
    CDevice* device = CDevice::GetInstance();
    CBreakpointWindow* window = m_breakpointWindow;
    // Both branches ask the window for the present state, so without it the command ends with no
    // change and no error.
    if (window == nullptr) return;

    CSrcLoc location;
    if (ReadSrcLoc(text, &location)) {
        if (setting) {
            // A line without code takes the next line that has some.
            bool hasCode = false;
            {
                QMutexLocker lock(&ElfWrapMutex());
                // The test and the move to another line share one lock, so no other holder of the
                // mutex can change the ELF data between them.
                hasCode = ElfWrap::HasLineCode(location);
                if (!hasCode) location = ElfWrap::GetNextCodeLine(location);
            }
            if (window->GetSrcLocBPState(location) == BP_STATE_ON &&
                window->GetSrcLocBPType(location) == type) {
                SetError(id, QStringLiteral("Breakpoint already set"));
                return;
            }
            window->SetSrcLocBP(location, BP_STATE_ON, type);
            return;
        }
        const BP_STATES now = window->GetSrcLocBPState(location);
        const BP_TYPES current = window->GetSrcLocBPType(location);
        // Both refusals mean that the row already has the requested state. Otherwise the window
        // gets the new state together with the row's own type, not the session's default.
        if (state == BP_STATE_ON && now == BP_STATE_ON) {
            SetError(id, QStringLiteral("Breakpoint not disabled"));
        } else if (state == BP_STATE_DISABLED && now == BP_STATE_DISABLED) {
            SetError(id, QStringLiteral("Breakpoint not set"));
        } else {
            window->SetSrcLocBP(location, state, current);
        }
        // Text that reads as a source location ends here and is not tried as a symbol or number.
        return;
    }

    // A function in several copies or inlined calls has a breakpoint at each: the addresses not
    // yet in the asked state change, and the error is left only when none is left to change.
    QList<U32> addresses;
    QSymHandles functions;
    if (!ReadAddresses(id, text, &addresses, &functions)) return;
    if (setting) {
        // A stop there shows the function the text names (a function's name), or the innermost
        // function at the address (a number).
        device->SetBreakLocationFuncs(U32(addresses.size()), addresses.constData(), functions.constData());
        QList<U32> set;
        for (U32 address : std::as_const(addresses)) {
            device->ScheduleDisassInstsEx(address, 1, 0, false);
            // An address that is disabled, or on with another type, does not match and is
            // scheduled again, so setting also re-enables it or changes its type.
            if (!window->IsAddrBP(address, BP_STATE_ON, type)) set.append(address);
        }
        if (set.isEmpty()) {
            SetError(id, QStringLiteral("Breakpoint already set"), AddrText(addresses.first()));
            return;
        }
        ScheduleSet(device, set, BP_STATE_ON, type);
        return;
    }
    int changed = 0;
    for (U32 address : std::as_const(addresses)) {
        // Passing the address's own type to IsAddrBP turns the test into one of state alone. The
        // same type then goes into the job, so enabling and disabling preserve it.
        const BP_TYPES current = window->GetAddrBPType(address);
        if (window->IsAddrBP(address, state, current)) continue;
        device->ScheduleSetBreakpoint(address, state, current);
        changed++;
    }
    // The count is of scheduled jobs, not of finished ones. Disabling a function with three
    // copies, one of them already disabled, schedules two jobs and leaves no error; with all three
    // disabled the count stays 0 and the error names the first address.
    if (changed == 0) {
        SetError(id,
                 state == BP_STATE_ON ? QStringLiteral("Breakpoint not disabled")
                                      : QStringLiteral("Breakpoint not set"),
                 AddrText(addresses.first()));
    }
}

// A source location is used as given here and is not moved to the next line with code, so the text
// has to name the line the row is on.
void CMainWindow::BreakClearOnSrc(int id)
{
    SetError(id, QString());
    if (!CheckParamCount(id, -1) || m_breakpointWindow == nullptr) return;
    const QString text = GetArgs(id).value(0);
    CSrcLoc location;
    if (ReadSrcLoc(text, &location)) {
        if (m_breakpointWindow->GetSrcLocBPState(location) == BP_STATE_OFF)
            SetError(id, QStringLiteral("Breakpoint not set"));
        else
            m_breakpointWindow->ClearSrcLocBP(location);
        return;
    }
    QList<U32> addresses;
    if (!ReadAddresses(id, text, &addresses)) return;
    CDevice* device = CDevice::GetInstance();
    QList<U32> set;
    for (U32 address : std::as_const(addresses)) {
        // For addresses the device's own table decides, not the window's rows. If a function has
        // three copies and two hold a breakpoint, just those two are cleared, without an error for
        // the third.
        if (device->GetBreakpoint(address).occupied) set.append(address);
    }
    // ReadAddresses returned true, so addresses holds at least one entry and first() in the error
    // branch is valid even though set is empty.
    if (set.size() == 1)
        device->ScheduleClearBreakpoint(set.first());
    else if (!set.isEmpty())
        device->ScheduleClearBreakpoints(U32(set.size()), set.constData());
    else
        SetError(id, QStringLiteral("Breakpoint not set"), AddrText(addresses.first()));
}

void CMainWindow::OnActionBreakSetOnSrcTriggered()
{
    // A toolbar click opens the breakpoint dialog instead of setting anything. The stored
    // arguments are dropped so that those of an earlier run do not stay with the command.
    if (TakeToolbarMarker(CMD_BreakSetOnSrc)) {
        ClearArgs(CMD_BreakSetOnSrc);
        if (m_breakpointWindow == nullptr) return;
        m_breakpointWindow->SetOwnSelection(true);
        m_breakpointWindow->UpdateActionTexts();
        m_breakpointWindow->OnActionBPOpenDialogTriggered(this);
        return;
    }
    BreakOnSrc(CMD_BreakSetOnSrc, BP_STATE_ON, false);
}

void CMainWindow::OnActionBreakSetOnSrcExTriggered()
{
    BreakOnSrc(CMD_BreakSetOnSrcEx, BP_STATE_ON, true);
}

void CMainWindow::OnActionBreakClearOnSrcTriggered()
{
    BreakClearOnSrc(CMD_BreakClearOnSrc);
}

void CMainWindow::OnActionBreakEnableOnSrcTriggered()
{
    BreakOnSrc(CMD_BreakEnableOnSrc, BP_STATE_ON, false);
}

void CMainWindow::OnActionBreakDisableOnSrcTriggered()
{
    BreakOnSrc(CMD_BreakDisableOnSrc, BP_STATE_DISABLED, false);
}

// Runs the twin command within the same call, so its error is ready to be copied when it returns.
// The shared bodies are called directly and not through their slots, which keeps a pending toolbar
// marker out of play.
void CMainWindow::ForwardBreakToSrc(int from, int to)
{
    SetArgList(to, GetArgs(from));
    switch (to) {
    case CMD_BreakSetOnSrc:
        BreakOnSrc(to, BP_STATE_ON, false);
        break;
    case CMD_BreakSetOnSrcEx:
        BreakOnSrc(to, BP_STATE_ON, true);
        break;
    case CMD_BreakClearOnSrc:
        BreakClearOnSrc(to);
        break;
    case CMD_BreakEnableOnSrc:
        BreakOnSrc(to, BP_STATE_ON, false);
        break;
    case CMD_BreakDisableOnSrc:
        BreakOnSrc(to, BP_STATE_DISABLED, false);
        break;
    default:
        // An unlisted target skips the copy below, so the error of the calling command stays as it
        // was.
        return;
    }
    SetError(from, GetError(to));
}

void CMainWindow::OnActionBreakSetTriggered()
{
    ForwardBreakToSrc(CMD_BreakSet, CMD_BreakSetOnSrc);
}

void CMainWindow::OnActionBreakSetExTriggered()
{
    ForwardBreakToSrc(CMD_BreakSetEx, CMD_BreakSetOnSrcEx);
}

void CMainWindow::OnActionBreakClearTriggered()
{
    ForwardBreakToSrc(CMD_BreakClear, CMD_BreakClearOnSrc);
}

void CMainWindow::OnActionBreakEnableTriggered()
{
    ForwardBreakToSrc(CMD_BreakEnable, CMD_BreakEnableOnSrc);
}

void CMainWindow::OnActionBreakDisableTriggered()
{
    ForwardBreakToSrc(CMD_BreakDisable, CMD_BreakDisableOnSrc);
}

// ---- Clearing all -------------------------------------------------------------------------------------

void CMainWindow::OnActionBreakClearAllTriggered()
{
    const int id = CMD_BreakClearAll;
    // A toolbar click asks first and, on the answer 1, triggers the same command again. The marker
    // is already taken by then, so the second pass goes on to the device job below.
    if (TakeToolbarMarker(id)) {
        ClearArgs(id);
        if (m_breakpointWindow != nullptr) {
            m_breakpointWindow->SetOwnSelection(true);
            m_breakpointWindow->UpdateActionTexts();
        }
        if (MsgBox::ConfirmClear(GetQAction(id)) == 1) Trigger(id);
        return;
    }
    if (!CheckParamCount(id, -1)) return;
    CDevice::GetInstance()->ScheduleClearAllBreakpoints();
}

void CMainWindow::OnActionBreakClearAllOnDataTriggered()
{
    const int id = CMD_BreakClearAllOnData;
    // Works in two passes like CMD_BreakClearAll: the marker is used up before the question, so
    // the confirmed trigger reaches the device job.
    if (TakeToolbarMarker(id)) {
        ClearArgs(id);
        if (MsgBox::ConfirmClear(GetQAction(id)) == 1) Trigger(id);
        return;
    }
    if (!CheckParamCount(id, -1)) return;
    CDevice::GetInstance()->ScheduleClearAllWatchpoints();
}

// ---- Data breakpoints ------------------------------------------------------------------------------------

void CMainWindow::OnActionBreakSetOnData(int id)
{
    const QStringList args = GetArgs(id);
    // The command id settles the target state, while Resolve works out from the arguments whether
    // an address or a symbol is meant. That lets the data and symbol commands share this body.
    const BP_STATES state = BreakActionToBPState(id);
    if (m_watchpointWindow == nullptr) return;
    // The marker is looked at only when the target state is on. OnToolbarActionTriggered records
    // no symbol command, so those go straight to their arguments.
    if (state == BP_STATE_ON && TakeToolbarMarker(id)) {
        ClearArgs(id);
        m_watchpointWindow->OnActionWpOpenDialogTriggered(Gui::GetMainWindow(), QString(), -1, false);
        return;
    }
    SetError(id, QString());
    if (args.isEmpty()) {
        SetError(id, QStringLiteral("wrong parameter count"));
        return;
    }
    CWatchpoint resolved;
    const int form = resolved.Resolve(args);
    if (form < 0) {
        // A negative form tells which argument failed: -1 is index 0 and -3 is index 2, hence
        // -form - 1. value() gives an empty text when that index lies past the end of the list.
        SetError(id, QLatin1String(kInvalidParameter), args.value(-form - 1));
        return;
    }
    QWatchpoints list;
    if (state == BP_STATE_ON) {
        resolved.state = BP_STATE_ON;
        list.append(resolved);
    } else {
        // States other than on apply to watchpoints that exist already, so the matching ones are
        // fetched and only their state is changed. The loop works by reference because the list
        // itself is sent on.
        list = m_watchpointWindow->FindWatchpoints(args);
        for (CWatchpoint& wp : list)
            wp.state = U32(state);
    }
    // Setting has just put one entry in the list, so this error can only come from a search that
    // matched nothing.
    if (list.isEmpty()) {
        SetError(id, QStringLiteral("No breakpoint matches the given parameters."));
        return;
    }
    // Off has a call of its own. The other states share one call, which gets the wanted state in
    // each entry.
    if (state == BP_STATE_OFF)
        m_watchpointWindow->ClearWatchpointsOnDevice(list);
    else
        m_watchpointWindow->SetWatchpointsOnDevice(list);
}

void CMainWindow::OnActionBreakSetOnDataTriggered()
{
    OnActionBreakSetOnData(CMD_BreakSetOnData);
}

void CMainWindow::OnActionBreakClearOnDataTriggered()
{
    OnActionBreakSetOnData(CMD_BreakClearOnData);
}

void CMainWindow::OnActionBreakEnableOnDataTriggered()
{
    OnActionBreakSetOnData(CMD_BreakEnableOnData);
}

void CMainWindow::OnActionBreakDisableOnDataTriggered()
{
    OnActionBreakSetOnData(CMD_BreakDisableOnData);
}

void CMainWindow::OnActionBreakSetOnSymbolTriggered()
{
    OnActionBreakSetOnData(CMD_BreakSetOnSymbol);
}

void CMainWindow::OnActionBreakClearOnSymbolTriggered()
{
    OnActionBreakSetOnData(CMD_BreakClearOnSymbol);
}

void CMainWindow::OnActionBreakEnableOnSymbolTriggered()
{
    OnActionBreakSetOnData(CMD_BreakEnableOnSymbol);
}

void CMainWindow::OnActionBreakDisableOnSymbolTriggered()
{
    OnActionBreakSetOnData(CMD_BreakDisableOnSymbol);
}

void CMainWindow::OnActionBreakEditOnDataTriggered()
{
    const QStringList args = GetArgs(CMD_BreakEditOnData);
    // An edit is a clear followed by a set. The first two arguments find the old watchpoint and
    // the full list describes the new one, so an edit changes what comes after those two. Clearing
    // has to come first, since the same two arguments would also describe the watchpoint just set.
    SetArgList(CMD_BreakClearOnData, args.mid(0, 2));
    SetArgList(CMD_BreakSetOnData, args);
    OnActionBreakSetOnData(CMD_BreakClearOnData);
    OnActionBreakSetOnData(CMD_BreakSetOnData);
}

void CMainWindow::OnActionBreakEditOnSymbolTriggered()
{
    const QStringList args = GetArgs(CMD_BreakEditOnSymbol);
    // A symbol watchpoint is found by its first argument alone, where the address form uses two.
    // The order of clear and set matters here for the same reason.
    SetArgList(CMD_BreakClearOnSymbol, args.mid(0, 1));
    SetArgList(CMD_BreakSetOnSymbol, args);
    OnActionBreakSetOnData(CMD_BreakClearOnSymbol);
    OnActionBreakSetOnData(CMD_BreakSetOnSymbol);
}

// ---- Properties and types
// ----------------------------------------------------------------------------------

CBreakpointItem* CMainWindow::FindBreakpointItem(int id, const QString& location)
{
    // A missing window and an unknown location both end as null with the same error. A non-null
    // result therefore also proves that m_breakpointWindow exists, and the callers use it without
    // testing again.
    CBreakpointItem* item = m_breakpointWindow != nullptr
                                ? m_breakpointWindow->GetBreakpointsModel()->FindItem(location)
                                : nullptr;
    if (item == nullptr) SetError(id, QLatin1String(kInvalidParameter), location);
    return item;
}

void CMainWindow::OnActionBreakEditTriggered()
{
    const int id = CMD_BreakEdit;
    SetError(id, QString());
    if (!CheckParamCount(id, -1)) return;
    const QStringList args = GetArgs(id);
    CBreakpointItem* item = FindBreakpointItem(id, args.value(0));
    if (item == nullptr) return;
    // The properties are built afresh and not from the item, so an argument that is left out reads
    // as an empty text and not as the present value.
    CBreakpoint properties;
    properties.condition = args.value(1);
    bool isWord = false;
    // The flag may be a word or a number. When the text is not a known word it is read as an
    // integer, so 0 gives false and 2 gives true.
    properties.triggerOnChange = Util::TextToBool(args.value(2), &isWord);
    if (!isWord) properties.triggerOnChange = Util::TextToInt64(args.value(2)) != 0;
    properties.skipCount = I32(Util::TextToInt64(args.value(3)));
    properties.taskFilter = args.value(4);
    properties.consoleText = args.value(5);
    properties.messageBoxText = args.value(6);
    // A source row is addressed by its location and an address row by its address, so the kind of
    // row decides which call is right.
    if (item->isSrcRow)
        m_breakpointWindow->SetSrcLocBPProperties(item->location, properties);
    else
        m_breakpointWindow->SetAddrBPProperties(item->address, properties);
}

void CMainWindow::OnActionBreakSetTypeTriggered()
{
    const int id = CMD_BreakSetType;
    SetError(id, QString());
    if (!CheckParamCount(id, -1)) return;
    const QStringList args = GetArgs(id);
    CBreakpointItem* item = FindBreakpointItem(id, args.value(0));
    if (item == nullptr) return;
    const int type = Script::ConstToInt(args.value(1));
    if (type < 0 || type > 255) {
        SetError(id, QLatin1String(kInvalidParameter), args.value(1));
        return;
    }
    // The row's present state is passed back with the new type, so changing the type of a disabled
    // breakpoint does not switch it on.
    if (item->isSrcRow)
        m_breakpointWindow->SetSrcLocBP(item->location, BP_STATES(item->state), BP_TYPES(type));
    else
        m_breakpointWindow->SetAddrBP(item->address, BP_STATES(item->state), BP_TYPES(type));
}
