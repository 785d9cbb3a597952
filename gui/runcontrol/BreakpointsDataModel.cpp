/*
 * Presents breakpoint rows and their child rows to a Qt view and turns check-box clicks into
 * script commands. An index carries a raw pointer to its item, which ItemOf reads back, so an
 * index must not be used after its item is gone; row lists are therefore swapped inside a model
 * reset. Navigation depends on two links in the items: the parent pointer set by LinkParents and
 * indexInParent, the position in the row list. The properties hash is keyed by address and lives
 * apart from the rows until PruneBreakpoints matches it to them or ResetModel empties both.
 */
#include "gui/runcontrol/BreakpointsDataModel.h"

#include "app/NumberText.h"
#include "app/ValueText.h"
#include "device/Device.h"
#include "gui/framework/Look.h"
#include "gui/framework/ModelViewWindow.h"
#include "script/Action.h"

#include <QSize>

#include <algorithm>

CBreakpointsDataModel::CBreakpointsDataModel(CModelViewWindow* window) : CTableModel(window), m_window(window)
{
    setObjectName(QStringLiteral("BreakpointsDataModel"));
}

CBreakpointItem* CBreakpointsDataModel::ItemOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<CBreakpointItem*>(index.internalPointer()) : nullptr;
}

CBreakpointItem* CBreakpointsDataModel::FindItem(const QString& location)
{
    bool isNumber = false;
    // The text is tried as a hexadecimal number first; a source location is parsed only when that
    // fails.
    const U32 address = Util::TextToInteger<U32>(location, &isNumber, 16);
    if (!isNumber) {
        const CSrcLoc src = CSrcLoc::FromString(location);
        if (src.IsNull()) return nullptr;
        for (const CBreakpointItem::Ptr& row : m_rows)
            if (row->isSrcRow && row->location.file == src.file && row->location.line == src.line)
                return row.get();
        return nullptr;
    }
    // Top-level address rows are searched before the child rows, so an address held by both yields
    // the address row. The comparison is made in I64: address FFFFFFFF becomes 4294967295 and
    // cannot match a row whose address is -1.
    for (const CBreakpointItem::Ptr& row : m_rows)
        if (!row->isSrcRow && row->address == I64(address)) return row.get();
    for (const CBreakpointItem::Ptr& row : m_rows)
        for (const CBreakpointItem::Ptr& child : row->children)
            if (child->address == I64(address)) return child.get();
    return nullptr;
}

bool CBreakpointsDataModel::HasDerivedBP(I64 address) const
{
    // A negative address stands for no address, so it must not match a child row that has none
    // either.
    if (address < 0) return false;
    for (const CBreakpointItem::Ptr& row : m_rows) {
        if (!row->isSrcRow) continue;
        for (const CBreakpointItem::Ptr& child : row->children)
            if (child->address == address) return true;
    }
    return false;
}

CBreakpoint CBreakpointsDataModel::GetBreakpoint(U32 address) const
{
    // value() returns a default record for an unknown address without inserting one, so a lookup
    // does not grow the hash. The four fields below are then overwritten from the device, which
    // makes any stored copies of them irrelevant here.
    CBreakpoint bp = properties.value(address);
    const DEVICE_BP entry = CDevice::GetInstance()->GetBreakpoint(address);
    bp.address = entry.address;
    bp.type = entry.type;
    bp.state = entry.state;
    bp.hitCount = entry.hitCount;
    return bp;
}

// Collects the records still in use into a new hash and swaps it in. The new rows must be
// installed before the call: with an empty row list it would drop every record.
void CBreakpointsDataModel::PruneBreakpoints()
{
    QHash<U32, CBreakpoint> kept;
    const auto keep = [&](I64 address) {
        const auto found = properties.constFind(U32(address));
        // The sign check matters because of the cast: -1 becomes FFFFFFFF as U32, and a row
        // without an address would otherwise keep a record stored under that address.
        if (address >= 0 && found != properties.constEnd()) kept.insert(U32(address), *found);
    };
    for (const CBreakpointItem::Ptr& row : m_rows) {
        keep(row->address);
        for (const CBreakpointItem::Ptr& child : row->children)
            keep(child->address);
    }
    properties = kept;
}

