#pragma once

#include "app/Types.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <vector>

class CModelViewWindow;

// The base of the data models behind the table and tree windows. It ties the model to the
// window that shows it (its Qt parent): a refresh asked for while the window cannot be seen waits
// until the window shows again, a changed item repaints its whole row, and a row's tool tip is
// built from the header and cell texts. Tree models override index, parent and hasChildren.
// GUI thread only.
class CTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit CTableModel(CModelViewWindow* window);

    virtual void ResetModel();
    virtual void Reload();
    // Resets at once unless the window is hidden and refreshes only what can be seen.
    virtual void Refresh();
    virtual bool HasInputRow();
    // Whether the index lies in the last top-level row.
    virtual bool IsInputRow(const QModelIndex& index);
    virtual int GetItemDepth(const QModelIndex& index);
    // Fills the shared tool tip with the row's header and cell texts and returns its text. An
    // empty title takes column 0's text, an empty column list the columns from 1 on.
    virtual QString GetToolTipText(const QModelIndex& index, QString title, QList<int> columns);
    virtual void SetUpdateInterval(int milliseconds);
    // Emits dataChanged; one item of a window's model widens to the item's whole row, two invalid
    // corners to the whole table.
    virtual void UpdateData(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    // Re-reads the item; true when it changed.
    virtual bool UpdateItem(const QModelIndex& index);
    virtual QModelIndex GetCurrentIndex();
    virtual bool IsCurrentRow(const QModelIndex& index);
    virtual CModelViewWindow* GetWindow();
    // For a row placed below another item of the same kind (a function's inlined instance): its
    // start address, and true. False for every other row; the sort orders such rows by address.
    virtual bool GetInlinedAddress(const QModelIndex& index, U32* address);
    // The row's place in the order of its column's display texts compared case-insensitively,
    // for a model that ranks its rows itself: equal texts have equal ranks. False where the model
    // keeps no rank for the index.
    virtual bool GetSortRank(const QModelIndex& index, int* rank);
    // Whether every row ranks alike in the column (GetSortRank gives all the same rank): a sort by
    // it keeps the model's order without comparing rows.
    virtual bool RanksAlike(int column);
    // Each text's place in the order of the texts compared case-insensitively, as GetSortRank
    // gives it.
    static std::vector<int> RankTexts(const QStringList& texts);

    // Qt marks every index of a table model as childless and finds siblings at the top level;
    // the derived tree models have children, and siblings stay under their parent.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;

    bool IsRefreshPending() const { return m_refreshPending; }

public slots:
    void OnVisibilityChanged(bool visible);

protected:
    // The model's reset, announced to the views.
    void ResetNow();
    // Row removal notifications for removeRows; silent while ResetModel empties the model, whose
    // reset already tells the views.
    void BeginRemoveRows(const QModelIndex& parent, int first, int last);
    void EndRemoveRows();

private:
    CModelViewWindow* m_window;
    bool m_refreshPending = false;
    bool m_resetting = false;
};

// Whether two indexes name the same row under the same parent.
bool IsSameRow(const QModelIndex& a, const QModelIndex& b);
