#include "gui/framework/SortFilter.h"

CSortFilter::CSortFilter(QAbstractItemModel* source) : QSortFilterProxyModel(source)
{
    setSourceModel(source);
}
