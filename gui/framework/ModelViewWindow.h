#pragma once

#include "gui/framework/Fonts.h"
#include "gui/framework/Window.h"

#include <QAbstractItemView>
#include <QHash>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>

#include <array>
#include <functional>

class QAction;

class CItemDelegate;
class CTableModel;
class CTreeView;
class QDrag;
class QHeaderView;
class QKeyEvent;
class QMouseEvent;
class QTimer;

// One saved view state of a model-view window: what the user saw before the content was rebuilt.
struct VIEW_STATE
{
    QHash<U32, bool> expanded;
    QHash<U32, U8> changeLevels;
    int horizontalScroll = -1;
    int verticalScroll = -1;
    QList<int> columnWidths;
    int currentColumn = 0;
    QList<int> currentPath;
    // -1 while never saved with sorting enabled: a restore keeps the header's sort.
    int sortColumn = -1;
    int sortOrder = -1;
};

// The widths of one column's rows as the fitting gathers them: 400 buckets of 5 pixels, the
// widest row and the number of rows. The fitted width is the widest row, unless a few long rows
// lie far above the width that most rows need.
class CColumnFit
{
public:
    static constexpr int kBuckets = 400;

    void Add(int width);
    // The width of the column with its minimum; the last column takes its widest row.
    int Width(int minimum, bool last, bool fitWidest) const;

private:
    std::array<int, kBuckets> m_buckets{};
    int m_widest = 0;
    int m_rows = 0;
};

// The base of the debug windows that show a table or a tree: an item view over a CTableModel,
// sorted through a CSortFilter, with the window's own actions, a coalescing update timer and a
// watch timer, per-item state keyed by the source model's internal ids, and walks over the rows
// by their positions on screen. Indexes "of the view" belong to the view's model (the proxy when
// sorting is on); indexes "of the model" to the source model. GUI thread only.
class CModelViewWindow : public CWindow
{
    Q_OBJECT

public:
    CModelViewWindow(QWidget* parent = nullptr, const QString& name = QString(),
                     Qt::WindowFlags flags = Qt::WindowFlags());
    ~CModelViewWindow() override;

    // The actions of the form "ModelViewWindow".
    QAction* actionExpandAll = nullptr;
    QAction* actionCollapseAll = nullptr;
    QAction* actionFindItem = nullptr;
    QAction* actionDisplayAsBinary = nullptr;
    QAction* actionDisplayAsDec = nullptr;
    QAction* actionDisplayAsHex = nullptr;
    QAction* actionDisplayAsChar = nullptr;

