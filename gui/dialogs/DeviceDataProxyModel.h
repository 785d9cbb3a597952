#pragma once

#include <QSortFilterProxyModel>

class CDeviceDataModel;

// Whether the value passes the filter: "*abc" keeps values ending in abc, "abc*" values beginning
// with it, any other filter values containing it (a star elsewhere is an ordinary character).
// Letter case never matters.
bool MatchWildcard(const QString& value, const QString& filter);

// Filters the device rows by the wildcard texts of the filter row, one per column, and sorts them
// with the filter row kept on top in either order.
class CDeviceDataProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CDeviceDataProxyModel(QObject* parent = nullptr);

    // The source model must be a CDeviceDataModel.
    void setSourceModel(QAbstractItemModel* model) override;
    // An edit of the filter row sets that column's filter; other rows take no data.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Stores the column's filter text and filters again when it changed.
    void SetFilterText(int column, const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    CDeviceDataModel* m_model = nullptr;
    Qt::SortOrder m_order = Qt::AscendingOrder;
};
