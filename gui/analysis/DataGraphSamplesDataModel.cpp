/*
 * Gives a table view its columns and headers but no rows: two fixed columns, then one for each
 * series of the setup model. The series count and header texts are fetched from the window's setup
 * model on each call, so nothing is cached here. Both the column count and the header lookup rely
 * on the same offset of 2 and must change together.
 */
#include "gui/analysis/DataGraphSamplesDataModel.h"

#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"

CDataGraphSamplesDataModel::CDataGraphSamplesDataModel(CModelViewWindow* window) : CTableModel(window)
{
    setObjectName(QStringLiteral("DataGraphSamplesDataModel"));
}

CDataGraphWindow* CDataGraphSamplesDataModel::GetDataGraphWindow()
{
    // Null when the window is of another class; callers test for it.
    return qobject_cast<CDataGraphWindow*>(GetWindow());
}

QModelIndex CDataGraphSamplesDataModel::index(int /*row*/, int /*column*/,
                                              const QModelIndex& /*parent*/) const
{
    return QModelIndex();
}

QModelIndex CDataGraphSamplesDataModel::parent(const QModelIndex& /*child*/) const
{
    return QModelIndex();
}

int CDataGraphSamplesDataModel::rowCount(const QModelIndex& /*parent*/) const
{
    return 0;
}

int CDataGraphSamplesDataModel::columnCount(const QModelIndex& /*parent*/) const
{
    // The getter is not const, hence the cast; nothing is modified through it.
    CDataGraphWindow* window = const_cast<CDataGraphSamplesDataModel*>(this)->GetDataGraphWindow();
    // With 3 series this gives 5 columns, sections 0 to 4; without a setup model the two fixed
    // ones remain.
    return window && window->setupModel ? window->setupModel->GetSeriesCount() + 2 : 2;
}

QVariant CDataGraphSamplesDataModel::data(const QModelIndex& index, int role) const
{
    CModelViewWindow* window = const_cast<CDataGraphSamplesDataModel*>(this)->GetWindow();
    if (!index.isValid() || !window) return QVariant();
    if (role == Qt::SizeHintRole) return window->GetItemSizeHint(index);
    return QVariant();
}

QVariant CDataGraphSamplesDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0) return QVariant();
    CDataGraphWindow* window = const_cast<CDataGraphSamplesDataModel*>(this)->GetDataGraphWindow();
    switch (role) {
    case Qt::DisplayRole:
        if (section == 0) return QStringLiteral("Index");
        if (section == 1) return QStringLiteral("Time");
        if (!window || !window->setupModel) return QVariant();
        // Section 2 maps to series 0, section 4 to series 2.
        return QStringLiteral(" ") + window->setupModel->GetExpression(section - 2).GetText();
    case Qt::SizeHintRole: {
        if (!window) return QVariant();
        QSize size = window->GetHeaderSizeHint(section);
        // Only series columns are widened; the fixed two keep the window's hint.
        if (section >= 2) size.rwidth() += 8;
        return size;
    }
    case Qt::InitialSortOrderRole:
        return int(Qt::AscendingOrder);
    default:
        return QVariant();
    }
}
