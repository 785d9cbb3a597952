/*
 * Shows the static call graph as a tree and moves through it by call path, a list of engine
 * function indices from a top-level function down. Update() initialises the engine from the
 * program file and then has the model build its rows. Name lookup, the largest-stack command and
 * the saved view state each yield such paths, and ShowPath() turns a path into expanded rows. The
 * model builds rows a level ahead, so OnItemExpanded() asks for more as the tree is unfolded. The
 * view may be sorted, so indices are mapped between view and model.
 */
#include "gui/runcontrol/CallGraphWindow.h"

#include "elf/ElfWrap.h"
#include "gui/framework/Look.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QTreeView>

namespace {

// A location that names a source line.
bool IsValidSrcLoc(const CSrcLoc& location)
{
    return location.file < 0xFFFFFFFF && (location.file != 0 || location.line != 0);
}

// Deepest level of rows whose expansion is saved. CollectExpandedPaths() starts at depth 0 for the
// invisible root, so top-level rows are at depth 1, and a row at depth 33 is left out while its
// ancestors are still recorded.
constexpr int kMaxPathLevels = 32;

} // namespace

CCallGraphWindow::CCallGraphWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("CallGraphWindow"), flags)
{
    m_graph = new CCallGraphDataModel(this);
    SetSortingEnabled(true);
    SetTreeViewWhenShown();
    SetModelWhenShown(m_graph);
    SetEmptyWindowText(QStringLiteral("No called functions"), STATE_HALTED);
    SetClearOnHide(false);

    resize(220, 294);
    setWindowIcon(Gui::GetIcon(QStringLiteral("node.png")));
    const QString sourceIcon = QStringLiteral(":/Resources/Icons/document-attribute-c.png");
    // A row drives both the creation of an action and, near the end of the constructor, its
    // connection. addActions() and the context menu name the actions separately, so a new one has
    // to be added there too.
    const struct
    {
        QAction** action;
        const char* name;
        const char* text;
        const char* tip;
        bool icon;
        const char* slot;
    } forms[] = {
        {&actionCallGraphViewCallSite, "actionCallGraphViewCallSite", "View Ca&ll Site", "", true,
         SLOT(OnActionViewCallSiteTriggered())},
        {&actionCallGraphViewImpl, "actionCallGraphViewImpl", "View &Implementation", "View Implementation",
         true, SLOT(OnActionViewImplementationTriggered())},
        {&actionCallGraphGroupCallees, "actionCallGraphGroupCallees", "Group Callees", "Group Callees", false,
         SLOT(OnActionGroupCalleesTriggered())},
        {&actionCallGraphShowMaxPath, "actionCallGraphShowMaxPath", "Show path with max stack usage",
         "Show path with max stack usage", false, SLOT(OnActionViewStackUsagePathTriggered())},
    };
    for (const auto& form : forms) {
        auto* action = new QAction(QString::fromLatin1(form.text), this);
        action->setObjectName(QLatin1String(form.name));
        if (*form.tip) action->setToolTip(QString::fromLatin1(form.tip));
        if (form.icon) action->setIcon(Gui::GetIcon(sourceIcon));
        // This scope needs the action to be added to the window, which addActions() does below; a
        // shortcut then works while the focus is in the window or one of its children.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        *form.action = action;
    }
    actionCallGraphGroupCallees->setCheckable(true);
    // The grouping flag is static in the model, so a new window starts from the current setting.
    actionCallGraphGroupCallees->setChecked(CCallGraphDataModel::IsGroupCallees());
    Action::LinkWindowActions(this);
    SetWindowTitle(QStringLiteral("Call Graph"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    for (int column : {CCallGraphDataModel::kColumnName, CCallGraphDataModel::kColumnCalledFrom})
        SetColumnMonospaced(column, 2);
    for (int column : {CCallGraphDataModel::kColumnStackTotal, CCallGraphDataModel::kColumnStackLocal,
                       CCallGraphDataModel::kColumnDepth, CCallGraphDataModel::kColumnCallSitePC})
        SetColumnMonospaced(column, 1);
    SetColumnVisible(CCallGraphDataModel::kColumnCallSitePC, false);
    SetColumnFitWidest(CCallGraphDataModel::kColumnDepth, true);
    SetColumnFitWidest(CCallGraphDataModel::kColumnName, true);
    addActions({actionCallGraphViewCallSite, actionCallGraphViewImpl, actionCallGraphGroupCallees,
                actionCallGraphShowMaxPath});
    for (const auto& form : forms)
        Connect(*form.action, SIGNAL(triggered()), this, form.slot);
    m_graph->ResetModel();
    Clear();
}

CCallGraphWindow::~CCallGraphWindow() = default;

CCallGraphWindow* CCallGraphWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CCallGraphWindow>(parent);
}

// ---- Building ---------------------------------------------------------------------------------------

void CCallGraphWindow::Update()
{
    if (!IsOpen()) return;
    // C++ names vary widely in length: a few long ones do not widen the column.
    SetColumnFitWidest(CCallGraphDataModel::kColumnName, ElfWrap::GetSourceLanguage() != ELF_SRC_LANG_CPP);
    // Cortex-M code is Thumb code whether or not a device has been read yet.
    CG_Init(ElfWrap::GetElfFile(), true);
    // The model reads its functions from the engine, so this has to follow CG_Init().
    m_graph->Build();
    emit ContentChanged();
}

void CCallGraphWindow::ShowFunction(const QString& name)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Shown just now: the visibility change that builds the graph may not have come yet.
    if (IsEmpty()) Update();
    // An unknown name gives an empty path, and ShowPath() then leaves the selection as it is.
    ShowPath(m_graph->FindPathToFunction(name), true);
    QApplication::restoreOverrideCursor();
}

