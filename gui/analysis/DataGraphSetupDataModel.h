#pragma once

#include "app/AddrRange.h"
#include "device/HSSBuffer.h"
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
    // The probe takes this many merged memory ranges at most.
    static constexpr int kMaxRanges = 256;
    // Records converted by one pump at most, so that a backlog is worked off over several ticks.
    static constexpr U64 kMaxPumpRecords = 2000;
    // The kind of a row without a result.
    static constexpr I32 kDefaultKind = 3;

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
    // The read ranges of every expression in row order, merged where they touch or overlap.
    QAddrRanges BuildAddressRanges() const;

    // Adds the texts in one model reset, then restarts the owner window's sampling from empty data.
    void AddExpressions(const QStringList& texts);
    // Evaluates the text once and appends it when it gives a base type of up to 8 bytes with a data
    // location; else prints why on the console. 0 added, -1 refused.
    int AddExpression(const QString& text);
    // Schedules the start of the sampling of the merged ranges; false when there is nothing to
    // sample or no target.
    virtual bool StartSampling();
    // Converts up to kMaxPumpRecords unread records of the owner's ring into the series and takes
    // them from the ring; the number of points added.
    int PumpSamples();
    // The value of the row's expression in record index of the ring.
    double GetRecordValue(const CHSSBuffer& ring, U64 index, int row);
    // Where the row's value sits in the value bytes of a record laid out for the items, when it is
    // a plain number at a fixed address that the record holds whole; else offset -1 and the
    // expression evaluator works it out.
    struct RECORD_FIELD
    {
        I32 offset = -1;
        U32 size = 0;
        char kind = 0; // 'f' floating point, 's' signed, 'u' unsigned
    };
    RECORD_FIELD FindRecordField(const QAddrRanges& items, int row) const;

    // The symbol kind of the row's result; kDefaultKind out of range or without a result.
    I32 GetRowKind(I32 row) const;
    // The value as the row shows it; format 0xFFFFFFFF takes the row's own display format.
    QString FormatValue(I32 row, double value, U32 format);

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
    // Text typed into the add row runs Window.Add; the cell itself never changes.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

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
    // One id per row, given when it is added: the index's internal id, which the window keys the
    // row's display format by. They start above any add-row number.
    QList<quintptr> rowIds;
    quintptr nextRowId = kFirstRowId;
    static constexpr quintptr kFirstRowId = quintptr(1) << 32;

private:
    double RecordValue(const CHSSBuffer& ring, U64 index, const U8* values, int row,
                       const RECORD_FIELD& field);
    void DeleteSeries();
    bool HasAddRow() const;
};
