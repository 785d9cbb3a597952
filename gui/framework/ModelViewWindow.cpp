/*
 * Runs a window around one tree or table: it reads rows, colours changed values, fits columns and
 * keeps view states by key. Update starts a short timer; its timeout calls UpdateItems, which has
 * the model read rows without a state. The model's dataChanged then reaches TrackChange, which
 * compares value keys and sets the change levels the colour functions use. The maps per item are
 * keyed by the source model's internalId, so view indexes pass through MapToSource first. While
 * the view is still to be made, calls leave pending values that MakePendingView applies.
 */
#include "gui/framework/ModelViewWindow.h"

#include "app/ScriptConst.h"
#include "app/TextUtil.h"
#include "device/Device.h"
#include "gui/framework/Colors.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/ItemDelegate.h"
#include "gui/framework/Look.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/SortFilter.h"
#include "gui/framework/TableModel.h"
#include "gui/framework/ToolTip.h"
#include "gui/framework/TreeView.h"
#include "script/Action.h"
#include "ui_InputDialog.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <utility>

namespace {

// In milliseconds. Each call of Update starts the delay anew, so a burst of calls ends in one
// pass.
constexpr int kUpdateDelay = 10;
// In milliseconds, the pace at which reads still marked as running are dropped.
constexpr int kWatchInterval = 1000;
// Expand All is offered only below this many top-level rows.
constexpr int kExpandAllLimit = 20;
// The value key a model answers for an item: a 64-bit integer, negative for none.
constexpr int kRoleValueKey = Qt::UserRole + 1;
// A key the model gives for an item that stays the same across rebuilds; 0 for none.
constexpr int kRoleItemKey = Qt::UserRole + 3;
// A view state restores at most this many children of each item.
constexpr int kRestoreChildLimit = 100;
// Skip flags of RestoreViewState.
constexpr int kSkipWidths = 1;
// The skip flags are single bits and can be combined: 1 + 4 restores neither widths nor scroll
// positions but still opens items and sorts.
constexpr int kSkipExpanded = 2;
constexpr int kSkipScroll = 4;
constexpr int kSkipSort = 8;
// Update states and update flags.
constexpr U8 kStateRead = 1;
// Marks a read that is under way. ShouldUpdateItem passes over such an item, and the watch timer
// removes the mark so that a lost read cannot block the item for good.
constexpr U8 kStateReading = 2;
// Reads rows without a state as far as they are in the viewport.
constexpr U32 kUpdateOnScreen = 1;
// Reads rows without a state also when they are scrolled out of sight.
constexpr U32 kUpdateAllRows = 2;
// Reads the rows in each pass again, even those whose state says they were read.
constexpr U32 kUpdateAllItems = 4;
// Lets change colours show while the target runs, for items with a refresh rate of at least 1.
constexpr U32 kUpdateLive = 8;
// A known value that has not changed lately; 0 means nothing is known.
constexpr U8 kLevelKnown = 4;
// Ageing stops here. A level starts at 1 when a value changes and grows with the steps that
// follow, so a higher number means an older change.
constexpr U8 kLevelMax = 255;

// The refresh rate as stored: 0, 1, 2 or 5 per second.
int RateStep(int rate)
{
    // Rates between the steps are rounded down: 3 and 4 become 2, and 7 becomes 5. Zero and
    // negative rates become 0, which stands for no refresh.
    if (rate < 1) return 0;
    if (rate == 1) return 1;
    return rate < 5 ? 2 : 5;
}

// The script constant of a display format; empty for a value without one.
QString DisplayFormatName(int format)
{
    // These are the same numbers that AddActions pairs with the display actions, plus 0 for the
    // automatic format.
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
    // Built from the item upwards by prepending: the child in row 2 of the top-level row 5 gives
    // {5, 2}. An invalid index gives an empty path.
    QList<int> path;
    for (; index.isValid(); index = index.parent())
        path.prepend(index.row());
    return path;
}

int RowHeightOfFonts()
{
    // The taller of the two item fonts decides, since names and values share a row; 3 pixels are
    // added as room around the text.
    return qMax(Gui::GetLineHeight(Gui::FONT_ITEM_NAME), Gui::GetLineHeight(Gui::FONT_ITEM_VALUE)) + 3;
}

// The name a search compares: the text before the first "(", trimmed ("main (int argc)" is main).
QString ItemName(const QModelIndex& index)
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const qsizetype bracket = text.indexOf(QLatin1Char('('));
    // A text without a bracket is returned as it is, and one that begins with a bracket has an
    // empty name.
    return bracket < 0 ? text : text.left(bracket).trimmed();
}

// Icon and check box of a row, as the fitting adds them to its text width.
int DecorationWidth(const QModelIndex& index, const QStyle* style)
{
    // A style may answer -1 for this spacing when it has no single value, and that would make the
    // icon narrower than it is.
    const int spacing = qMax(0, style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
    int width = 0;
    const QVariant decoration = index.data(Qt::DecorationRole);
    // The decoration may be an icon or a pixmap. Another type, such as a colour, adds no width
    // here.
    if (decoration.userType() == QMetaType::QIcon) {
        const QIcon icon = decoration.value<QIcon>();
        if (!icon.isNull()) width += icon.actualSize(QSize(16, 16)).width() + spacing;
    } else if (decoration.userType() == QMetaType::QPixmap) {
        const QPixmap pixmap = decoration.value<QPixmap>();
        if (!pixmap.isNull()) width += pixmap.width() + spacing;
    }
    if (index.data(Qt::CheckStateRole).isValid()) width += style->pixelMetric(QStyle::PM_IndicatorWidth);
    return width;
}

int LineHeightOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    // A font may have negative leading, which makes its line spacing smaller than its height, so
    // the larger of the two is taken.
    return qMax(metrics.height(), metrics.lineSpacing());
}

// A tree or table view answers a column's new width on a zero timer: it lays out its scroll bars
// and repaints from that column rightwards a turn later, after the paint that showed the new
// widths already, so a list filled and fitted before its paint was drawn twice. Resizes made
// while one of these lives reach the view when it ends instead: the header's stretched last
// section and the view's layout at once, and one repaint, which a paint still to come takes in.
class CColumnResizes
{
public:
    CColumnResizes(QAbstractItemView* view, QHeaderView* header)
    {
        if (!view || !header) return;
        // Only the outermost of nested ones holds the view's answer back.
        if (!QObject::disconnect(header, SIGNAL(sectionResized(int, int, int)), view,
                                 SLOT(columnResized(int, int, int))))
            return;
        m_view = view;
        m_header = header;
        // The widths before the change, by logical column; the destructor compares them with the
        // new ones to find where the repaint has to begin.
        m_widths.reserve(header->count());
        for (int column = 0; column < header->count(); ++column)
            m_widths.append(header->sectionSize(column));
    }

    ~CColumnResizes()
    {
        // Null for a nested object, and for one made without a view or header: there is nothing to
        // catch up with.
        if (!m_view) return;
        // The stretched last section follows the others now, not on the header's own timer.
        QMetaObject::invokeMethod(m_header, "resizeSections");
        QMetaObject::invokeMethod(m_view, "updateGeometries");
        // updateGeometries can show or hide a scroll bar and so change the width of the viewport,
        // which is why the stretched section is fitted a second time.
        QMetaObject::invokeMethod(m_header, "resizeSections");
        // Connected again only after the sections have settled, so that the resizes just made do
        // not start the view's own delayed answer after all.
        QObject::connect(m_header, SIGNAL(sectionResized(int, int, int)), m_view,
                         SLOT(columnResized(int, int, int)));
        // Looks for the leftmost changed column by its position on screen, since the user may have
        // moved columns and logical order says nothing about place. A column added since the
        // constructor counts as changed.
        int first = -1;
        for (int column = 0; column < m_header->count(); ++column) {
            if (column >= m_widths.size() || m_header->sectionSize(column) != m_widths[column]) {
                const int x = m_header->sectionViewportPosition(column);
                if (first < 0 || x < first) first = x;
            }
        }
        // No width differs, so the viewport needs no repaint.
        if (first < 0) return;
        QWidget* viewport = m_view->viewport();
        // In a right-to-left layout the columns after the changed one lie to its left, so a strip
        // to the right edge would miss them.
        if (m_view->isRightToLeft())
            viewport->update();
        else
            viewport->update(QRect(first, 0, viewport->width() - first, viewport->height()));
    }

    // A copy would connect the view a second time when it is destroyed.
    CColumnResizes(const CColumnResizes&) = delete;
    CColumnResizes& operator=(const CColumnResizes&) = delete;

private:
    // Set only in the object that took the connection away; the destructor takes this as its sign
    // to act.
    QAbstractItemView* m_view = nullptr;
    QHeaderView* m_header = nullptr;
    QList<int> m_widths;
};

} // namespace

// BuildForm has to run first, as it creates the actions that AddActions and ConnectSignals use.
// The timers exist before ConnectSignals for the same reason, and the object name is settled
// before it becomes the window title.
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
    // BuildForm pins the width at 220 pixels; these two limits set it free again.
    setMinimumSize(0, 0);
    setMaximumSize(65535, 65535);
    setAcceptDrops(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    AddActions();

    // The qualified name makes plain that a derived class's version is not called: while this
    // constructor runs, the derived part does not exist yet.
    CModelViewWindow::ConnectSignals();

    SetClearOnHide(false);
    SetClearOnDisconnect(true);

    m_updateTimer->setInterval(kUpdateDelay);
    m_updateTimer->setSingleShot(true);
    m_watchTimer->setInterval(kWatchInterval);
    m_watchTimer->setSingleShot(false);
    // Runs for the whole life of the window, independent of the single-shot update timer.
    m_watchTimer->start();
}

CModelViewWindow::~CModelViewWindow()
{
    // The view and the model ask the window for fonts and sizes: they go while it is still whole.
    if (m_view && isAncestorOf(m_view)) delete m_view;
    // A model with another parent is left to that owner. QObject::parent is written in full
    // because the item model's parent(index) hides it.
    if (m_model && m_model->QObject::parent() == this) delete m_model;
}

