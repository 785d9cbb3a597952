#pragma once

#include "gui/framework/TableModel.h"
#include "gui/runcontrol/Breakpoint.h"
#include "gui/runcontrol/BreakpointItem.h"

#include <QHash>
#include <QList>

// The model of the Breakpoints window: a two-level tree of rows (source-location rows with their
// derived-address rows, and address rows) in eight columns, and the properties stored per code
// address. The window builds the rows; the model presents them, turns a click on a check box
// into the command that enables or disables the row, and answers lookups by location text and
// address. It reads the device only for the live entry of one address. GUI thread only.
class CBreakpointsDataModel : public CTableModel
{
    Q_OBJECT

public:
    typedef QList<CBreakpointItem::Ptr> Rows;

    enum Columns
    {
        COL_CHECK = 0,
        COL_LOCATION,
        COL_PERMITTED_IMPL,
        COL_ACTUAL_IMPL,
        COL_CONTEXT,
        COL_TASK_FILTER,
        COL_SKIP_COUNT,
        COL_CONDITION,
        COL_COUNT
    };
    // The row's sequence number in column 0.
    static constexpr int kSequenceRole = Qt::UserRole + 1;

    explicit CBreakpointsDataModel(CModelViewWindow* window);

    // The row of a location text: a hexadecimal address finds an address row, else a child row
    // with that address; a numeric source location finds the source row of that line (the column
    // does not matter). Null when there is none.
    virtual CBreakpointItem* FindItem(const QString& location);
    // Whether a source-location row has a child row with exactly this address.
    bool HasDerivedBP(I64 address) const;
    // The stored properties of the address (a default record without them) with the address,
    // type, state and hit count of the device's live entry.
    CBreakpoint GetBreakpoint(U32 address) const;
    // Drops the stored properties of every address that no row holds.
    void PruneBreakpoints();
    // Sets every child row's parent to its top-level row.
    static void LinkParents(const Rows& rows);
    // Installs a new row list; the window calls it between beginResetModel and endResetModel.
    void SetRows(const Rows& rows) { m_rows = rows; }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }

    const Rows& GetRows() const { return m_rows; }
    // The row of an index; null for the root and for an index of no row.
    static CBreakpointItem* ItemOf(const QModelIndex& index);

    // The properties stored per code address.
    QHash<U32, CBreakpoint> properties;

    void ResetModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool removeRows(int first, int count, const QModelIndex& parent = QModelIndex()) override;

private:
    CModelViewWindow* m_window;
    Rows m_rows;
};
