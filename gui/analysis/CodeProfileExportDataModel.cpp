/*
 * A tree of modules and their functions, each with a tick box, offered to Qt views. Rebuild takes
 * the modules from the ELF data into m_modules and their functions into m_children, keyed by the
 * module's key. An index carries only row numbers, which GetItem turns back into an item for the
 * other methods. Functions are rows only in scope 1, but their items and ticks exist in every
 * scope. A tick on a module goes down to its visible functions, and a tick on a function goes up
 * to its module.
 */
#include "gui/analysis/CodeProfileExportDataModel.h"

#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "files/TvFile.h"
#include "gui/analysis/CodeProfileWindow.h"

#include <algorithm>

namespace {

constexpr int kExportInlinedType = 29;

// A function is identified by internal id module row + 1, a module by 0.
constexpr quintptr kExportModuleId = 0;

bool ExportNameLess(const CCodeProfileExportItem& a, const CCodeProfileExportItem& b)
{
    return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
}

void SortExportItems(QList<CCodeProfileExportItem>& items)
{
    // A stable sort, so names that are equal apart from case keep the order they came in.
    if (items.size() > 1) std::stable_sort(items.begin(), items.end(), ExportNameLess);
}

// The key is that of the module the function belongs to, and parentRow must be that module's final
// row.
CCodeProfileExportItem MakeExportFunction(ELF_SYM_HANDLE handle, U32 key, int parentRow)
{
    CCodeProfileExportItem item;
    item.kind = CCodeProfileExportItem::kKindFunction;
    item.parentRow = parentRow;
    item.key = key;
    item.handle = handle;
    item.range = ElfWrap::GetSymAddrRange(handle);
    item.name = ElfWrap::GetSymQualifiedName(handle, ElfWrap::GetSourceLanguage() == 2);
    return item;
}

QList<CCodeProfileExportItem> MakeExportFunctions(const QSymHandles& handles, U32 key, int parentRow)
{
    QList<CCodeProfileExportItem> items;
    for (ELF_SYM_HANDLE handle : handles)
        if (ElfWrap::GetSymType(handle) != kExportInlinedType)
            items.append(MakeExportFunction(handle, key, parentRow));
    return items;
}

// Gives GetChildren something lasting to refer to for an unknown key; a local list would be gone
// on return.
const QList<CCodeProfileExportItem>& NoExportItems()
{
    static const QList<CCodeProfileExportItem> none;
    return none;
}

} // namespace

CCodeProfileExportDataModel::CCodeProfileExportDataModel(QObject* parent) : QAbstractItemModel(parent)
{
    setObjectName(QStringLiteral("CodeProfileExportDataModel"));
}

// Ticks set before are not carried over. The work lies between beginResetModel and endResetModel
// because rows and item addresses all change, and views must drop their old indexes.
void CCodeProfileExportDataModel::Rebuild()
{
    beginResetModel();
    m_modules.clear();
    m_children.clear();
    QList<U32> seen;
    for (U32 file : ElfWrap::GetFileIndexList()) {
        // A file listed twice gets one module, since m_children has room for only one list per
        // key.
        if (seen.contains(file)) continue;
        seen.append(file);
        CCodeProfileExportItem module;
        module.range = ElfWrap::GetFileSpan(file);
        // Both must be empty for a file to be left out; a zero span alone does not drop it.
        if (module.range.size == 0 && ElfWrap::GetFileRangesOfFile(file).isEmpty()) continue;
        module.key = file;
        module.name = TvFile::GetFileName(ElfWrap::GetFilePath(file));
        m_modules.append(module);
    }
    // Sorted before the functions are made, because each of them stores its module's row in
    // parentRow.
    SortExportItems(m_modules);
    for (int row = 0; row < m_modules.size(); ++row) {
        const U32 file = m_modules[row].key;
        QList<CCodeProfileExportItem> functions =
            MakeExportFunctions(ElfWrap::GetFunctionsOfFile(file), file, row);
        // The same rule as the profile's own "[NoFunction]" row, so both trees hold it alike.
        if (CCodeProfileDataModel::CountNoFunctionInstructions(file) != 0) {
            CCodeProfileExportItem noFunction;
            noFunction.kind = CCodeProfileExportItem::kKindFunction;
            noFunction.parentRow = row;
            noFunction.key = file;
            // Computed from the file number, not taken from a symbol. As 31 is odd, different
            // files get different values even where the 32-bit product wraps; file 1 gives
            // 0xACCB2320.
            noFunction.handle = U32(file * 31u + 0xACCB2301u);
            noFunction.name = CCodeProfileDataModel::kNoFunctionName;
            functions.append(noFunction);
        }
        // Sorted after the extra row is added, so that row takes its place by name and not at the
        // end.
        SortExportItems(functions);
        m_children.insert(file, functions);
    }
    // The current size is the row the module below will get, as nothing else is appended in
    // between. These modules come after the sort and so stay behind the files, whatever their
    // names.
    QList<CCodeProfileExportItem> noSource =
        MakeExportFunctions(ElfWrap::GetFunctionsWithoutSource(), kNoSourceKey, int(m_modules.size()));
    if (!noSource.isEmpty()) {
        SortExportItems(noSource);
        CCodeProfileExportItem module;
        module.key = kNoSourceKey;
        module.handle = kNoSourceKey;
        module.name = CCodeProfileDataModel::kNoSourceName;
        m_modules.append(module);
        m_children.insert(kNoSourceKey, noSource);
    }
    // Added in every case, so a rebuilt model has at least this module, with one function of the
    // same name.
    CCodeProfileExportItem unaccounted;
    unaccounted.key = kUnaccountedKey;
    unaccounted.name = CCodeProfileDataModel::kUnaccountedName;
    CCodeProfileExportItem function = unaccounted;
    function.kind = CCodeProfileExportItem::kKindFunction;
    // Read before the module is appended, while the size still equals its coming row.
    function.parentRow = int(m_modules.size());
    function.handle = kUnaccountedKey;
    m_modules.append(unaccounted);
    m_children.insert(kUnaccountedKey, {function});
    endResetModel();
}

