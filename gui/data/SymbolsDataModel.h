#pragma once

#include "elf/ELF.h"
#include "expr/Symbol.h"
#include "gui/framework/TableModel.h"

#include <QHash>
#include <QList>

#include <memory>
#include <unordered_map>

class CSymbolsWindow;

// The tree behind the symbols windows: one top-level row per CSymbol item, child rows for members,
// elements and the target of pointers, built the first time their parent is opened. Values are
// asked of the target data cache while rows are painted and come back to the window; edits of the
// Value column go to the target as write jobs. The model owns its items; an index's internal
// pointer is its item. GUI thread only.
class CSymbolsDataModel : public CTableModel
{
    Q_OBJECT

public:
    enum COLUMNS
    {
        COL_NAME = 0,
        COL_VALUE,
        COL_LOCATION,
        COL_SIZE,
        COL_REFRESH,
        COL_TYPE,
        COL_ACCESS,
        COL_NAMESPACE,
        COL_COUNT
    };
    // Value and string reads stop at this many bytes.
    static constexpr U32 kMaxTextBytes = 32;

    explicit CSymbolsDataModel(CSymbolsWindow* window);
    ~CSymbolsDataModel() override;

    void AddSymbol(const CSymbol& symbol);
    void AddSymbols(const QSymbolList& symbols);
    // Overwrites the rows whose name or location differ from the list's item at the same row;
    // true when any changed.
    bool SetSymbols(const QSymbolList& symbols);
    void RemoveSymbol(const QModelIndex& index);
    void ResetModel() override;

    CSymbol* FindSymbolById(U64 id);
    // "name", "name.member", "name->member", "name[2][3]": items already built only.
    CSymbol* FindSymbolByPath(const QString& path);
    // The pointer and reference ancestors of the index, nearest first.
    QList<QModelIndex> GetPointerAncestors(const QModelIndex& index);
    // Asks again for the values of an open item's children that are due.
    void RefreshChildren(const QModelIndex& index);
    // Asks for the item's value; true when it was at hand at once.
    bool UpdateItem(const QModelIndex& index) override;

    // The item of an index; null for the edit row and for children not built yet.
    CSymbol* GetSymbol(const QModelIndex& index) const;
    const QList<CSymbol*>& GetItems() const { return m_items; }
    const ELF_SYM_LOC& GetLastWrittenLoc() const { return m_lastWrittenLoc; }
    // Every top-level index of the item that is a top-level row, else invalid.
    QModelIndex IndexOfTopLevel(const CSymbol* item, int column) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool IsEditRowIndex(const QModelIndex& index) const;
    // A top-level row's name in a window whose name column is editable (the watched texts).
    bool IsEditableName(const QModelIndex& index) const;
    QString DisplayText(const QModelIndex& index, const CSymbol& symbol) const;
    QVariant Decoration(const QModelIndex& index, const CSymbol* symbol) const;
    QVariant SortKey(int column, const CSymbol& symbol) const;
    // Appends without notification; false for an empty item or one listed already.
    bool Append(const CSymbol& symbol);
    void RebuildRows();
    // The stand-in item of a child row whose parent was never opened: an empty item that knows
    // its parent, so the row still has one.
    CSymbol* PendingChild(const CSymbol* parent) const;
    void ForgetPending();
    bool WriteValue(const QModelIndex& index, const QString& text);

    CSymbolsWindow* m_window;
    QList<CSymbol*> m_items;
    QHash<const CSymbol*, int> m_rows;
    QHash<U32, ELF_SYM_LOC> m_locationsByName;
    QHash<U32, CSymbol*> m_pathCache;
    ELF_SYM_LOC m_lastWrittenLoc{};
    mutable std::unordered_map<const CSymbol*, std::unique_ptr<CSymbol>> m_pending;
    mutable QHash<const CSymbol*, const CSymbol*> m_pendingParents;
};