    virtual bool IsFlat();
    virtual bool AreAllExpanded();
    virtual bool AreAllCollapsed();
    virtual bool IsCurrentRow(const QModelIndex& index);
    virtual bool IsEditRow(const QModelIndex& index);
    virtual bool IsItemExpanded(const QModelIndex& index);
    virtual bool IsRangeVisible(const QModelIndex& first, const QModelIndex& last = QModelIndex());
    virtual bool IsFocusedCurrentRow(const QModelIndex& index);
    virtual bool HasInputRow();
    virtual bool IsColumnHideable(int column);
    virtual bool IsColumnFlagSet(int column);
    virtual bool HasViewFocus();
    virtual bool IsColumnHighlightChanges(int column);
    virtual void AddActions();
    virtual void Add(QString expression);
    virtual void Reset();
    virtual void ResetChangeLevels();
    virtual void RepaintViewport();
    virtual void ForgetItem(const QModelIndex& index, bool recursive);
    virtual void AutoSizeColumns(bool force);
    virtual void AutoSizeColumn(int column, bool force);
    // Measures ahead, in parts, the texts the next fit of the columns reads in the first rows
    // (the header's fitting precision; none when it has none): that fit then looks their widths
    // up and forgets them. Continue works until timeUp returns true (at least one text per call)
    // and is true once done.
    void StartFitPremeasure();
    bool ContinueFitPremeasure(const std::function<bool()>& timeUp);
    virtual void Remove(QString expression);
    virtual void SetItemData(const QModelIndex& index, const QVariant& value);
    virtual void UpdateItems();
    virtual QByteArray SaveHeaderState();
    virtual bool RestoreHeaderState(const QByteArray& state);
    virtual void SaveViewState(int key);
    virtual void RestoreViewState(int key, int skipFlags);
    virtual void SaveCurrentItem(int key);
    virtual void RestoreCurrentItem(int key);
    virtual void SetSortIndicator(int column, int order);
    virtual void SetUpdateFlags(U32 flags);
    virtual U32 GetUpdateFlags();
    virtual bool HasLiveItems();
    virtual bool ShouldUpdateItem(const QModelIndex& index);
    virtual void SetColumnHighlightChanges(int column, bool on);
    virtual void SetView(QAbstractItemView* view, bool central);
    // In a window's constructor: the view made by make, now or, for a window made hidden, when it
    // is first shown or a call first needs it (EnsureForm). Until then the window has no view, and
    // what would go to the view (sorting, sort indicator, delegate modes, current and expanded
    // items, a scroll) is kept and given to it when it is made.
    void SetViewWhenShown(std::function<QAbstractItemView*()> make, bool central);
    // SetViewWhenShown with the tree view most windows show as their central view: the window
    // asks for its context menus itself (custom menu policy); setUp adds what the window's own
    // view needs.
    void SetTreeViewWhenShown(std::function<void(CTreeView*)> setUp = {});
    // Runs the set-up on the view now, or on the view put off when it is made.
    void SetUpView(const std::function<void(QAbstractItemView*)>& setUp);
    // Whether the view waits for the window's first show.
    bool IsViewPending() const { return bool(m_makeView); }
    virtual void SetModel(CTableModel* model);
    // In a window's constructor: a window made hidden keeps the model without a view on it (the
    // sort proxy, the header's sections) until it is first shown; others set it now.
    void SetModelWhenShown(CTableModel* model);
    virtual void SetUpdateInterval(int milliseconds);
    virtual void SetSortingEnabled(bool on);
    virtual void SetItemDelegateMode(bool on);
    virtual void SetSyntaxColoring(bool on);
    virtual void SetColumnVisible(int column, bool visible);
    virtual void SetColumnHideable(int column, bool hideable);
    virtual void SetColumnFlag(int column, bool on);
    virtual void SetColumnMonospaced(int column, int kind);
    virtual void SetColumnTitle(int column, QString title);
    virtual void SetFocusLook(bool on);
    virtual void SetIndentation(int pixels);
    virtual void SetGridLines(bool horizontal, bool vertical);
    virtual void SetItemRefreshRate(const QModelIndex& index, int rate);
    virtual void SetItemDisplayFormat(const QModelIndex& index, U8 format, bool recursive);
    virtual void SetItemState(const QModelIndex& index, U8 state, bool recursive);
    virtual FONT_INFO GetItemIconFontInfo(const QModelIndex& index);
    virtual int GetItemRefreshRate(const QModelIndex& index);
    virtual char GetItemIconLetter(const QModelIndex& index);
    virtual U8 GetItemState(const QModelIndex& index);
    virtual U8 GetItemChangeLevel(const QModelIndex& index);
    virtual U8 GetItemDisplayFormat(const QModelIndex& index);
    virtual int GetItemDepth(const QModelIndex& index);
    virtual QRgb GetItemTextColor(const QModelIndex& index);
    virtual QRgb GetItemBackgroundColor(const QModelIndex& index);
    virtual QSize GetHeaderSizeHint(int column);
    virtual QSize GetItemSizeHint(const QModelIndex& index);
    virtual QFont GetColumnFont(int column);
    virtual int GetColumnMonospaced(int column);
    virtual int GetLastColumn();
    virtual int GetSortColumn();
    virtual QString GetColumnTitleOverride(int column);
    virtual QString GetColumnTitle(int column);
    virtual void SetColumnSyntaxMode(int column, int mode);
    virtual void SetColumnMinWidth(int column, int pixels);
    virtual void SetColumnFitWidest(int column, bool on);
    virtual int GetIndentation();
    // Top-level rows; without the input row unless all.
    virtual int GetRowCount(bool all);
    virtual int GetColumnCount(bool visibleOnly);
    virtual void SetCurrentIndex(const QModelIndex& index);
    virtual void ExpandItem(const QModelIndex& index);
    // Expands the top-level rows only.
    virtual void ExpandTopLevel();
    virtual void ResetSelection();
    virtual void ClearCurrentIndex();
    virtual void ScrollTo(const QModelIndex& index, QAbstractItemView::ScrollHint hint);
    virtual QRect GetContentRect();
    virtual QRect GetHeaderRect();
    virtual QModelIndex MapToSource(const QModelIndex& index);
    virtual QModelIndex MapFromSource(const QModelIndex& index);
    virtual QModelIndex GetNextSibling(const QModelIndex& index);
    // The row-th row of the whole content in display order, also when scrolled out of sight.
    virtual QModelIndex GetRowIndex(int row);
    virtual QModelIndex GetTopLevelItem(const QModelIndex& index);
    virtual QModelIndex GetIndexAbove(const QModelIndex& index);
    virtual QModelIndex GetIndexBelow(const QModelIndex& index);
    virtual QModelIndex MoveIndex(const QModelIndex& index, int steps);
    // The item one row height above or below the index on screen.
    virtual QModelIndex GetItemAbove(const QModelIndex& index);
    virtual QModelIndex GetItemBelow(const QModelIndex& index);
    virtual QList<QModelIndex> GetRowIndexes(const QModelIndex& index);
    virtual QModelIndex GetIndexAt(QPoint point);
    virtual QModelIndex FindItemById(U64 id);
    virtual QModelIndex FindItem(int column, QString text);
    virtual QModelIndex FindItemByName(int column, QString name);
    virtual QModelIndex GetIndexOf(QString text, Qt::CaseSensitivity sensitivity);
    // The current index moved to the column; -1 keeps its own column.
    virtual QModelIndex GetCurrentIndex(int column);
    virtual QModelIndex GetIndexFromPath(int column, QList<int> rows);
    // Every row the view lays out, in display order; mapped to the model when asked to.
    virtual QList<QModelIndex> GetAllRows(int column, bool toModel);
    // The rows on screen, as indexes of the model.
    virtual QList<QModelIndex> GetVisibleRows(int column);
    virtual QList<QModelIndex> GetRowsToUpdate(int column);
    virtual QList<QModelIndex> GetChildren(const QModelIndex& index, bool expandedOnly, bool all);

public slots:
    virtual void OnActionExpandAllTriggered();
    virtual void OnActionCollapseAllTriggered();
    virtual void OnActionFindItemTriggered();
    virtual void OnFindItemDialogTextChanged(QString text);
    virtual void OnKeyPressed(QKeyEvent* event);
    virtual void OnKeyPlusPressed();
    virtual void OnKeyMinusPressed();
    virtual void OnUpdateTimerTimeout();
    virtual void OnWatchTimerTimeout();
    virtual void OnMouseMoved(QMouseEvent* event);
    void OnDragEnter(QDragEnterEvent* event) override;
    void OnDragDrop(QDropEvent* event) override;
    virtual void OnContentAreaClicked(QMouseEvent* event);
    virtual void OnContentAreaDoubleClicked(QMouseEvent* event);
    virtual void OnItemRefreshRateChanged(QModelIndex index, int rate);
    virtual void OnItemClicked(QModelIndex index);
    virtual void OnItemDoubleClicked(QModelIndex index);
    virtual void OnItemDisplayFormatActionTriggered();
    virtual void OnItemExpanded(QModelIndex index);
    virtual void OnItemCollapsed(QModelIndex index);
    virtual void OnSelectionChanged(QModelIndex current, QModelIndex previous);
    virtual void OnDataChanged(QModelIndex topLeft, QModelIndex bottomRight);
    void OnSizeChanged(int width, int height) override;
    void OnContentChanged() override;
    virtual void OnScrollBarValueChanged();
    virtual void OnHeaderContextMenuRequested(QPoint point);
    virtual void OnColumnResized(int column);
    virtual void OnSortIndicatorChanged(int column, Qt::SortOrder order);
    virtual void OnHeaderContextMenuActionTriggered();
    void OnFocusChanged(bool focused) override;
    void OnVisibilityChanged(bool visible) override;

public:
    virtual QDrag* CreateDrag(const QModelIndex& index);
    virtual void CreateItemDisplayFormatMenu(QMenu* menu);
    virtual void AddFindAction(QMenu* menu);

