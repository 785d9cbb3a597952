// What a selection in any window means for the View, Watch and Trace commands: every window hears
// every other window's selections, and the main window turns them into the commands' arguments.

#include "gui/main/MainWindow.h"

#include "device/CallStack.h"
#include "device/Device.h"
#include "elf/ElfLocKind.h"
#include "elf/ElfWrap.h"
#include "expr/Symbol.h"
#include "gui/data/GlobalsWindow.h"
#include "gui/data/LocalsWindow.h"
#include "gui/data/RegisterWindow.h"
#include "gui/data/WatchWindow.h"
#include "gui/source/DisassemblyWindow.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceWindow.h"
#include "script/Action.h"

namespace {

using namespace Action;

bool IsValidLoc(const CSrcLoc& loc)
{
    return loc.file != 0xFFFFFFFF && !(loc.file == 0 && loc.line == 0);
}

// Only the digits are put in upper case, and nothing is padded: 0x8000abc gives "0x8000ABC".
QString HexAddress(U64 address)
{
    return QStringLiteral("0x") + QString::number(address, 16).toUpper();
}

} // namespace

void CMainWindow::ConnectSelectionRouting()
{
    // Made at construction, so that selections are routed before the first show; a window is
    // routed once. Each window's selection signals come here, and every routed window hears them
    // in the order the windows were routed, the sender too: a connection for each pair of windows
    // (some 2,300 for the 24 windows) cost more to make at start than the handing round here.
    m_routedWindows.removeAll(nullptr);
    for (CWindow* window : m_windows) {
        // The check lets this run again after more windows have been added: only the new ones are
        // connected, so no handler is called twice for one selection.
        if (window == nullptr || m_routedWindows.contains(window)) continue;
        m_routedWindows.append(window);
        connect(window, &CWindow::InstrSelected, this,
                [this](I64 address) { RouteSelection(&CWindow::OnInstrSelected, address); });
        connect(window, &CWindow::SrcLocSelected, this, [this](CSrcLoc location, int flags) {
            RouteSelection(&CWindow::OnSrcLocSelected, location, flags);
        });
        connect(window, &CWindow::FuncSelected, this,
                [this](ELF_SYM_HANDLE function) { RouteSelection(&CWindow::OnFuncSelected, function); });
        connect(window, &CWindow::SymbolSelected, this,
                [this](U64 symbol) { RouteSelection(&CWindow::OnSymbolSelected, symbol); });
        // A call site is not handed round: it goes to the main window alone, which has the frame
        // evaluated.
        connect(window, &CWindow::CallSiteSelected, this, &CMainWindow::OnCallSiteSelected);
    }
}

template <typename... Args>
void CMainWindow::RouteSelection(void (CWindow::*handler)(Args...), Args... args)
{
    // A window may go while the selection goes round: the list is the one at the selection.
    const QList<QPointer<CWindow>> windows = m_routedWindows;
    // The QPointer turns null when its window is destroyed, so each entry is tested just before
    // its call. Iterating over the copy also keeps the loop valid if a handler changes
    // m_routedWindows.
    for (const QPointer<CWindow>& window : windows) {
        if (window) (window.data()->*handler)(args...);
    }
}

void CMainWindow::ConnectSelectionSignals()
{
    // Picks up windows listed since construction. The side bar connections below use
    // UniqueConnection, so repeating this method does not double them.
    ConnectSelectionRouting();
    for (CWindow* window : m_windows)
        ConnectWindowSignals(window);
    // A breakpoint set or cleared in a code view's side bar may change what the trace records.
    if (m_sourceWindow && m_sourceWindow->GetSideBar())
        connect(m_sourceWindow->GetSideBar(), &CSideBar::StateChanged, this,
                &CMainWindow::OnSideBarStateChanged, Qt::UniqueConnection);
    if (m_disassemblyWindow)
        connect(m_disassemblyWindow, &CDisassemblyWindow::SideBarStateChanged, this,
                &CMainWindow::OnSideBarStateChanged, Qt::UniqueConnection);
}

void CMainWindow::OnSideBarStateChanged()
{
    UpdateTraceState();
}

void CMainWindow::OnSrcLocSelected(CSrcLoc location, int flags)
{
    ClearArgs(CMD_ViewSource);
    // With nonzero flags the disassembly argument is left as it was, neither cleared here nor set
    // below.
    if (flags == 0) ClearArgs(CMD_ViewDisassembly);
    ClearArgs(CMD_ViewCalLGraph);
    if (IsValidLoc(location)) {
        const QString text = location.ToString();
        SetArgs(CMD_ViewSource, text);
        bool hasCode = false;
        {
            // The ELF lock is held for this lookup only and is released before the commands'
            // arguments are set.
            QMutexLocker lock(&ElfWrapMutex());
            hasCode = ElfWrap::HasLineCode(location);
        }
        if (hasCode && flags == 0) SetArgs(CMD_ViewDisassembly, text);
        const ELF_SYM_HANDLE function = ElfWrap::GetFuncAtSrcLoc(location);
        if (function != 0) SetArgs(CMD_ViewCalLGraph, ElfWrap::GetSymQualifiedName(function, true));
    }
    UpdateActions();
}

// Asks the globals, locals and watch windows in that order, and the first match wins. A null
// result makes OnSymbolSelected read the id as a target address instead.
CSymbol* CMainWindow::FindSymbol(U64 id)
{
    for (CSymbolsWindow* window :
         {static_cast<CSymbolsWindow*>(m_globalsWindow), static_cast<CSymbolsWindow*>(m_localsWindow),
          static_cast<CSymbolsWindow*>(m_watchWindow)}) {
        if (window == nullptr) continue;
        if (CSymbol* symbol = window->GetSymbol(id)) return symbol;
    }
    return nullptr;
}

