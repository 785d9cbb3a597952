// The commands that bring a window, a toolbar or a code or data location in front of the user,
// and the two utilities Util.Sleep and Util.Log.
#include "gui/main/MainWindow.h"

#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "app/TextUtil.h"
#include "app/ValueText.h"
#include "device/CallStack.h"
#include "device/Device.h"
#include "elf/ElfLocKind.h"
#include "elf/ElfWrap.h"
#include "expr/Expression.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "gui/analysis/TimelineWindow.h"
#include "gui/data/MemoryWindow.h"
#include "gui/data/RegisterWindow.h"
#include "gui/data/WatchWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/Look.h"
#include "gui/main/MainWindowForm.h"
#include "gui/runcontrol/CallGraphWindow.h"
#include "gui/source/SourceWindow.h"
#include "script/Action.h"
#include "script/ActionTable.h"
#include "ui_InputDialog.h"

#include <QEventLoop>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

using namespace Action;

namespace {

// 360000 ms are six minutes; GetSleepTime cuts longer waits down to this.
constexpr int kMaxSleepMs = 360000;
// How often a sleeping script looks whether the window is closing.
constexpr int kSleepCloseCheckMs = 50;

} // namespace

// Reads the command's single argument as an integer. On failure the error is set under that
// command, *ok is false and the returned number must not be used. The pointer must not be null,
// since it is read here as well.
I64 CMainWindow::ReadNumber(int id, bool* ok)
{
    const QString text = GetSingleArg(id);
    const I64 value = Util::TextToInteger<I64>(text, ok);
    if (!*ok) SetError(id, QStringLiteral("not a number"), Util::QuoteIfNeeded(text));
    return value;
}

void CMainWindow::OnActionWindowShowTriggered()
{
    if (!CheckParamCount(CMD_WindowShow, -1)) return;
    const QString name = GetSingleArg(CMD_WindowShow);
    CWindow* window = FindWindow(name);
    // Memory windows are tried second, so a window FindWindow already knows by that name wins.
    if (window == nullptr) window = FindMemoryWindow(name);
    if (window == nullptr) {
        SetError(CMD_WindowShow, QStringLiteral("unknown window"), Util::QuoteIfNeeded(name));
        return;
    }
    RaiseDock(window);
}

// Brings the window's dock to the front and gives it the focus. The tab bars and the trace state
// are updated even when the window has no dock.
void CMainWindow::RaiseDock(CWindow* window)
{
    if (CDockWindow* dock = window->GetDock()) {
        dock->show();
        dock->raise();
        dock->setFocus();
    }
    UpdateTabBars();
    UpdateTraceState();
}

void CMainWindow::OnActionWindowShowOtherTriggered()
{
    auto* action = qobject_cast<QAction*>(sender());
    // sender() is null when the slot is called directly instead of by a signal; nothing is shown
    // then.
    if (action == nullptr) return;
    const int id = GetIdByQAction(action);
    // The menu action can have a command id of its own. Arguments left there are dropped, because
    // the work is done by Window.Show below.
    if (id >= 0) ClearArgs(id);
    // Execute runs Window.Show with the window's name, so the menu entry and the typed command
    // take the same path.
    if (CWindow* window = m_showActions.value(action, nullptr)) {
        Execute(CMD_WindowShow, window->GetName());
        return;
    }
    // A window not made yet goes by its dock's name; showing it makes it.
    if (const QString name = m_lateShowActions.value(action); !name.isEmpty()) Execute(CMD_WindowShow, name);
}

void CMainWindow::OnActionWindowShowMemoryTriggered()
{
    Execute(CMD_WindowShow, QStringLiteral("Memory"));
}

// ---- View -----------------------------------------------------------------------------------------

