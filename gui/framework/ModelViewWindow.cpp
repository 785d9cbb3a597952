#include "gui/framework/ModelViewWindow.h"

#include "app/ScriptConst.h"
#include "device/Device.h"
#include "gui/framework/Colors.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/ItemDelegate.h"
#include "gui/framework/Look.h"
#include "gui/framework/SortFilter.h"
#include "gui/framework/TableModel.h"
#include "gui/framework/TreeView.h"
#include "script/Action.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

namespace {

constexpr int kUpdateDelay = 10;
constexpr int kWatchInterval = 1000;
// Expand All is offered only below this many top-level rows.
constexpr int kExpandAllLimit = 20;
// The value key a model answers for an item: a 64-bit integer, negative for none.
constexpr int kRoleValueKey = Qt::UserRole + 1;
// Update states and update flags.
constexpr U8 kStateRead = 1;
constexpr U8 kStateReading = 2;
constexpr U32 kUpdateOnScreen = 1;
constexpr U32 kUpdateAllRows = 2;
constexpr U32 kUpdateAllItems = 4;
constexpr U32 kUpdateLive = 8;
// A known value that has not changed lately; 0 means nothing is known.
constexpr U8 kLevelKnown = 4;
constexpr U8 kLevelMax = 255;

// The refresh rate as stored: 0, 1, 2 or 5 per second.
int RateStep(int rate)
{
    if (rate < 1) return 0;
    if (rate == 1) return 1;
    return rate < 5 ? 2 : 5;
}

// The script constant of a display format; empty for a value without one.
QString DisplayFormatName(int format)
{
    switch (format) {
    case 0:
        return QStringLiteral("DISPLAY_FORMAT_AUTO");
    case 2:
        return QStringLiteral("DISPLAY_FORMAT_BINARY");
    case 8:
        return QStringLiteral("DISPLAY_FORMAT_CHAR");
    case 10:
        return QStringLiteral("DISPLAY_FORMAT_DEC");
    case 16:
        return QStringLiteral("DISPLAY_FORMAT_HEX");
    default:
        return QString();
    }
}

// Rows from the top level down: display order of laid-out items is the order of their paths.
QList<int> RowPath(QModelIndex index)
{
    QList<int> path;
    for (; index.isValid(); index = index.parent())
        path.prepend(index.row());
    return path;
}

int RowHeightOfFonts()
{
    return qMax(Gui::GetLineHeight(Gui::FONT_ITEM_NAME), Gui::GetLineHeight(Gui::FONT_ITEM_VALUE)) + 3;
}

int LineHeightOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    return qMax(metrics.height(), metrics.lineSpacing());
}

} // namespace

CModelViewWindow::CModelViewWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags)
    : CWindow(parent, name, flags)
{
    m_updateTimer = new QTimer(this);
    m_watchTimer = new QTimer(this);
    m_rowHeight = Gui::GetLineHeight(Gui::FONT_ITEM_NAME) + 3;

    if (name.isEmpty()) setObjectName(QStringLiteral("ModelViewWindow"));
    BuildForm();
    Action::LinkWindowActions(this);
    setWindowFlags(Qt::Widget);
    setWindowTitle(objectName());
    setMinimumSize(0, 0);
    setMaximumSize(65535, 65535);
    setAcceptDrops(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    AddActions();

    CModelViewWindow::ConnectSignals();

    SetClearOnHide(false);
    SetClearOnDisconnect(true);

    m_updateTimer->setInterval(kUpdateDelay);
    m_updateTimer->setSingleShot(true);
    m_watchTimer->setInterval(kWatchInterval);
    m_watchTimer->setSingleShot(false);
    m_watchTimer->start();
}

CModelViewWindow::~CModelViewWindow()
{
    // The view and the model ask the window for fonts and sizes: they go while it is still whole.
    if (m_view && isAncestorOf(m_view)) delete m_view;
    if (m_model && m_model->QObject::parent() == this) delete m_model;
}

void CModelViewWindow::BuildForm()
{
    resize(220, 245);
    setMinimumWidth(220);
    setMaximumWidth(220);
    auto make = [this](const char* name, const char* text, const char* tip, const char* statusTip,
                       const char* key, const char* icon, bool checkable) {
        QAction* action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setText(QString::fromLatin1(text));
        action->setToolTip(QString::fromLatin1(tip));
        if (statusTip) action->setStatusTip(QString::fromLatin1(statusTip));
        if (key) action->setShortcut(QKeySequence(QLatin1String(key)));
        if (icon) action->setIcon(QIcon(QLatin1String(icon)));
        action->setCheckable(checkable);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        return action;
    };
    actionExpandAll = make("actionExpandAll", "Expand All", "Expand All", nullptr, "Ctrl+]",
                           ":/Resources/Icons/toggle-small-expand-all.png", false);
    actionCollapseAll = make("actionCollapseAll", "Collapse All", "Collapse All", nullptr, "Ctrl+-",
                             ":/Resources/Icons/toggle-small-all.png", false);
    actionFindItem = make("actionFindItem", "Find...", "Find Item...", nullptr, nullptr,
                          ":/Resources/Icons/magnifier-medium-left.png", false);
    actionDisplayAsBinary = make("actionDisplayAsBinary", "&Binary", "Show Value in Binary Representation",
                                 "Show Values in Binary Representation", "3", nullptr, true);
    actionDisplayAsDec = make("actionDisplayAsDec", "&Decimal", "Show Value in Decimal Representation",
                              "Show Values in Decimal Representation", "2", nullptr, true);
    actionDisplayAsHex =
        make("actionDisplayAsHex", "&Hexadecimal", "Show Value in Hexadecimal Representation",
             "Show Values in Hexadecimal Representation", "1", nullptr, true);
    actionDisplayAsChar = make("actionDisplayAsChar", "&Character", "Show Value in Charachter Representation",
                               "Show Values in Charachter Representation", "4, Ctrl+Shift+S", nullptr, true);
}

void CModelViewWindow::AddActions()
{
    for (QAction* action :
         {actionWinSetDisplayFormatAuto, actionWinSetDisplayFormatBinary, actionWinSetDisplayFormatChar,
          actionWinSetDisplayFormatDec, actionWinSetDisplayFormatHex})
        addAction(action);
    const std::pair<QAction*, int> formats[] = {{actionDisplayAsHex, 16},
                                                {actionDisplayAsDec, 10},
                                                {actionDisplayAsBinary, 2},
                                                {actionDisplayAsChar, 8}};
    for (const auto& [action, format] : formats) {
        action->setData(format);
        addAction(action);
    }
    addAction(actionExpandAll);
    addAction(actionCollapseAll);
    addAction(actionFindItem);
}

void CModelViewWindow::ConnectSignals()
{
    Connect(actionExpandAll, SIGNAL(triggered()), this, SLOT(OnActionExpandAllTriggered()));
    Connect(actionCollapseAll, SIGNAL(triggered()), this, SLOT(OnActionCollapseAllTriggered()));
    Connect(actionFindItem, SIGNAL(triggered()), this, SLOT(OnActionFindItemTriggered()));
    for (QAction* action :
         {actionDisplayAsHex, actionDisplayAsDec, actionDisplayAsBinary, actionDisplayAsChar})
        Connect(action, SIGNAL(triggered()), this, SLOT(OnItemDisplayFormatActionTriggered()));
    Connect(m_updateTimer, SIGNAL(timeout()), this, SLOT(OnUpdateTimerTimeout()));
    Connect(m_watchTimer, SIGNAL(timeout()), this, SLOT(OnWatchTimerTimeout()));
    installEventFilter(this);
}

// ---- State queries ------------------------------------------------------------------------------

bool CModelViewWindow::IsFlat()
{
    return false;
}

bool CModelViewWindow::AreAllExpanded()
{
    if (!m_model) return false;
    QTreeView* tree = qobject_cast<QTreeView*>(m_view);
    const QAbstractItemModel* model = m_view ? m_view->model() : nullptr;
    if (!model) return false;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (model->hasChildren(index) && !(tree && tree->isExpanded(index))) return false;
    }
    return true;
}