// The value has two readings: the id of an item in a symbol window, tried first, or else a target
// address. Both branches fill the same location, declaration and name, from which the arguments
// are then set.
void CMainWindow::OnSymbolSelected(U64 symbol)
{
    ClearArgs(CMD_ViewData);
    ClearArgs(CMD_ViewSource);
    ClearArgs(CMD_ViewDisassembly);
    ELF_SYM_LOC location{};
    CSrcLoc declaration;
    QString name;
    bool watchable = true;
    if (const CSymbol* item = FindSymbol(symbol)) {
        location = item->GetLocation();
        declaration = ElfWrap::GetSymDeclLoc(item->GetHandle());
        name = item->GetExpression();
        // An item with neither a name nor an expression gives Watch and Trace nothing to work on.
        watchable = !item->GetName().isEmpty() || !name.isEmpty();
    } else {
        // Not an item of a symbol window: the value is a target address.
        const ELF_SYM_HANDLE handle = ElfWrap::FindSymAtAddr(U32(symbol));
        // With no symbol at the address the view arguments stay cleared, but the actions must
        // still be updated to show that.
        if (handle == 0) {
            UpdateActions();
            return;
        }
        // The current PC is passed because a variable may be in a register at one instruction and
        // in memory at another.
        location = ElfWrap::GetSymLoc(handle, CDevice::GetInstance()->GetCurrentPC());
        declaration = ElfWrap::GetSymSrcLoc(handle);
        name = ElfWrap::GetSymQualifiedName(handle, true);
    }
    // The data view gets eight hex digits without a prefix, so address 0x1F becomes "0000001F". A
    // symbol in a register, or addressed relative to one, gives the register's name instead, which
    // only the register window can supply.
    if (ELF_IsAddressLocKind(location.kind))
        SetArgs(CMD_ViewData, QString::asprintf("%.8X", location.address));
    else if ((location.kind == ELF_LOC_REG || location.kind == ELF_LOC_REG_OFFSET) &&
             m_registerWindow != nullptr)
        SetArgs(CMD_ViewData, m_registerWindow->GetRegName(int(location.reg)));
    if (watchable) {
        SetArgs(CMD_Watch, name);
        SetArgs(CMD_TraceAdd, name);
    }
    // Without a usable declaration the symbol's name serves as the argument.
    SetArgs(CMD_ViewSource, IsValidLoc(declaration) ? declaration.ToString() : name);
    UpdateActions();
}

// Each argument depends on its own lookup, so a function without a source location can still be
// shown in the disassembly and the call graph.
void CMainWindow::OnFuncSelected(ELF_SYM_HANDLE function)
{
    ClearArgs(CMD_ViewSource);
    ClearArgs(CMD_ViewDisassembly);
    ClearArgs(CMD_ViewCalLGraph);
    const CSrcLoc location = ElfWrap::GetSymSrcLoc(function);
    if (IsValidLoc(location)) SetArgs(CMD_ViewSource, location.ToString());
    const I64 address = ElfWrap::GetSymAddress(function);
    // The sign has to be tested before the cast: -1 would otherwise become 0xFFFFFFFFFFFFFFFF.
    if (address >= 0) SetArgs(CMD_ViewDisassembly, HexAddress(U64(address)));
    const QString name = ElfWrap::GetSymQualifiedName(function, true);
    if (!name.isEmpty()) SetArgs(CMD_ViewCalLGraph, name);
    UpdateActions();
}

// A negative address means no instruction is selected: all four arguments are cleared and none is
// set.
void CMainWindow::OnInstrSelected(I64 address)
{
    ClearArgs(CMD_ViewDisassembly);
    ClearArgs(CMD_ViewSource);
    ClearArgs(CMD_ViewData);
    ClearArgs(CMD_ViewCalLGraph);
    if (address >= 0) {
        const QString text = HexAddress(U64(address));
        SetArgs(CMD_ViewDisassembly, text);
        // The source view is given the address text here, not a file and line, and only if the
        // address has a source location.
        if (ElfWrap::HasSrcLocAtAddr(U32(address))) SetArgs(CMD_ViewSource, text);
        const ELF_SYM_HANDLE function = ElfWrap::GetFuncAtAddr(U32(address), true);
        if (function != 0) SetArgs(CMD_ViewCalLGraph, ElfWrap::GetSymQualifiedName(function, true));
        SetArgs(CMD_ViewData, text);
    }
    UpdateActions();
}

void CMainWindow::OnCallSiteSelected(int index)
{
    CCallStack* stack = CCallStack::GetInstance();
    // Selecting the current frame again does no work. The sign test keeps a negative index from
    // matching through the cast, as -1 becomes 0xFFFFFFFF.
    if (index >= 0 && U32(index) == stack->selectedFrame) return;
    stack->EvalFrame(U32(index));
}

void CMainWindow::OnCallStackChanged()
{
    for (CWindow* window :
         {static_cast<CWindow*>(m_disassemblyWindow), static_cast<CWindow*>(m_sourceWindow)}) {
        if (window == nullptr) continue;
        window->Repaint();
    }
    // The side bars are updated separately, after both code views have been repainted.
    if (m_disassemblyWindow) m_disassemblyWindow->UpdateSidebar();
    if (m_sourceWindow) m_sourceWindow->UpdateSidebar();
}

void CMainWindow::OnBacktraceModeChanged(bool)
{
    // The new mode is not looked at: every listed window is repainted whichever way it changed.
    RefreshAllWindows();
}

void CMainWindow::RefreshAllWindows()
{
    for (CWindow* window : m_windows)
        window->Repaint();
}
