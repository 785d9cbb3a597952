/*
 * Filters and sorts the device table while keeping its filter row visible and on top: an edit in
 * that row is stored in the source model, then the device rows are matched again.
 */
#include "gui/dialogs/DeviceDataProxyModel.h"

#include "gui/dialogs/DeviceDataModel.h"

// Ignores case: "*kb", "512*" and "12 k" each accept "512 KB", by its end, its start and its
// middle.
bool MatchWildcard(const QString& value, const QString& filter)
{
    if (filter.startsWith(QLatin1Char('*'))) return value.endsWith(filter.mid(1), Qt::CaseInsensitive);
    if (filter.endsWith(QLatin1Char('*'))) return value.startsWith(filter.chopped(1), Qt::CaseInsensitive);
    return value.contains(filter, Qt::CaseInsensitive);
}

CDeviceDataProxyModel::CDeviceDataProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void CDeviceDataProxyModel::setSourceModel(QAbstractItemModel* model)
{
    // Set before the base call, during which views may already ask for rows and so reach
    // filterAcceptsRow.
    m_model = qobject_cast<CDeviceDataModel*>(model);
    QSortFilterProxyModel::setSourceModel(model);
}

bool CDeviceDataProxyModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!m_model || mapToSource(index).row() != 0) return false;
    if (role != Qt::EditRole && role != Qt::DisplayRole) return false;
    SetFilterText(index.column(), value.toString());
    return true;
}

void CDeviceDataProxyModel::sort(int column, Qt::SortOrder order)
{
    // Stored first because the base sort calls lessThan, which reads it.
    m_order = order;
    QSortFilterProxyModel::sort(column, order);
}

void CDeviceDataProxyModel::SetFilterText(int column, const QString& text)
{
    if (!m_model || m_model->GetFilterText(column) == text) return;
    // Must precede invalidateFilter, since filterAcceptsRow reads the texts back from the model.
    m_model->StoreFilterText(column, text);
    invalidateFilter();
}

bool CDeviceDataProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (sourceRow == 0 || !m_model) return true;
    const int device = m_model->GetDevice(sourceRow);
    for (int column = 0; column < CDeviceDataModel::NUM_COLUMNS; ++column) {
        const QString filter = m_model->GetFilterText(column);
        if (filter == QLatin1String("*")) continue;
        if (!MatchWildcard(m_model->GetFilterValue(device, column), filter)) return false;
    }
    return true;
}

bool CDeviceDataProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // A descending sort calls lessThan with the operands swapped, so the answer for the filter row
    // turns with the order and it stays first both ways.
    if (left.row() == 0) return m_order == Qt::AscendingOrder;
    if (right.row() == 0) return m_order == Qt::DescendingOrder;
    return QSortFilterProxyModel::lessThan(left, right);
}
