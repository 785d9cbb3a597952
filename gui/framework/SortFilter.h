#pragma once

#include <QSortFilterProxyModel>

class CTableModel;

// The sort proxy between a model-view window's model and its view. It is owned by the model it
// sorts and filters nothing. Its order keeps the input row last in both directions, compares
// value columns as numbers and other columns as texts, and follows the models of the symbol,
// functions, source files, code profile and call graph windows where their rows keep an order
// of their own. Rows move only when the sort is applied again, not on every change of data.
// GUI thread only.
class CSortFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CSortFilter(QAbstractItemModel* source);
    ~CSortFilter() override;

    // The parts of the order, for indexes of the source model.
    bool LessThanText(const QModelIndex& left, const QModelIndex& right) const;
    bool LessThanNumber(const QModelIndex& left, const QModelIndex& right) const;
    // Whether the model ranks both indexes (GetSortRank); *less then says their order.
    bool CompareRanks(const QModelIndex& left, const QModelIndex& right, bool* less) const;
    // 1 a value column, 2 a name column (also when nothing says otherwise), 0 a plain text column.
    int GetColumnKind(const QModelIndex& index) const;
    bool IsInputRow(const QModelIndex& index) const;

    void setSourceModel(QAbstractItemModel* source) override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    // False when the source is a table model without an input row: no row needs to be asked.
    bool MayHaveInputRow() const;
    // True when the left row goes first: it is flagged and the right one is not, in both
    // directions (Qt swaps the arguments for a descending sort).
    bool FlaggedFirst(bool leftFlag, bool rightFlag) const;
    // The rows in the order the model gives them, in both directions.
    bool InModelOrder(int left, int right) const;
    // The source as a table model, null for another model; looked up once per source, as the
    // sort asks on every comparison.
    CTableModel* Table() const;
    // Table() for an index of the source model, without asking Qt for the source.
    CTableModel* TableOf(const QModelIndex& index) const;

    // Which of the models above the source is, from its object name: the sort asks on every
    // comparison, a name compared each time costs more than the rest of it.
    enum class EModel
    {
        Other,
        Symbols,
        Functions,
        SrcFiles,
        CodeProfile,
        CallGraph,
    };
    void UpdateModelKind();

    QAbstractItemModel* m_tableSource = nullptr;
    CTableModel* m_table = nullptr;
    EModel m_model = EModel::Other;
    QMetaObject::Connection m_nameWatch;
};
