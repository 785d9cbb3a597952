/*
 * Keeps the register tree that the views walk, and beside it the tables that find items by kind,
 * name and probe index. AddSvdFile hands a file to both description readers between
 * beginResetModel and endResetModel. AddRegister, AddPeripheralToGroup and ArrangePeripherals
 * build the tree through children lists only, so SetParents and SetTopLevelRows must run before
 * index() and parent() can be relied on. The tables hold plain pointers, which is why an item
 * taken out of the tree goes through DropItem and may live on until ClearTree.
 */
#include "gui/data/RegistersDataModel.h"

#include "app/XmlDoc.h"
#include "files/TvFile.h"

#include <QDebug>
#include <QSet>

CRegistersDataModel::CRegistersDataModel(CModelViewWindow* window) : CTableModel(window)
{
    setObjectName(QStringLiteral("RegistersDataModel"));
    m_regAliases.insert(QStringLiteral("SP"), QStringLiteral("R13"));
    m_regAliases.insert(QStringLiteral("LR"), QStringLiteral("R14"));
    m_regAliases.insert(QStringLiteral("PC"), QStringLiteral("R15"));
}

CRegistersDataModel::~CRegistersDataModel()
{
    // The tree goes with its model: nothing else owns it.
    ClearTree();
}

// Reads back the pointer that index() and parent() stored with createIndex; a default-constructed
// index yields null.
RegItem* CRegistersDataModel::ItemOf(const QModelIndex& index)
{
    return static_cast<RegItem*>(index.internalPointer());
}

QModelIndex CRegistersDataModel::index(int row, int column, const QModelIndex& parent) const
{
    // The upper bound of the row is checked further down, once the list it applies to is known.
    if (row < 0 || column < 0 || column >= columnCount()) return QModelIndex();
    const QList<RegItem*>* items = &m_topLevelItems;
    if (parent.isValid()) {
        // Children hang below the first column only, as the views expect.
        if (parent.column() != 0) return QModelIndex();
        const RegItem* item = ItemOf(parent);
        if (!item) return QModelIndex();
        items = &item->children;
    }
    if (row >= items->size()) return QModelIndex();
    return createIndex(row, column, items->at(row));
}

// Uses the row kept in the parent item instead of searching for it, so a row left stale after a
// change to a children list would lead the view to the wrong place. The column is 0 because
// index() hangs children below that column only.
QModelIndex CRegistersDataModel::parent(const QModelIndex& index) const
{
    const RegItem* item = index.isValid() ? ItemOf(index) : nullptr;
    if (!item || !item->parent) return QModelIndex();
    return createIndex(int(item->parent->row), 0, item->parent);
}

int CRegistersDataModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return int(m_topLevelItems.size());
    if (parent.column() != 0) return 0;
    const RegItem* item = ItemOf(parent);
    return item ? int(item->children.size()) : 0;
}

int CRegistersDataModel::columnCount(const QModelIndex& /*parent*/) const
{
    return 2;
}

bool CRegistersDataModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

// ClearTree also forgets the file list, so a following AddSvdFile finds nothing loaded and reads
// the files it is given from scratch.
void CRegistersDataModel::ResetModel()
{
    beginResetModel();
    ClearTree();
    endResetModel();
}

void CRegistersDataModel::AddSvdFile(const QStringList& files)
{
    beginResetModel();
    const QSet<QString> loaded(m_svdFiles.begin(), m_svdFiles.end());
    const QSet<QString> wanted(files.begin(), files.end());
    // With a and b loaded, the list a, b, c reads c alone, while the list a, c lacks b and
    // rebuilds the whole tree.
    if (wanted.contains(loaded)) {
        for (const QString& file : files) {
            if (m_svdFiles.contains(file)) continue;
            qDebug().noquote() << "Adding " + TvFile::GetFileName(file) + " to register window";
            CXmlDoc doc;
            LoadDescription(&doc, file);
            ReadDeviceSvd(doc, file);
            // Without append the new file's CPU groups go in front of those already there; the
            // rebuild below appends, which keeps the groups in the order of the list.
            ReadCpuRegFile(doc, file, false);
        }
    } else {
        ClearTree();
        for (const QString& file : files) {
            CXmlDoc doc;
            LoadDescription(&doc, file);
            ReadDeviceSvd(doc, file);
            ReadCpuRegFile(doc, file, true);
        }
    }
    m_svdFiles = files;
    endResetModel();
}

