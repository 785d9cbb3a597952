#include "gui/source/FunctionsWindow.h"

#include "app/SysVar.h"
#include "device/Device.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapMutex.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/TreeView.h"
#include "gui/source/FunctionsDataModel.h"
#include "script/Action.h"

#include <QCursor>
#include <QDebug>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QIcon>

namespace {

// The rows a column is fitted to, besides those on screen.
constexpr int kFitSampleRows = 250;

QString AddressArgument(U32 address)
{
    return QString::asprintf("%s%.8X", "0x", address);
}

} // namespace

CFunctionsWindow::CFunctionsWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("FunctionsWindow"), flags)
{
    m_functions = new CFunctionsDataModel(this);
    // The list survives hiding and losing the target.
    SetClearOnHide(false);
    SetClearOnDisconnect(false);
    // F9 sets this window's own breakpoint.
    SetHidesGlobalBreakpointActions(true);
    auto* view = new CTreeView(this);
    SetView(view, true);
    SetModel(m_functions);

    resize(220, 294);
    setMinimumSize(220, 0);
    setMaximumSize(220, 16777215);
    setWindowIcon(Gui::GetIcon(QStringLiteral("function.png")));
    const struct
    {
        QAction** action;
        const char* name;
        const char* text;
        const char* icon;
        const char* slot;
    } forms[] = {
        {&actionFuncSetBP, "actionFuncSetBP", "Set Breakpoint", ":/Resources/Icons/breakpoint-17.png",
         SLOT(OnActionSetBpTriggered())},
        {&actionFuncClearAllBP, "actionFuncClearAllBP", "Clear Breakpoint(s)",
         ":/Resources/Icons/breakpoint-clear-17.png", SLOT(OnActionClearAllBpTriggered())},
    };
    for (const auto& form : forms) {
        auto* action = new QAction(QString::fromLatin1(form.text), this);
        action->setObjectName(QLatin1String(form.name));
        action->setToolTip(action->text());
        action->setIcon(Gui::GetIcon(QLatin1String(form.icon)));
        action->setShortcutContext(Qt::WidgetShortcut);
        *form.action = action;
    }
    Action::LinkAction(actionFuncSetBP, Action::CMD_FuncSetBP);
    Action::LinkAction(actionFuncClearAllBP, Action::CMD_FuncClearAllBP);
    for (const auto& form : forms)
        Connect(*form.action, SIGNAL(triggered()), this, form.slot);
    SetWindowTitle(QStringLiteral("Functions"));

    // No menu of Qt's own: the main window routes a right-click to ShowContextMenu.
    for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(view)})
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
    // Their shortcuts work while the window or its view has the focus.
    QList<QAction*> actions;
    for (int id : {Action::CMD_ViewSource, Action::CMD_ViewDisassembly, Action::CMD_ViewCalLGraph})
        if (QAction* action = Action::GetQAction(id)) actions.append(action);
    actions << actionFuncSetBP << actionFuncClearAllBP;
    addActions(actions);
    view->addActions(actions);

    for (int column : {0, 4, 5})
        SetColumnMonospaced(column, 2);
    for (int column : {1, 2, 3})
        SetColumnMonospaced(column, 1);
    // Columns fit to the first rows up to this many and to those on screen: a list of thousands
    // of functions is fitted in a few milliseconds, in the widths the first rows give.
    if (QHeaderView* header = GetHeaderView()) header->setResizeContentsPrecision(kFitSampleRows);
    Clear();
}

CFunctionsWindow::~CFunctionsWindow()
{
    HideGlobalBreakpointActions(false);
}

// ---- Building -------------------------------------------------------------------------------------

void CFunctionsWindow::Init()
{
    if (BeginInit()) ContinueInit(-1);
}

bool CFunctionsWindow::BeginInit()
{
    if (!IsVisible() || !IsEnabled()) return false;
    m_initTimer.start();
    m_functions->StartLoad();
    m_announcePending = true;
    m_sortPending = false;
    m_premeasurePending = false;
    m_sortRow = 0;
    return true;
}