void CModelViewWindow::BuildForm()
{
    resize(220, 245);
    setMinimumWidth(220);
    setMaximumWidth(220);
    // Creates one action owned by the window. A null status tip, key or icon leaves that property
    // unset.
    auto make = [this](const char* name, const char* text, const char* tip, const char* statusTip,
                       const char* key, const char* icon, bool checkable) {
        QAction* action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setText(QString::fromLatin1(text));
        action->setToolTip(QString::fromLatin1(tip));
        if (statusTip) action->setStatusTip(QString::fromLatin1(statusTip));
        // The context before the shortcut, which is registered anew each time its context changes.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (key) action->setShortcut(ParsedKey(key));
        if (icon) action->setIcon(Gui::GetIcon(QLatin1String(icon)));
        action->setCheckable(checkable);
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
    // A shortcut works only while its action belongs to a widget, so the actions are added to the
    // window and not just to its menus.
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
    // The window filters its own events too: while it is empty, clicks arrive at the window itself
    // and not at a viewport, see IsClickTarget. Drops are taken from it as well.
    installEventFilter(this);
}

// ---- State queries ------------------------------------------------------------------------------

bool CModelViewWindow::IsFlat()
{
    return false;
}

// Looks at the top-level rows only. Rows without children do not count, so an empty model is fully
// expanded, while in a view that is no tree one row with children is enough for false.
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

// Looks at the top-level rows only. Without a tree or a model the answer is true, which keeps
// Collapse All out of the menu in AddViewActions.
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

// Takes a view index. The current index is moved to the column of the given one before the
// comparison, so any cell of the current row matches, while a source index of a sorted list does
// not.
bool CModelViewWindow::IsCurrentRow(const QModelIndex& index)
{
    if (!m_view || !index.isValid()) return false;
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() && index == current.sibling(current.row(), index.column());
}

// An invalid index asks whether any row at all is being edited, as ShowContextMenu does before it
// opens a menu.
bool CModelViewWindow::IsEditRow(const QModelIndex& index)
{
    const CTreeView* tree = qobject_cast<CTreeView*>(m_view);
    if (!tree) return false;
    const QModelIndex edited = tree->GetEditIndex();
    if (!edited.isValid()) return false;
    return !index.isValid() || IsSameRow(index, edited);
}

// Expansion belongs to column 0, so an index of any column is moved there first. Before the view
// is made, the list of items waiting to be expanded answers instead.
bool CModelViewWindow::IsItemExpanded(const QModelIndex& index)
{
    if (!index.isValid()) return false;
    if (m_makeView) return m_pendingExpanded.contains(index.sibling(index.row(), 0));
    const QTreeView* tree = qobject_cast<QTreeView*>(m_view);
    return tree && tree->isExpanded(index.sibling(index.row(), 0));
}

// Takes view indexes. The range counts as visible when either end touches the viewport or when it
// spans the viewport without touching it; an invalid last leaves a range of one item.
bool CModelViewWindow::IsRangeVisible(const QModelIndex& first, const QModelIndex& last)
{
    if (!m_view || !m_view->viewport() || !first.isValid()) return false;
    const QRect area = m_view->viewport()->rect();
    const QRect firstRect = m_view->visualRect(first);
    if (firstRect.intersects(area)) return true;
    if (!last.isValid()) return false;
    const QRect lastRect = m_view->visualRect(last);
    if (lastRect.intersects(area)) return true;
    // One end lies above the viewport and the other below it: tops of -40 and 700 around a
    // viewport 300 high give true, tops of 400 and 700 give false.
    return (firstRect.top() < 0) != (lastRect.top() < 0);
}

bool CModelViewWindow::IsFocusedCurrentRow(const QModelIndex& index)
{
    return IsCurrentRow(index) && HasViewFocus();
}

bool CModelViewWindow::HasInputRow()
{
    // The delegate comes with the view. Until then the value SetItemDelegateMode kept is the
    // answer, so that the model can already count its input row.
    if (m_makeView) return m_pendingInputRow;
    const CItemDelegate* delegate = GetItemDelegate();
    return delegate && delegate->HasInputRow();
}

bool CModelViewWindow::IsColumnHideable(int column)
{
    // Stored the other way round, as fixed, so that a column nobody has set can be hidden.
    return !m_columnFixed.value(column, false);
}

bool CModelViewWindow::IsColumnFlagSet(int column)
{
    return m_columnFlags.value(column, false);
}

bool CModelViewWindow::HasViewFocus()
{
    // m_focusLook keeps the current row drawn as focused while the find dialog holds the real
    // focus.
    return m_focusLook || HasFocus();
}

bool CModelViewWindow::IsColumnHighlightChanges(int column)
{
    return m_columnHighlight.value(column, false);
}

// ---- Hooks the derived windows fill -------------------------------------------------------------

void CModelViewWindow::Add(QString /*expression*/) {}
// Drops the value keys as well as the states, so the next value read is taken as a first value and
// not coloured as a change. ForgetUpdateStates alone would keep the keys for the comparison.
void CModelViewWindow::Reset()
{
    m_itemValueKeys.clear();
    ForgetUpdateStates();
    m_itemChangeLevels.clear();
    UpdateTopLevel();
}

// The states stay, so nothing is read again for this. Levels and keys have to go before the report
// of UpdateTopLevel, because TrackChange takes the present values of read items as first values
// from it.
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

// Takes a source index and drops what is recorded for the item: state, change level and value key.
// Its refresh rate and display format stay. The recursion follows expanded items, so it costs no
// more than the rows laid out, however large the model is.
void CModelViewWindow::ForgetItem(const QModelIndex& index, bool recursive)
{
    if (!index.isValid() || !(m_view || m_makeView) || !m_model) return;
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
    // Children hang below column 0 of their parent. The list still holds them in the column of the
    // given index.
    const QModelIndex parent = index.sibling(index.row(), 0);
    const int rows = model->rowCount(parent);
    for (int row = 0; row < rows; ++row)
        children.append(model->index(row, index.column(), parent));
    return children;
}
void CModelViewWindow::Remove(QString /*expression*/) {}
void CModelViewWindow::SetItemData(const QModelIndex& /*index*/, const QVariant& /*value*/) {}
// One refresh pass. It does nothing for a window that is closed or disabled, or that has no model.
void CModelViewWindow::UpdateItems()
{
    if (!IsOpen() || !IsEnabled() || !m_model) return;
    // Values read between the steps of a sequence would be stale at once.
    if (CDevice::GetInstance()->IsJobQueued(JT_ANY_STEP)) return;
    // The rows come as source indexes in column 0. ShouldUpdateItem is asked first, so a row
    // already read or being read costs no request, and only a row whose UpdateItem returns true is
    // reported to the view.
    for (const QModelIndex& index : GetRowsToUpdate(0)) {
        if (ShouldUpdateItem(index) && m_model->UpdateItem(index)) m_model->UpdateData(index, index);
    }
}

// An order of 1 is ascending, -1 keeps the present order and other values are descending. A column
// out of range keeps the present column, so a call with (-1, -1) just sorts again if rows have
// changed.
void CModelViewWindow::SetSortIndicator(int column, int order)
{
    if (!IsOpen() || (!m_sortingEnabled && IsEmpty())) return;
    QHeaderView* header = GetHeaderView();
    if (!header) {
        // The view made later takes the indicator.
        if (m_makeView) {
            if (order != -1) m_pendingSortOrder = order == 1 ? Qt::AscendingOrder : Qt::DescendingOrder;
            if (column >= 0 && column < GetColumnCount(false)) m_pendingSortColumn = column;
        }
        return;
    }
    const Qt::SortOrder sortOrder = order == -1  ? header->sortIndicatorOrder()
                                    : order == 1 ? Qt::AscendingOrder
                                                 : Qt::DescendingOrder;
    if (column < 0 || column >= GetColumnCount(false)) column = header->sortIndicatorSection();
    // Rows already in this order and unchanged since stay as they are: a stable sort would give
    // the same order and relayout the whole view.
    const auto* proxy = m_view ? qobject_cast<QSortFilterProxyModel*>(m_view->model()) : nullptr;
    if (proxy && !m_sortStale && proxy->sortColumn() == column && proxy->sortOrder() == sortOrder &&
        header->sortIndicatorSection() == column && header->sortIndicatorOrder() == sortOrder)
        return;
    // The tree sorts again also when the indicator stays where it was.
    if (QTreeView* tree = qobject_cast<QTreeView*>(m_view)) {
        tree->sortByColumn(column, sortOrder);
    } else {
        header->setSortIndicator(column, sortOrder);
        if (m_view && m_view->model()) m_view->model()->sort(column, sortOrder);
    }
    // Cleared after the sort; the model signals connected in SetModel set it again with the next
    // change.
    m_sortStale = false;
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
    // A rate of 0 is stored as well, so the map may hold entries while nothing is live; the values
    // have to be looked at.
    for (const int rate : std::as_const(m_itemRefreshRates)) {
        if (rate >= 1) return true;
    }
    return false;
}

// Takes a source index. The tests go from the widest flag to the narrowest: kUpdateAllItems reads
// regardless of the state, then anything read or being read is passed over, and kUpdateAllRows
// spares the test whether the row is on screen.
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
    // The result is null before the view is made and for a view that is neither a tree nor a
    // table, so callers have to test it.
    if (const QTreeView* tree = qobject_cast<QTreeView*>(m_view)) return tree->header();
    if (const QTableView* table = qobject_cast<QTableView*>(m_view)) return table->horizontalHeader();
    return nullptr;
}

void CModelViewWindow::SetView(QAbstractItemView* view, bool central)
{
    if (!view) return;
    m_view = view;
    // Both are filtered because key events go to the view and mouse events to its viewport.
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
        // Set before the connection below, so that this first setting does not reach
        // OnSortIndicatorChanged.
        header->setSortIndicator(0, Qt::AscendingOrder);
        header->setStretchLastSection(true);
        connect(header, SIGNAL(sectionResized(int, int, int)), this, SLOT(OnColumnResized(int)));
        connect(header, SIGNAL(sortIndicatorChanged(int, Qt::SortOrder)), this,
                SLOT(OnSortIndicatorChanged(int, Qt::SortOrder)));
        header->viewport()->installEventFilter(this);
    }
    if (central) setCentralWidget(view);
}

// Without a view only the pointer is kept, and MakePendingView calls again once there is one. With
// sorting on, a CSortFilter is put between model and view, so from then on the indexes of the view
// differ from those of the model.
void CModelViewWindow::SetModel(CTableModel* model)
{
    m_model = model;
    if (!m_view) return;
    // Fetched before setModel replaces it. The view does not delete its old selection model, so
    // that is done below, after the view has let go of it.
    QItemSelectionModel* oldSelection = m_view->selectionModel();
    m_sortStale = true;
    if (m_sortingEnabled && model) {
        m_view->setModel(new CSortFilter(model));
        // Without dynamic sorting changed values and new rows keep their places until the next
        // sort; a reset maps the rows again in sort order.
        const auto stale = [this] { m_sortStale = true; };
        connect(model, &QAbstractItemModel::dataChanged, this, stale);
        connect(model, &QAbstractItemModel::rowsInserted, this, stale);
        connect(model, &QAbstractItemModel::rowsMoved, this, stale);
        connect(model, &QAbstractItemModel::layoutChanged, this, stale);
        connect(model, &QAbstractItemModel::modelReset, this, [this] { m_sortStale = false; });
    } else {
        m_view->setModel(model);
    }
    delete oldSelection;

    QItemSelectionModel* selection = m_view->selectionModel();
    if (!selection) return;
    disconnect(selection, nullptr, this, nullptr);
    connect(selection, SIGNAL(currentChanged(QModelIndex, QModelIndex)), this,
            SLOT(OnSelectionChanged(QModelIndex, QModelIndex)));
    // Connected to the view's model, which is the proxy in a sorted list: OnDataChanged gets view
    // indexes and TrackChange maps them back.
    connect(m_view->model(), SIGNAL(dataChanged(QModelIndex, QModelIndex)), this,
            SLOT(OnDataChanged(QModelIndex, QModelIndex)));
}

