#pragma once

#include "app/XmlNode.h"
#include "gui/data/RegItem.h"
#include "gui/framework/TableModel.h"

#include <QHash>
#include <QIcon>
#include <QMap>
#include <QMultiHash>
#include <QPersistentModelIndex>
#include <QStringList>

#include <functional>

class CXmlDoc;

// The register window's model: the tree of CPU registers from the CPU register description files
// and of peripheral registers from the device description files, with the tables that find its
// items by kind, name and probe register index. The model owns the top-level items and through
// them the whole tree; the tables hold references only. GUI thread only.
class CRegistersDataModel : public CTableModel
{
    Q_OBJECT

public:
    // What one description file may create at most, deep copies included, and how many items the
    // searches of one file may visit: a small hostile file (arrays of arrays, many copies of a
    // large peripheral) would otherwise cost memory and time out of all proportion.
    static constexpr U64 MAX_ITEMS_PER_FILE = 1000000;
    static constexpr U64 MAX_SEARCH_VISITS_PER_FILE = 20000000;

    explicit CRegistersDataModel(CModelViewWindow* window);
    ~CRegistersDataModel() override;

    // The tree model: two columns, "Name" and "Value"; an index carries its RegItem.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    static RegItem* ItemOf(const QModelIndex& index);
    // The model's index of the item in that column; invalid for no item.
    QModelIndex IndexOfItem(const RegItem* item, int column = 0) const;

    void ResetModel() override;
    // Loads the description files: only the new ones when every loaded file is still listed,
    // otherwise the whole tree again.
    void AddSvdFile(const QStringList& files);
    // Destroys the tree and empties every table and cache.
    void ClearTree();
    // Empties the value caches and repaints every top-level row.
    void ResetValues();
    const QStringList& GetSvdFiles() const { return m_svdFiles; }

    // Whether that CPU register (device) description file, or any for an empty path, is loaded.
    virtual bool HasCpuSvdFile(const QString& path = QString());
    bool HasPeripheralSvdFile(const QString& path = QString());
    // The probe register index of a CPU register by name (an alias such as "sp" replaced by the
    // name it stands for, letter case ignored); -1 when there is none.
    virtual int FindItemByName(const QString& name);
    // The shortest name of the registers at that position of the current mode's register list;
    // "R" and the position when there is none.
    QString GetRegName(int position) const;
    // The coprocessor register the text names when a register of the tree has it; all words -1
    // otherwise.
    CCopReg FindCopReg(const QString& text) const;
    // A register's address: its peripheral's base address plus its offset; 0 for a CPU register.
    static U32 GetItemAddress(const RegItem* item);
    // Whether the register is read by probe index: its parent is no peripheral and it has no
    // coprocessor id.
    static bool IsCpuRegister(const RegItem* item);
    static bool IsCopRegister(const RegItem* item);
    static bool IsPeripheralRegister(const RegItem* item);
    // The probe register indexes of the registers of mode-dependent CPU groups follow the mode.
    void OnCPUModeChanged(int mode);

    // Cached values: the low 32 bits; valid set when there is one.
    I64 GetRegisterValue(const RegItem* reg, bool* valid) const;
    I64 GetFieldValue(const RegItem* field, bool* valid) const;
    // Values in: store (or, with remove, drop) and repaint the rows concerned.
    void SetRegValue(U32 index, I64 value, bool remove);
    void SetRegValues(U32 count, const U32* indexes, const I64* values, bool remove);
    void SetCopRegValue(const CCopReg& copReg, I64 value, bool remove);
    void SetMemValues(U32 address, U32 size, const U8* data, const U8* states);
    // Values asked for while painting.
    bool UpdateItem(const QModelIndex& index) override;
    void RequestItemValue(const QModelIndex& index);
    void RequestGroupValues(RegItem* group);
    void RequestRegisterValue(RegItem* reg);
    // Reads the peripheral and coprocessor registers written since the last call again: called
    // once a write has run, so the read sees the written value and is not dropped with the reads
    // a write discards.
    void ReadBackWrittenRegisters();
    // The values of a caller's frame from the call stack, shown in place of the core's.
    void ShowFrameRegisters(int frameIndex);
    // The CPU registers among the group's registers (those of its subgroups included), in order.
    static QList<RegItem*> CollectRegisters(const RegItem* group);
    QList<RegItem*> GetItemsOfRegIdxs(U32 count, const U32* indexes) const;
    static QList<RegItem*> GetCpuGroupsOf(const QList<RegItem*>& items);

    // The cached value under the probe register index; -1 when none.
    I64 GetCachedRegValue(U32 index) const { return m_regValues.value(index, -1); }

    // Edits: the value cell of the window's current row takes the text; the register it belongs
    // to is written through the target commands, so the write is echoed like a typed one.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // The edited number of the item's type, as a non-negative value; -1 when rejected.
    static I64 ParseEditValue(const RegItem* item, const QString& text);
    // Checks, merges and writes the register of the index: value is the field's (or the
    // register's) new content, current the register's content read.
    void WriteItemValue(const QModelIndex& index, U32 value, U32 mask, U32 lsb, U32 current);
    // Whether the register or field may take the value (old: its content read); a refused
    // change prints why.
    static bool CheckWriteConstraint(const RegItem* item, U32 value, U32 old);
    // The register value to write for a field value under the register's write rule.
    static U32 ComputeWriteValue(U32 value, U32 mask, U32 lsb, U32 current, U32 rule);
    static void WriteCpuRegister(const RegItem* reg, U32 value);
    static void WriteCopRegister(const RegItem* reg, U32 value);
    static void WritePeripheralRegister(const RegItem* reg, U32 value);

