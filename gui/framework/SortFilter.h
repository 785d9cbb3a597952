#pragma once

#include <QSortFilterProxyModel>

// The sort proxy between a model-view window's model and its view. It is owned by the model it
// sorts; until it carries rules of its own it sorts as QSortFilterProxyModel does.
class CSortFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CSortFilter(QAbstractItemModel* source);
};