bool CModelViewWindow::AreAllCollapsed()
{
    if (!m_model) return true;
    QTreeView* tree = qobject_cast<QTreeView*>(m_view);
    const QAbstractItemModel* model = m_view ? m_view->model() : nullptr;
    if (!tree || !model) return true;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (model->hasChildren(index) && tree->isExpanded(index)) return false;
    }
    return true;
}

bool CModelViewWindow::IsCurrentRow(const QModelIndex& index)
{
    if (!m_view || !index.isValid()) return false;
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() && index == current.sibling(current.row(), index.column());
}

bool CModelViewWindow::IsEditRow(const QModelIndex& index)
{
    const CTreeView* tree = qobject_cast<CTreeView*>(m_view);
    if (!tree) return false;
    const QModelIndex edited = tree->GetEditIndex();
    if (!edited.isValid()) return false;
    return !index.isValid() || IsSameRow(index, edited);
}

bool CModelViewWindow::IsItemExpanded(const QModelIndex& index)
{
    const QTreeView* tree = qobject_cast<QTreeView*>(m_view);
    return tree && index.isValid() && tree->isExpanded(index.sibling(index.row(), 0));
}

bool CModelViewWindow::IsRangeVisible(const QModelIndex& first, const QModelIndex& last)
{
    if (!m_view || !m_view->viewport() || !first.isValid()) return false;
    const QRect area = m_view->viewport()->rect();
    const QRect firstRect = m_view->visualRect(first);
    if (firstRect.intersects(area)) return true;
    if (!last.isValid()) return false;
    const QRect lastRect = m_view->visualRect(last);
    if (lastRect.intersects(area)) return true;
    return (firstRect.top() < 0) != (lastRect.top() < 0);
}

bool CModelViewWindow::IsFocusedCurrentRow(const QModelIndex& index)
{
    return IsCurrentRow(index) && HasViewFocus();
}

bool CModelViewWindow::HasInputRow()
{
    const CItemDelegate* delegate = GetItemDelegate();
    return delegate && delegate->HasInputRow();
}

bool CModelViewWindow::IsColumnHideable(int column)
{
    return !m_columnFixed.value(column, false);
}

bool CModelViewWindow::IsColumnFlagSet(int column)
{
    return m_columnFlags.value(column, false);
}

bool CModelViewWindow::HasViewFocus()
{
    return m_focusLook || HasFocus();
}

bool CModelViewWindow::IsColumnHighlightChanges(int column)
{
    return m_columnHighlight.value(column, false);
}

// ---- Hooks the derived windows fill -------------------------------------------------------------

void CModelViewWindow::Add(QString /*expression*/) {}
void CModelViewWindow::Reset()
{
    m_itemValueKeys.clear();
    ForgetUpdateStates();
    m_itemChangeLevels.clear();
    UpdateTopLevel();
}

void CModelViewWindow::ResetChangeLevels()
{
    m_itemChangeLevels.clear();
    m_itemValueKeys.clear();
    UpdateTopLevel();
}

void CModelViewWindow::UpdateTopLevel()
{
    if (m_model)
        m_model->UpdateData(m_model->index(0, 0),
                            m_model->index(m_model->rowCount() - 1, m_model->columnCount() - 1));
}

void CModelViewWindow::RepaintViewport()
{
    if (m_view) m_view->viewport()->update();
}

void CModelViewWindow::ForgetItem(const QModelIndex& index, bool recursive)
{
    if (!index.isValid() || !m_view || !m_model) return;
    const U64 id = index.internalId();
    m_itemUpdateStates.remove(id);
    m_readItems.remove(id);
    m_itemChangeLevels.remove(id);
    m_itemValueKeys.remove(id);
    if (recursive && IsItemExpanded(MapFromSource(index))) {
        for (const QModelIndex& child : GetSourceChildren(index))
            ForgetItem(child, true);
    }
}