    // Row display.
    QString GetItemName(const QModelIndex& index) const;
    QIcon GetItemIcon(const QModelIndex& index) const;
    QString GetValueText(const QModelIndex& index, bool withFlags) const;
    QString GetFlagsText(const RegItem* reg) const;
    int GetFieldDisplayFormat() const { return m_fieldDisplayFormat; }
    void SetFieldDisplayFormat(int format) { m_fieldDisplayFormat = format; }

    // Tooltips.
    QString GetToolTip(const QModelIndex& index) const;
    QString GetRegisterToolTip(const RegItem* reg) const;
    QString GetFieldToolTip(const RegItem* field) const;
    QString GetPeripheralToolTip(const RegItem* peripheral) const;
    static QString GetToolTipHeading(const RegItem* item);
    static QString GetDisplayName(const RegItem* item);

    // Counts the register read requests made (each a call of the provider's ReadRegs).
    int GetRegsRequestCount() const { return m_regsRequests; }

    // The description readers. Each reads the file when its root element is its own (`device`,
    // `cpu`) and does nothing otherwise. CPU groups go to the end of the top-level list with
    // append set, else to its front in document order.
    void ParseDeviceSvd(const QString& path);
    void ParseCpuRegFile(const QString& path, bool append);
    // The device reader over a document already loaded, whole or in pieces; a document in pieces
    // that turns out not to be well-formed adds nothing.
    void ReadDeviceSvd(CXmlDoc& doc, const QString& path);

    // Lookups and placements of the tree.
    QList<RegItem*> GetItemsOfKind(U32 kind) const;
    // The latest item entered under RI_PERIPHERAL / RI_PERIPHERAL_GROUP with exactly that name.
    RegItem* FindPeripheral(const QString& name) const;
    RegItem* FindPeripheralGroup(const QString& name) const;
    // The first item of that name among the item's children, then in each child's subtree.
    RegItem* FindItemInTree(RegItem* item, const QString& name);
    // Files the register under the container (in the subgroup its groupName names, made when
    // missing), in the register table and, for a CPU register, in the index table.
    void AddRegister(RegItem* reg, RegItem* container);
    // Places the peripheral in the peripheral group of its groupName, made when missing.
    void AddPeripheralToGroup(RegPeripheral* peripheral);
    // The root's children: named groups of two or more peripherals, then the other peripherals,
    // each list in name order.
    void ArrangePeripherals();
    // Parents and rows of everything below the item, from its children lists.
    static void SetParents(RegItem* item);

    const QList<RegItem*>& GetTopLevelItems() const { return m_topLevelItems; }
    QList<RegItem*> GetItemsOfRegIdx(U32 index) const { return m_regIndexItems.values(index); }

private:
    // The limits of the file being read.
    struct ReadBudget
    {
        U64 items = MAX_ITEMS_PER_FILE;
        U64 visits = MAX_SEARCH_VISITS_PER_FILE;
        bool exhausted = false;
        // Takes count items when they fit; otherwise marks the budget spent.
        bool Take(U64 count);
    };

    // The file read once for both readers; each reader acts on a root element of its own.
    static void LoadDescription(CXmlDoc* doc, const QString& path);
    // The first pass over a device file: every peripheral without derivedFrom read, in document
    // order, into read, not yet entered anywhere; for a document in pieces, the pieces holding a
    // derived one noted. False when a piece is not well-formed.
    bool ReadPlainPeripherals(CXmlDoc& doc, QList<RegPeripheral*>* read, QList<int>* derivedPieces);
    void ReadCpuRegFile(const CXmlDoc& doc, const QString& path, bool append);
    void ParseContainer(RegItem* item, CXmlNode node);
    void ParsePeripheral(RegPeripheral* peripheral, CXmlNode node);
    void ParseRegisters(RegItem* item, CXmlNode node);
    void ParseRegister(RegRegister* reg, CXmlNode node);
    void ReadFields(RegRegister* reg, CXmlNode node);
    // Element copies of an array item, at most the limit; false when the item is no array.
    bool ExpandDim(RegItem* item, CXmlNode node, U32 limit, QList<RegItem*>* elements);
    void StartFile() { m_budget = ReadBudget(); }
    // Enters the file as loaded (kind 1 device, 0 CPU description); warns when it was cut short.
    void EndFile(const QString& path, int kind);
    // Takes an item out of use. Items that the tables may name are kept until the tree is
    // cleared, so no table entry ever points at a destroyed item.
    void DropItem(RegItem* item);
    void DropChildren(RegItem* item);
    void SortItemsByName(QList<RegItem*>& items);
    void SetTopLevelRows();
    // Marks the shown register rows that the test picks as updated and repaints them.
    void RepaintShownRegisters(const std::function<bool(const RegItem*)>& concerned);

    QHash<U32, QMultiHash<QString, RegItem*>> m_itemsByKind;
    QList<RegItem*> m_topLevelItems;
    QMultiHash<U32, RegItem*> m_regIndexItems;
    QStringList m_svdFiles;
    QHash<QString, int> m_loadedFiles; // lower-cased path -> 1 device file, 0 CPU file
    QMap<QString, QString> m_regAliases;
    QList<RegItem*> m_droppedItems;
    ReadBudget m_budget;
    // While set, AddRegister notes registers here instead of entering them in the register table.
    QList<RegItem*>* m_pendingRegisters = nullptr;
    QHash<U32, QByteArray> m_memValues;
    QList<QPersistentModelIndex> m_writtenRegisters;
    QHash<U32, QByteArray> m_memStates;
    QHash<U32, I64> m_regValues;
    QHash<U32, I64> m_copRegValues;
    int m_fieldDisplayFormat = 2;
    int m_regsRequests = 0;
};