void CMainWindow::OnActionViewSourceTriggered()
{
    if (!CheckParamCount(CMD_ViewSource, -1)) return;
    const QString text = GetSingleArg(CMD_ViewSource);
    CSrcLoc location;
    {
        // The lock covers the lookup alone and is released before any window is touched.
        QMutexLocker lock(&ElfWrapMutex());
        location = ElfWrap::ResolveTextToSrcLoc(text);
    }
    if (location.IsNull()) {
        SetError(CMD_ViewSource, QStringLiteral("no source info"), Util::QuoteIfNeeded(text));
        return;
    }
    // From here on the command goes through; a text that did not resolve has left the flag and the
    // windows untouched.
    m_escapeReturn = true;
    activateWindow();
    ShowWindow(m_sourceWindow);
    if (m_sourceWindow != nullptr) m_sourceWindow->SelectLocation(location, true);
    SetArgs(CMD_ViewSource, text);
}

void CMainWindow::OnActionViewCallGraphTriggered()
{
    if (!CheckParamCount(CMD_ViewCalLGraph, -1)) return;
    const QString text = GetSingleArg(CMD_ViewCalLGraph);
    QString name;
    {
        QMutexLocker lock(&ElfWrapMutex());
        // The text is read in three ways and the first hit wins: as a symbol name, as a source
        // location whose function is taken, and as an address whose function is taken.
        ELF_SYM_HANDLE function = ElfWrap::FindSymbolByName(text, true, false, false, true);
        if (function == 0) {
            const CSrcLoc location = ElfWrap::ResolveTextToSrcLoc(text);
            if (!location.IsNull()) function = ElfWrap::GetFuncAtSrcLoc(location);
        }
        if (function == 0) {
            int kind = 0;
            const I64 address = ElfWrap::ResolveTextToAddr(text, &kind);
            if (address > 0) function = ElfWrap::GetFuncAtAddr(U32(address), true);
        }
        // The name is copied out while the lock is still held, so the symbol handle is not used
        // after it.
        if (function != 0) name = ElfWrap::GetSymQualifiedName(function, true);
    }
    // An empty name stands both for no function found and for a function that yields no name.
    if (name.isEmpty()) {
        SetError(CMD_ViewCalLGraph, QStringLiteral("invalid parameter"));
        return;
    }
    m_escapeReturn = true;
    activateWindow();
    ShowWindow(CallGraphWindow());
    if (m_callGraphWindow != nullptr) m_callGraphWindow->ShowFunction(name);
    // The function's qualified name is recorded in place of the given text, so an address or a
    // source line ends up as a function name.
    SetArgs(CMD_ViewCalLGraph, name);
}