QList<QModelIndex> CModelViewWindow::GetSourceChildren(const QModelIndex& index) const
{
    QList<QModelIndex> children;
    const QAbstractItemModel* model = index.model();
    if (!model) return children;
    const QModelIndex parent = index.sibling(index.row(), 0);
    const int rows = model->rowCount(parent);
    for (int row = 0; row < rows; ++row)
        children.append(model->index(row, index.column(), parent));
    return children;
}
void CModelViewWindow::AutoSizeColumns(bool /*force*/) {}
void CModelViewWindow::AutoSizeColumn(int /*column*/, bool /*force*/) {}
void CModelViewWindow::Remove(QString /*expression*/) {}
void CModelViewWindow::SetItemData(const QModelIndex& /*index*/, const QVariant& /*value*/) {}
void CModelViewWindow::UpdateItems()
{
    if (!IsOpen() || !IsEnabled() || !m_model) return;
    // Values read between the steps of a sequence would be stale at once.
    if (CDevice::GetInstance()->IsJobQueued(JT_ANY_STEP)) return;
    for (const QModelIndex& index : GetRowsToUpdate(0)) {
        if (ShouldUpdateItem(index) && m_model->UpdateItem(index)) m_model->UpdateData(index, index);
    }
}

QByteArray CModelViewWindow::SaveHeaderState()
{
    return QByteArray();
}

bool CModelViewWindow::RestoreHeaderState(const QByteArray& /*state*/)
{
    return false;
}

void CModelViewWindow::SaveViewState(int /*key*/) {}
void CModelViewWindow::RestoreViewState(int /*key*/, int /*skipFlags*/) {}
void CModelViewWindow::SaveCurrentItem(int /*key*/) {}
void CModelViewWindow::RestoreCurrentItem(int /*key*/) {}
void CModelViewWindow::SetSortIndicator(int column, int order)
{
    if (!IsOpen() || (!m_sortingEnabled && IsEmpty())) return;
    QHeaderView* header = GetHeaderView();
    if (!header) return;
    const Qt::SortOrder sortOrder = order == -1  ? header->sortIndicatorOrder()
                                    : order == 1 ? Qt::AscendingOrder
                                                 : Qt::DescendingOrder;
    if (column < 0 || column >= GetColumnCount(false)) column = header->sortIndicatorSection();
    // The tree sorts again also when the indicator stays where it was.
    if (QTreeView* tree = qobject_cast<QTreeView*>(m_view)) {
        tree->sortByColumn(column, sortOrder);
    } else {
        header->setSortIndicator(column, sortOrder);
        if (m_view && m_view->model()) m_view->model()->sort(column, sortOrder);
    }
}

void CModelViewWindow::SetUpdateFlags(U32 flags)
{
    m_updateFlags = flags;
}

U32 CModelViewWindow::GetUpdateFlags()
{
    return m_updateFlags;
}

bool CModelViewWindow::HasLiveItems()
{
    for (const int rate : std::as_const(m_itemRefreshRates)) {
        if (rate >= 1) return true;
    }
    return false;
}

bool CModelViewWindow::ShouldUpdateItem(const QModelIndex& index)
{
    if (!index.isValid()) return false;
    if (m_updateFlags & kUpdateAllItems) return true;
    if (GetItemState(index) != 0) return false;
    if (m_updateFlags & kUpdateAllRows) return true;
    if (!(m_updateFlags & kUpdateOnScreen)) return false;
    return IsRangeVisible(MapFromSource(index));
}

void CModelViewWindow::SetColumnHighlightChanges(int column, bool on)
{
    m_columnHighlight[column] = on;
}

// ---- View and model -----------------------------------------------------------------------------

QHeaderView* CModelViewWindow::GetHeaderView() const
{
    if (const QTreeView* tree = qobject_cast<QTreeView*>(m_view)) return tree->header();
    if (const QTableView* table = qobject_cast<QTableView*>(m_view)) return table->horizontalHeader();
    return nullptr;
}

void CModelViewWindow::SetView(QAbstractItemView* view, bool central)
{
    if (!view) return;
    m_view = view;
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    if (QTreeView* tree = qobject_cast<QTreeView*>(view)) {
        connect(tree, SIGNAL(collapsed(QModelIndex)), this, SLOT(OnItemCollapsed(QModelIndex)));
        connect(tree, SIGNAL(expanded(QModelIndex)), this, SLOT(OnItemExpanded(QModelIndex)));
    }
    for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
        if (bar) connect(bar, SIGNAL(valueChanged(int)), this, SLOT(OnScrollBarValueChanged()));
    }
    if (QHeaderView* header = GetHeaderView()) {
        header->setFont(Gui::GetFont(Gui::FONT_TABLE_HEADER));
        header->setFixedHeight(Gui::GetLineHeight(Gui::FONT_ITEM_NAME) + 7);
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        header->setDefaultSectionSize(10);
        header->setSortIndicator(0, Qt::AscendingOrder);
        header->setStretchLastSection(true);
        connect(header, SIGNAL(sectionResized(int, int, int)), this, SLOT(OnColumnResized(int)));
        connect(header, SIGNAL(sortIndicatorChanged(int, Qt::SortOrder)), this,
                SLOT(OnSortIndicatorChanged(int, Qt::SortOrder)));
        header->viewport()->installEventFilter(this);
    }
    if (central) setCentralWidget(view);
}

void CModelViewWindow::SetModel(CTableModel* model)
{
    m_model = model;
    if (!m_view) return;
    QItemSelectionModel* oldSelection = m_view->selectionModel();
    if (m_sortingEnabled && model)
        m_view->setModel(new CSortFilter(model));
    else
        m_view->setModel(model);
    delete oldSelection;

    QItemSelectionModel* selection = m_view->selectionModel();
    if (!selection) return;
    disconnect(selection, nullptr, this, nullptr);
    connect(selection, SIGNAL(currentChanged(QModelIndex, QModelIndex)), this,
            SLOT(OnSelectionChanged(QModelIndex, QModelIndex)));
    connect(m_view->model(), SIGNAL(dataChanged(QModelIndex, QModelIndex)), this,
            SLOT(OnDataChanged(QModelIndex, QModelIndex)));
}

void CModelViewWindow::SetUpdateInterval(int milliseconds)
{
    if (m_model) m_model->SetUpdateInterval(milliseconds);
}