bool CFunctionsWindow::ContinueInit(int budgetMs)
{
    if (m_functions->IsLoading()) {
        if (!m_functions->LoadSome(budgetMs)) return false;
        // The view sorts the new list, then fits its columns to it: each in a part of its own when
        // parts are timed.
        m_sortPending = true;
        if (budgetMs >= 0) return false;
    }
    // Nothing to announce: never begun, done, or dropped by a clear.
    if (!m_announcePending || !m_functions->IsLoaded()) return true;
    if (m_sortPending) {
        // The sort proxy sorts the rows, and each row's children, when first asked whether it has
        // any: asked here, in parts, the view's layout finds them sorted.
        QAbstractItemView* view = GetView();
        QAbstractItemModel* rows = view != nullptr ? view->model() : nullptr;
        const int count = rows != nullptr ? rows->rowCount() : 0;
        QElapsedTimer part;
        part.start();
        while (m_sortRow < count) {
            (void)rows->hasChildren(rows->index(m_sortRow++, 0));
            if (budgetMs >= 0 && m_sortRow % 64 == 0 && part.elapsed() >= budgetMs) return false;
        }
        m_sortPending = false;
        m_sortRow = 0;
        if (budgetMs >= 0) {
            // The announce fits the columns to the first rows: their long names are measured
            // ahead, in parts.
            m_premeasurePending = true;
            StartFitPremeasure();
            return false;
        }
    }
    if (m_premeasurePending) {
        QElapsedTimer part;
        part.start();
        if (!ContinueFitPremeasure([&part, budgetMs] { return budgetMs >= 0 && part.elapsed() >= budgetMs; }))
            return false;
        m_premeasurePending = false;
        if (budgetMs >= 0) return false;
    }
    m_announcePending = false;
    qDebug() << "Function window initialized in" << m_initTimer.elapsed() << "ms";
    emit ContentChanged();
    emit Initialized();
    return true;
}

void CFunctionsWindow::OnVisibilityChanged(bool visible)
{
    // A program opened while the window was hidden is listed the first time it shows.
    if (visible && IsEmpty()) Init();
}

void CFunctionsWindow::Reset()
{
    // A whole-list change report would leave the rows to be sorted again at the next look at the
    // sort indicator: thousands of functions, several times per download and run.
    RepaintViewport();
}

bool CFunctionsWindow::IsFlat()
{
    return m_functions->IsFlat();
}

// ---- Preferences and looks ------------------------------------------------------------------------

void CFunctionsWindow::SetFont(int id, QFont& font)
{
    CModelViewWindow::SetFont(id, font);
}

void CFunctionsWindow::SetPreference(int id, int value)
{
    if (id != PREF_PREPEND_FUNC_CLASS_NAMES) return;
    m_prependClassNames = value != 0;
    // The names changed: the sort runs again.
    m_functions->UpdateData(QModelIndex(), QModelIndex());
    SetSortIndicator(-1, -1);
}

void CFunctionsWindow::SetSrcLanguage(ELF_SRC_LANG language)
{
    const bool cpp = language == ELF_SRC_LANG_CPP;
    SetColumnHideable(CFunctionsDataModel::kColumnClass, cpp);
    SetColumnVisible(CFunctionsDataModel::kColumnClass, cpp);
    SetSortIndicator(-1, -1);
    AutoSizeColumns(true);
}

FONT_INFO CFunctionsWindow::GetItemIconFontInfo(const QModelIndex& /*index*/)
{
    const int rowHeight =
        qMax(Gui::GetLineHeight(Gui::FONT_ITEM_VALUE), Gui::GetLineHeight(Gui::FONT_ITEM_NAME)) + 3;
    const U32 color = Gui::ResolveColor(Gui::GetColorValue(Gui::COLOR_SYMBOL_FUNCTION)).rgba();
    // Italic and antialiased.
    return FONT_INFO{
        0xFF00, "DejaVu Serif", "Item Icon", "Item Icon Font", I32((rowHeight - 4) * 0.95), color, 12};
}

// ---- Actions ----------------------------------------------------------------------------------------

void CFunctionsWindow::UpdateActions()
{
    CModelViewWindow::UpdateActions();
    const QModelIndex current = MapToSource(GetCurrentIndex(-1));
    if (!current.isValid()) return;
    const CFunctionItem& item = m_functions->GetItem(current);
    const bool code = item.range.size != 0;
    const std::pair<QAction*, bool> states[] = {{actionFuncClearAllBP, item.breakpointMark && code},
                                                {actionFuncSetBP, !item.breakpointMark && code}};
    for (const auto& [action, on] : states) {
        action->setVisible(on);
        Action::SetEnabled(action, on);
    }
    if (HasFocus()) HideGlobalBreakpointActions(true);
}

