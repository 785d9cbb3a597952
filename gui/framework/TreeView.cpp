/*
 * Implements the framework's item views: a tree that draws its own branch column and records its
 * open editor, a table that edits in place, and a table widget with fixed item options. In the
 * tree and the table a left press can open an editor before the base class handles the press, and
 * closing it comes back through closeEditor. The tree's edit, closeEditor and editorDestroyed keep
 * m_editing and m_editIndex in step. Branch painting asks the view itself for the current row
 * inside a dialog, and the enclosing model-view window otherwise.
 */
#include "gui/framework/TreeView.h"

#include "gui/framework/Colors.h"
#include "gui/framework/ItemDelegate.h"
#include "gui/framework/Look.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/TableModel.h"

#include <QComboBox>
#include <QDialog>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The editable item under the cursor of a left-button press, for views that edit on a click.
QModelIndex EditableItemAt(QAbstractItemView* view, QMouseEvent* event)
{
    // An invalid index stands for each refusal, be it another button, empty space or a cell
    // without the editable flag, so callers test only isValid().
    if (event->button() != Qt::LeftButton) return QModelIndex();
    const QModelIndex index = view->indexAt(event->position().toPoint());
    return index.isValid() && (index.flags() & Qt::ItemIsEditable) ? index : QModelIndex();
}

// The search starts at the parent, so a widget that is itself a T is not its own result. A null
// widget or the end of the chain gives null.
template <class T> T* FindAncestor(QWidget* widget)
{
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (T* found = qobject_cast<T*>(w)) return found;
    }
    return nullptr;
}

} // namespace

CTreeView::CTreeView(QWidget* parent) : QTreeView(parent)
{
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setSortingEnabled(true);
    // Lets Qt take one row's height for all of them, which holds only while the rows are equally
    // high.
    setUniformRowHeights(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Sunken);
    setLineWidth(1);
    setAutoScroll(false);
    setAutoFillBackground(false);
    setIndentation(14);
    // A double click is an edit trigger here, so it must not expand the row as well.
    setExpandsOnDoubleClick(false);
    setFocusPolicy(Qt::StrongFocus);
    auto* delegate = new CItemDelegate(this);
    delegate->SetGridLines(true, true);
    setItemDelegate(delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

// A call without an event, such as the one edit(index) makes, passes straight to the base class.
// With an event, an index without a check state may open an editor, which is recorded, while a
// checkable index opens none and is toggled instead.
bool CTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (!event) return QTreeView::edit(index, trigger, event);
    const QVariant check = index.data(Qt::CheckStateRole);
    if (!check.isValid()) {
        m_editing = QTreeView::edit(index, trigger, event);
        // The persistent index follows its row when the model inserts or removes rows during the
        // edit.
        m_editIndex = m_editing ? QPersistentModelIndex(index) : QPersistentModelIndex();
        return m_editing;
    }
    // The view sends the press through here too, so acting on the release alone gives one toggle
    // per click.
    if (event->type() == QEvent::MouseButtonRelease && model()) {
        // Any non-zero state counts as checked: 2 (checked) and 1 (partly checked) both become
        // Unchecked, 0 becomes Checked.
        const bool checked = check.toBool();
        model()->setData(index, int(checked ? Qt::Unchecked : Qt::Checked), Qt::CheckStateRole);
    }
    return m_editing;
}

void CTreeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Reset before the base call, so code that runs while the editor closes already sees no edit
    // in progress.
    m_editIndex = QPersistentModelIndex();
    m_editing = false;
    QTreeView::closeEditor(editor, hint);
}

// Covers an editor that is deleted without passing through closeEditor, so no stale index stays
// behind.
void CTreeView::editorDestroyed(QObject* editor)
{
    m_editIndex = QPersistentModelIndex();
    m_editing = false;
    QTreeView::editorDestroyed(editor);
}

void CTreeView::mousePressEvent(QMouseEvent* event)
{
    if (m_editOnClick) {
        const QModelIndex index = EditableItemAt(this, event);
        if (index.isValid()) edit(index);
    }
    QTreeView::mousePressEvent(event);
}