void CModelViewWindow::SetSortingEnabled(bool on)
{
    m_sortingEnabled = on;
    if (QTreeView* tree = qobject_cast<QTreeView*>(m_view)) tree->setSortingEnabled(on);
    if (QTableView* table = qobject_cast<QTableView*>(m_view)) table->setSortingEnabled(on);
}

CItemDelegate* CModelViewWindow::GetItemDelegate() const
{
    const CTreeView* tree = qobject_cast<CTreeView*>(m_view);
    return tree ? qobject_cast<CItemDelegate*>(tree->itemDelegate()) : nullptr;
}

void CModelViewWindow::SetItemDelegateMode(bool on)
{
    if (!qobject_cast<CTreeView*>(m_view)) return;
    if (CItemDelegate* delegate = GetItemDelegate()) delegate->SetInputRow(on);
    // The model may add or drop its input row.
    if (m_model) m_model->Reload();
}

void CModelViewWindow::SetSyntaxColoring(bool on)
{
    if (CItemDelegate* delegate = GetItemDelegate()) delegate->SetSyntaxColoring(on);
}
void CModelViewWindow::SetColumnVisible(int /*column*/, bool /*visible*/) {}
void CModelViewWindow::SetColumnHideable(int /*column*/, bool /*hideable*/) {}

void CModelViewWindow::SetColumnFlag(int column, bool on)
{
    m_columnFlags[column] = on;
}

void CModelViewWindow::SetColumnMonospaced(int column, int kind)
{
    m_columnValueKinds[column] = U8(kind);
}
void CModelViewWindow::SetColumnTitle(int /*column*/, QString /*title*/) {}

void CModelViewWindow::SetFocusLook(bool on)
{
    m_focusLook = on;
}

void CModelViewWindow::SetIndentation(int pixels)
{
    m_indentation = pixels;
}

void CModelViewWindow::SetGridLines(bool horizontal, bool vertical)
{
    if (CItemDelegate* delegate = GetItemDelegate()) delegate->SetGridLines(horizontal, vertical);
}

void CModelViewWindow::SetItemRefreshRate(const QModelIndex& index, int rate)
{
    if (!index.isValid()) return;
    const int stored = RateStep(rate);
    m_itemRefreshRates[index.internalId()] = stored;
    if (m_model) m_model->UpdateData(index, index);
    OnItemRefreshRateChanged(index, stored);
}

void CModelViewWindow::SetItemDisplayFormat(const QModelIndex& index, U8 format, bool recursive)
{
    if (!index.isValid() || !m_view || !m_model) return;
    m_itemDisplayFormats[index.internalId()] = format;
    m_model->UpdateData(index, index);
    if (recursive && IsItemExpanded(MapFromSource(index))) {
        for (const QModelIndex& child : GetSourceChildren(index))
            SetItemDisplayFormat(child, format, true);
    }
}

void CModelViewWindow::SetItemState(const QModelIndex& index, U8 state, bool recursive)
{
    if (!index.isValid() || !m_view || !m_model) return;
    const U64 id = index.internalId();
    if (state == 0)
        m_itemUpdateStates.remove(id);
    else
        m_itemUpdateStates[id] = state;
    if (state == kStateRead)
        m_readItems[id] = QPersistentModelIndex(index);
    else
        m_readItems.remove(id);
    if (recursive && IsItemExpanded(MapFromSource(index))) {
        for (const QModelIndex& child : GetSourceChildren(index))
            SetItemState(child, state, true);
    }
}

FONT_INFO CModelViewWindow::GetItemIconFontInfo(const QModelIndex& /*index*/)
{
    return FONT_INFO{};
}

int CModelViewWindow::GetItemRefreshRate(const QModelIndex& index)
{
    for (QModelIndex item = index; item.isValid(); item = item.parent()) {
        const auto found = m_itemRefreshRates.constFind(item.internalId());
        if (found != m_itemRefreshRates.constEnd()) return *found;
    }
    return -1;
}

char CModelViewWindow::GetItemIconLetter(const QModelIndex& /*index*/)
{
    return 0;
}

U8 CModelViewWindow::GetItemState(const QModelIndex& index)
{
    return index.isValid() ? m_itemUpdateStates.value(index.internalId(), 0) : 0;
}

U8 CModelViewWindow::GetItemChangeLevel(const QModelIndex& index)
{
    return index.isValid() ? m_itemChangeLevels.value(index.internalId(), 0) : 0;
}

U8 CModelViewWindow::GetItemDisplayFormat(const QModelIndex& index)
{
    const auto found = index.isValid() ? m_itemDisplayFormats.constFind(index.internalId())
                                       : m_itemDisplayFormats.constEnd();
    return found != m_itemDisplayFormats.constEnd() ? *found : U8(GetDisplayFormat());
}

int CModelViewWindow::GetItemDepth(const QModelIndex& index)
{
    int depth = 0;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        ++depth;
    return depth;
}

QRgb CModelViewWindow::GetItemTextColor(const QModelIndex& index)
{
    const CDevice* device = CDevice::GetInstance();
    if (device->IsConnected()) {
        const bool halted = device->IsHalted();
        bool live = (m_updateFlags & kUpdateLive) != 0;
        if (live && halted) {
            live = false;
        } else if (live && GetItemRefreshRate(index) < 1) {
            // Nothing refreshes the item while the target runs.
            return Gui::GetColor(Gui::COLOR_TABLE_ITEM_INACTIVE).rgba();
        }
        if (IsColumnHighlightChanges(index.column()) && (halted || live))
            return Gui::GetStateColor(GetItemChangeLevel(index), true).rgba();
    }
    return Gui::GetTextColor().rgba();
}

QRgb CModelViewWindow::GetItemBackgroundColor(const QModelIndex& index)
{
    if (index.isValid() && IsFocusedCurrentRow(MapFromSource(index)))
        return Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT).rgba();
    const CDevice* device = CDevice::GetInstance();
    if (device->IsConnected() && IsColumnHighlightChanges(index.column()) &&
        (device->IsHalted() || (m_updateFlags & kUpdateLive))) {
        const QColor color = Gui::GetStateColor(GetItemChangeLevel(index), false);
        if (color.alpha() != 0) return color.rgba();
    }
    return Gui::GetBaseColor().rgba();
}