void CMainWindow::OnActionViewDataTriggered()
{
    if (!CheckParamCount(CMD_ViewData, -1)) return;
    const QString text = GetSingleArg(CMD_ViewData);
    ELF_SYM_LOC location{};
    {
        // The locals of the function shown at the PC are the ones in scope.
        const U32 pc = CDevice::GetInstance()->GetCurrentPC();
        // Setting the scope and looking up the text share one lock, so a thread that takes the
        // same mutex cannot change the scope in between.
        QMutexLocker lock(&ElfWrapMutex());
        ElfWrap::SetScopeFunc(CDevice::GetInstance()->GetShownFunction(pc), pc);
        location = ElfWrap::ResolveSymbolText(text, pc);
    }
    // Kind 0 means nothing has been found yet. The text is then tried as an expression, outside
    // the lock, and used only if it parses, evaluates and its result has a location.
    if (location.kind == 0) {
        CExpression expression(text);
        if (expression.GetErrorCode() == 0 && expression.Evaluate() > 0)
            location = expression.GetResultSymbol().GetLocation();
    }
    if (location.kind == 0) {
        // Registers come last, so a variable that shares a register's name, say r0, hides the
        // register.
        const int reg = m_registerWindow != nullptr ? m_registerWindow->GetRegIdx(text) : -1;
        if (reg < 0) {
            SetError(CMD_ViewData, QStringLiteral("unknown symbol"), Util::QuoteIfNeeded(text));
            return;
        }
        location = MakeSymLoc(ELF_LOC_REG, 0, U32(reg));
    }
    // With no frame on the call stack, a default CCallFrame is used to evaluate the location.
    const CCallFrame* frame = CCallStack::GetFrame(0);
    // The branches below test the kind of the evaluated location, not of the one first found.
    location = CCallStack::EvalDataLocation(frame != nullptr ? *frame : CCallFrame(), location);
    if (ELF_IsAddressLocKind(location.kind)) {
        // Address 536873488 becomes 0x20000A10: only the digits are turned to upper case, since
        // the prefix is joined on separately.
        SetArgs(CMD_ViewMemory, QStringLiteral("0x") + QString::number(location.address, 16).toUpper());
        // Called directly, so View.Memory reads the argument just stored for it. An error there
        // stays under its own id, and View.Data still records its argument below.
        OnActionViewMemoryTriggered();
    } else if (location.kind == ELF_LOC_REG || location.kind == ELF_LOC_REG_OFFSET) {
        activateWindow();
        if (m_registerWindow != nullptr) {
            CRegistersDataModel* model = m_registerWindow->GetRegistersModel();
            // The location names the register by its position in the mode's list; the rows are
            // filed by probe register index.
            const int probeIndex =
                CDevice::GetInstance()->MapRegIndex(location.reg, CDevice::kCurrentCpuMode);
            // A register that cannot be mapped gives an empty list: the window is still shown, but
            // no row is selected.
            const QList<RegItem*> regs =
                probeIndex < 0 ? QList<RegItem*>() : model->GetItemsOfRegIdx(U32(probeIndex));
            ShowWindow(m_registerWindow);
            if (!regs.isEmpty())
                m_registerWindow->GetView()->setCurrentIndex(
                    m_registerWindow->MapFromSource(model->IndexOfItem(regs.first())));
        }
    } else {
        SetError(CMD_ViewData, QStringLiteral("invalid parameter"), Util::QuoteIfNeeded(text));
        return;
    }
    // Reached from the memory and the register branch alike; the error branch has returned by now.
    m_escapeReturn = true;
    SetArgs(CMD_ViewData, text);
}

void CMainWindow::OnActionViewMemoryTriggered()
{
    if (!CheckParamCount(CMD_ViewMemory, -1)) return;
    const QString text = GetSingleArg(CMD_ViewMemory);
    U32 address = 0;
    // The address is checked before a window is chosen, so a bad one changes nothing on screen.
    if (!ReadHexAddress(text, &address)) {
        SetError(CMD_ViewMemory, QStringLiteral("invalid parameter"), Util::QuoteIfNeeded(text));
        return;
    }
    CMemoryWindow* window = FindActiveMemoryWindow();
    // The active memory window is used only if its dock is not hidden. Otherwise the first memory
    // window takes over and is shown below if it is hidden too.
    if (window == nullptr || IsDockHidden(window)) window = m_memoryWindows[0];
    // The first memory window may be null; the command then ends with no error set.
    if (window == nullptr) return;
    if (IsDockHidden(window)) ShowWindow(window);
    m_escapeReturn = true;
    activateWindow();
    window->GetDock()->raise();
    window->setFocus();
    window->SetStartAddress(address, true);
    SetArgs(CMD_ViewMemory, text);
}

void CMainWindow::OnActionViewInstrTraceTriggered()
{
    if (!CheckParamCount(CMD_ViewInstrTrace, -1)) return;
    bool ok = false;
    ReadNumber(CMD_ViewInstrTrace, &ok);
    if (!ok) return;
    activateWindow();
    ShowWindow(InstrTraceWindow());
    m_escapeReturn = true;
}

void CMainWindow::OnActionViewLineTriggered()
{
    if (!CheckParamCount(CMD_ViewLine, -1)) return;
    bool ok = false;
    I64 line = ReadNumber(CMD_ViewLine, &ok);
    // ReadNumber has already set the error for a bad number; a null source window ends the command
    // without one.
    if (!ok || m_sourceWindow == nullptr) return;
    const I64 count = m_sourceWindow->GetActiveFile().lineCount;
    if (line == 0) line = 1;
    if (line >= count) line = count - 1;
    activateWindow();
    m_sourceWindow->SetFocus();
    m_sourceWindow->SelectText(int(line), 0, 0);
}