void CModelViewWindow::SetViewWhenShown(std::function<QAbstractItemView*()> make, bool central)
{
    if (!make) return;
    // With a deferred form only the function is kept. A set m_makeView is the sign, throughout
    // this class, that the view is still to come and that calls have to be kept for it.
    if (DeferForm()) {
        m_makeView = std::move(make);
        m_viewCentral = central;
    } else {
        SetView(make(), central);
    }
}

void CModelViewWindow::SetTreeViewWhenShown(std::function<void(CTreeView*)> setUp)
{
    SetViewWhenShown(
        [this, setUp = std::move(setUp)] {
            auto* view = new CTreeView(this);
            view->setContextMenuPolicy(Qt::CustomContextMenu);
            if (setUp) setUp(view);
            return view;
        },
        true);
}

// Runs the function at once when there is a view and queues it while one is still to be made. With
// neither, the call is dropped. Queued functions run in the order given.
void CModelViewWindow::SetUpView(const std::function<void(QAbstractItemView*)>& setUp)
{
    if (m_view)
        setUp(m_view);
    else if (m_makeView)
        m_viewSetUps.append(setUp);
}

// Makes the deferred view and replays what was asked of it. The order matters: sorting and
// delegate settings come before the model, the model before anything that needs rows.
void CModelViewWindow::MakePendingView()
{
    if (!m_makeView) return;
    // Emptied before the view is made, so that the functions called below see a normal window and
    // act instead of storing their arguments again.
    const std::function<QAbstractItemView*()> make = std::exchange(m_makeView, {});
    SetView(make(), m_viewCentral);
    if (!m_view) return;
    if (QHeaderView* header = GetHeaderView())
        header->setSortIndicator(m_pendingSortColumn, m_pendingSortOrder);
    // Turning sorting on sorts by the header's indicator, which is why the pending column and
    // order were set just before.
    SetSortingEnabled(m_sortingEnabled);
    // Runs before SetModel, so the first rows the view asks for already meet the final delegate
    // settings.
    for (const auto& setUp : std::exchange(m_viewSetUps, {}))
        setUp(m_view);
    // The model answered for the input row already.
    if (CItemDelegate* delegate = GetItemDelegate()) delegate->SetInputRow(m_pendingInputRow);
    if (m_model) SetModel(m_model);
    // The view as the last change of the content would have left it, then the items given since.
    OnContentChanged();
    for (const QPersistentModelIndex& index : std::exchange(m_pendingExpanded, {}))
        if (index.isValid()) ExpandItem(MapFromSource(index));
    // Comes after the expanding, so that an item inside an expanded one has a place to scroll to.
    // It also has to follow OnContentChanged, which clears the current index.
    const QPersistentModelIndex current = std::exchange(m_pendingCurrent, {});
    if (current.isValid()) SetCurrentIndex(MapFromSource(current));
    const QPersistentModelIndex scroll = std::exchange(m_pendingScroll, {});
    if (scroll.isValid()) ScrollTo(MapFromSource(scroll), m_pendingScrollHint);
}

void CModelViewWindow::SetModelWhenShown(CTableModel* model)
{
    if (DeferForm())
        m_model = model;
    else
        SetModel(model);
}

void CModelViewWindow::BuildDeferredForm()
{
    MakePendingView();
    // Covers a view that was there from the start while SetModelWhenShown had only stored the
    // model.
    if (m_view && m_model && !m_view->model()) SetModel(m_model);
    // Comes last because the header has no sections to restore before the view has its model.
    RestorePendingHeaderState();
}

// Runs a pass that is already due without waiting for its delay. When none is due, nothing is
// read.
void CModelViewWindow::RunPendingUpdate()
{
    if (!m_updateTimer->isActive()) return;
    m_updateTimer->stop();
    OnUpdateTimerTimeout();
}

void CModelViewWindow::SetUpdateInterval(int milliseconds)
{
    if (m_model) m_model->SetUpdateInterval(milliseconds);
}

void CModelViewWindow::SetSortingEnabled(bool on)
{
    // SetModel reads this flag when it decides about the sorting proxy, so sorting has to be
    // switched on before the model is set.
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
    if (m_makeView) {
        // The model is reloaded even without a view, because HasInputRow gives the new answer from
        // now on.
        m_pendingInputRow = on;
        if (m_model) m_model->Reload();
        return;
    }
    if (!qobject_cast<CTreeView*>(m_view)) return;
    if (CItemDelegate* delegate = GetItemDelegate()) delegate->SetInputRow(on);
    // The model may add or drop its input row.
    if (m_model) m_model->Reload();
}

void CModelViewWindow::SetSyntaxColoring(bool on)
{
    if (m_makeView) {
        // The queued function calls this one again. By then m_makeView is empty, so the second
        // call reaches the delegate. SetGridLines and SetColumnSyntaxMode wait in the same way.
        SetUpView([this, on](QAbstractItemView*) { SetSyntaxColoring(on); });
        return;
    }
    if (CItemDelegate* delegate = GetItemDelegate()) delegate->SetSyntaxColoring(on);
}

void CModelViewWindow::SetColumnFlag(int column, bool on)
{
    m_columnFlags[column] = on;
}

// Kind 1 gives the column the value font in GetColumnFont, and other kinds the name font. A column
// without an entry counts as 2.
void CModelViewWindow::SetColumnMonospaced(int column, int kind)
{
    m_columnValueKinds[column] = U8(kind);
}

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
    if (m_makeView) {
        SetUpView([this, horizontal, vertical](QAbstractItemView*) { SetGridLines(horizontal, vertical); });
        return;
    }
    if (CItemDelegate* delegate = GetItemDelegate()) delegate->SetGridLines(horizontal, vertical);
}

void CModelViewWindow::SetItemRefreshRate(const QModelIndex& index, int rate)
{
    if (!index.isValid()) return;
    const int stored = RateStep(rate);
    // A 0 is stored too and not removed: it stops GetItemRefreshRate from taking the rate of a
    // parent.
    m_itemRefreshRates[index.internalId()] = stored;
    if (m_model) m_model->UpdateData(index, index);
    // Gets the rounded rate, not the one asked for: a request for 4 is reported as 2.
    OnItemRefreshRateChanged(index, stored);
}

// Takes a source index, whose internalId is the key. With recursive set, the children of expanded
// items get the format as well; those of collapsed items keep theirs.
void CModelViewWindow::SetItemDisplayFormat(const QModelIndex& index, U8 format, bool recursive)
{
    if (!index.isValid() || !(m_view || m_makeView) || !m_model) return;
    m_itemDisplayFormats[index.internalId()] = format;
    m_model->UpdateData(index, index);
    if (recursive && IsItemExpanded(MapFromSource(index))) {
        for (const QModelIndex& child : GetSourceChildren(index))
            SetItemDisplayFormat(child, format, true);
    }
}

// State 0 removes the entry, so an item without one is an item still to be read. The recursion
// covers the children of expanded items.
void CModelViewWindow::SetItemState(const QModelIndex& index, U8 state, bool recursive)
{
    if (!index.isValid() || !(m_view || m_makeView) || !m_model) return;
    const U64 id = index.internalId();
    if (state == 0)
        m_itemUpdateStates.remove(id);
    else
        m_itemUpdateStates[id] = state;
    // m_readItems holds the items whose state is kStateRead, as indexes that survive row changes.
    // OnDataChanged goes through it instead of the whole model, so the two maps have to change
    // together.
    if (state == kStateRead)
        m_readItems[id] = QPersistentModelIndex(index);
    else
        m_readItems.remove(id);
    if (recursive && IsItemExpanded(MapFromSource(index))) {
        for (const QModelIndex& child : GetSourceChildren(index))
            SetItemState(child, state, true);
    }
}

int CModelViewWindow::GetItemRefreshRate(const QModelIndex& index)
{
    // The nearest rate on the way up counts, so children follow their parent until they get one of
    // their own. The result is -1 when no item on the path has a rate.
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

// An item without a format of its own takes that of the window, not that of its parent.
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

// Without a connection the text has its normal colour. On a halted target the change level colours
// the columns that highlight changes. On a running one this needs the live flag, and an item with
// no refresh rate of at least 1 is drawn as inactive instead.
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

// The focused current row comes first and hides a change colour. The index is a source index and
// is mapped for that test alone, since the change level is looked up by the source id.
QRgb CModelViewWindow::GetItemBackgroundColor(const QModelIndex& index)
{
    if (index.isValid() && IsFocusedCurrentRow(MapFromSource(index)))
        return Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT).rgba();
    const CDevice* device = CDevice::GetInstance();
    if (device->IsConnected() && IsColumnHighlightChanges(index.column()) &&
        (device->IsHalted() || (m_updateFlags & kUpdateLive))) {
        const QColor color = Gui::GetStateColor(GetItemChangeLevel(index), false);
        // A fully transparent colour means the level has no background of its own, so the normal
        // one is used.
        if (color.alpha() != 0) return color.rgba();
    }
    return Gui::GetBaseColor().rgba();
}

// Answers from the width AutoSizeColumn last stored, without measuring a text. A column not fitted
// yet gives 0.
QSize CModelViewWindow::GetItemSizeHint(const QModelIndex& index)
{
    return QSize(m_fittedWidths.value(index.column(), 0), m_rowHeight);
}

int CModelViewWindow::GetColumnMonospaced(int column)
{
    return m_columnValueKinds.value(column, 2);
}

int CModelViewWindow::GetSortColumn()
{
    const QHeaderView* header = GetHeaderView();
    if (!header) return m_makeView ? m_pendingSortColumn : 0;
    return header->sortIndicatorSection();
}

void CModelViewWindow::SetColumnSyntaxMode(int column, int mode)
{
    if (m_makeView) {
        SetUpView([this, column, mode](QAbstractItemView*) { SetColumnSyntaxMode(column, mode); });
        return;
    }
    if (CItemDelegate* delegate = GetItemDelegate()) delegate->SetColumnSyntaxMode(column, mode);
}

int CModelViewWindow::GetIndentation()
{
    return m_indentation;
}

int CModelViewWindow::GetRowCount(bool all)
{
    if (!m_model) return 0;
    const int rows = m_model->rowCount();
    // The input row is left out unless all rows are asked for: 5 rows with an input row count as
    // 4.
    return !all && HasInputRow() ? rows - 1 : rows;
}