// The box is a square with an even side. A rectangle at 0,0 of 14 by 20 gives m = 6, s = 8, top 6,
// bottom 13, right 6 and left -1; the shift then makes it 0 to 7, still 8 wide. With height 21, s
// is 9 and top moves up one pixel, for a side of 10.
QRect CTreeView::GetExpandBoxRect(const QRect& rect)
{
    const int h = rect.height();
    const int m = int(0.3 * h);
    const int s = h - 2 * m;
    int top, right;
    const int bottom = rect.bottom() - m;
    if (s % 2 == 0) {
        top = rect.top() + m;
        right = rect.right() - m - 1;
    } else {
        top = rect.top() + m - 1;
        right = rect.right() - m;
    }
    int left = right - (bottom - top + 1) + 1;
    // A box that would start left of 0 is moved right as a whole, so it keeps its width.
    if (left < 0) {
        right -= left;
        left = 0;
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Without a CItemDelegate the answer is true, so the branch column draws its lines under another
// delegate.
bool CTreeView::HasHorizontalGridLines() const
{
    const auto* delegate = qobject_cast<const CItemDelegate*>(itemDelegate());
    return !delegate || delegate->HasHorizontalGridLines();
}

void CTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    QWidget* self = const_cast<CTreeView*>(this);
    // The search stops at the nearest CWindow; if that is not a CModelViewWindow, window is null,
    // and nothing is drawn unless a dialog was found.
    CModelViewWindow* window = qobject_cast<CModelViewWindow*>(FindAncestor<CWindow>(self));
    QDialog* dialog = FindAncestor<QDialog>(self);
    if ((!window && !dialog) || indentation() == 0) return;

    const QColor grid = Gui::GetColor(Gui::COLOR_TABLE_GRID_LINES);
    bool current = false;
    bool aboveCurrent = false;
    if (dialog) {
        if (hasFocus()) {
            const QModelIndex viewCurrent = currentIndex();
            current = viewCurrent.isValid() && IsSameRow(index, viewCurrent);
            const QModelIndex above = indexAbove(index);
            aboveCurrent = viewCurrent.isValid() && above.isValid() && IsSameRow(above, viewCurrent);
        }
    } else if (window->HasViewFocus()) {
        current = window->IsCurrentRow(index);
        const QModelIndex above = window->GetItemAbove(index);
        aboveCurrent = above.isValid() && window->IsCurrentRow(above);
    }

    const bool gridLines = HasHorizontalGridLines();
    // The fill starts one pixel lower and leaves the top pixel row to the grid line.
    if (current) painter->fillRect(rect.adjusted(0, 1, 0, 0), Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT));
    if (gridLines) {
        // The top line is the border shared with the row above, so it turns white when either of
        // the two rows is current.
        painter->setPen(current || aboveCurrent ? QColor(Qt::white) : grid);
        painter->drawLine(rect.left(), rect.top(), rect.right(), rect.top());
    }
    // Rows draw only their top line, so the last one also closes the column below itself, where a
    // next row would have drawn its own.
    if (!indexBelow(index).isValid() && !current && gridLines) {
        painter->setPen(grid);
        painter->drawLine(rect.left(), rect.bottom() + 1, rect.right(), rect.bottom() + 1);
    }
    painter->setPen(Qt::black);
    painter->setBrush(Qt::transparent);
    if (model() && model()->rowCount(index) > 0)
        Gui::DrawExpandBox(GetExpandBoxRect(rect), painter, isExpanded(index), true);
}

CTableView::CTableView(QWidget* parent) : QTableView(parent)
{
    // Without tracking, move events come only while a button is held, and the cursor would not
    // follow the mouse.
    setMouseTracking(true);
}

void CTableView::mousePressEvent(QMouseEvent* event)
{
    if (m_editOnClick) {
        const QModelIndex index = EditableItemAt(this, event);
        if (index.isValid()) edit(index);
    }
    QTableView::mousePressEvent(event);
}

void CTableView::mouseMoveEvent(QMouseEvent* event)
{
    if (model()) {
        const QModelIndex index = indexAt(event->position().toPoint());
        // A cell covered by a combo box keeps the arrow even if its flags say editable.
        const bool editable = index.isValid() && (index.flags() & Qt::ItemIsEditable) &&
                              !qobject_cast<QComboBox*>(indexWidget(index));
        const Qt::CursorShape shape = editable ? Qt::IBeamCursor : Qt::ArrowCursor;
        if (viewport()->cursor().shape() != shape) viewport()->setCursor(shape);
    }
    QTableView::mouseMoveEvent(event);
}

void CTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Read before the base call, which can take the focus from the editor. An editor that lost it
    // to a click elsewhere does not pull it back.
    const bool hadFocus = editor && editor->hasFocus();
    if (hint != QAbstractItemDelegate::SubmitModelCache) QTableView::closeEditor(editor, hint);
    if (hadFocus && model()) edit(model()->index(0, 1));
}

CTableWidget::CTableWidget(QWidget* parent) : QTableWidget(parent)
{
    // A table view takes its grid colour from the style, so a style sheet is the way to set it.
    setStyleSheet(QStringLiteral("gridline-color:") +
                  Gui::GetColor(Gui::COLOR_TABLE_GRID_LINES).darker(120).name());
}

void CTableWidget::initViewItemOption(QStyleOptionViewItem* option) const
{
    QTableWidget::initViewItemOption(option);
    // These values must follow the base call, which fills the same option.
    option->state = QStyle::State_None;
    option->palette = palette();
    option->font = font();
    option->displayAlignment = Qt::AlignRight;
    option->decorationAlignment = Qt::AlignLeft;
    option->textElideMode = Qt::ElideRight;
    option->decorationPosition = QStyleOptionViewItem::Right;
    option->decorationSize = QSize(20, 20);
}