void CMainWindow::OnActionViewPCLineTriggered()
{
    if (!CheckParamCount(CMD_ViewPCLine, -1)) return;
    activateWindow();
    if (m_sourceWindow != nullptr) m_sourceWindow->SelectPcLine();
}

void CMainWindow::OnActionViewNextResultTriggered()
{
    CheckParamCount(CMD_ViewNextResult, -1);
}

void CMainWindow::OnActionViewPrevResultTriggered()
{
    CheckParamCount(CMD_ViewPrevResult, -1);
}

// ---- Watch, trace and the watch dialog ------------------------------------------------------------

void CMainWindow::OnActionWatchTriggered()
{
    AddToWindow(CMD_Watch, m_watchWindow);
}

void CMainWindow::OnActionTraceTriggered()
{
    AddToWindow(CMD_TraceAdd, m_dataGraphWindow);
}

// Runs Window.Add on the given window for a command that takes just the expression, and copies an
// error from there to the command the user gave.
void CMainWindow::AddToWindow(int id, CWindow* window)
{
    if (!CheckParamCount(id, -1)) return;
    // Copied out first, because ClearArgs drops the stored arguments.
    const QString expression = GetSingleArg(id);
    ClearArgs(id);
    Execute(CMD_WindowAdd, window != nullptr ? window->GetName() : QString(), expression);
    const QString error = GetError(CMD_WindowAdd);
    if (!error.isEmpty()) SetError(id, error);
}

void CMainWindow::OnActionWatchDialogTriggered()
{
    CInputDialog dialog(this);
    dialog.SetTitle(QStringLiteral("Watch"));
    dialog.ui->labelText->setText(QStringLiteral("Expression"));
    dialog.ui->lineEdit->clear();
    dialog.setWindowIcon(Gui::GetIcon(QStringLiteral("eye--plus.png")));
    const QString text = dialog.GetText();
    // An empty text adds nothing, and Window.Add does the checks for the rest.
    if (!text.isEmpty() && m_watchWindow != nullptr) Execute(CMD_WindowAdd, m_watchWindow->GetName(), text);
}

// ---- Window ---------------------------------------------------------------------------------------

CWindow* CMainWindow::FindWindowArg(int id, const QString& name)
{
    // A null result tells the caller that the error is already set under its id, so it only has to
    // return.
    CWindow* window = FindWindow(name);
    if (window == nullptr) SetError(id, QStringLiteral("unknown window"), Util::QuoteIfNeeded(name));
    return window;
}

// Gets windows ready for a command in two steps: first the window that owns the command's action,
// then the window or windows its first argument stands for.
void CMainWindow::PrepareCommandWindows(int id)
{
    // A command of a window not made yet has no action, or has the action of a window made
    // before it; a memory window's command goes to the last memory window made unless one is
    // active.
    QAction* linked = GetQAction(id);
    if (linked == nullptr)
        GetWindowList();
    else if (qobject_cast<CMemoryWindow*>(OwnerWindow(linked)) != nullptr)
        EnsureWindow(kMemory1Index + 3);
    // Asked for again, because the calls above can have linked the id to another action and the
    // earlier pointer would then be out of date.
    if (QAction* action = GetQAction(id)) {
        // The action may belong to a widget inside the window, so the parent chain is climbed to
        // the nearest CWindow.
        for (QObject* owner = action->parent(); owner != nullptr; owner = owner->parent()) {
            if (auto* window = qobject_cast<CWindow*>(owner)) {
                BuildWindowContents(window);
                break;
            }
        }
    }
    const QString first = GetArgs(id).value(0);
    if (first.isEmpty()) return;
    // The prototype tells whether the first argument names a window: a first parameter such as
    // "const char* sWindow" matches. The leading blank keeps out longer names that merely end in
    // sWindow.
    if (ParseParams(GetPrototype(id)).value(0).endsWith(QLatin1String(" sWindow"))) {
        BuildWindowContents(FindWindow(first));
    } else if (id == CMD_EditDisplayFormat) {
        // The first argument of this command need not be a window's name. If it is one, only that
        // window is built; for any other text every model view window in the list is.
        if (CWindow* named = FindWindow(first)) {
            BuildWindowContents(named);
            return;
        }
        for (CWindow* window : std::as_const(GetWindowList()))
            if (qobject_cast<CModelViewWindow*>(window) != nullptr) BuildWindowContents(window);
    }
}

