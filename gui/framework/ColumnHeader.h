#pragma once

#include "gui/framework/ModelViewWindow.h"

#include <QVariant>

// The horizontal header of the table windows: the title, the window's header size and an
// ascending first sort for every column.
inline QVariant ColumnHeaderData(CModelViewWindow* window, const char* const* titles, int count, int section,
                                 Qt::Orientation orientation, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= count) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromLatin1(titles[section]);
    case Qt::SizeHintRole:
        return window ? QVariant(window->GetHeaderSizeHint(section)) : QVariant();
    case Qt::InitialSortOrderRole:
        return int(Qt::AscendingOrder);
    default:
        return QVariant();
    }
}