void CCallGraphWindow::ShowPath(const QList<U32>& path, bool select)
{
    // Rows exist just one level ahead of the view, so the nodes along the path must be built
    // before the loop below can find them.
    m_graph->PreparePath(path);
    // A view not made yet takes the path when it is.
    if (path.isEmpty() || !(qobject_cast<QTreeView*>(m_view) || IsViewPending())) return;
    QModelIndex parent;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const int rows = m_graph->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = m_graph->index(row, 0, parent);
            const CCallGraphNode* node = CCallGraphDataModel::NodeOf(index);
            if (node == nullptr || node->funcIdx != path[i]) continue;
            // The search runs on model indices, while expanding and selecting need the view's
            // index, whose row can differ under sorting. For the path {4, 9, 2} the rows of 4, 9
            // and 2 are expanded in turn, and 2 becomes current if asked.
            const QModelIndex shown = MapFromSource(index);
            ExpandItem(shown);
            if (i == path.size() - 1 && select) {
                SetCurrentIndex(shown);
                ScrollTo(shown, QAbstractItemView::PositionAtCenter);
            }
            parent = index;
            break;
        }
    }
}

// ---- Window operations ------------------------------------------------------------------------------

void CCallGraphWindow::Clear()
{
    if (m_graph) m_graph->ResetModel();
    CModelViewWindow::Clear();
}

void CCallGraphWindow::Update(U32 /*pc*/)
{
    // The graph does not depend on the pc, so a graph already built is kept.
    if (IsEmpty()) Update();
}

void CCallGraphWindow::SetPreference(int /*id*/, int /*value*/)
{
    Repaint();
}

bool CCallGraphWindow::IsEmpty()
{
    return m_graph == nullptr || m_graph->GetTopLevel().isEmpty();
}

CCallGraphNode* CCallGraphWindow::CurrentNode()
{
    return CCallGraphDataModel::NodeOf(MapToSource(GetCurrentIndex(0)));
}

void CCallGraphWindow::UpdateActions()
{
    CModelViewWindow::UpdateActions();
    const CCallGraphNode* node = CurrentNode();
    // value() falls back to a default location when the node has no call site, as a top-level
    // function has no caller. When callees are grouped, the first site stands for the whole row.
    const bool callSite = node != nullptr && IsValidSrcLoc(node->callSiteLocs.value(0, CSrcLoc()));
    const bool impl = node != nullptr && IsValidSrcLoc(node->funcLoc);
    for (const auto& [action, on] : {std::pair<QAction*, bool>{actionCallGraphViewCallSite, callSite},
                                     std::pair<QAction*, bool>{actionCallGraphViewImpl, impl}}) {
        action->setVisible(true);
        Action::SetEnabled(action, on);
    }
}

// ---- Commands ---------------------------------------------------------------------------------------

void CCallGraphWindow::ViewSource(const CSrcLoc& location)
{
    // The trigger takes no arguments itself, so they have to be set first.
    Action::SetArgs(Action::CMD_ViewSource, location.ToString());
    Action::Trigger(Action::CMD_ViewSource);
}