int CModelViewWindow::GetColumnCount(bool visibleOnly)
{
    if (!m_model) return 0;
    const int columns = m_model->columnCount();
    const QHeaderView* header = GetHeaderView();
    return visibleOnly && header ? columns - header->hiddenSectionCount() : columns;
}

// Takes a view index; an invalid one leaves no row current. Before the view is made, the item is
// kept as a persistent source index, which follows it when rows move.
void CModelViewWindow::SetCurrentIndex(const QModelIndex& index)
{
    if (!m_view) {
        if (m_makeView) m_pendingCurrent = index.isValid() ? MapToSource(index) : QModelIndex();
        return;
    }
    if (index.isValid())
        m_view->setCurrentIndex(index);
    else if (m_view->selectionModel())
        m_view->selectionModel()->clearCurrentIndex();
    // The colour of the current row spans its columns, so more than the two cells concerned is
    // drawn again.
    RepaintViewport();
}

void CModelViewWindow::ExpandItem(const QModelIndex& index)
{
    if (!index.isValid()) return;
    if (m_makeView) {
        // Items gone with a rebuilt model are dropped.
        m_pendingExpanded.removeIf([](const QPersistentModelIndex& item) { return !item.isValid(); });
        // Tested first so that an item is not queued twice. The list holds column 0, where the
        // tree keeps its expansion.
        if (!IsItemExpanded(index)) m_pendingExpanded.append(MapToSource(index.sibling(index.row(), 0)));
        return;
    }
    if (QTreeView* tree = qobject_cast<QTreeView*>(m_view)) tree->expand(index);
}

void CModelViewWindow::ExpandTopLevel()
{
    QTreeView* tree = qobject_cast<QTreeView*>(m_view);
    if (m_makeView && m_model) {
        for (int row = 0; row < m_model->rowCount(); ++row)
            ExpandItem(m_model->index(row, 0));
        return;
    }
    if (!tree || !m_model) return;
    // With updates off, the tree paints once at the end and not after each item.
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
    if (m_view) {
        m_view->scrollTo(index, hint);
    } else if (m_makeView) {
        m_pendingScroll = MapToSource(index);
        m_pendingScrollHint = hint;
    }
}

QRect CModelViewWindow::GetContentRect()
{
    if (m_view && m_view->viewport()->isVisible()) {
        QWidget* viewport = m_view->viewport();
        return QRect(viewport->mapTo(this, QPoint(0, 0)), viewport->size());
    }
    // The whole window stands in while the rows are hidden, so a right click in an empty window
    // still falls into the content.
    return rect();
}

QRect CModelViewWindow::GetHeaderRect()
{
    QHeaderView* header = GetHeaderView();
    if (m_view && m_view->isVisible() && header)
        return QRect(header->mapTo(this, QPoint(0, 0)), header->size());
    // This rectangle has width and height 0 and contains no point, so a click cannot hit a header
    // that is not on screen.
    return QRect(QPoint(0, 0), QPoint(-1, -1));
}

// Turns a view index into a source index. Without a sorting proxy the two are the same and the
// index comes back as it is, so callers need not know whether the list is sorted.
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
    // An index of the proxy itself fails the model test and comes back unchanged, so mapping twice
    // does no harm.
    return proxy && index.model() == proxy->sourceModel() ? proxy->mapFromSource(index) : index;
}

// Serves items below a parent: for a top-level item, and after the last child, the result is
// invalid.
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
    // The scroll bar is taken to count rows and not pixels: at value 12 and a row height of 18,
    // the first row lies at y = -216. The row walks below rest on this and on rows of equal
    // height.
    const QScrollBar* bar = m_view ? m_view->verticalScrollBar() : nullptr;
    return bar ? -(bar->value() * m_rowHeight) : 0;
}

int CModelViewWindow::ColumnX(int column) const
{
    const QHeaderView* header = GetHeaderView();
    return header ? header->sectionViewportPosition(column) : 0;
}

// Counts top-level rows in display order, whatever is expanded between them. The first row is
// found by its position, even when it is scrolled out above the viewport, and the others are its
// siblings. A row of 0 or less gives the first.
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

// In a tree the steps follow the rows as displayed, into expanded items and out again; elsewhere
// they go through the siblings. Leaving the list on either side gives an invalid index, and 0
// steps give the index itself.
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
    // Starts from the middle of the row so that one row height lands inside the neighbour: a row
    // 18 high at y = 36 has its centre at 44, and 18 more is 62, within the next row from 54 to
    // 71.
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

// Takes a point of the viewport and returns a source index, whereas GetCurrentIndex returns a view
// index.
QModelIndex CModelViewWindow::GetIndexAt(QPoint point)
{
    return m_view ? MapToSource(m_view->indexAt(point)) : QModelIndex();
}

// Returns a view index. A negative column keeps the column of the current item, and without a
// current item the result is invalid for any column.
QModelIndex CModelViewWindow::GetCurrentIndex(int column)
{
    if (!m_view && !m_makeView) return QModelIndex();
    const QModelIndex current = m_view ? m_view->currentIndex() : QModelIndex(m_pendingCurrent);
    return column < 0 || !current.isValid() ? current : current.sibling(current.row(), column);
}

// Walks the displayed rows from the first to the last by position, also those out of sight. Rows
// below collapsed items are not laid out and so are missing. The flag toModel chooses between
// source and view indexes.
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
    // Starts at the upper edge of the viewport, so the cost depends on the rows on screen and not
    // on the length of the list. The rows are returned as source indexes.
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

// With none of the three flags set the list is empty, and a refresh pass reads nothing.
QList<QModelIndex> CModelViewWindow::GetRowsToUpdate(int column)
{
    if (m_updateFlags & (kUpdateAllItems | kUpdateAllRows)) return GetAllRows(column, true);
    if (m_updateFlags & kUpdateOnScreen) return GetVisibleRows(column);
    return QList<QModelIndex>();
}

