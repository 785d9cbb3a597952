#include "gui/data/LocalsWindow.h"

#include "device/CallStack.h"
#include "device/Device.h"
#include "gui/data/GlobalsWindow.h"
#include "gui/data/SymbolsDataModel.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"

#include <QCursor>

namespace {

// Skip flag of a view-state restore: the column widths stay as they are.
constexpr int kKeepColumnWidths = 1;

U32 FramePC(const CCallFrame& frame)
{
    const I64 pc = frame.regs[CCallFrame::kRegPC];
    return pc < 0 ? 0 : U32(pc);
}

} // namespace

CLocalsWindow::CLocalsWindow(QWidget* parent, Qt::WindowFlags flags)
    : CSymbolsWindow(parent, QStringLiteral("LocalsWindow"), flags)
{
    // Held step keys still refresh the locals, and each refresh fits the Location column.
    m_localSymbols = true;
    SetClearOnHide(false);
    SetClearOnDisconnect(true);
    SetEmptyWindowText(QStringLiteral("No local data"), STATE_HALTED);
    addAction(actionSymAutoMode);
    SetUpView([](QAbstractItemView* view) { view->setDragDropMode(QAbstractItemView::DragOnly); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    CLocalsWindow::ConnectSignals();
    UpdateContent();
}

CLocalsWindow* CLocalsWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CLocalsWindow>(parent);
}

void CLocalsWindow::ConnectSignals()
{
    Connect(actionSymAutoMode, SIGNAL(triggered()), this, SLOT(OnActionAutoModeTriggered()));
}

bool CLocalsWindow::IsEmpty()
{
    return CModelViewWindow::IsEmpty();
}

void CLocalsWindow::Clear()
{
    SaveViewState(GetFileKey());
    m_shownFrame = 0;
    m_shownFunction = 0;
    m_shownLocals.clear();
    CModelViewWindow::Clear();
    // No function is named while no frame is shown.
    UpdateTitle();
}

void CLocalsWindow::Update(U32 /*pc*/) {}

void CLocalsWindow::SetSrcLanguage(ELF_SRC_LANG language)
{
    const bool cpp = language == ELF_SRC_LANG_CPP;
    SetColumnVisible(CSymbolsDataModel::COL_ACCESS, cpp);
    SetColumnHideable(CSymbolsDataModel::COL_ACCESS, cpp);
    SetColumnVisible(CSymbolsDataModel::COL_NAMESPACE, false);
    SetColumnHideable(CSymbolsDataModel::COL_NAMESPACE, false);
    SetSortIndicator(-1, -1);
    AutoSizeColumns(true);
}

void CLocalsWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    // A plain run: the frame shown is gone.
    if (mode == GO_USER) Clear();
    CModelViewWindow::OnDeviceResumeDone(mode);
}

// ---- Frames -------------------------------------------------------------------------------------

void CLocalsWindow::OnDeviceHaltDone(U32 pc, HALT_REASONS reason)
{
    m_awaitingUnwind = true;
    CSymbolsWindow::OnDeviceHaltDone(pc, reason);
}

void CLocalsWindow::OnDeviceStepped(U32 pc)
{
    m_awaitingUnwind = true;
    CSymbolsWindow::OnDeviceStepped(pc);
}

bool CLocalsWindow::ShouldUpdateItem(const QModelIndex& index)
{
    // Only an unwind under way holds the reads back: one that completed before the halt reached
    // this window, or none at all, would hold them for good.
    if (m_awaitingUnwind && !CCallStack::GetInstance()->IsUnwinding()) m_awaitingUnwind = false;
    return !m_awaitingUnwind && CSymbolsWindow::ShouldUpdateItem(index);
}

void CLocalsWindow::OnCallFrameEvaluated(int index)
{
    m_awaitingUnwind = false;
    Reset();
    ShowFrame(index);
}

void CLocalsWindow::OnCallStackUnwinded()
{
    m_awaitingUnwind = false;
    OnUpdateTimerTimeout();
}

