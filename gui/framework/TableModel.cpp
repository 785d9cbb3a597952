/*
 * Couples a Qt item model to the window that shows it and gives derived models default answers to
 * override. A refresh ends in a model reset, either at once or, when the window is hidden and its
 * update flags allow waiting, at the next visibility signal, with m_refreshPending carrying the
 * request across. Change notifications and current-row queries translate between the window's
 * indexes and the model's own through MapFromSource and MapToSource. Without a window, refreshes
 * reset directly and there is no current index.
 */
#include "gui/framework/TableModel.h"

#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/TextRanker.h"
#include "gui/framework/ToolTip.h"

bool IsSameRow(const QModelIndex& a, const QModelIndex& b)
{
    return a.row() == b.row() && a.parent() == b.parent();
}

CTableModel::CTableModel(CModelViewWindow* window) : QAbstractTableModel(window), m_window(window)
{
    if (m_window) connect(m_window, SIGNAL(VisibilityChanged(bool)), this, SLOT(OnVisibilityChanged(bool)));
}

void CTableModel::ResetModel()
{
    beginResetModel();
    // While this is set, BeginRemoveRows and EndRemoveRows emit nothing; row signals nested inside
    // a model reset would break Qt's begin/end pairing for the views.
    m_resetting = true;
    removeRows(0, rowCount());
    m_resetting = false;
    endResetModel();
}

void CTableModel::BeginRemoveRows(const QModelIndex& parent, int first, int last)
{
    if (!m_resetting) beginRemoveRows(parent, first, last);
}

void CTableModel::EndRemoveRows()
{
    if (!m_resetting) endRemoveRows();
}

void CTableModel::Reload()
{
    Refresh();
}

void CTableModel::ResetNow()
{
    beginResetModel();
    endResetModel();
}

void CTableModel::Refresh()
{
    if (!m_window) {
        ResetNow();
        return;
    }
    // Deferral needs both a hidden window and bit 0 of its update flags; without the bit a hidden
    // window's model resets at once. Several deferred calls collapse into one reset.
    if (!m_window->IsVisible() && (m_window->GetUpdateFlags() & 1)) {
        m_refreshPending = true;
        return;
    }
    ResetNow();
    m_window->SetSortIndicator(-1, -1);
}

void CTableModel::OnVisibilityChanged(bool visible)
{
    if (!visible || !m_refreshPending) return;
    // Cleared before the reset, so a refresh requested by a slot reacting to that reset is not
    // lost.
    m_refreshPending = false;
    ResetNow();
    if (m_window) {
        m_window->SetSortIndicator(-1, -1);
        m_window->AutoSizeColumns(true);
    }
}

bool CTableModel::HasInputRow()
{
    return m_window && m_window->HasInputRow();
}

bool CTableModel::IsInputRow(const QModelIndex& index)
{
    return index.row() == rowCount() - 1 && !index.parent().isValid();
}

int CTableModel::GetItemDepth(const QModelIndex& index)
{
    int depth = 0;
    // Counts valid ancestors: a top-level row has depth 0, its child 1, a grandchild 2.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        ++depth;
    return depth;
}

QString CTableModel::GetToolTipText(const QModelIndex& index, QString title, QList<int> columns)
{
    const int columnCount = this->columnCount();
    if (columns.isEmpty()) {
        for (int column = 1; column < columnCount; ++column)
            columns.append(column);
    }
    if (title.isEmpty()) title = index.sibling(index.row(), 0).data(Qt::DisplayRole).toString();
    QStringList names;
    QStringList values;
    for (qsizetype position = 0; position < columns.size(); ++position) {
        if (position > columnCount) continue;
        const int column = columns[position];
        names.append(headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().trimmed());
        values.append(index.sibling(index.row(), column).data(Qt::DisplayRole).toString().trimmed());
    }
    // The tip is one shared object, so this replaces the title and pairs left by the previous
    // caller, and GetText must run before anyone else sets them.
    CToolTip* tip = CToolTip::GetInstance();
    tip->title = title;
    tip->SetLines(names, values);
    return tip->GetText();
}

void CTableModel::SetUpdateInterval(int /*milliseconds*/) {}

void CTableModel::UpdateData(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    // Two invalid corners stand for the whole table and are expanded to real ones. An empty table
    // returns first, since it has no corner cells to name.
    if (!topLeft.isValid() && !bottomRight.isValid()) {
        const int rows = rowCount();
        const int columns = columnCount();
        if (rows <= 0 || columns <= 0) return;
        UpdateData(index(0, 0), index(rows - 1, columns - 1));
        return;
    }
    // The row's extent is looked up in the window's indexes, then both ends are mapped back,
    // because dataChanged must carry this model's indexes. An empty row list means there is
    // nothing to repaint.
    if (m_window && topLeft == bottomRight) {
        const QList<QModelIndex> row = m_window->GetRowIndexes(m_window->MapFromSource(topLeft));
        if (row.isEmpty()) return;
        emit dataChanged(m_window->MapToSource(row.front()), m_window->MapToSource(row.back()));
        return;
    }
    emit dataChanged(topLeft, bottomRight);
}

bool CTableModel::UpdateItem(const QModelIndex& /*index*/)
{
    return false;
}

QModelIndex CTableModel::GetCurrentIndex()
{
    if (!m_window) return QModelIndex();
    // The window answers with an index of its own, which has to be mapped before it is compared
    // with this model's rows.
    const QModelIndex current = m_window->GetCurrentIndex(-1);
    if (!current.isValid()) return QModelIndex();
    return m_window->MapToSource(current);
}

bool CTableModel::IsCurrentRow(const QModelIndex& index)
{
    const QModelIndex current = GetCurrentIndex();
    return current.isValid() && IsSameRow(index, current);
}

CModelViewWindow* CTableModel::GetWindow()
{
    return m_window;
}

bool CTableModel::GetInlinedAddress(const QModelIndex& /*index*/, U32* /*address*/)
{
    return false;
}

bool CTableModel::RanksAlike(int /*column*/)
{
    return false;
}

bool CTableModel::GetSortRank(const QModelIndex& /*index*/, int* /*rank*/)
{
    return false;
}

std::vector<int> CTableModel::RankTexts(const QStringList& texts)
{
    CTextRanker ranker;
    ranker.Start(texts);
    // A null clock lets the ranker run through all its phases in this one call, so the ranks are
    // complete when taken.
    ranker.Continue(nullptr);
    return ranker.TakeRanks();
}

Qt::ItemFlags CTableModel::flags(const QModelIndex& index) const
{
    // QAbstractTableModel sets ItemNeverHasChildren on its indexes; left in place, it would let a
    // tree view skip the children of derived tree models.
    return QAbstractTableModel::flags(index) & ~Qt::ItemNeverHasChildren;
}

QModelIndex CTableModel::sibling(int row, int column, const QModelIndex& index) const
{
    return index.isValid() ? this->index(row, column, index.parent()) : QModelIndex();
}