// Lists each child followed at once by its own descendants, in display order. With expandedOnly
// the descent stops at collapsed items, with all it goes through the whole subtree, and with
// neither only the direct children are returned.
QList<QModelIndex> CModelViewWindow::GetChildren(const QModelIndex& index, bool expandedOnly, bool all)
{
    QList<QModelIndex> children;
    const QAbstractItemModel* model = index.isValid() ? index.model() : (m_view ? m_view->model() : nullptr);
    if (!model) return children;
    const int column = index.isValid() ? index.column() : 0;
    // For an invalid index the sibling is invalid too, which stands for the root: the top-level
    // rows of the view's model are listed then.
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

void CModelViewWindow::OnItemRefreshRateChanged(QModelIndex /*index*/, int /*rate*/) {}

void CModelViewWindow::OnItemDoubleClicked(QModelIndex /*index*/) {}
void CModelViewWindow::OnItemDisplayFormatActionTriggered()
{
    const QAction* action = qobject_cast<QAction*>(sender());
    if (!action) return;
    const QModelIndex current = GetCurrentIndex(0);
    // The format is found from the text of the action without its "&", so a new wording in
    // BuildForm also changes what is looked up here.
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
    // While RestoreViewState opens many items, a fit after each would be wasted; it fits the
    // columns once at the end.
    if (!m_restoringExpanded) AutoSizeColumns(false);
    // The newly shown children are read by the next pass, the item itself not again.
    const QModelIndex source = MapToSource(index);
    // The recursive call also clears the item itself, so its state is saved here and put back
    // afterwards.
    const U8 state = GetItemState(source);
    SetItemState(source, 0, true);
    SetItemState(source, state, false);
}

void CModelViewWindow::OnItemCollapsed(QModelIndex /*index*/)
{
    // Forced, so that columns widened by the rows now hidden can shrink again.
    AutoSizeColumns(true);
}

void CModelViewWindow::OnDataChanged(QModelIndex topLeft, QModelIndex bottomRight)
{
    // Without read items there is no value to compare, so a report costs next to nothing.
    if (!topLeft.isValid() || m_readItems.isEmpty()) return;
    if (IsSameRow(topLeft, bottomRight)) {
        TrackChange(topLeft);
        return;
    }
    // Many rows: only the items read since the last halt can take a level; those laid out from
    // the top-left row up to the row after the bottom-right one are compared.
    const QList<int> first = RowPath(topLeft);
    const QModelIndex after = bottomRight.sibling(bottomRight.row() + 1, 0);
    // The paths are compared element by element. For rows 2 to 4 the limits are {2} and {5}: the
    // child {4, 0} lies between them and {5} does not. When no row follows the last one, the range
    // has no upper limit.
    const QList<int> end = after.isValid() ? RowPath(after) : QList<int>();
    const QList<QPersistentModelIndex> items = m_readItems.values();
    for (const QPersistentModelIndex& item : items) {
        if (!item.isValid()) continue;
        // Read items were recorded in the column they were read in; the sibling is the cell the
        // report speaks of.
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
    // One collapsed ancestor is enough to keep the item out of the layout. In a view that is no
    // tree, rows have nothing to be hidden under.
    for (QModelIndex parent = index.parent(); tree && parent.isValid(); parent = parent.parent()) {
        if (!tree->isExpanded(parent)) return false;
    }
    return true;
}

void CModelViewWindow::TrackChange(const QModelIndex& index)
{
    const U64 id = MapToSource(index).internalId();
    // Only values read since the states were last forgotten are compared. A report for another
    // item may just repaint an old value.
    if (m_itemUpdateStates.value(id, 0) != kStateRead) return;
    bool ok = false;
    const qint64 value = index.data(kRoleValueKey).toLongLong(&ok);
    // The model has no value key for this item, so changes cannot be told.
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
        // Level 1 is the freshest change. A value that stays the same keeps its level, which grows
        // through AgeChangeLevels.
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
    // Added as int and capped: 254 + 3 would wrap to 1 in a byte and show an old value as freshly
    // changed.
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
    // The rows behind the old current index may be gone after a change of content.
    ClearCurrentIndex();
    // Keeps column and order, and sorts again only if rows have changed since the last sort.
    SetSortIndicator(-1, -1);
    // A list shown now is resized as it shows, which stretches its last column again.
    const CColumnResizes resizes(m_view, GetHeaderView());
    AutoSizeColumns(true);
    CWindow::OnContentChanged();
    QWidget* content = centralWidget();
    // Without rows on screen the window takes the focus itself, as a hidden view could not.
    setFocusProxy(!content || content->isHidden() ? nullptr : m_view);
}

void CModelViewWindow::OnScrollBarValueChanged() {}

void CModelViewWindow::OnColumnResized(int /*column*/)
{
    QHeaderView* header = GetHeaderView();
    if (header && !header->stretchLastSection()) header->setStretchLastSection(true);
}

void CModelViewWindow::OnSortIndicatorChanged(int /*column*/, Qt::SortOrder /*order*/) {}

void CModelViewWindow::OnFocusChanged(bool focused)
{
    CWindow::OnFocusChanged(focused);
    if (!m_hidesGlobalBreakpointActions) return;
    if (focused)
        UpdateActions();
    else
        HideGlobalBreakpointActions(false);
}

// Hides the two global breakpoint commands or brings them back. Only actions that were visible are
// hidden and recorded, so showing them again does not reveal one that something else had hidden,
// and hiding twice records nothing twice.
void CModelViewWindow::HideGlobalBreakpointActions(bool hide)
{
    if (!hide) {
        // The pointers turn null when an action is deleted in the meantime.
        for (const QPointer<QAction>& action : std::as_const(m_hiddenGlobalActions))
            if (action) action->setVisible(true);
        m_hiddenGlobalActions.clear();
        return;
    }
    for (int id : {Action::CMD_BpSet, Action::CMD_BpClear}) {
        QAction* action = Action::GetQAction(id);
        if (!action || !action->isVisible()) continue;
        action->setVisible(false);
        m_hiddenGlobalActions.append(action);
    }
}

void CModelViewWindow::OnVisibilityChanged(bool visible)
{
    CWindow::OnVisibilityChanged(visible);
}

void CModelViewWindow::CreateItemDisplayFormatMenu(QMenu* menu)
{
    if (!menu) return;
    // Owned by the menu it is added to and deleted with it.
    auto* sub = new QMenu(QStringLiteral("Displa&y As"), menu);
    for (QAction* action :
         {actionDisplayAsHex, actionDisplayAsDec, actionDisplayAsBinary, actionDisplayAsChar}) {
        if (action) sub->addAction(action);
    }
    menu->addMenu(sub);
}

void CModelViewWindow::AddViewActions(QMenu* menu)
{
    if (!menu) return;
    // Offers Expand All only where it would open something and ExpandAll would accept the number
    // of rows.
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
    // The rows the window reads (those on screen, unless it reads all) are read again, row by row;
    // the others are read when they come into sight. A whole-table report would have the view
    // and the sort proxy visit every row of a long list.
    if (IsVisible() && m_model) {
        const int lastColumn = GetColumnCount(false) - 1;
        // Each row is reported from its first to its last column, which OnDataChanged recognizes
        // as a single row and compares directly.
        for (const QModelIndex& row : GetRowsToUpdate(0)) {
            if (row.model() == m_model)
                m_model->UpdateData(row.siblingAtColumn(0), row.siblingAtColumn(lastColumn));
        }
    }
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
        // Computed from both item fonts, whichever of them was changed, because the taller one
        // decides.
        m_rowHeight = RowHeightOfFonts();
        if (QTableView* table = qobject_cast<QTableView*>(m_view))
            table->verticalHeader()->setDefaultSectionSize(m_rowHeight);
    } else if (id == Gui::FONT_TABLE_HEADER) {
        if (QHeaderView* header = GetHeaderView()) {
            header->setFont(font);
            header->setFixedHeight(LineHeightOf(font) + 7);
        }
    } else {
        // Other fonts have no influence on the layout of the rows or the header.
        return;
    }
    // Every row takes the new height, also those out of sight.
    if (IsVisible()) UpdateTopLevel();
    update();
    // Forced, because a narrower font may let columns shrink.
    AutoSizeColumns(true);
}

void CModelViewWindow::ScrollBy(int dx, int dy)
{
    if (m_view) m_view->scroll(dx, dy);
}

void CModelViewWindow::ExpandAll()
{
    // The limit is tested here as well, because the shortcut reaches this without the menu that
    // hides the action.
    if (GetRowCount(true) < kExpandAllLimit) ExpandTopLevel();
}

void CModelViewWindow::SetDisplayFormat(int format)
{
    // Formats set for single items go, so that the whole window follows the new one.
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
    // 6 is kUpdateAllRows and kUpdateAllItems together. A window that reads all its rows counts as
    // visible even when hidden, so its values are kept up to date.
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
    // Ticks the format of the current item. Without one, the lookup falls back to the window's
    // format, and the automatic format 0 leaves the four actions unticked.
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
    // The states go so that the rows are read again, while the value keys stay: the values after
    // the step are compared with those before it.
    if (IsEnabled()) {
        // A hidden window never shows stale colours when it is shown again.
        if (!IsVisible())
            m_itemChangeLevels.clear();
        else
            AgeChangeLevels(1);
        ForgetUpdateStates();
    }
    // Called last, so that a refresh started from there finds the states already cleared.
    CWindow::OnDeviceStepped(pc);
}

void CModelViewWindow::OnDeviceHaltDone(U32 pc, HALT_REASONS reason)
{
    // A halt does not age the levels; that is left to steps and to resuming.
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
    // Other kinds of resume leave levels and states as they are.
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
    // Memory may have changed under the values shown. The levels are not aged, so a value that
    // differs after the write stands out next to earlier changes.
    Update(CDevice::GetInstance()->GetCurrentPC());
}

// ---- Column layout ------------------------------------------------------------------------------

void CColumnFit::Add(int width)
{
    // Buckets are 5 pixels wide: a width of 42 falls into bucket 9, which takes 40 to 44, and
    // Width later reads that bucket as 45, just above its content. Widths beyond the last bucket
    // still count in m_rows and m_widest.
    const int bucket = width / 5 + 1;
    if (bucket >= 0 && bucket < kBuckets) ++m_buckets[size_t(bucket)];
    m_widest = qMax(m_widest, width);
    ++m_rows;
}

// The last column, or one set to fit the widest, takes the widest row, and so does a column whose
// rows all fit into the minimum width. Otherwise a few very long texts are cut, so that they do
// not widen the column for the rest.
int CColumnFit::Width(int minimum, bool last, bool fitWidest) const
{
    if (last) return qMax(m_widest, minimum);
    if (m_widest <= minimum) return minimum;
    if (fitWidest) return m_widest;
    // 90 % of 25 rows and more, less of shorter lists.
    const double share = (0.4 * qMin(m_rows / 25.0, 1.0) + 0.5) * m_rows;
    int bucket = 0;
    for (int sum = 0; bucket < kBuckets; ++bucket) {
        sum += m_buckets[size_t(bucket)];
        if (sum >= share) break;
    }
    // With a percentile of 120, a widest row of 300 leaves the column at 120, or at the minimum if
    // that is larger. A widest row of 140 is only 20 away and gets its 140.
    const int percentile = 5 * bucket;
    // A percentile close to the widest row gives the widest: nothing is cut for a few pixels.
    return qAbs(m_widest - percentile) >= 25 ? qMax(percentile, minimum) : m_widest;
}

void CModelViewWindow::SetColumnMinWidth(int column, int pixels)
{
    m_columnMinWidths[column] = pixels;
}

void CModelViewWindow::SetColumnFitWidest(int column, bool on)
{
    m_columnFitWidest[column] = on;
}

void CModelViewWindow::SetColumnTitle(int column, QString title)
{
    m_columnTitles[column] = title;
}

QString CModelViewWindow::GetColumnTitleOverride(int column)
{
    return m_columnTitles.value(column);
}

QString CModelViewWindow::GetColumnTitle(int column)
{
    // A title set for the window goes before the one of the model; an empty one counts as not set.
    const QString title = m_columnTitles.value(column);
    if (!title.isEmpty()) return title;
    return m_model ? m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
}

void CModelViewWindow::SetColumnHideable(int column, bool hideable)
{
    m_columnFixed[column] = !hideable;
}

void CModelViewWindow::SetColumnVisible(int column, bool visible)
{
    // A window whose view waits for its first show has no header sections yet.
    if (!IsFormBuilt()) {
        // Only the last wish for each column is kept. RestorePendingHeaderState carries it out
        // when the form is built.
        m_pendingColumnsVisible[column] = visible;
        return;
    }
    QHeaderView* header = GetHeaderView();
    if (!m_view || !header || header->count() == 0) return;
    // Sections that stretch or follow their contents would override the widths AutoSizeColumns
    // sets below.
    for (int section = 0; section < header->count(); ++section)
        header->setSectionResizeMode(section, QHeaderView::Interactive);
    header->setSectionHidden(column, !visible);
    AutoSizeColumns(true);
}

QFont CModelViewWindow::GetColumnFont(int column)
{
    return Gui::GetFont(GetColumnMonospaced(column) == 1 ? Gui::FONT_ITEM_VALUE : Gui::FONT_ITEM_NAME);
}

QSize CModelViewWindow::GetHeaderSizeHint(int column)
{
    const QHeaderView* header = GetHeaderView();
    return QSize(m_fittedWidths.value(column, 0), header ? header->height() : 0);
}

FONT_INFO CModelViewWindow::GetItemIconFontInfo(const QModelIndex& /*index*/)
{
    // Italic (8) and antialiased (4).
    return FONT_INFO{0xFF00, "DejaVu Serif", "Item Icon", "Item Icon Font", m_rowHeight - 4, 0, 12};
}

// Returns a logical column, 0 without a header and -1 when every column is hidden, so callers have
// to tell -1 from a column.
int CModelViewWindow::GetLastColumn()
{
    const QHeaderView* header = GetHeaderView();
    if (!header) return 0;
    if (GetColumnCount(true) == 0) return -1;
    // The last section on screen, whatever the user moved or hid.
    for (int visual = header->count() - 1; visual >= 0; --visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= 0 && !header->isSectionHidden(logical)) return logical;
    }
    return -1;
}

// The room the title needs, plus space for the sort arrow in a sorted list. In an unsorted tree a
// title of 30 pixels needs 30 + 14 = 44, and in column 0 with an indentation of 20 it needs 64.
// The result is not less than 27 or the minimum set for the column.
int CModelViewWindow::GetColumnMinWidth(int column)
{
    const QHeaderView* header = GetHeaderView();
    const QString title =
        m_model ? m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
    int width = header ? header->fontMetrics().horizontalAdvance(title) : 0;
    if (m_sortingEnabled) {
        const QStyle* style = QApplication::style();
        width += 2 * qMax(0, style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing)) +
                 qMax(0, style->pixelMetric(QStyle::PM_IndicatorWidth));
    } else {
        width += 14;
    }
    if (const QTreeView* tree = qobject_cast<QTreeView*>(m_view); tree && column == 0)
        width += tree->indentation();
    return qMax(qMax(m_columnMinWidths.value(column, 0), 27), width);
}

void CModelViewWindow::AutoSizeColumns(bool force)
{
    FitColumnsFrom(0, force);
}

// Fits the columns from first on, in logical order. Columns before it keep their widths, which
// RestoreViewState uses for those it has stored widths for.
void CModelViewWindow::FitColumnsFrom(int first, bool force)
{
    if (!m_view || IsEmpty()) {
        // Widths measured ahead are dropped even when nothing is fitted, as they would be out of
        // date for a later fit.
        m_premeasured.clear();
        return;
    }
    QHeaderView* header = GetHeaderView();
    const int last = GetLastColumn();
    if (header && last != -1) header->setSectionResizeMode(last, QHeaderView::Interactive);
    const int columns = GetColumnCount(false);
    // Outermost for the whole loop: the objects AutoSizeColumn makes are nested in it and do
    // nothing, so the view is laid out and repainted once, when this one ends.
    const CColumnResizes resizes(m_view, header);
    for (int column = first; column < columns; ++column)
        AutoSizeColumn(column, force);
    // Measured ahead for this fit only: fonts and texts change after it.
    m_premeasured.clear();
}