// A reset is needed because the scope decides whether modules have child rows. The ticks live in
// the items and survive it.
void CCodeProfileExportDataModel::SetScope(int scope)
{
    beginResetModel();
    m_scope = scope;
    endResetModel();
}

// Writes both levels directly, so no module state has to be worked out from its functions. Unlike
// SetCheckStateRecursive, it also reaches functions that the scope hides.
void CCodeProfileExportDataModel::SetAll(U32 state)
{
    for (CCodeProfileExportItem& module : m_modules) {
        module.checkState = state;
        auto it = m_children.find(module.key);
        if (it == m_children.end()) continue;
        for (CCodeProfileExportItem& function : *it)
            function.checkState = state;
    }
    if (!m_modules.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_modules.size()) - 1, 0), {Qt::CheckStateRole});
}

void CCodeProfileExportDataModel::SelectAll()
{
    SetAll(2);
}

void CCodeProfileExportDataModel::UnselectAll()
{
    SetAll(0);
}

// Only one of the two blocks below can run: a module has no parent to update, and a function has
// no children.
void CCodeProfileExportDataModel::SetCheckStateRecursive(const QModelIndex& index, U32 state)
{
    CCodeProfileExportItem* item = MutableItem(index);
    if (!item) return;
    item->checkState = state;
    // Functions follow their module only while they are rows (scope 1).
    const int children = rowCount(index);
    if (children > 0) {
        // A row count above zero shows that the key is present, so operator[] does not insert an
        // empty list here.
        for (CCodeProfileExportItem& function : m_children[item->key])
            function.checkState = state;
        emit dataChanged(this->index(0, 0, index), this->index(children - 1, 0, index), {Qt::CheckStateRole});
    }
    const QModelIndex parentIndex = parent(index);
    if (parentIndex.isValid()) {
        UpdateParentCheckState(parentIndex);
        emit dataChanged(parentIndex, parentIndex, {Qt::CheckStateRole});
    }
    emit dataChanged(index, index, {Qt::CheckStateRole});
}

void CCodeProfileExportDataModel::UpdateParentCheckState(const QModelIndex& index)
{
    CCodeProfileExportItem* module = MutableItem(index);
    if (!module) return;
    bool anyChecked = false;
    bool anyUnchecked = false;
    for (const CCodeProfileExportItem& function : GetChildren(module->key)) {
        anyChecked = anyChecked || function.checkState == 2;
        anyUnchecked = anyUnchecked || function.checkState == 0;
        if (anyChecked && anyUnchecked) break;
    }
    // Functions 2, 2 give 2; 0, 0 give 0; 2, 0 give 1, partly ticked. An empty list would give 2,
    // but the call in SetCheckStateRecursive comes from a function's row, so there is at least
    // one.
    module->checkState = !anyUnchecked ? 2 : !anyChecked ? 0 : 1;
}

// The reference holds only until m_children changes, as in Rebuild.
const QList<CCodeProfileExportItem>& CCodeProfileExportDataModel::GetChildren(U32 key) const
{
    auto it = m_children.constFind(key);
    return it == m_children.constEnd() ? NoExportItems() : *it;
}

// Counts functions in every scope, shown or not, including the rows that Rebuild adds without a
// symbol.
int CCodeProfileExportDataModel::CountFunctions() const
{
    int count = 0;
    for (const QList<CCodeProfileExportItem>& functions : m_children)
        count += int(functions.size());
    return count;
}

