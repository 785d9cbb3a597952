#pragma once

#include "app/Watchpoint.h"
#include "gui/framework/TableModel.h"

// The table behind the Data Breakpoints window: a copy of the device's data-breakpoint table, one
// row per record. The On box never changes a record here: it runs the enable or disable command,
// and the row changes when the window refreshes after the device job. GUI thread only.
class CWatchpointsDataModel : public CTableModel
{
    Q_OBJECT

public:
    enum COLUMNS
    {
        COL_ADDRESS = 0,
        COL_ADDR_MASK,
        COL_SYMBOL,
        COL_ON,
        COL_ACCESS_TYPE,
        COL_ACCESS_SIZE,
        COL_MATCH_VALUE,
        COL_VALUE_MASK,
        COL_COUNT
    };

    explicit CWatchpointsDataModel(CModelViewWindow* window);

    void SetWatchpoints(const QWatchpoints& watchpoints);
    QWatchpoints GetWatchpoints() const { return m_watchpoints; }
    // The row's record; the default record (state BP_STATE_UNKNOWN) for an index of no row.
    const CWatchpoint& GetWatchpoint(const QModelIndex& index) const;

    void ResetModel() override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool removeRows(int first, int count, const QModelIndex& parent = QModelIndex()) override;

private:
    QString GetText(const CWatchpoint& wp, int column) const;

    QWatchpoints m_watchpoints;
};