// Begins the measuring ahead. The place reached is kept in two members, so that the work can be
// spread over several calls of ContinueFitPremeasure.
void CModelViewWindow::StartFitPremeasure()
{
    m_premeasured.clear();
    m_premeasureColumn = 0;
    m_premeasureRow = 0;
}

// Returns false when the time ran out and it has to be called again, true when it is finished or
// there is nothing to do. A negative precision asks for all rows, which is too open-ended to
// measure ahead.
bool CModelViewWindow::ContinueFitPremeasure(const std::function<bool()>& timeUp)
{
    QHeaderView* header = GetHeaderView();
    QAbstractItemModel* rows = m_view != nullptr ? m_view->model() : nullptr;
    if (header == nullptr || rows == nullptr || header->resizeContentsPrecision() < 0) return true;
    // The rows the fit reads first: the top-level ones, as a list just shown has nothing expanded.
    const int count = qMin(rows->rowCount(), header->resizeContentsPrecision());
    const int columns = GetColumnCount(false);
    bool first = true;
    // The row goes back to 0 only when the column advances, so a call after a break goes on in the
    // middle of a column.
    for (; m_premeasureColumn < columns; ++m_premeasureColumn, m_premeasureRow = 0) {
        if (m_premeasureColumn >= header->count() || header->isSectionHidden(m_premeasureColumn)) continue;
        for (; m_premeasureRow < count; ++m_premeasureRow) {
            // The time is not asked before the first text, so each call gets at least one step
            // further even when its time is up from the start.
            if (!first && timeUp && timeUp()) return false;
            first = false;
            const QModelIndex index = rows->index(m_premeasureRow, m_premeasureColumn);
            const QVariant rowFont = index.data(Qt::FontRole);
            const QFont font = rowFont.isValid() ? rowFont.value<QFont>() : GetColumnFont(m_premeasureColumn);
            // Kept by font and then by text, since the same text has another width in another
            // font. AutoSizeColumn looks widths up by the same key.
            QHash<QString, int>& widths = m_premeasured[font.key()];
            const QString text = index.data(Qt::DisplayRole).toString();
            if (!widths.contains(text)) widths.insert(text, QFontMetrics(font).horizontalAdvance(text));
        }
    }
    return true;
}

// Fits one column to its rows. Without force the column only grows, unless it is the last one;
// with force it may shrink too. Rows are met by position, so a tree is measured with what is
// expanded now.
void CModelViewWindow::AutoSizeColumn(int column, bool force)
{
    QHeaderView* header = GetHeaderView();
    if (!header || !m_view || IsEmpty()) return;
    // A hidden column is fitted when it is shown again.
    if (column < 0 || column >= header->count() || header->isSectionHidden(column)) return;
    const int x0 = header->sectionViewportPosition(column);
    const int y0 = FirstRowY();
    const int minimum = GetColumnMinWidth(column);
    const int last = GetLastColumn();
    // Texts are measured in the font they are drawn in: an estimate from the length and an average
    // letter cut names of wide letters ("Core Regi").
    const QFontMetrics columnMetrics(GetColumnFont(column));
    const int margin = column == last ? 7 : 14;
    const QStyle* style = m_view->style();
    CColumnFit fit;
    int extra = 0;
    int lastTop = INT_MIN;
    // A column's texts repeat (counts, "N/A"): each text is measured once per font.
    QFont widthsFont = GetColumnFont(column);
    QFontMetrics widthsMetrics(widthsFont);
    // Those measured ahead count as measured.
    QHash<QString, int> widths = m_premeasured.value(widthsFont.key());
    // Kept apart from widths, which is replaced when a row brings a font of its own, while rows
    // without one still need the table of the column's font.
    const QHash<QString, int> columnPremeasured = widths;
    auto measure = [&](const QVariant& font, const QString& text) {
        if (!font.isValid()) {
            const auto known = columnPremeasured.constFind(text);
            return known != columnPremeasured.cend() ? known.value() : columnMetrics.horizontalAdvance(text);
        }
        const QFont rowFont = font.value<QFont>();
        // The table is changed only when the font differs from that of the row before, so a run of
        // rows in one font builds its metrics once.
        if (rowFont != widthsFont) {
            widthsFont = rowFont;
            widthsMetrics = QFontMetrics(rowFont);
            widths = m_premeasured.value(rowFont.key());
        }
        auto known = widths.constFind(text);
        if (known == widths.cend()) known = widths.insert(text, widthsMetrics.horizontalAdvance(text));
        return known.value();
    };
    // A long list is fitted by a sample, as the header's fitting to contents is: the first rows
    // up to the header's precision (all rows when it is negative) and the rows on screen.
    const int precision = header->resizeContentsPrecision();
    // With y0 = -216 and a row height of 18 the first row shown is 12. A viewport 300 high takes
    // 300 / 18 + 1 = 17 rows, so endShown is 29; the one extra covers a row cut off at the bottom.
    const int firstShown = m_rowHeight > 0 ? -y0 / m_rowHeight : 0;
    const int endShown = firstShown + (m_rowHeight > 0 ? m_view->viewport()->height() / m_rowHeight + 1 : 0);
    for (int row = 0;; ++row) {
        if (precision >= 0 && row >= precision) {
            if (row >= endShown) break;
            // Jumps over the rows between the sample and the screen: with a precision of 1000 and
            // row 5000 on top, rows 0 to 999 are measured and then those from 5000 on.
            row = qMax(row, firstShown);
        }
        const QModelIndex index = m_view->indexAt(QPoint(x0, y0 + row * m_rowHeight));
        // Below the last row there is no item, which ends the walk of a short list.
        if (!index.isValid()) break;
        const QRect rect = m_view->visualRect(index);
        // Rows taller than the row height would be met twice.
        if (rect.top() <= lastTop) continue;
        lastTop = rect.top();
        // The first row with an icon or check box sets this width for the rows after it, so it is
        // not worked out for each.
        if (extra == 0) extra = DecorationWidth(index, style);
        const QString text = index.data(Qt::DisplayRole).toString();
        const int textWidth = measure(index.data(Qt::FontRole), text);
        // The distance of the item from the column's edge is its indentation in the tree: a text
        // of 80 indented by 40, with a margin of 14 and an icon of 22, needs 156.
        fit.Add(textWidth + rect.left() - x0 + margin + extra);
    }
    const int width = fit.Width(minimum, column == last, m_columnFitWidest.value(column, false));
    // Without force columns only grow, except the last one.
    if (!force && column != last && width <= header->sectionSize(column)) return;
    // Stored for the size hints, so the view and the header are told the same width.
    m_fittedWidths[column] = width;
    const CColumnResizes resizes(m_view, header);
    header->resizeSection(column, width);
}

void CModelViewWindow::OnHeaderContextMenuRequested(QPoint /*point*/)
{
    if (!m_model || !GetHeaderView()) return;
    const QHeaderView* header = GetHeaderView();
    const QPoint at = QCursor::pos();
    auto* menu = new CPopupMenu(at);
    const int columns = GetColumnCount(false);
    for (int column = 0; column < columns; ++column) {
        if (!IsColumnHideable(column)) continue;
        QAction* action =
            menu->addAction(m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(column));
        // The actions carry no column number. The slot finds the column again by its title, so the
        // titles of columns that can be hidden have to differ.
        connect(action, SIGNAL(triggered()), this, SLOT(OnHeaderContextMenuActionTriggered()));
    }
    // With no column to hide there is no menu.
    if (!menu->actions().isEmpty()) Prompt::ExecMenu(menu, at);
    delete menu;
}

void CModelViewWindow::OnHeaderContextMenuActionTriggered()
{
    const QAction* action = qobject_cast<QAction*>(sender());
    if (!action || !m_model) return;
    const int columns = GetColumnCount(false);
    for (int column = 0; column < columns; ++column) {
        if (m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() == action->text()) {
            SetColumnVisible(column, action->isChecked());
            return;
        }
    }
}

// ---- View state ---------------------------------------------------------------------------------

U32 CModelViewWindow::GetItemKey(const QModelIndex& index)
{
    // View states use this key because the internalId of an item may be another one after a
    // rebuild. Without a key from the model the text serves, so items of the same text share one
    // entry.
    const U32 key = index.data(kRoleItemKey).toUInt();
    return key != 0 ? key : Util::HashText(index.data(Qt::DisplayRole).toString());
}

QByteArray CModelViewWindow::SaveHeaderState()
{
    // A state still waiting is handed back, so saving the layout of a window that was not shown
    // does not lose it.
    if (!IsFormBuilt()) return m_pendingHeaderState;
    const QHeaderView* header = GetHeaderView();
    return header ? header->saveState() : QByteArray();
}

bool CModelViewWindow::RestoreHeaderState(const QByteArray& state)
{
    if (!IsFormBuilt()) {
        m_pendingHeaderState = state;
        // Here true means that the state was taken for later, not that the header has accepted it.
        return true;
    }
    QHeaderView* header = GetHeaderView();
    return header && header->restoreState(state);
}

void CModelViewWindow::RestorePendingHeaderState()
{
    // The saved state goes first, because it brings its own hidden columns and would undo the
    // wishes applied after it.
    if (!m_pendingHeaderState.isEmpty())
        RestoreHeaderState(std::exchange(m_pendingHeaderState, QByteArray()));
    // Columns shown or hidden since, for the program's language or a mode, as they were asked.
    const QHash<int, bool> columns = std::exchange(m_pendingColumnsVisible, {});
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        SetColumnVisible(it.key(), it.value());
}

void CModelViewWindow::SaveExpanded(const QModelIndex& parent, QHash<U32, bool>& expanded)
{
    const QAbstractItemModel* model = m_view ? m_view->model() : nullptr;
    if (!model) return;
    const int rows = model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const U32 key = GetItemKey(index);
        if (IsItemExpanded(index)) {
            expanded.insert(key, true);
            // Goes down into expanded items only, as the entries of hidden items are meant to
            // stay.
            SaveExpanded(index, expanded);
        } else {
            // Items inside collapsed ones keep their entries: the subtree opens as it was.
            expanded.remove(key);
        }
    }
}

void CModelViewWindow::SaveChangeLevels(const QModelIndex& parent, QHash<U32, U8>& levels)
{
    // Collects levels by item key from the rows laid out, so that they can be given back to a
    // rebuilt model.
    const QAbstractItemModel* model = m_view ? m_view->model() : nullptr;
    if (!model) return;
    const int rows = model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const U8 level = GetItemChangeLevel(MapToSource(index));
        // From 4 on a value counts as not changed lately, so there is nothing worth keeping.
        if (level >= 1 && level <= 3) levels.insert(GetItemKey(index), level);
        if (IsItemExpanded(index)) SaveChangeLevels(index, levels);
    }
}

