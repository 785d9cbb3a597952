#pragma once

#include "app/AddrRange.h"
#include "expr/Expression.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/framework/TableModel.h"

#include <QList>

#include <memory>

class CDataGraphWindow;

// The Setup table of the data graph: one row per sampled expression. It owns the expressions, their
// series and what the sampling keeps per window: the merged address ranges, the largest gap between
// two records and the time origin that relative times count from. GUI thread only.
class CDataGraphSetupDataModel : public CTableModel
{
    Q_OBJECT

public:
    static constexpr int kColumnCount = 9;

    explicit CDataGraphSetupDataModel(CModelViewWindow* window);
    ~CDataGraphSetupDataModel() override;

    // Appends one row at the end of the expression rows, announced as inserted rows.
    void AppendRow(const CExpression& expression, std::unique_ptr<CDataGraphSeries> item);
    // Removes one expression row with its series, in one model reset; false for a row out of range.
    bool RemoveRow(int row);

    int GetSeriesCount() const { return int(series.size()); }
    // The row's series; a placeholder whose valid flag is false for a row out of range.
    CDataGraphSeries& GetSeries(int row);
    // The row's expression; an empty one for a row out of range.
    const CExpression& GetExpression(int row) const;
    QAddrRanges GetAddressRanges() const { return mergedRanges; }
    // The sampling start; the sampling side fills it in.
    virtual bool StartSampling();

    CDataGraphWindow* GetDataGraphWindow();

    using QObject::parent;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Empties the expressions, the series and the ranges; start time and time origin become 0.
    void ResetModel() override;
    // Forgets the sampled data: gap, start time and time origin 0, every series reset.
    virtual void ResetData();

    QList<CDataGraphSeries*> series;
    QList<CExpression> expressions;
    QAddrRanges mergedRanges;
    U64 largestGap = 0;
    U64 gapTime = 0;
    I64 startTime = 0;
    U64 timeOrigin = 0;

private:
    void DeleteSeries();
    bool HasAddRow() const;
};