void CMainWindow::BuildWindowContents(CWindow* window)
{
    // FindWindow's result is passed in unchecked, so null has to end here. The main window itself,
    // a window outside the list and one already visible are left alone as well.
    if (window == nullptr || window == this || !m_windows.contains(window) || window->IsVisible()) return;
    // In the order of a first show: the fonts and the fill put off for the window come before the
    // window updates on being shown.
    ApplyPendingFonts(window);
    // The fill is passed as a callback, so BuildAsShown sets the moment at which it runs.
    window->BuildAsShown([this, window] { RunDeferredFill(window); });
    // Comes last, so that the actions are updated against the built contents.
    window->UpdateActions();
}

void CMainWindow::OnActionWindowCloseTriggered()
{
    // The count argument is 0 here, not -1 as in the other window commands, and the name may be
    // left out: the focused dock window is closed then.
    if (!CheckParamCount(CMD_WindowClose, 0)) return;
    const QString name = GetArgs(CMD_WindowClose).value(0);
    CWindow* window = nullptr;
    if (name.isEmpty()) {
        window = GetFocusedDockWindow();
        // No name and no focused dock window: the command ends without an error.
        if (window == nullptr) {
            ClearArgs(CMD_WindowClose);
            return;
        }
    } else if ((window = FindWindowArg(CMD_WindowClose, name)) == nullptr) {
        return;
    }
    // The window's own name is recorded even when none was given, so the stored command says which
    // window was closed.
    SetArgs(CMD_WindowClose, window->GetName());
    // Closing only hides the dock; the window object stays and can be shown again.
    if (CDockWindow* dock = window->GetDock()) dock->hide();
    UpdateTabBars();
    UpdateTraceState();
}

void CMainWindow::OnActionWindowClearTriggered()
{
    if (!CheckParamCount(CMD_WindowClear, -1)) return;
    const QString name = GetSingleArg(CMD_WindowClear);
    CWindow* window = FindWindowArg(CMD_WindowClear, name);
    if (window == nullptr) return;
    // A window whose contents are not modifiable refuses the command, and the error quotes the
    // name as given.
    if (!window->IsContentsModifiable()) {
        SetError(CMD_WindowClear, QStringLiteral("invalid parameter"), Util::QuoteIfNeeded(name));
        return;
    }
    window->Clear();
}

void CMainWindow::OnActionWindowExpandAllTriggered()
{
    if (!CheckParamCount(CMD_WindowExpandAll, -1)) return;
    // For an unknown name FindWindowArg has already set the error, so no else branch is needed.
    if (CWindow* window = FindWindowArg(CMD_WindowExpandAll, GetSingleArg(CMD_WindowExpandAll)))
        window->ExpandAll();
}

void CMainWindow::OnActionWindowCollapseAllTriggered()
{
    if (!CheckParamCount(CMD_WindowCollapseAll, -1)) return;
    if (CWindow* window = FindWindowArg(CMD_WindowCollapseAll, GetSingleArg(CMD_WindowCollapseAll)))
        window->CollapseAll();
}

void CMainWindow::OnActionWindowSetDisplayFormatTriggered()
{
    if (!CheckParamCount(CMD_WinSetDisplayFormat, -1)) return;
    const QStringList args = GetArgs(CMD_WinSetDisplayFormat);
    CWindow* window = FindWindowArg(CMD_WinSetDisplayFormat, args.value(0));
    if (window == nullptr) return;
    const int format = Script::ConstToInt(args.value(1));
    // Only these five formats reach the window. Any other number is refused, even if ConstToInt
    // could read it.
    const bool valid = format == DISPLAY_FORMAT_AUTO || format == DISPLAY_FORMAT_BINARY ||
                       format == DISPLAY_FORMAT_CHAR || format == DISPLAY_FORMAT_DEC ||
                       format == DISPLAY_FORMAT_HEX;
    if (!valid) {
        SetError(CMD_WinSetDisplayFormat, QStringLiteral("invalid parameter"),
                 Util::QuoteIfNeeded(args.value(1)));
        return;
    }
    window->SetDisplayFormat(format);
}