void CModelViewWindow::SaveViewState(int key)
{
    if (!m_view || !m_view->model() || !IsOpen()) return;
    // Starts from the stored state and not from an empty one: the entries of items inside
    // collapsed ones are kept, and so is the current item SaveCurrentItem put there.
    VIEW_STATE state = m_viewStates.value(key);
    state.changeLevels.clear();
    state.columnWidths.clear();
    // -1 stands for a bar that is not shown; RestoreViewState then leaves that position alone.
    state.horizontalScroll = -1;
    state.verticalScroll = -1;
    SaveExpanded(QModelIndex(), state.expanded);
    SaveChangeLevels(QModelIndex(), state.changeLevels);
    if (const QScrollBar* bar = m_view->horizontalScrollBar(); bar && bar->isVisible())
        state.horizontalScroll = bar->value();
    if (const QScrollBar* bar = m_view->verticalScrollBar(); bar && bar->isVisible())
        state.verticalScroll = bar->value();
    const QHeaderView* header = GetHeaderView();
    if (header && !IsEmpty()) {
        const int columns = GetColumnCount(false);
        for (int column = 0; column < columns; ++column)
            state.columnWidths.append(header->sectionSize(column));
    }
    if (m_sortingEnabled && header) {
        state.sortColumn = header->sortIndicatorSection();
        state.sortOrder = header->sortIndicatorOrder() == Qt::AscendingOrder ? 1 : 0;
    }
    m_viewStates.insert(key, state);
}

// Walks the view's rows from the top and hands each with its item key to visit, whose answer
// decides whether its children are walked too.
void CModelViewWindow::VisitRestoredRows(const QModelIndex& parent,
                                         const std::function<bool(const QModelIndex&, U32)>& visit)
{
    const QAbstractItemModel* model = m_view ? m_view->model() : nullptr;
    if (!model) return;
    // Every top-level row, a bounded number of children: a large array is not walked.
    const int rows = parent.isValid() ? kRestoreChildLimit : model->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (!index.isValid()) break;
        // The visitor runs before the descent, so it can expand an item before its children are
        // looked at.
        if (visit(index, GetItemKey(index))) VisitRestoredRows(index, visit);
    }
}

// Puts back a saved state, except for the parts named in skipFlags. Items are expanded first,
// because levels, scroll ranges and widths depend on the rows that are then laid out. An unknown
// key changes nothing.
void CModelViewWindow::RestoreViewState(int key, int skipFlags)
{
    if (!m_view || !IsOpen()) return;
    const auto found = m_viewStates.constFind(key);
    if (found == m_viewStates.constEnd()) return;
    const VIEW_STATE state = *found;
    const bool levelWalks = m_view->model() && m_model && IsVisible();
    if (!(skipFlags & kSkipExpanded) && levelWalks) {
        // Hides the steps in between: the view paints once with the items open and the columns
        // fitted.
        m_view->setUpdatesEnabled(false);
        m_restoringExpanded = true;
        VisitRestoredRows(QModelIndex(), [&](const QModelIndex& index, U32 item) {
            if (!state.expanded.value(item, false)) return false;
            ExpandItem(index);
            return true;
        });
        m_restoringExpanded = false;
        // The stored widths are set below: only the columns without one are fitted.
        const bool widths = !(skipFlags & kSkipWidths) && GetHeaderView();
        // With 3 stored widths and 5 columns the fit begins at column 3. When widths are skipped,
        // the columns are fitted from 0.
        FitColumnsFrom(widths ? int(state.columnWidths.size()) : 0, false);
        m_view->setUpdatesEnabled(true);
    }
    if (levelWalks) {
        VisitRestoredRows(QModelIndex(), [&](const QModelIndex& index, U32 item) {
            const auto level = state.changeLevels.constFind(item);
            if (level != state.changeLevels.constEnd()) {
                const U64 id = MapToSource(index).internalId();
                m_itemChangeLevels[id] = *level;
                // The value as it is now: the next value counts as a change only when it differs.
                bool ok = false;
                const qint64 value = index.data(kRoleValueKey).toLongLong(&ok);
                if (ok && value >= 0) m_itemValueKeys[id] = U32(value);
            }
            return state.expanded.value(item, false);
        });
        // The levels were written straight into the map without a dataChanged, so the new colours
        // need a repaint of their own.
        RepaintViewport();
    }
    QHeaderView* header = GetHeaderView();
    if (!(skipFlags & kSkipWidths) && header) {
        const int columns = qMin(GetColumnCount(false), int(state.columnWidths.size()));
        for (int column = 0; column < columns; ++column) {
            // A hidden column keeps the width it shows with again.
            if (!header->isSectionHidden(column)) header->resizeSection(column, state.columnWidths[column]);
        }
    }
    if (!(skipFlags & kSkipScroll)) {
        // The scroll ranges follow the rows just expanded and the widths just set.
        m_view->doItemsLayout();
        if (QScrollBar* bar = m_view->horizontalScrollBar(); bar && state.horizontalScroll != -1)
            bar->setValue(state.horizontalScroll);
        if (QScrollBar* bar = m_view->verticalScrollBar(); bar && state.verticalScroll != -1)
            bar->setValue(state.verticalScroll);
    }
    // The stored order is 1 for ascending and 0 for descending, which is how SetSortIndicator
    // reads it.
    if (!(skipFlags & kSkipSort) && m_sortingEnabled) SetSortIndicator(state.sortColumn, state.sortOrder);
}

// Keeps the current item as row numbers in display order and not as an index, which a rebuild
// would make invalid. Without a current item the path is empty, and RestoreCurrentItem then
// changes nothing.
void CModelViewWindow::SaveCurrentItem(int key)
{
    VIEW_STATE state = m_viewStates.value(key);
    const QModelIndex current = GetCurrentIndex(-1);
    state.currentColumn = current.column();
    state.currentPath = RowPath(current);
    m_viewStates.insert(key, state);
}

void CModelViewWindow::RestoreCurrentItem(int key)
{
    const VIEW_STATE state = m_viewStates.value(key);
    const QModelIndex index = GetIndexFromPath(state.currentColumn, state.currentPath);
    if (index.isValid()) SetCurrentIndex(index);
}

// Follows row numbers from the top level down: {5, 2} is the child in row 2 of the top-level row
// 5. A column of -1 stands for the column of the current item.
QModelIndex CModelViewWindow::GetIndexFromPath(int column, QList<int> rows)
{
    if (rows.isEmpty()) return QModelIndex();
    if (column == -1) column = GetCurrentIndex(-1).column();
    QModelIndex index = GetRowIndex(rows.first());
    // The descent stops at an item outside the viewport.
    for (qsizetype i = 1; i < rows.size() && index.isValid() && IsRangeVisible(index); ++i)
        index = index.model()->index(rows[i], qMax(column, 0), index.sibling(index.row(), 0));
    // The item of the path in the column asked for.
    return index.isValid() && column >= 0 ? index.sibling(index.row(), column) : index;
}

void CModelViewWindow::CollapseAll()
{
    QTreeView* tree = qobject_cast<QTreeView*>(m_view);
    if (m_makeView) m_pendingExpanded.clear();
    if (!tree) return;
    tree->collapseAll();
    // No later restore opens anything again.
    for (VIEW_STATE& state : m_viewStates)
        state.expanded.clear();
    // Forced, because the rows that made the columns wide are gone from the layout.
    AutoSizeColumns(true);
}

// ---- Finding items ------------------------------------------------------------------------------

QModelIndex CModelViewWindow::FindItem(int column, QString text)
{
    // An exact match ends the search at once. Otherwise the first name equal but for case wins
    // over the first that merely contains the text: for "main", the rows "domain", "Main" and
    // "main" give "main", and without the last one "Main".
    QModelIndex first;
    QModelIndex caseless;
    for (const QModelIndex& index : GetAllRows(column, false)) {
        const QString name = ItemName(index);
        if (!name.contains(text, Qt::CaseInsensitive)) continue;
        if (name == text) return index;
        if (!first.isValid()) first = index;
        if (!caseless.isValid() && name.compare(text, Qt::CaseInsensitive) == 0) caseless = index;
    }
    return caseless.isValid() ? caseless : first;
}

QModelIndex CModelViewWindow::FindItemByName(int column, QString name)
{
    for (const QModelIndex& index : GetAllRows(column, false)) {
        if (ItemName(index) == name) return index;
    }
    return QModelIndex();
}

// Compares the whole displayed text, brackets included, and returns a source index, unlike
// FindItemByName, which compares the shortened name and returns a view index.
QModelIndex CModelViewWindow::GetIndexOf(QString text, Qt::CaseSensitivity sensitivity)
{
    if (!m_view || !m_view->verticalScrollBar() || !GetHeaderView()) return QModelIndex();
    for (const QModelIndex& index : GetAllRows(0, false)) {
        if (QString::compare(index.data(Qt::DisplayRole).toString(), text, sensitivity) == 0)
            return MapToSource(index);
    }
    return QModelIndex();
}

// Looks through the rows laid out, so an item inside a collapsed one is not found.
QModelIndex CModelViewWindow::FindItemById(U64 id)
{
    if (!m_view || !m_view->verticalScrollBar() || !GetHeaderView()) return QModelIndex();
    for (const QModelIndex& index : GetAllRows(0, true)) {
        if (index.internalId() == id) return index;
    }
    return QModelIndex();
}

void CModelViewWindow::AddFindAction(QMenu* menu)
{
    const QScrollBar* bar = m_view ? m_view->verticalScrollBar() : nullptr;
    // A list that fits in the window needs no search.
    if (menu && actionFindItem && bar && bar->isVisible()) menu->addAction(actionFindItem);
}

void CModelViewWindow::OnItemClicked(QModelIndex index)
{
    // The Find action searches the column last clicked.
    if (index.isValid() && actionFindItem)
        actionFindItem->setText(QStringLiteral("Find ") + GetColumnTitle(index.column()) +
                                QStringLiteral("..."));
    UpdateActions();
}