void CRegistersDataModel::ClearTree()
{
    // The lists are copied and the tables emptied before the first delete, so no lookup can reach
    // an item that is being destroyed. An item must not stand in both lists, or it would be
    // deleted twice.
    const QList<RegItem*> items = m_topLevelItems;
    const QList<RegItem*> dropped = m_droppedItems;
    m_topLevelItems.clear();
    m_droppedItems.clear();
    m_itemsByKind.clear();
    m_svdFiles.clear();
    m_loadedFiles.clear();
    m_regIndexItems.clear();
    qDeleteAll(items);
    qDeleteAll(dropped);
    // Runs last: with no top-level rows left to repaint, it only has the value caches to empty.
    ResetValues();
}

bool CRegistersDataModel::HasCpuSvdFile(const QString& path)
{
    if (path.isEmpty())
        return std::find(m_loadedFiles.begin(), m_loadedFiles.end(), 0) != m_loadedFiles.end();
    // The fallback has to be -1: a missing key would otherwise give 0, the mark of a CPU file.
    return m_loadedFiles.value(path.toLower(), -1) == 0;
}

bool CRegistersDataModel::HasPeripheralSvdFile(const QString& path)
{
    if (path.isEmpty())
        return std::find(m_loadedFiles.begin(), m_loadedFiles.end(), 1) != m_loadedFiles.end();
    return m_loadedFiles.value(path.toLower(), -1) == 1;
}

// The items come in the hash's order, not in tree order; an unknown kind gives an empty list and
// adds no entry.
QList<RegItem*> CRegistersDataModel::GetItemsOfKind(U32 kind) const
{
    return m_itemsByKind.value(kind).values();
}

RegItem* CRegistersDataModel::FindPeripheral(const QString& name) const
{
    return m_itemsByKind.value(RI_PERIPHERAL).value(name);
}

RegItem* CRegistersDataModel::FindPeripheralGroup(const QString& name) const
{
    return m_itemsByKind.value(RI_PERIPHERAL_GROUP).value(name);
}

// Charges a whole children list before looking at it: with 5 visits left, an item with 8 children
// ends the search. From then on searches under this budget return null, so null means either no
// match or no visits left. Comparing before subtracting keeps the unsigned counter from wrapping.
RegItem* CRegistersDataModel::FindItemInTree(RegItem* item, const QString& name)
{
    if (m_budget.exhausted || m_budget.visits < U64(item->children.size())) {
        m_budget.exhausted = true;
        return nullptr;
    }
    m_budget.visits -= U64(item->children.size());
    for (RegItem* child : item->children) {
        if (child->name == name) return child;
    }
    // A second pass, so that a direct child wins over a deeper item of the same name.
    for (RegItem* child : item->children) {
        if (RegItem* found = FindItemInTree(child, name)) return found;
    }
    return nullptr;
}

void CRegistersDataModel::AddRegister(RegItem* reg, RegItem* container)
{
    auto* r = static_cast<RegRegister*>(reg);
    RegItem* target = container;
    if (!r->groupName.isEmpty()) {
        target = FindItemInTree(container, r->groupName);
        if (!target) {
            target = new RegGroup(RI_SUBGROUP, r->groupName);
            container->children.append(target);
        }
    }
    if (m_pendingRegisters)
        m_pendingRegisters->append(r);
    else
        m_itemsByKind[RI_REGISTER].insert(r->name, r);
    // Only registers of a CPU group are read by probe index: a subgroup below a peripheral holds
    // memory-mapped registers.
    const bool cpuTarget = target->kind == RI_CPU_GROUP || target->kind == RI_SUBGROUP;
    // The container is tested as well as the target, because a subgroup has the same kind below a
    // peripheral. Several registers may share one index; the pair test only keeps the same
    // register from being entered twice.
    if (cpuTarget && container->kind == RI_CPU_GROUP && r->copReg.CpNum == 0 &&
        !m_regIndexItems.contains(r->index, r))
        m_regIndexItems.insert(r->index, r);
    target->children.append(r);
}