void CFunctionsWindow::OnItemClicked(QModelIndex index)
{
    CModelViewWindow::OnItemClicked(index);
    emit FuncSelected(m_functions->GetItem(index).handle);
}

void CFunctionsWindow::OnItemDoubleClicked(QModelIndex index)
{
    if (index.isValid()) Action::Trigger(Action::CMD_ViewSource);
}

void CFunctionsWindow::OnActionViewSourceTriggered()
{
    OnItemDoubleClicked(MapToSource(GetCurrentIndex(-1)));
}

void CFunctionsWindow::OnActionSetBpTriggered()
{
    const CFunctionItem& item = m_functions->GetItem(MapToSource(GetCurrentIndex(-1)));
    if (item.handle == 0) return;
    // Where a breakpoint on the function by name stops: past an unoptimised prologue.
    U32 address = item.range.start;
    // The function a stop there shows (a breakpoint by its name): the function, or its inlined
    // call that starts there.
    ELF_SYM_HANDLE named = item.handle;
    {
        QMutexLocker lock(&ElfWrapMutex());
        address = ElfWrap::GetFuncBreakAddr(address);
        for (ELF_SYM_HANDLE instance : ElfWrap::GetInlineInstances(item.handle)) {
            if (ElfWrap::GetSymAddress(instance) == I64(address)) named = instance;
        }
    }
    Action::SetArgs(Action::CMD_BreakSet, AddressArgument(address));
    Action::Trigger(Action::CMD_BreakSet);
    CDevice::GetInstance()->SetBreakLocationFuncs(1, &address, &named);
}

void CFunctionsWindow::OnActionClearAllBpTriggered()
{
    const CFunctionItem& item = m_functions->GetItem(MapToSource(GetCurrentIndex(-1)));
    if (item.handle == 0) return;
    const U32 start = item.range.start;
    const U32 end = item.range.GetEnd();
    DEVICE_BP list[CDevice::kMaxBreakpoints];
    const int count = CDevice::GetInstance()->GetBreakpoints(list);
    for (int i = 0; i < count; ++i) {
        if (list[i].address < start || list[i].address >= end) continue;
        Action::SetArgs(Action::CMD_BreakClear, AddressArgument(list[i].address));
        Action::Trigger(Action::CMD_BreakClear);
    }
}

void CFunctionsWindow::OnContextMenuRequested(QPoint /*point*/)
{
    if (IsEmpty()) return;
    const QPoint at = QCursor::pos();
    auto* menu = new CPopupMenu(at);
    if (MapToSource(GetCurrentIndex(-1)).isValid()) {
        for (QAction* action : {actionFuncClearAllBP, actionFuncSetBP})
            if (action->isVisible()) menu->addAction(action);
        Gui::AddMenuSeparator(menu, QString());
        for (int id : {Action::CMD_ViewSource, Action::CMD_ViewDisassembly, Action::CMD_ViewCalLGraph})
            if (QAction* action = Action::GetQAction(id)) menu->addAction(action);
        Gui::AddMenuSeparator(menu, QString());
    }
    AddFindAction(menu);
    Prompt::ExecMenu(menu, at);
    delete menu;
}

// ---- Device events ----------------------------------------------------------------------------------

// The list is drawn again only when a mark changed: the clear at a new program's open changes none.
void CFunctionsWindow::OnDeviceSetBPsDone(U32 /*count*/, U32* /*addresses*/)
{
    if (m_functions->UpdateBreakpointMarks()) RepaintViewport();
    UpdateActions();
}

void CFunctionsWindow::OnDeviceClearBPsDone(U32 /*count*/, U32* /*addresses*/)
{
    if (m_functions->UpdateBreakpointMarks()) RepaintViewport();
    UpdateActions();
}

void CFunctionsWindow::OnDeviceClearAllBPsDone()
{
    if (m_functions->ClearBreakpointMarks()) RepaintViewport();
    UpdateActions();
}