void CCallGraphWindow::OnActionViewCallSiteTriggered()
{
    const CCallGraphNode* node = CurrentNode();
    if (node != nullptr) ViewSource(node->callSiteLocs.value(0, CSrcLoc()));
}

void CCallGraphWindow::OnActionViewImplementationTriggered()
{
    const CCallGraphNode* node = CurrentNode();
    if (node != nullptr) ViewSource(node->funcLoc);
}

void CCallGraphWindow::OnActionViewStackUsagePathTriggered()
{
    ShowPath(m_graph->GetMaxStackPath(MapToSource(GetCurrentIndex(0))), true);
}

void CCallGraphWindow::OnActionGroupCalleesTriggered()
{
    const auto* action = qobject_cast<const QAction*>(sender());
    // There is no sender when the slot is called directly; the window's own action then tells the
    // state.
    CCallGraphDataModel::SetGroupCallees(action != nullptr ? action->isChecked()
                                                           : actionCallGraphGroupCallees->isChecked());
    // Build() replaces the nodes and with them the expanded rows. The paths saved here stay usable
    // because the engine is not initialised again, so its function indices are unchanged.
    SaveViewState(m_viewKey);
    m_graph->Build();
    RestoreViewState(m_viewKey, 0);
}

void CCallGraphWindow::OnContextMenuRequested(QPoint /*point*/)
{
    const QPoint at = QCursor::pos();
    auto* menu = new CPopupMenu(at);
    menu->addAction(actionCallGraphViewCallSite);
    menu->addAction(actionCallGraphViewImpl);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionCallGraphShowMaxPath);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionCallGraphGroupCallees);
    if (!menu->isEmpty()) {
        Gui::AddMenuSeparator(menu, QString());
        AddViewActions(menu);
    }
    Prompt::ExecMenu(menu, at);
    // The actions belong to the window and outlive the menu.
    delete menu;
}

void CCallGraphWindow::OnItemDoubleClicked(QModelIndex /*index*/)
{
    OnActionViewCallSiteTriggered();
}

void CCallGraphWindow::OnItemExpanded(QModelIndex index)
{
    CCallGraphNode* node = CCallGraphDataModel::NodeOf(MapToSource(index));
    if (node != nullptr && !node->children.isEmpty() && !node->childrenBuilt) {
        // New nodes copy the engine's function record as it is at that moment, so the root of this
        // row's tree is selected before they are built.
        const U32 root = node->GetRootFunc();
        if (root != CG_NONE) CG_SelectRoot(root);
        m_graph->BuildGrandChildren(node);
    }
    CModelViewWindow::OnItemExpanded(index);
}

// ---- View state -------------------------------------------------------------------------------------

void CCallGraphWindow::CollectExpandedPaths(const QModelIndex& index, int depth, QList<QList<U32>>& paths)
{
    if (depth > kMaxPathLevels) return;
    const QTreeView* tree = qobject_cast<QTreeView*>(m_view);
    if (tree == nullptr) return;
    if (index.isValid() && !tree->isExpanded(MapFromSource(index))) return;
    const int rows = m_graph->rowCount(index);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = m_graph->index(row, 0, index);
        // Children are collected before their parent: with row 3 expanded and row 7 expanded below
        // it, the list becomes {3, 7}, then {3}.
        if (tree->isExpanded(MapFromSource(child))) CollectExpandedPaths(child, depth + 1, paths);
    }
    if (!index.isValid()) return;
    QList<U32> path;
    for (const CCallGraphNode* at = CCallGraphDataModel::NodeOf(index); at != nullptr; at = at->parent)
        path.prepend(at->funcIdx);
    if (!path.isEmpty()) paths.append(path);
}

void CCallGraphWindow::SaveViewState(int key)
{
    m_viewKey = key;
    // An empty graph does not overwrite the paths stored earlier under this key.
    if (!IsEmpty()) {
        QList<QList<U32>> paths;
        CollectExpandedPaths(QModelIndex(), 0, paths);
        m_expandedPaths.insert(key, paths);
    }
    CModelViewWindow::SaveViewState(key);
}

void CCallGraphWindow::RestoreViewState(int key, int skipFlags)
{
    m_viewKey = key;
    // A key without saved paths yields an empty list. The rows are expanded without selecting any
    // of them.
    for (const QList<U32>& path : m_expandedPaths.value(key))
        ShowPath(path, false);
    CModelViewWindow::RestoreViewState(key, skipFlags | 2);
}