    // The Expand All and Collapse All entries of a context menu.
    void AddViewActions(QMenu* menu);

    // Overrides of the window base.
    void Clear() override;
    void Repaint() override;
    // Every request restarts the 10 ms update timer; one UpdateItems follows the last.
    void Update(U32 pc) override;
    void SetFont(int id, QFont& font) override;
    void ShowContextMenu(QPoint point) override;
    void ScrollBy(int dx, int dy) override;
    void ExpandAll() override;
    void CollapseAll() override;
    void SetDisplayFormat(int format) override;
    bool IsEmpty() override;
    bool IsVisible() override;
    void ConnectSignals() override;
    void CreateDisplayFormatMenu(QMenu* menu) override;
    void UpdateActions() override;

    // Device events: the update states, change levels and refreshes they start.
    void OnDeviceStepped(U32 pc) override;
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceWriteAccess() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    QAbstractItemView* GetView() const { return m_view; }
    CTableModel* GetModel() const { return m_model; }
    QHeaderView* GetHeaderView() const;
    int GetRowHeight() const { return m_rowHeight; }
    QTimer* GetUpdateTimer() const { return m_updateTimer; }
    QTimer* GetWatchTimer() const { return m_watchTimer; }
    bool IsSortingEnabled() const { return m_sortingEnabled; }
    bool IsFocusLook() const { return m_focusLook; }

protected:
    // Windows whose own actions take F9 hide the program-wide Set/Clear Breakpoint actions while
    // they have the focus and show again those they hid when they lose it.
    void HideGlobalBreakpointActions(bool hide);
    void SetHidesGlobalBreakpointActions(bool on) { m_hidesGlobalBreakpointActions = on; }
    // A window that put off its form keeps the header state and column visibility given meanwhile;
    // its deferred build ends with this.
    void RestorePendingHeaderState();
    // Sets the model put off by SetModelWhenShown and what was given while hidden.
    void BuildDeferredForm() override;
    void RunPendingUpdate() override;
    // Makes the view put off by SetViewWhenShown, with its model and what was given meanwhile;
    // nothing when there is none. The base's BuildDeferredForm runs it first.
    void MakePendingView();

