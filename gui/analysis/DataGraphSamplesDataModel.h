#pragma once

#include "gui/framework/TableModel.h"

class CDataGraphWindow;

// The header of the Samples list: "Index", "Time" and one column per expression. It has no rows;
// the window paints the list from the sample ring.
class CDataGraphSamplesDataModel : public CTableModel
{
    Q_OBJECT

public:
    explicit CDataGraphSamplesDataModel(CModelViewWindow* window);

    CDataGraphWindow* GetDataGraphWindow();

    using QObject::parent;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};