QSize CModelViewWindow::GetHeaderSizeHint(int /*column*/)
{
    return QSize();
}

QSize CModelViewWindow::GetItemSizeHint(const QModelIndex& index)
{
    return QSize(m_fittedWidths.value(index.column(), 0), m_rowHeight);
}

QFont CModelViewWindow::GetColumnFont(int /*column*/)
{
    return Gui::GetFont(Gui::FONT_ITEM_NAME);
}

int CModelViewWindow::GetColumnMonospaced(int column)
{
    return m_columnValueKinds.value(column, 2);
}

int CModelViewWindow::GetLastColumn()
{
    return GetColumnCount(false) - 1;
}

int CModelViewWindow::GetSortColumn()
{
    const QHeaderView* header = GetHeaderView();
    return header ? header->sortIndicatorSection() : 0;
}

QString CModelViewWindow::GetColumnTitleOverride(int /*column*/)
{
    return QString();
}

QString CModelViewWindow::GetColumnTitle(int /*column*/)
{
    return QString();
}

void CModelViewWindow::SetColumnSyntaxMode(int column, int mode)
{
    if (CItemDelegate* delegate = GetItemDelegate()) delegate->SetColumnSyntaxMode(column, mode);
}
void CModelViewWindow::SetColumnMinWidth(int /*column*/, int /*pixels*/) {}
void CModelViewWindow::SetColumnFitWidest(int /*column*/, bool /*on*/) {}

int CModelViewWindow::GetIndentation()
{
    return m_indentation;
}

int CModelViewWindow::GetRowCount(bool all)
{
    if (!m_model) return 0;
    const int rows = m_model->rowCount();
    return !all && HasInputRow() ? rows - 1 : rows;
}

int CModelViewWindow::GetColumnCount(bool visibleOnly)
{
    if (!m_model) return 0;
    const int columns = m_model->columnCount();
    const QHeaderView* header = GetHeaderView();
    return visibleOnly && header ? columns - header->hiddenSectionCount() : columns;
}

void CModelViewWindow::SetCurrentIndex(const QModelIndex& index)
{
    if (!m_view) return;
    if (index.isValid())
        m_view->setCurrentIndex(index);
    else if (m_view->selectionModel())
        m_view->selectionModel()->clearCurrentIndex();
    RepaintViewport();
}

void CModelViewWindow::ExpandItem(const QModelIndex& index)
{
    if (QTreeView* tree = qobject_cast<QTreeView*>(m_view); tree && index.isValid()) tree->expand(index);
}

void CModelViewWindow::ExpandTopLevel()
{
    QTreeView* tree = qobject_cast<QTreeView*>(m_view);
    if (!tree || !m_model) return;
    tree->setUpdatesEnabled(false);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = MapFromSource(m_model->index(row, 0));
        if (!index.parent().isValid()) tree->expand(index);
    }
    tree->setUpdatesEnabled(true);
}

void CModelViewWindow::ResetSelection()
{
    ClearCurrentIndex();
}

void CModelViewWindow::ClearCurrentIndex()
{
    SetCurrentIndex(QModelIndex());
}

void CModelViewWindow::ScrollTo(const QModelIndex& index, QAbstractItemView::ScrollHint hint)
{
    if (m_view) m_view->scrollTo(index, hint);
}

QRect CModelViewWindow::GetContentRect()
{
    if (m_view && m_view->viewport()->isVisible()) {
        QWidget* viewport = m_view->viewport();
        return QRect(viewport->mapTo(this, QPoint(0, 0)), viewport->size());
    }
    return rect();
}

QRect CModelViewWindow::GetHeaderRect()
{
    QHeaderView* header = GetHeaderView();
    if (m_view && m_view->isVisible() && header)
        return QRect(header->mapTo(this, QPoint(0, 0)), header->size());
    return QRect(QPoint(0, 0), QPoint(-1, -1));
}

QModelIndex CModelViewWindow::MapToSource(const QModelIndex& index)
{
    const QSortFilterProxyModel* proxy =
        m_sortingEnabled && m_view ? qobject_cast<QSortFilterProxyModel*>(m_view->model()) : nullptr;
    // An index of another model is passed on unchanged.
    return proxy && index.model() == proxy ? proxy->mapToSource(index) : index;
}

QModelIndex CModelViewWindow::MapFromSource(const QModelIndex& index)
{
    const QSortFilterProxyModel* proxy =
        m_sortingEnabled && m_view ? qobject_cast<QSortFilterProxyModel*>(m_view->model()) : nullptr;
    return proxy && index.model() == proxy->sourceModel() ? proxy->mapFromSource(index) : index;
}

QModelIndex CModelViewWindow::GetNextSibling(const QModelIndex& index)
{
    if (!m_model || !index.isValid()) return QModelIndex();
    const QModelIndex parent = index.parent();
    if (!parent.isValid()) return QModelIndex();
    return index.model()->index(index.row() + 1, index.column(), parent);
}

// ---- Rows by position ---------------------------------------------------------------------------

int CModelViewWindow::FirstRowY() const
{
    const QScrollBar* bar = m_view ? m_view->verticalScrollBar() : nullptr;
    return bar ? -(bar->value() * m_rowHeight) : 0;
}

int CModelViewWindow::ColumnX(int column) const
{
    const QHeaderView* header = GetHeaderView();
    return header ? header->sectionViewportPosition(column) : 0;
}

QModelIndex CModelViewWindow::GetRowIndex(int row)
{
    if (!m_view || !m_view->verticalScrollBar() || !GetHeaderView()) return QModelIndex();
    const QModelIndex first = m_view->indexAt(QPoint(ColumnX(0), FirstRowY()));
    return row > 0 ? first.sibling(row, first.column()) : first;
}

QModelIndex CModelViewWindow::GetTopLevelItem(const QModelIndex& index)
{
    QModelIndex item = index;
    while (item.parent().isValid())
        item = item.parent();
    return item;
}

