#pragma once

#include "app/AddrRange.h"
#include "app/Types.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QString>

// One row of the code profile export tree: a module (source file or special row) or a function.
struct CCodeProfileExportItem
{
    enum Kind : U32
    {
        kKindModule = 17,
        kKindFunction = 46,
    };

    U32 checkState = 0; // 0 unchecked, 1 partially checked, 2 checked
    I32 parentRow = -1; // the module's row for a function
    U32 kind = kKindModule;
    U32 key = 0; // a module's key; a function carries the key of its module
    U64 handle = 0;
    CAddrRange range;
    QString name;
};

// The tree of the code profile export dialog: the program's source files sorted by name with
// their functions (and "[NoFunction]") beneath them, then "[NoSource]" and "[Unaccounted]".
// Functions are rows only in scope 1 (selected functions); in the other scopes the tree shows
// modules alone, and a module's check then changes nobody else. One column, checkable rows.
// GUI thread only.
class CCodeProfileExportDataModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    static constexpr U32 kNoSourceKey = 0xACCACCAB;
    static constexpr U32 kUnaccountedKey = 0xACCACCAC;

    explicit CCodeProfileExportDataModel(QObject* parent = nullptr);

    // Builds the tree from the loaded program, every check cleared.
    void Rebuild();
    // 0 whole application, 1 selected functions, 2 selected modules; resets the model.
    void SetScope(int scope);
    int GetScope() const { return m_scope; }

    void SelectAll();
    void UnselectAll();
    void SetCheckStateRecursive(const QModelIndex& index, U32 state);
    void UpdateParentCheckState(const QModelIndex& index);

    const QList<CCodeProfileExportItem>& GetModules() const { return m_modules; }
    // The functions of the module of that key; empty for an unknown key.
    const QList<CCodeProfileExportItem>& GetChildren(U32 key) const;
    int CountFunctions() const;
    int CountCheckedFunctions() const;
    int CountCheckedChildren(U32 key) const;
    int CountCheckedModules() const;
    // The item of an index; null for the root or an invalid index.
    const CCodeProfileExportItem* GetItem(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    CCodeProfileExportItem* MutableItem(const QModelIndex& index);
    void SetAll(U32 state);

    QList<CCodeProfileExportItem> m_modules;
    QHash<U32, QList<CCodeProfileExportItem>> m_children;
    int m_scope = 0;
};