int CCodeProfileExportDataModel::CountCheckedFunctions() const
{
    int count = 0;
    for (auto it = m_children.constBegin(); it != m_children.constEnd(); ++it)
        count += CountCheckedChildren(it.key());
    return count;
}

int CCodeProfileExportDataModel::CountCheckedChildren(U32 key) const
{
    const QList<CCodeProfileExportItem>& functions = GetChildren(key);
    return int(std::count_if(functions.begin(), functions.end(),
                             [](const CCodeProfileExportItem& f) { return f.checkState == 2; }));
}

// A partly ticked module, state 1, is not counted.
int CCodeProfileExportDataModel::CountCheckedModules() const
{
    return int(std::count_if(m_modules.begin(), m_modules.end(),
                             [](const CCodeProfileExportItem& m) { return m.checkState == 2; }));
}

// Id 0 means the row is a module's. Otherwise id - 1 is the module's row and the index's own row
// counts within its functions: id 3, row 5 is the sixth function of module row 2. Gives null for
// an index that is invalid, from another model or out of range. The pointer must not be kept
// across a Rebuild.
const CCodeProfileExportItem* CCodeProfileExportDataModel::GetItem(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this) return nullptr;
    if (index.internalId() == kExportModuleId)
        return index.row() < m_modules.size() ? &m_modules[index.row()] : nullptr;
    const int moduleRow = int(index.internalId() - 1);
    if (moduleRow >= m_modules.size()) return nullptr;
    const QList<CCodeProfileExportItem>& functions = GetChildren(m_modules[moduleRow].key);
    return index.row() < functions.size() ? &functions[index.row()] : nullptr;
}

// Shares GetItem's lookup and range tests, so the result may be null. Taking the const off is
// allowed because the items belong to this model, which is not const here.
CCodeProfileExportItem* CCodeProfileExportDataModel::MutableItem(const QModelIndex& index)
{
    return const_cast<CCodeProfileExportItem*>(GetItem(index));
}

QModelIndex CCodeProfileExportDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0) return QModelIndex();
    if (!parent.isValid())
        return row < m_modules.size() ? createIndex(row, 0, kExportModuleId) : QModelIndex();
    // Only a module can be a parent, so the tree ends at two levels.
    if (parent.internalId() != kExportModuleId || m_scope != 1 || row >= rowCount(parent))
        return QModelIndex();
    // The 1 added keeps functions of module row 0 apart from kExportModuleId: they get id 1.
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex CCodeProfileExportDataModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kExportModuleId) return QModelIndex();
    // Undoes the id made in index(): id 3 leads back to module row 2.
    return createIndex(int(child.internalId() - 1), 0, kExportModuleId);
}

// index() and SetCheckStateRecursive rely on this count, so the scope rule here also decides which
// functions can be reached and ticked.
int CCodeProfileExportDataModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return int(m_modules.size());
    if (parent.column() != 0 || parent.internalId() != kExportModuleId || m_scope != 1) return 0;
    const CCodeProfileExportItem* module = GetItem(parent);
    return module ? int(GetChildren(module->key).size()) : 0;
}

int CCodeProfileExportDataModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant CCodeProfileExportDataModel::data(const QModelIndex& index, int role) const
{
    const CCodeProfileExportItem* item = GetItem(index);
    if (!item || index.column() != 0) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return item->name;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::CheckStateRole:
        // The stored 0, 1 and 2 are Qt's own values for unchecked, partially checked and checked.
        return QVariant::fromValue(Qt::CheckState(item->checkState));
    default:
        return QVariant();
    }
}

// The value passed in is ignored; the new state follows from the item's own.
// SetCheckStateRecursive emits dataChanged, so nothing is emitted here.
bool CCodeProfileExportDataModel::setData(const QModelIndex& index, const QVariant&, int role)
{
    const CCodeProfileExportItem* item = GetItem(index);
    if (!item || index.column() != 0 || role != Qt::CheckStateRole) return false;
    // A click toggles: anything ticked (partly ticked included) clears, nothing ticked checks.
    SetCheckStateRecursive(index, item->checkState != 0 ? 0 : 2);
    return true;
}

Qt::ItemFlags CCodeProfileExportDataModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    // Rows can be ticked but not selected. Qt's automatic tristate is not asked for, since
    // UpdateParentCheckState works out the partial state.
    return Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}

QVariant CCodeProfileExportDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section != 0) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return QString();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    // The order a header view uses when this column is first sorted by a click.
    case Qt::InitialSortOrderRole:
        return QVariant::fromValue(Qt::DescendingOrder);
    default:
        return QVariant();
    }
}