QModelIndex CModelViewWindow::GetIndexAbove(const QModelIndex& index)
{
    return MoveIndex(index, -1);
}

QModelIndex CModelViewWindow::GetIndexBelow(const QModelIndex& index)
{
    return MoveIndex(index, 1);
}

QModelIndex CModelViewWindow::MoveIndex(const QModelIndex& index, int steps)
{
    const QTreeView* tree = qobject_cast<QTreeView*>(m_view);
    QModelIndex moved = index;
    for (int step = 0; step < qAbs(steps) && moved.isValid(); ++step) {
        if (tree)
            moved = steps < 0 ? tree->indexAbove(moved) : tree->indexBelow(moved);
        else
            moved = moved.sibling(moved.row() + (steps < 0 ? -1 : 1), moved.column());
    }
    return moved;
}

QModelIndex CModelViewWindow::ItemAtRowOffset(const QModelIndex& index, int dy)
{
    if (!m_view || !index.isValid()) return QModelIndex();
    const QModelIndex found = m_view->indexAt(m_view->visualRect(index).center() + QPoint(0, dy));
    // An indented item's centre may lie in the next column; the walk stays in the index's column.
    return found.isValid() && found.column() != index.column() ? found.sibling(found.row(), index.column())
                                                               : found;
}

QModelIndex CModelViewWindow::GetItemAbove(const QModelIndex& index)
{
    return ItemAtRowOffset(index, -m_rowHeight);
}

QModelIndex CModelViewWindow::GetItemBelow(const QModelIndex& index)
{
    return ItemAtRowOffset(index, m_rowHeight);
}

QList<QModelIndex> CModelViewWindow::GetRowIndexes(const QModelIndex& index)
{
    QList<QModelIndex> row;
    if (!index.isValid()) return row;
    const int columns = GetColumnCount(false);
    for (int column = 0; column < columns; ++column)
        row.append(index.sibling(index.row(), column));
    return row;
}

QModelIndex CModelViewWindow::GetIndexAt(QPoint point)
{
    return m_view ? MapToSource(m_view->indexAt(point)) : QModelIndex();
}

QModelIndex CModelViewWindow::FindItemById(U64 /*id*/)
{
    return QModelIndex();
}

QModelIndex CModelViewWindow::FindItem(int /*column*/, QString /*text*/)
{
    return QModelIndex();
}

QModelIndex CModelViewWindow::FindItemByName(int /*column*/, QString /*name*/)
{
    return QModelIndex();
}

QModelIndex CModelViewWindow::GetIndexOf(QString /*text*/, Qt::CaseSensitivity /*sensitivity*/)
{
    return QModelIndex();
}

QModelIndex CModelViewWindow::GetCurrentIndex(int column)
{
    if (!m_view) return QModelIndex();
    const QModelIndex current = m_view->currentIndex();
    return column < 0 || !current.isValid() ? current : current.sibling(current.row(), column);
}

QModelIndex CModelViewWindow::GetIndexFromPath(int /*column*/, QList<int> /*rows*/)
{
    return QModelIndex();
}

QList<QModelIndex> CModelViewWindow::GetAllRows(int column, bool toModel)
{
    QList<QModelIndex> rows;
    if (!m_view) return rows;
    QModelIndex index = m_view->indexAt(QPoint(ColumnX(column), FirstRowY()));
    int lastTop = INT_MIN;
    while (index.isValid()) {
        // A row height smaller than the view's rows would find the same row again.
        const int top = m_view->visualRect(index).top();
        if (top <= lastTop) break;
        lastTop = top;
        rows.append(toModel ? MapToSource(index) : index);
        index = GetItemBelow(index);
    }
    return rows;
}

QList<QModelIndex> CModelViewWindow::GetVisibleRows(int column)
{
    QList<QModelIndex> rows;
    if (!m_view || m_rowHeight < 1) return rows;
    QModelIndex index = m_view->indexAt(QPoint(ColumnX(column), 0));
    int lastTop = INT_MIN;
    while (index.isValid() && IsRangeVisible(index)) {
        const int top = m_view->visualRect(index).top();
        if (top <= lastTop) break;
        lastTop = top;
        rows.append(MapToSource(index));
        index = GetItemBelow(index);
    }
    return rows;
}

QList<QModelIndex> CModelViewWindow::GetRowsToUpdate(int column)
{
    if (m_updateFlags & (kUpdateAllItems | kUpdateAllRows)) return GetAllRows(column, true);
    if (m_updateFlags & kUpdateOnScreen) return GetVisibleRows(column);
    return QList<QModelIndex>();
}

QList<QModelIndex> CModelViewWindow::GetChildren(const QModelIndex& index, bool expandedOnly, bool all)
{
    QList<QModelIndex> children;
    const QAbstractItemModel* model = index.isValid() ? index.model() : (m_view ? m_view->model() : nullptr);
    if (!model) return children;
    const int column = index.isValid() ? index.column() : 0;
    const int rows = model->rowCount(index.sibling(index.row(), 0));
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = model->index(row, column, index.sibling(index.row(), 0));
        children.append(child);
        if (all || (expandedOnly && IsItemExpanded(child)))
            children.append(GetChildren(child, expandedOnly, all));
    }
    return children;
}

// ---- Slots --------------------------------------------------------------------------------------

void CModelViewWindow::OnActionExpandAllTriggered()
{
    ExpandAll();
}

void CModelViewWindow::OnActionCollapseAllTriggered()
{
    CollapseAll();
}

void CModelViewWindow::OnActionFindItemTriggered() {}
void CModelViewWindow::OnFindItemDialogTextChanged(QString /*text*/) {}
void CModelViewWindow::OnKeyPressed(QKeyEvent* /*event*/) {}
void CModelViewWindow::OnKeyPlusPressed() {}
void CModelViewWindow::OnKeyMinusPressed() {}

void CModelViewWindow::OnUpdateTimerTimeout()
{
    UpdateItems();
}