    QAbstractItemView* m_view = nullptr;
    CTableModel* m_model = nullptr;
    QTimer* m_updateTimer = nullptr;
    QTimer* m_watchTimer = nullptr;
    QMap<int, bool> m_columnHighlight;
    QMap<int, int> m_columnMinWidths;
    QMap<int, int> m_fittedWidths;
    QMap<int, U8> m_columnValueKinds;
    QMap<int, bool> m_columnFitWidest;
    QMap<int, QString> m_columnTitles;
    QMap<int, bool> m_columnFixed;
    QMap<int, bool> m_columnFlags;
    QHash<U64, int> m_itemRefreshRates;
    QHash<U64, U8> m_itemChangeLevels;
    QHash<U64, U32> m_itemValueKeys;
    QHash<U64, U8> m_itemUpdateStates;
    QHash<U64, U8> m_itemDisplayFormats;
    // The items in update state 1 (read since the last halt), the only ones that can take a
    // change level: a change of many rows visits these instead of every row it covers.
    QHash<U64, QPersistentModelIndex> m_readItems;
    QMap<int, VIEW_STATE> m_viewStates;
    int m_scrollHint = -1;
    U32 m_updateFlags = 1;
    QPoint m_pressPos;
    int m_rowHeight = 0;
    int m_indentation = 14;
    bool m_sortingEnabled = true;
    bool m_focusLook = false;

private:
    bool m_hidesGlobalBreakpointActions = false;
    // The view put off by SetViewWhenShown and what reaches the window before it is made.
    std::function<QAbstractItemView*()> m_makeView;
    bool m_viewCentral = true;
    QList<std::function<void(QAbstractItemView*)>> m_viewSetUps;
    int m_pendingSortColumn = 0;
    Qt::SortOrder m_pendingSortOrder = Qt::AscendingOrder;
    bool m_pendingInputRow = false;
    // Indexes of the model.
    QPersistentModelIndex m_pendingCurrent;
    QList<QPersistentModelIndex> m_pendingExpanded;
    QPersistentModelIndex m_pendingScroll;
    QAbstractItemView::ScrollHint m_pendingScrollHint = QAbstractItemView::EnsureVisible;
    QByteArray m_pendingHeaderState;
    QHash<int, bool> m_pendingColumnsVisible;
    QList<QPointer<QAction>> m_hiddenGlobalActions;