// The checks shared by Window.Add and Window.Remove, in order: the argument count, the window's
// name, a model view window with modifiable contents, and a symbol that is not empty. Null tells
// the caller to return. The symbol is written only after the window has passed.
CModelViewWindow* CMainWindow::FindSymbolListArg(int id, QString* symbol)
{
    if (!CheckParamCount(id, -1)) return nullptr;
    const QStringList args = GetArgs(id);
    CWindow* window = FindWindowArg(id, args.value(0));
    if (window == nullptr) return nullptr;
    auto* list = qobject_cast<CModelViewWindow*>(window);
    if (list == nullptr || !window->IsContentsModifiable()) {
        SetError(id, QStringLiteral("invalid parameter"), Util::QuoteIfNeeded(args.value(0)));
        return nullptr;
    }
    *symbol = args.value(1);
    if (symbol->isEmpty()) {
        SetError(id, QStringLiteral("unknown symbol"));
        return nullptr;
    }
    return list;
}

void CMainWindow::OnActionWindowAddTriggered()
{
    QString symbol;
    CModelViewWindow* window = FindSymbolListArg(CMD_WindowAdd, &symbol);
    if (window == nullptr) return;
    window->Add(symbol);
    // The symbol is added first, so a window that was closed already has it when it opens.
    if (!window->IsOpen()) {
        // Trigger is given no arguments, and Window.Show reads the stored ones, so the name has to
        // be set before it.
        SetArgs(CMD_WindowShow, window->GetName());
        Trigger(CMD_WindowShow);
    }
}

void CMainWindow::OnActionWindowRemoveTriggered()
{
    QString symbol;
    if (CModelViewWindow* window = FindSymbolListArg(CMD_WindowRemove, &symbol)) window->Remove(symbol);
}

// ---- Toolbars -------------------------------------------------------------------------------------

namespace {

// The title of the toolbar a window's form brings (the data graph's has none), or nullptr for a
// window whose form brings no toolbar.
const char* FormToolbarTitle(const CWindow* window)
{
    // Two kinds of window share this title, so the title alone does not tell them apart.
    if (qobject_cast<const CMemoryWindow*>(window) || qobject_cast<const CTimelineWindow*>(window))
        return "toolBar";
    if (qobject_cast<const CDataGraphWindow*>(window)) return "";
    return nullptr;
}

// The toolbar of the title, or nullptr: the main window's first, then the windows' in the order of
// the window list; their toolbars come with their forms, and a window that has put its form off
// builds it when the title is its toolbar's.
QToolBar* FindToolbar(const QList<QToolBar*>& toolbars, const QList<CWindow*>& windows, const QString& name)
{
    for (QToolBar* toolbar : toolbars) {
        if (toolbar->windowTitle() == name) return toolbar;
    }
    for (CWindow* window : windows) {
        const char* title = FormToolbarTitle(window);
        if (title == nullptr) continue;
        // A form not built yet has no toolbars to search. It is built only if its known title
        // matches, so looking for another toolbar builds nothing.
        if (!window->IsFormBuilt()) {
            if (name != QLatin1String(title)) continue;
            window->EnsureForm();
        }
        // A built form is searched through its real toolbars. Among the windows, the title
        // "toolBar" goes to the first match in list order, be it a memory or a timeline window.
        for (QToolBar* toolbar : window->findChildren<QToolBar*>()) {
            if (toolbar->windowTitle() == name) return toolbar;
        }
    }
    return nullptr;
}

} // namespace