void CModelViewWindow::OnWatchTimerTimeout()
{
    // A read that never completed is asked for again by the next refresh pass.
    m_itemUpdateStates.removeIf(
        [](const QHash<U64, U8>::iterator& item) { return item.value() == kStateReading; });
}
void CModelViewWindow::OnMouseMoved(QMouseEvent* /*event*/) {}

void CModelViewWindow::OnDragEnter(QDragEnterEvent* event)
{
    if (event && event->mimeData()->hasFormat(QStringLiteral("text/plain")) && m_view &&
        m_view->dragDropMode() != QAbstractItemView::NoDragDrop)
        event->acceptProposedAction();
}

void CModelViewWindow::OnDragDrop(QDropEvent* event)
{
    CWindow::OnDragDrop(event);
}

void CModelViewWindow::OnContentAreaClicked(QMouseEvent* /*event*/) {}
void CModelViewWindow::OnContentAreaDoubleClicked(QMouseEvent* /*event*/) {}
void CModelViewWindow::OnItemRefreshRateChanged(QModelIndex /*index*/, int /*rate*/) {}

void CModelViewWindow::OnItemClicked(QModelIndex /*index*/)
{
    UpdateActions();
}

void CModelViewWindow::OnItemDoubleClicked(QModelIndex /*index*/) {}
void CModelViewWindow::OnItemDisplayFormatActionTriggered()
{
    const QAction* action = qobject_cast<QAction*>(sender());
    if (!action) return;
    const QModelIndex current = GetCurrentIndex(0);
    const int format = Script::ConstToInt(QString(action->text()).remove(QLatin1Char('&')));
    if (current.parent().isValid()) {
        SetItemDisplayFormat(MapToSource(current), U8(format), false);
    } else {
        // A top-level item is a named symbol: the command sets its format and can be echoed.
        Action::SetArgs(Action::CMD_EditDisplayFormat, current.data(Qt::DisplayRole).toString(),
                        DisplayFormatName(format));
        Action::Trigger(Action::CMD_EditDisplayFormat);
    }
    UpdateActions();
}

void CModelViewWindow::OnItemExpanded(QModelIndex index)
{
    AutoSizeColumns(false);
    // The newly shown children are read by the next pass, the item itself not again.
    const QModelIndex source = MapToSource(index);
    const U8 state = GetItemState(source);
    SetItemState(source, 0, true);
    SetItemState(source, state, false);
}

void CModelViewWindow::OnItemCollapsed(QModelIndex /*index*/)
{
    AutoSizeColumns(true);
}

void CModelViewWindow::OnSelectionChanged(QModelIndex /*current*/, QModelIndex /*previous*/) {}
void CModelViewWindow::OnDataChanged(QModelIndex topLeft, QModelIndex bottomRight)
{
    if (!topLeft.isValid() || m_readItems.isEmpty()) return;
    if (IsSameRow(topLeft, bottomRight)) {
        TrackChange(topLeft);
        return;
    }
    // Many rows: only the items read since the last halt can take a level; those laid out from
    // the top-left row up to the row after the bottom-right one are compared.
    const QList<int> first = RowPath(topLeft);
    const QModelIndex after = bottomRight.sibling(bottomRight.row() + 1, 0);
    const QList<int> end = after.isValid() ? RowPath(after) : QList<int>();
    const QList<QPersistentModelIndex> items = m_readItems.values();
    for (const QPersistentModelIndex& item : items) {
        if (!item.isValid()) continue;
        const QModelIndex shown = MapFromSource(item.sibling(item.row(), topLeft.column()));
        if (!shown.isValid() || !IsLaidOut(shown)) continue;
        const QList<int> path = RowPath(shown);
        if (path < first || (after.isValid() && !(path < end))) continue;
        TrackChange(shown);
    }
}

bool CModelViewWindow::IsLaidOut(const QModelIndex& index) const
{
    const QTreeView* tree = qobject_cast<QTreeView*>(m_view);
    for (QModelIndex parent = index.parent(); tree && parent.isValid(); parent = parent.parent()) {
        if (!tree->isExpanded(parent)) return false;
    }
    return true;
}

void CModelViewWindow::TrackChange(const QModelIndex& index)
{
    const U64 id = MapToSource(index).internalId();
    if (m_itemUpdateStates.value(id, 0) != kStateRead) return;
    bool ok = false;
    const qint64 value = index.data(kRoleValueKey).toLongLong(&ok);
    if (!ok || value < 0) return;
    const U32 key = U32(value);
    const auto known = m_itemValueKeys.find(id);
    if (known == m_itemValueKeys.end()) {
        // The first value is never a change.
        m_itemValueKeys.insert(id, key);
        m_itemChangeLevels[id] = kLevelKnown;
    } else if (m_itemChangeLevels.value(id, 0) == 0) {
        m_itemChangeLevels[id] = kLevelKnown;
    } else if (*known != key) {
        m_itemChangeLevels[id] = 1;
        *known = key;
    }
}

void CModelViewWindow::ForgetUpdateStates()
{
    m_itemUpdateStates.clear();
    m_readItems.clear();
}

void CModelViewWindow::AgeChangeLevels(int steps)
{
    for (U8& level : m_itemChangeLevels)
        level = U8(qMin(int(level) + steps, int(kLevelMax)));
}

void CModelViewWindow::OnSizeChanged(int width, int height)
{
    CWindow::OnSizeChanged(width, height);
}

void CModelViewWindow::OnContentChanged()
{
    if (QTreeView* tree = qobject_cast<QTreeView*>(m_view))
        tree->setIndentation(IsFlat() ? 0 : m_indentation);
    ClearCurrentIndex();
    SetSortIndicator(-1, -1);
    AutoSizeColumns(true);
    CWindow::OnContentChanged();
    QWidget* content = centralWidget();
    setFocusProxy(!content || content->isHidden() ? nullptr : m_view);
}

void CModelViewWindow::OnScrollBarValueChanged() {}
void CModelViewWindow::OnHeaderContextMenuRequested(QPoint /*point*/) {}

void CModelViewWindow::OnColumnResized(int /*column*/)
{
    QHeaderView* header = GetHeaderView();
    if (header && !header->stretchLastSection()) header->setStretchLastSection(true);
}