void CLocalsWindow::OnUpdateTimerTimeout()
{
    if (!IsEnabled()) return;
    const I64 reg = CDevice::GetInstance()->GetRegCache(CDevice::kRegPC);
    const int frame = CCallStack::GetInstance()->FindFrameByPC(reg < 0 ? 0 : U32(reg));
    ShowFrame(frame < 0 ? 0 : frame);
}

void CLocalsWindow::ShowFrame(int frame)
{
    if (!IsEnabled() || frame < 0) return;
    const CCallFrame* shown = CCallStack::GetFrame(frame);
    // Another function, or another block of it whose locals differ.
    bool otherLocals = shown->function != m_shownFunction;
    if (!otherLocals) {
        ElfWrap::SetScopeFunc(shown->function, FramePC(*shown));
        otherLocals = ElfWrap::GetLocalVars(true) != m_shownLocals;
    }
    if (otherLocals) {
        const int key = GetFileKey();
        SaveViewState(key);
        LoadFrameLocals(frame, m_autoMode);
        RestoreViewState(key, kKeepColumnWidths);
    } else {
        // The same function: the rows and their expansion stay, the values are read again.
        UpdateItems();
        AutoSizeColumn(CSymbolsDataModel::COL_LOCATION, true);
    }
}

void CLocalsWindow::LoadFrameLocals(int frame, bool withGlobals)
{
    const CCallFrame shown = *CCallStack::GetFrame(frame);
    m_shownFrame = frame;
    m_shownFunction = shown.function;
    m_symbols->ResetModel();
    CModelViewWindow::Clear();
    // The values of another frame are no changes.
    ResetChangeLevels();

    const U32 pc = FramePC(shown);
    ElfWrap::SetScopeFunc(shown.function, pc);
    // `this` once, last: the function's own parameter where it lists one (an inlined instance's
    // has the location), else the one its declaration names.
    ELF_SYM_HANDLE self = ElfWrap::GetThisPointerSym(shown.function);
    const QSymHandles locals = ElfWrap::GetLocalVars(true);
    m_shownLocals = locals;
    QSymbolList symbols;
    bool listedThis = false;
    for (int i = 0; i < locals.size(); ++i) {
        const ELF_SYM_HANDLE handle = locals.at(i);
        if (handle == 0) continue;
        if (handle == self || ElfWrap::GetSymQualifiedName(handle, false) == QLatin1String("this")) {
            if (!listedThis) self = handle;
            listedThis = true;
            continue;
        }
        symbols.append(CSymbol(handle, pc, U32(i)));
    }
    if (self != 0) symbols.append(CSymbol(self, pc, U32(locals.size())));
    if (withGlobals) {
        const QSymHandles globals = CGlobalsWindow::GetInstance(nullptr)->GetGlobalVars(shown.function);
        for (int i = 0; i < globals.size(); ++i)
            symbols.append(CSymbol(globals.at(i), pc, U32(i)));
    }
    AddSymbols(symbols);
    UpdateTitle();
}

void CLocalsWindow::UpdateTitle()
{
    const CDevice* device = CDevice::GetInstance();
    QString title = GetName();
    if (device->IsConnected() && device->IsHalted()) {
        title = QStringLiteral("Local Data");
        const QString function = ElfWrap::GetSymScopedName(m_shownFunction);
        if (!function.isEmpty()) title += QStringLiteral(" @ ") + function;
    }
    SetWindowTitle(title);
}

void CLocalsWindow::OnActionAutoModeTriggered()
{
    const bool on = actionSymAutoMode->isChecked();
    if (on == m_autoMode) return;
    m_autoMode = on;
    LoadFrameLocals(m_shownFrame, m_autoMode);
}

// ---- Menu ---------------------------------------------------------------------------------------

void CLocalsWindow::OnContextMenuRequested(QPoint /*point*/)
{
    const QPoint at = QCursor::pos();
    auto* menu = new CPopupMenu(at);
    AddDataMenuEntries(menu);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionSymAutoMode);
    if (!menu->isEmpty()) Prompt::ExecMenu(menu, at);
    delete menu;
}