// The parent is a plain pointer that does not keep the row alive. parent() follows it, so a child
// without this link would be reported as a top-level row. The row's indexInParent is not set here.
void CBreakpointsDataModel::LinkParents(const Rows& rows)
{
    for (const CBreakpointItem::Ptr& row : rows)
        for (const CBreakpointItem::Ptr& child : row->children)
            child->parent = row.get();
}

void CBreakpointsDataModel::ResetModel()
{
    beginResetModel();
    // The stored properties go together with the rows, so they do not survive a reset made through
    // this method, unlike one made with BeginReset and EndReset.
    properties.clear();
    m_rows.clear();
    endResetModel();
}

int CBreakpointsDataModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return int(m_rows.size());
    const CBreakpointItem* row = ItemOf(parent);
    // Children hang below column 0 alone, as Qt views expect; index() and hasChildren() apply the
    // same rule and must stay in step.
    return row != nullptr && parent.column() == 0 ? int(row->children.size()) : 0;
}

int CBreakpointsDataModel::columnCount(const QModelIndex& /*parent*/) const
{
    return COL_COUNT;
}

QModelIndex CBreakpointsDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= COL_COUNT || row < 0) return QModelIndex();
    if (!parent.isValid())
        return row < m_rows.size() ? createIndex(row, column, m_rows[row].get()) : QModelIndex();
    const CBreakpointItem* top = ItemOf(parent);
    if (top == nullptr || parent.column() != 0 || row >= top->children.size()) return QModelIndex();
    return createIndex(row, column, top->children[row].get());
}

QModelIndex CBreakpointsDataModel::parent(const QModelIndex& index) const
{
    const CBreakpointItem* row = ItemOf(index);
    if (row == nullptr || row->parent == nullptr) return QModelIndex();
    // The parent's indexInParent must equal its place in m_rows, or the view gets an index that
    // differs from the one index() makes for the same row.
    return createIndex(row->parent->indexInParent, 0, row->parent);
}

bool CBreakpointsDataModel::hasChildren(const QModelIndex& parent) const
{
    // The root claims children even when the list is empty; rowCount() gives the real number.
    if (!parent.isValid()) return true;
    const CBreakpointItem* row = ItemOf(parent);
    return row != nullptr && parent.column() == 0 && !row->children.isEmpty();
}

namespace {

const QChar kGroupSeparator(0x2008);
constexpr int kChildLightness = 115;

} // namespace

QVariant CBreakpointsDataModel::data(const QModelIndex& index, int role) const
{
    const CBreakpointItem* row = ItemOf(index);
    if (row == nullptr) return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::ToolTipRole:
        return CBreakpointItem::GetToolTipText(*row);
    case Qt::FontRole:
        return m_window != nullptr ? QVariant(m_window->GetColumnFont(column)) : QVariant();
    case Qt::SizeHintRole:
        if (column == COL_CHECK) return QSize(4, 0);
        return m_window != nullptr ? QVariant(m_window->GetItemSizeHint(index)) : QVariant();
    case Qt::CheckStateRole:
        if (column != COL_CHECK) return QVariant();
        // An unknown state shows as a half-filled box, and states other than on and unknown show
        // as unchecked.
        return row->state == BP_STATE_ON        ? Qt::Checked
               : row->state == BP_STATE_UNKNOWN ? Qt::PartiallyChecked
                                                : Qt::Unchecked;
    case kSequenceRole:
        return column == COL_CHECK ? QVariant(row->sequence) : QVariant();
    case Qt::DecorationRole:
        return column == COL_PERMITTED_IMPL
                   ? QVariant(Gui::GetIcon(QStringLiteral("menu-indicator-small.png")))
                   : QVariant();
    case Qt::ForegroundRole:
        // Child locations and actual implementations get the adjusted text color, which sets them
        // apart from the top-level locations.
        if (column == COL_ACTUAL_IMPL || (column == COL_LOCATION && row->parent != nullptr))
            return Gui::AdjustColorLightness(Gui::GetTextColor(), kChildLightness);
        if (column == COL_LOCATION) return Gui::GetTextColor();
        return QVariant();
    case Qt::DisplayRole:
        switch (column) {
        case COL_LOCATION:
            return CBreakpointItem::GetLocationText(*row, true, false);
        case COL_PERMITTED_IMPL:
            return row->permittedImpl;
        case COL_ACTUAL_IMPL:
            return row->actualImpl;
        case COL_CONTEXT:
            return row->context;
        case COL_TASK_FILTER:
            return row->taskFilter;
        case COL_SKIP_COUNT:
            // A skip count of -1 marks a row that has no single value, so it must be caught before
            // the number is formatted.
            return row->skipCount == -1 ? QStringLiteral("<multiple>")
                                        : CUtil::FormatInt(row->skipCount, true, kGroupSeparator);
        case COL_CONDITION:
            return row->condition;
        default:
            return QVariant();
        }
    default:
        return QVariant();
    }
}