void CModelViewWindow::OnSortIndicatorChanged(int /*column*/, Qt::SortOrder /*order*/) {}
void CModelViewWindow::OnHeaderContextMenuActionTriggered() {}

void CModelViewWindow::OnFocusChanged(bool focused)
{
    CWindow::OnFocusChanged(focused);
}

void CModelViewWindow::OnVisibilityChanged(bool visible)
{
    CWindow::OnVisibilityChanged(visible);
}

QDrag* CModelViewWindow::CreateDrag(const QModelIndex& /*index*/)
{
    return nullptr;
}

void CModelViewWindow::CreateItemDisplayFormatMenu(QMenu* menu)
{
    if (!menu) return;
    auto* sub = new QMenu(QStringLiteral("Displa&y As"), menu);
    for (QAction* action :
         {actionDisplayAsHex, actionDisplayAsDec, actionDisplayAsBinary, actionDisplayAsChar}) {
        if (action) sub->addAction(action);
    }
    menu->addMenu(sub);
}
void CModelViewWindow::AddFindAction(QMenu* /*menu*/) {}

void CModelViewWindow::AddViewActions(QMenu* menu)
{
    if (!menu) return;
    if (!AreAllExpanded() && !IsFlat() && GetRowCount(true) < kExpandAllLimit)
        menu->addAction(actionExpandAll);
    if (!AreAllCollapsed() && !IsFlat()) menu->addAction(actionCollapseAll);
}

// ---- Window overrides ---------------------------------------------------------------------------

void CModelViewWindow::Clear()
{
    if (m_model) m_model->ResetModel();
    ForgetUpdateStates();
    m_fittedWidths.clear();
    emit ContentChanged();
}

void CModelViewWindow::Repaint()
{
    if (IsVisible() && m_model)
        m_model->UpdateData(m_model->index(0, 0),
                            m_model->index(GetRowCount(true) - 1, GetColumnCount(false) - 1));
    update();
}

void CModelViewWindow::Update(U32 /*pc*/)
{
    CInput::GetInstance();
    m_updateTimer->stop();
    m_updateTimer->start(kUpdateDelay);
}

void CModelViewWindow::SetFont(int id, QFont& font)
{
    if (!m_view) return;
    if (id == Gui::FONT_ITEM_NAME || id == Gui::FONT_ITEM_VALUE) {
        m_rowHeight = RowHeightOfFonts();
        if (QTableView* table = qobject_cast<QTableView*>(m_view))
            table->verticalHeader()->setDefaultSectionSize(m_rowHeight);
    } else if (id == Gui::FONT_TABLE_HEADER) {
        if (QHeaderView* header = GetHeaderView()) {
            header->setFont(font);
            header->setFixedHeight(LineHeightOf(font) + 7);
        }
    } else {
        return;
    }
    Repaint();
    AutoSizeColumns(true);
}

void CModelViewWindow::ShowContextMenu(QPoint /*point*/) {}

void CModelViewWindow::ScrollBy(int dx, int dy)
{
    if (m_view) m_view->scroll(dx, dy);
}

void CModelViewWindow::ExpandAll()
{
    if (GetRowCount(true) < kExpandAllLimit) ExpandTopLevel();
}

void CModelViewWindow::CollapseAll() {}
void CModelViewWindow::SetDisplayFormat(int format)
{
    m_itemDisplayFormats.clear();
    CWindow::SetDisplayFormat(format);
    if (m_model) m_model->UpdateData(QModelIndex(), QModelIndex());
}

bool CModelViewWindow::IsEmpty()
{
    return GetRowCount(true) == 0;
}

bool CModelViewWindow::IsVisible()
{
    return CWindow::IsVisible() || (m_updateFlags & 6) != 0;
}

void CModelViewWindow::CreateDisplayFormatMenu(QMenu* menu)
{
    if (!menu) return;
    CreateItemDisplayFormatMenu(menu);
    CWindow::CreateDisplayFormatMenu(menu);
}

void CModelViewWindow::UpdateActions()
{
    const U8 format = GetItemDisplayFormat(MapToSource(GetCurrentIndex(-1)));
    const std::pair<QAction*, int> checks[] = {{actionDisplayAsHex, 16},
                                               {actionDisplayAsDec, 10},
                                               {actionDisplayAsBinary, 2},
                                               {actionDisplayAsChar, 8}};
    for (const auto& [action, value] : checks) {
        if (action) action->setChecked(format == value);
    }
}

// ---- Device events ------------------------------------------------------------------------------

void CModelViewWindow::OnDeviceStepped(U32 pc)
{
    if (IsEnabled()) {
        // A hidden window never shows stale colours when it is shown again.
        if (!IsVisible())
            m_itemChangeLevels.clear();
        else
            AgeChangeLevels(1);
        ForgetUpdateStates();
    }
    CWindow::OnDeviceStepped(pc);
}

void CModelViewWindow::OnDeviceHaltDone(U32 pc, HALT_REASONS reason)
{
    if (IsEnabled()) ForgetUpdateStates();
    CWindow::OnDeviceHaltDone(pc, reason);
}

void CModelViewWindow::OnDeviceResetDone(U32 pc, RESET_MODES mode)
{
    Reset();
    CWindow::OnDeviceResetDone(pc, mode);
}

void CModelViewWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    if (mode == GO_USER) {
        // Every change colour goes while the program runs; values read at the next halt are
        // compared with the keys kept.
        AgeChangeLevels(3);
        ForgetUpdateStates();
        if (IsVisible() && m_model) m_model->UpdateData(QModelIndex(), QModelIndex());
    }
    CWindow::OnDeviceResumeDone(mode);
}

void CModelViewWindow::OnDeviceWriteAccess()
{
    if (!IsEnabled()) return;
    ForgetUpdateStates();
    Update(CDevice::GetInstance()->GetCurrentPC());
}

bool CModelViewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The view is watched for its input; the empty-window text belongs to the window's own
    // paintEvent and never over the rows.
    if (event->type() == QEvent::Paint) return false;
    return CWindow::eventFilter(watched, event);
}