void CMainWindow::ShowToolbar(int id, bool show)
{
    if (!CheckParamCount(id, -1)) return;
    // Surrounding quotes are taken off first, because FindToolbar compares whole titles, letter
    // case included.
    const QString name = Util::Unquote(GetSingleArg(id));
    QToolBar* toolbar = FindToolbar(m_toolbars, m_windows, name);
    if (toolbar == nullptr) {
        SetError(id, QStringLiteral("unknown toolbar"), Util::QuoteIfNeeded(name));
        return;
    }
    toolbar->setVisible(show);
    UpdateTabBars();
}

void CMainWindow::OnActionToolbarShowTriggered()
{
    ShowToolbar(CMD_ToolbarShow, true);
}

void CMainWindow::OnActionToolbarCloseTriggered()
{
    ShowToolbar(CMD_ToolbarClose, false);
}

// Turns a click on a checkable menu entry into Toolbar.Show or Toolbar.Close. Qt flips the check
// mark before it sends triggered, so isChecked() already gives the wanted state. The entry's text
// serves as the toolbar's title once its mnemonic mark is gone, "&File" becoming "File", so the
// two must match.
void CMainWindow::ToggleToolbar(QAction* action)
{
    Execute(action->isChecked() ? CMD_ToolbarShow : CMD_ToolbarClose,
            action->text().remove(QLatin1Char('&')));
}

void CMainWindow::OnActionToolbarShowFileTriggered()
{
    ToggleToolbar(ui->actionToolbarShowFile);
}

void CMainWindow::OnActionToolbarShowViewsTriggered()
{
    ToggleToolbar(ui->actionToolbarShowViews);
}

void CMainWindow::OnActionToolbarShowDebugTriggered()
{
    ToggleToolbar(ui->actionToolbarShowDebug);
}

void CMainWindow::OnActionToolbarShowBreakpointsTriggered()
{
    ToggleToolbar(ui->actionToolbarShowBreakpoints);
}

// ---- Util -----------------------------------------------------------------------------------------

int CMainWindow::GetSleepTime(U32 value)
{
    // The signed cast brings a negative number back before the clamp: -5 arrives as 4294967291,
    // turns into -5 again and gives 0. A request for 400000 gives 360000.
    return std::clamp(I32(value), 0, kMaxSleepMs);
}

void CMainWindow::OnActionUtilSleepTriggered()
{
    if (!CheckParamCount(CMD_UtilSleep, -1)) return;
    bool ok = false;
    const I64 value = ReadNumber(CMD_UtilSleep, &ok);
    if (!ok) return;
    const int ms = GetSleepTime(U32(value));
    // With nothing to wait for, or a window already closing, the command returns before an event
    // loop is started.
    if (ms == 0 || IsClosing()) return;
    // Events, timers and other commands run while the script waits; closing the window or
    // quitting the application ends the wait.
    QEventLoop loop;
    // Both timers are declared after the loop and are therefore destroyed before it.
    QTimer end;
    end.setSingleShot(true);
    connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer closing;
    // The loop serves as the connection's context object, so Qt drops the connection together with
    // it and the lambda cannot run on a loop that is gone.
    connect(&closing, &QTimer::timeout, &loop, [this, &loop] {
        if (IsClosing()) loop.quit();
    });
    // Whichever comes first ends the wait: the single shot after ms, or the repeating check, which
    // notices a closing window after about 50 ms.
    end.start(ms);
    closing.start(kSleepCloseCheckMs);
    // Blocks here while events are handled. A Util.Sleep started meanwhile nests its own loop, and
    // this one cannot return before that one has ended.
    loop.exec();
}

void CMainWindow::OnActionUtilLogTriggered()
{
    if (!CheckParamCount(CMD_UtilLog, -1)) return;
    // The text goes to the console as given, in the colour for script logging.
    CConsoleWindow::PostLine(GetSingleArg(CMD_UtilLog), Gui::GetColor(Gui::COLOR_LOGGING_SCRIPT), false);
    // Cleared only after the text has been read and posted.
    ClearArgs(CMD_UtilLog);
}