QVariant CBreakpointsDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= COL_COUNT) return QVariant();
    // The titles follow the order of the Columns enum; a new column needs its title at the same
    // position.
    static const char* const kTitles[COL_COUNT] = {
        "", "Location", "Permitted Impl.", "Actual Impl.", "Context", "Task Filter", "Skip #", "Condition"};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromLatin1(kTitles[section]);
    case Qt::SizeHintRole:
        return m_window != nullptr ? QVariant(m_window->GetHeaderSizeHint(section)) : QVariant();
    case Qt::InitialSortOrderRole:
        return int(Qt::AscendingOrder);
    default:
        return QVariant();
    }
}

Qt::ItemFlags CBreakpointsDataModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    if (index.column() == COL_CHECK) return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    return Qt::ItemIsEnabled;
}

// Sends the command and leaves the item untouched, so no dataChanged is emitted here. Edits of
// other columns are accepted without effect.
bool CBreakpointsDataModel::setData(const QModelIndex& index, const QVariant& value, int /*role*/)
{
    const CBreakpointItem* row = ItemOf(index);
    if (row == nullptr) return false;
    if (index.column() != COL_CHECK) return true;
    // The row changes when the device reports the new state and the window rebuilds it.
    const bool on = value.toBool();
    if (row->isSrcRow) {
        Action::Execute(on ? Action::CMD_BreakEnableOnSrc : Action::CMD_BreakDisableOnSrc,
                        row->location.ToString());
    } else {
        // The address is padded to eight digits, so 1F40 is sent as 00001F40. A row without an
        // address sends an empty text.
        const QString text = row->address >= 0 ? QString::asprintf("%.8X", U32(row->address)) : QString();
        Action::Execute(on ? Action::CMD_BreakEnable : Action::CMD_BreakDisable, text);
    }
    return true;
}

bool CBreakpointsDataModel::removeRows(int first, int count, const QModelIndex& /*parent*/)
{
    if (first < 0 || count < 1) return false;
    // Removing the whole list takes the reset path, which also clears the stored properties; a
    // partial removal leaves them in place.
    if (first == 0 && count == m_rows.size()) {
        ResetModel();
        return true;
    }
    if (first >= m_rows.size()) return false;
    // Only rows that exist are announced.
    BeginRemoveRows(QModelIndex(), first, int(std::min<qsizetype>(first + count, m_rows.size())) - 1);
    // The next row slides into position first after each removal, so the index stays put. With
    // five rows, first 3 and count 4, rows 3 and 4 are announced and the loop ends after two
    // removals.
    for (int i = 0; i < count && first < m_rows.size(); ++i)
        m_rows.removeAt(first);
    // The rows behind the gap moved up: their children name their parents by position.
    for (int i = first; i < m_rows.size(); ++i)
        m_rows[i]->indexInParent = i;
    EndRemoveRows();
    return true;
}