void CRegistersDataModel::AddPeripheralToGroup(RegPeripheral* peripheral)
{
    const QList<RegItem*> roots = GetItemsOfKind(RI_ROOT);
    if (roots.isEmpty()) return;
    // Peripherals with an empty groupName gather in a nameless group here, which
    // ArrangePeripherals later dissolves.
    if (RegItem* group = FindPeripheralGroup(peripheral->groupName)) {
        group->children.append(peripheral);
        return;
    }
    auto* group = new RegGroup(RI_PERIPHERAL_GROUP, peripheral->groupName);
    m_itemsByKind[RI_PERIPHERAL_GROUP].replace(group->name, group);
    group->children.append(peripheral);
    roots.first()->children.append(group);
}

void CRegistersDataModel::ArrangePeripherals()
{
    const QList<RegItem*> roots = GetItemsOfKind(RI_ROOT);
    if (roots.isEmpty()) return;
    RegItem* root = roots.first();
    QList<RegItem*> groups, peripherals;
    // The root's list is emptied before the loop and rebuilt at the end, so a dropped item cannot
    // remain in it.
    for (RegItem* item : std::exchange(root->children, {})) {
        if (item->kind == RI_PERIPHERAL && !item->name.isEmpty()) {
            peripherals.append(item);
        } else if (item->kind == RI_PERIPHERAL_GROUP &&
                   (item->children.size() == 1 || item->name.isEmpty())) {
            // Without this, FindPeripheralGroup could still return the dissolved group, and
            // peripherals added to it would not show in the tree.
            m_itemsByKind[RI_PERIPHERAL_GROUP].remove(item->name, item);
            // The children are moved out first: the group would otherwise still own them and
            // destroy them along with itself.
            peripherals.append(std::exchange(item->children, {}));
            DropItem(item);
        } else if (item->kind == RI_PERIPHERAL_GROUP) {
            groups.append(item);
        } else {
            DropItem(item);
        }
    }
    SortItemsByName(groups);
    SortItemsByName(peripherals);
    root->children = groups + peripherals;
}

void CRegistersDataModel::SortItemsByName(QList<RegItem*>& items)
{
    // The sort has to be stable: of equal names the later-added item then stays behind the earlier
    // one and is the one kept. Names compare character by character, so TIM10 comes before TIM2.
    std::stable_sort(items.begin(), items.end(),
                     [](const RegItem* a, const RegItem* b) { return a->name < b->name; });
    QList<RegItem*> kept;
    for (qsizetype i = 0; i < items.size(); i++) {
        RegItem* item = items[i];
        // Of equal names the last one stays.
        if (item->name.isEmpty() || (i + 1 < items.size() && items[i + 1]->name == item->name))
            DropItem(item);
        else
            kept.append(item);
    }
    items = kept;
}

void CRegistersDataModel::SetParents(RegItem* item)
{
    for (qsizetype i = 0; i < item->children.size(); i++) {
        RegItem* child = item->children[i];
        child->parent = item;
        child->row = U32(i);
        SetParents(child);
    }
}

// Top-level items keep a null parent, which parent() takes as the sign that nothing is above them.
void CRegistersDataModel::SetTopLevelRows()
{
    for (qsizetype i = 0; i < m_topLevelItems.size(); i++)
        m_topLevelItems[i]->row = U32(i);
}

// The caller must already have taken the item out of its children list; otherwise the tree would
// point at a deleted field, or share an item with m_droppedItems.
void CRegistersDataModel::DropItem(RegItem* item)
{
    // Fields are never entered in a table; anything else may be.
    bool onlyFields = item->kind == RI_FIELD;
    // A child that is not a field, or that has children itself, makes the whole item wait in
    // m_droppedItems.
    for (const RegItem* child : item->children)
        onlyFields = onlyFields && child->kind == RI_FIELD && child->children.isEmpty();
    item->parent = nullptr;
    if (onlyFields)
        delete item;
    else
        m_droppedItems.append(item);
}

void CRegistersDataModel::DropChildren(RegItem* item)
{
    for (RegItem* child : std::exchange(item->children, {}))
        DropItem(child);
}