    // Widths measured ahead for the next fit, by font key and text, and how far the measuring got.
    QHash<QString, QHash<QString, int>> m_premeasured;
    int m_premeasureColumn = 0;
    int m_premeasureRow = 0;

    // Fits the columns from the given one on.
    void FitColumnsFrom(int first, bool force);
    void BuildForm();
    // The view's delegate when it is the program's; null otherwise.
    CItemDelegate* GetItemDelegate() const;
    // The model's data changed over its top-level rows, all columns.
    void UpdateTopLevel();
    void ForgetUpdateStates();
    // Adds the steps to every stored change level; levels stop at 255.
    void AgeChangeLevels(int steps);
    // Compares the item's value key with its value now (a view index) and sets its change level.
    void TrackChange(const QModelIndex& index);
    // Whether every ancestor of the view index is expanded, so that the view lays the row out.
    bool IsLaidOut(const QModelIndex& index) const;
    // The children of a source index in its column, row by row.
    QList<QModelIndex> GetSourceChildren(const QModelIndex& index) const;
    // The virtual y of the content's first row: scrolled-out rows lie above the viewport.
    int FirstRowY() const;
    int ColumnX(int column) const;
    QModelIndex ItemAtRowOffset(const QModelIndex& index, int dy);
    // The narrowest a column may be fitted: its header text and sort indicator, at least 27.
    int GetColumnMinWidth(int column);
    // What recognises an item across rebuilds of the model: its role-35 key, else its text's hash.
    static U32 GetItemKey(const QModelIndex& index);
    void SaveExpanded(const QModelIndex& parent, QHash<U32, bool>& expanded);
    void SaveChangeLevels(const QModelIndex& parent, QHash<U32, U8>& levels);
    // The rows a restore reaches: every top-level row and at most 100 children of an item; the
    // visit (row, item key) tells whether to go on to the row's children.
    void VisitRestoredRows(const QModelIndex& parent,
                           const std::function<bool(const QModelIndex&, U32)>& visit);
    // Where the expand box of an item with children is drawn; empty for other items.
    QRect GetBranchSquare(const QModelIndex& index) const;
    bool IsClickTarget(QObject* watched);
    // While a view state re-expands items, one fitting follows instead of one per item.
    bool m_restoringExpanded = false;
    // The proxy's rows may be out of their sort order: values changed or rows came since it sorted.
    bool m_sortStale = true;
};