void CModelViewWindow::OnActionFindItemTriggered()
{
    const QModelIndex current = GetCurrentIndex(-1);
    // The search runs in the column of the current item, so there has to be one.
    if (!actionFindItem || !MapToSource(current).isValid()) return;
    auto* dialog = new CInputDialog(nullptr);
    // The dialog takes the focus, and without this the row found would lose its highlight while
    // the user types.
    SetFocusLook(true);
    actionFindItem->setText(QStringLiteral("Find ") + GetColumnTitle(current.column()) +
                            QStringLiteral("..."));
    // "Find Name..." gives the title "Find Name" and the label "Name:".
    const QString title = QString(actionFindItem->text()).remove(QStringLiteral("..."));
    const QString label = QString(title).remove(QStringLiteral("Find")).trimmed() + QLatin1Char(':');
    if (QLabel* text = dialog->ui->labelText) {
        text->setText(label);
        text->setVisible(!label.isEmpty());
    }
    dialog->SetTitle(title);
    // The search follows each change of the text, so the dialog's answer is not needed afterwards.
    connect(dialog, SIGNAL(TextValueChanged(QString)), this, SLOT(OnFindItemDialogTextChanged(QString)));
    dialog->setWindowModality(Qt::NonModal);
    dialog->setWindowIcon(Gui::GetIcon(QStringLiteral("magnifier-16.png")));
    Prompt::ExecDialog(dialog);
    // The rows found while typing stay current, whatever the answer.
    delete dialog;
    SetFocusLook(false);
}

void CModelViewWindow::OnFindItemDialogTextChanged(QString text)
{
    const QModelIndex current = GetCurrentIndex(-1);
    if (!current.isValid()) return;
    const QModelIndex found = FindItem(current.column(), text);
    // A text that is not found leaves the current row where it was.
    if (!found.isValid()) return;
    SetCurrentIndex(found);
    // OnItemClicked takes a source index, while SetCurrentIndex and ScrollTo take view indexes.
    OnItemClicked(MapToSource(found));
    ScrollTo(found, QAbstractItemView::PositionAtTop);
}

// ---- Input --------------------------------------------------------------------------------------

bool CModelViewWindow::IsClickTarget(QObject* watched)
{
    // Without rows the window itself answers clicks, with rows the viewport does. Testing one
    // object at a time keeps a click from being handled twice on its way through both filters.
    return IsEmpty() ? watched == this : (m_view && watched == m_view->viewport());
}

bool CModelViewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The empty-window text belongs to the window's own paintEvent and never over the rows.
    if (event->type() == QEvent::Paint) return false;
    // The view is not touched for other events: they also come while it is being destroyed.
    const auto viewport = [this] { return m_view ? m_view->viewport() : nullptr; };
    // Only views that accept drops count; a view that is merely a drag source does not.
    const auto dropMode = [this] {
        return m_view && (m_view->dragDropMode() == QAbstractItemView::DropOnly ||
                          m_view->dragDropMode() == QAbstractItemView::DragDrop);
    };
    switch (event->type()) {
    case QEvent::KeyPress:
        if (m_view && (watched == m_view || watched == viewport()))
            OnKeyPressed(static_cast<QKeyEvent*>(event));
        break;
    case QEvent::MouseMove:
        if (m_view && watched == viewport()) OnMouseMoved(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonPress:
        if (IsClickTarget(watched)) {
            OnContentAreaClicked(static_cast<QMouseEvent*>(event));
            event->ignore();
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (IsClickTarget(watched)) {
            OnContentAreaDoubleClicked(static_cast<QMouseEvent*>(event));
            event->ignore();
        }
        break;
    case QEvent::DragEnter:
        // Compared with m_view by pointer alone, so the test is valid even when there is no view.
        if ((watched == m_view || watched == this || watched == parentWidget()) && dropMode())
            OnDragEnter(static_cast<QDragEnterEvent*>(event));
        break;
    case QEvent::Drop:
        if (watched == this && dropMode()) OnDragDrop(static_cast<QDropEvent*>(event));
        break;
    default:
        break;
    }
    return CWindow::eventFilter(watched, event);
}

// Runs in the event filter, before the view has moved its current row. It only notes how to
// scroll; OnSelectionChanged does so when the new row is current.
void CModelViewWindow::OnKeyPressed(QKeyEvent* event)
{
    if (!event) return;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        m_scrollHint = QAbstractItemView::EnsureVisible;
        break;
    case Qt::Key_Plus:
        OnKeyPlusPressed();
        break;
    case Qt::Key_Minus:
        OnKeyMinusPressed();
        break;
    default:
        // A row found by the keyboard search or reached by a page goes to the top.
        m_scrollHint = QAbstractItemView::PositionAtTop;
        break;
    }
    RepaintViewport();
}

void CModelViewWindow::OnKeyPlusPressed()
{
    QTreeView* tree = qobject_cast<QTreeView*>(m_view);
    const QModelIndex current = GetCurrentIndex(-1);
    if (!tree || !current.isValid()) return;
    const QModelIndex item = current.sibling(current.row(), 0);
    // Asks for the first child itself, so an item whose model offers no row below it is not
    // expanded.
    if (!item.model()->index(0, 0, item).isValid()) return;
    tree->expand(item);
    SetCurrentIndex(current);
    // Reported even though the current row has not changed, so that the actions follow the key as
    // they follow a click.
    OnItemClicked(MapToSource(current));
}

void CModelViewWindow::OnKeyMinusPressed()
{
    QTreeView* tree = qobject_cast<QTreeView*>(m_view);
    const QModelIndex current = GetCurrentIndex(-1);
    if (!tree || !current.isValid()) return;
    const QModelIndex item = current.sibling(current.row(), 0);
    // An item counts as open only if it has a child row, so an expanded item without rows is
    // treated like a leaf.
    const bool open = item.model()->index(0, 0, item).isValid() && IsItemExpanded(item);
    // On a leaf or a closed item "-" closes the parent.
    const QModelIndex target = open ? current : current.parent();
    if (!target.isValid()) return;
    tree->collapse(target.sibling(target.row(), 0));
    SetCurrentIndex(target);
    OnItemClicked(MapToSource(target));
}

void CModelViewWindow::OnSelectionChanged(QModelIndex current, QModelIndex /*previous*/)
{
    // The hint a key left serves for one change and then goes back to -1, so a change without a
    // key before it does not scroll here.
    if (m_scrollHint != -1 && m_view) {
        m_view->scrollTo(current, QAbstractItemView::ScrollHint(m_scrollHint));
        m_scrollHint = -1;
    }
    OnItemClicked(MapToSource(current));
}

// The square left of the item where the tree draws its branch, as wide as the row is high: an item
// at x = 40 with a height of 18 gives x from 22 to 39. Without children the rectangle is empty and
// contains no point.
QRect CModelViewWindow::GetBranchSquare(const QModelIndex& index) const
{
    if (!m_view || !index.isValid() || !index.model()->hasChildren(index)) return QRect();
    const QRect rect = m_view->visualRect(index);
    return QRect(rect.left() - rect.height(), rect.top(), rect.height(), rect.height());
}

void CModelViewWindow::OnContentAreaClicked(QMouseEvent* event)
{
    if (!event || !qobject_cast<QTreeView*>(m_view)) return;
    CToolTip::GetInstance()->Clear();
    // A row chosen with the mouse is on screen already, so a hint left by an earlier key must not
    // make the list jump.
    m_scrollHint = -1;
    // Kept beyond the click: OnMouseMoved measures the drag distance from here, and CreateDrag
    // places the picture by it.
    m_pressPos = event->position().toPoint();
    const QModelIndex index = m_view->indexAt(m_pressPos);
    // A click on the current row reports it again, though the current item stays.
    if (!GetBranchSquare(index).contains(m_pressPos) && index.isValid() && index == GetCurrentIndex(-1))
        OnItemClicked(MapToSource(index));
    else
        SetCurrentIndex(index);
}

void CModelViewWindow::OnContentAreaDoubleClicked(QMouseEvent* event)
{
    if (!event || !m_view) return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = m_view->indexAt(pos);
    QTreeView* tree = qobject_cast<QTreeView*>(m_view);
    // On the branch square a double click only opens or closes the item; elsewhere the derived
    // window is told, with a source index.
    if (tree && GetBranchSquare(index).contains(pos)) {
        if (tree->isExpanded(index))
            tree->collapse(index);
        else
            tree->expand(index);
        return;
    }
    OnItemDoubleClicked(GetIndexAt(pos));
}

void CModelViewWindow::OnMouseMoved(QMouseEvent* event)
{
    if (!event || !m_view || !(event->buttons() & Qt::LeftButton)) return;
    // The item under the press is dragged, not the one the pointer has reached since.
    const QModelIndex index = m_view->indexAt(m_pressPos);
    if (!index.isValid()) return;
    // The distance is the sum of both directions: with a limit of 10, moving 6 across and 5 down
    // makes 11 and starts the drag.
    if ((event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    if (QDrag* drag = CreateDrag(index)) Prompt::ExecDrag(drag, Qt::CopyAction);
}

QDrag* CModelViewWindow::CreateDrag(const QModelIndex& index)
{
    if (!m_view || !index.isValid()) return nullptr;
    const QString text = index.data(Qt::DisplayRole).toString();
    const QVariant decoration = index.data(Qt::DecorationRole);
    QPixmap icon = decoration.value<QPixmap>();
    // The decoration may be a pixmap or an icon. If it is neither, the icon stays null and takes
    // no room in the picture.
    if (icon.isNull()) icon = decoration.value<QIcon>().pixmap(16, QIcon::Normal, QIcon::Off);
    const QVariant fontData = index.data(Qt::FontRole);
    const QFont font = fontData.isValid() ? fontData.value<QFont>() : m_view->font();
    const int iconWidth = icon.isNull() ? 0 : icon.width() + 6;
    const QRect rect = m_view->visualRect(index);

    // The text has 6 pixels on either side. The height is at least 1, so that the painter has a
    // pixmap to draw on even when the row has no rectangle.
    QPixmap image(QFontMetrics(font).horizontalAdvance(text) + 12 + iconWidth, qMax(1, rect.height()));
    image.fill(Gui::GetBaseColor());
    QPainter painter(&image);
    painter.setPen(Gui::GetTextColor());
    painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
    if (!icon.isNull()) painter.drawPixmap(0, 0, icon);
    painter.setFont(font);
    const int x = iconWidth + 6;
    painter.drawText(QRectF(x, 1, image.width() - x, image.height() - 1), text, QTextOption());
    // Painting has to be finished before the pixmap is handed to the drag.
    painter.end();

    auto* drag = new QDrag(m_view);
    auto* mime = new QMimeData;
    mime->setText(text);
    drag->setMimeData(mime);
    // The press relative to the row's corner, so the picture hangs from the pointer at the place
    // where the row was taken.
    drag->setHotSpot(m_pressPos - rect.topLeft());
    drag->setPixmap(image);
    return drag;
}

void CModelViewWindow::ShowContextMenu(QPoint point)
{
    // No menu over an item being edited.
    if (IsEditRow(QModelIndex())) return;
    if (!rect().contains(point)) return;
    const QRect header = GetHeaderRect();
    // Both parts get the point in their own coordinates. A point in neither of them, such as one
    // on a scroll bar, opens no menu.
    if (header.contains(point)) {
        OnHeaderContextMenuRequested(point - header.topLeft());
        return;
    }
    const QRect content = GetContentRect();
    if (content.contains(point)) OnContextMenuRequested(point - content.topLeft());
}
